// Extension filter of the file operations.
#include "liball/std/file_qv_filter.h"

#include <algorithm>
#include <cctype>

#include "liball/std/file_qv.h"

namespace qv_file_filter {

size_t find_nocase(const std::string& haystack, const std::string& needle) {
    // An empty needle counts as found at 0, even in an empty haystack, where the search below
    // would return end and so npos.
    if (needle.empty()) return 0;
    // The casts matter because toupper is undefined for negative char values, which bytes above
    // 127 can be.
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
    return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

bool contains_nocase(const std::string& haystack, const std::string& needle) {
    return find_nocase(haystack, needle) != std::string::npos;
}

bool passes(const std::string& path, const std::string& filter, bool ignore_case) {
    if (filter.empty()) return true;
    const std::string ext = qv_file::extension(path).str();
    // The extension is looked up inside the filter, not the reverse, so ".c" passes a filter of
    // ".cpp".
    return ignore_case ? contains_nocase(filter, ext) : filter.find(ext) != std::string::npos;
}

}  // namespace qv_file_filter
