#pragma once
// What a translation must keep of its source text: the mail texts' braces, the HTML tags and named entities a page
// inserts unescaped, and no numbered placeholder the source lacks (i18n::fill would fill it).
#include <string>
#include <vector>

namespace catalogue_check {

// The problems of one translation against its source, empty when it keeps everything.
std::vector<std::string> markup_problems(const std::string& source, const std::string& translation);

}  // namespace catalogue_check
