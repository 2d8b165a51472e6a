#pragma once
// The C library's heap settings of the service's process.
#include <optional>
#include <string>

namespace service {

// Has the heap backed by transparent huge pages where the system gives them only to memory that asks for them. The
// books the service keeps grow its heap by some hundred kilobytes a second at a busy copier, and each fresh 4 KB page
// costs a fault on whichever thread touches it first, often one on the copy path: with 2 MB pages there are 512
// times fewer (about a tenth of the routing run's CPU, for some 80 MB more resident memory). The C library reads
// this setting only as the program starts, so the program runs itself once more with it: called first in main, on a
// system in that mode, it replaces the process (same id) and does not return. Nothing happens in a build whose
// sanitizer brings its own heap, when exec fails, or when the setting is already there (so a user can set it either
// way in the environment).
void use_huge_page_heap(char** argv);

// The setting's value for the process to run with, given the present one (null when unset) and the system's mode
// ("always [madvise] never" from the kernel); none when nothing is to change.
std::optional<std::string> huge_page_tunables(const char* present, const std::string& thp_modes);

}  // namespace service
