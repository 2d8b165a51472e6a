// Extension filter of the file operations.
#include "liball/std/file_qv_filter.h"

#include <algorithm>
#include <cctype>

#include "liball/std/file_qv.h"

namespace qv_file_filter {

namespace {

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

bool contains_nocase(const std::string& haystack, const std::string& needle)
{
    return upper(haystack).find(upper(needle)) != std::string::npos;
}

bool passes(const std::string& path, const std::string& filter, bool ignore_case)
{
    if (filter.empty())
        return true;
    const std::string ext = qv_file::extension(path).str();
    return ignore_case ? contains_nocase(filter, ext) : filter.find(ext) != std::string::npos;
}

}  // namespace qv_file_filter
