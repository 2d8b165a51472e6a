#include "service/heap_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace service {

namespace {

constexpr const char* k_tunables = "GLIBC_TUNABLES";
constexpr const char* k_huge_pages = "glibc.malloc.hugetlb";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool k_own_heap = false;
#else
constexpr bool k_own_heap = true;
#endif

}  // namespace

std::optional<std::string> huge_page_tunables(const char* present, const std::string& thp_modes) {
    // Under "always" every heap gets huge pages unasked; under "never" asking changes nothing.
    if (thp_modes.find("[madvise]") == std::string::npos) return std::nullopt;
    const std::string now = present ? present : "";
    if (now.find(k_huge_pages) != std::string::npos) return std::nullopt;
    return (now.empty() ? std::string() : now + ":") + k_huge_pages + "=1";
}

void use_huge_page_heap(char** argv) {
    if (!k_own_heap || !argv || !argv[0]) return;
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::stringstream modes;
    modes << f.rdbuf();
    const auto value = huge_page_tunables(std::getenv(k_tunables), modes.str());
    if (!value) return;  // the run after the exec, and every start where it changes nothing, ends here
    // The program's own path, not /proc/self/exe: the process keeps its name (ps, pgrep and logs show it).
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || self.empty() || setenv(k_tunables, value->c_str(), 1) != 0) return;
    execv(self.c_str(), argv);
    // exec failed: the process goes on with the heap as it is (the setting stays, so a child would not try again).
}

}  // namespace service
