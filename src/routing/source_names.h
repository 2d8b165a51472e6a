#pragma once
// The text rules of source labels: unique among the sources (ignoring ASCII case and surrounding blanks), short,
// and free of quotes and backslashes, since labels are written into JSON, SQL and log lines. Pure functions.
#include <string>
#include <vector>

namespace routing::source_names {

// Space, tab, carriage return and line feed dropped at both ends; nothing inside changes.
std::string normalize(const std::string& text);
// Equal after normalizing both, with 'A'..'Z' compared as 'a'..'z'; other bytes as they are.
bool same(const std::string& a, const std::string& b);
// The wish without double quotes, apostrophes, backslashes and bytes below 32, normalized, "Source" when nothing
// is left, cut to 60 bytes (and normalized again); then, while a taken name is the same, followed by a blank and a
// number counting from 2.
std::string unique_from(const std::string& wish, const std::vector<std::string>& taken);

}  // namespace routing::source_names
