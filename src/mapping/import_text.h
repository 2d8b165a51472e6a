#pragma once
// Inside the two imports of the mapping store: every message is kept twice, in English for the log and in the
// interface language for the operator.
#include <initializer_list>
#include <string>

namespace mapping::detail {

// The template with "#1", "#2" filled, once as written and once translated first.
void say(std::string& english, std::string& translated, const char* templ, std::initializer_list<std::string> args);

}  // namespace mapping::detail
