#pragma once
// The extension filter of the file operations, and the case-insensitive search it is built on.
#include <string>

namespace qv_file_filter {

// Position of needle in haystack, each byte compared upper-cased by the standard toupper; npos when absent.
size_t find_nocase(const std::string& haystack, const std::string& needle);

// True when needle occurs in haystack, each byte compared upper-cased by the standard toupper.
bool contains_nocase(const std::string& haystack, const std::string& needle);

// An empty filter passes every file; otherwise the file's extension (dot included) must occur in the filter
// text, so a file without an extension passes any filter.
bool passes(const std::string& path, const std::string& filter, bool ignore_case);

}  // namespace qv_file_filter
