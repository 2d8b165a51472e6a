#pragma once
// Classifies narrow text and adapts it where it passes to or from the MetaTrader side.
#include <string>

namespace text_cp {

// True when no byte has its top bit set (so also for the empty text).
bool is_ascii(const std::string& text);
// True when the whole text is well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool is_utf8(const std::string& text);
// The bridge speaks this platform's text as it is: all three adapters give an unchanged copy.
std::string to_wire(const std::string& text);
std::string from_wire(const std::string& text);
std::string legacy_ansi(const std::string& text);

}  // namespace text_cp
