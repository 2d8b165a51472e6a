#pragma once
// Small text operations shared by the handler and its helpers.
#include <cstdarg>
#include <string>

#include "src/xml/xml_string.h"

namespace xml_text {

// printf into a new string (no length limit).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text up to its first zero byte.
std::string UpToZero(const std::string& text);
// Removes the characters of `set` from both ends.
std::string Trim(const std::string& text, const char* set);
// Case rule of the typed getters: 1 upper, -1 lower, anything else unchanged.
std::string ApplyCase(std::string text, int letterCase);

}  // namespace xml_text
