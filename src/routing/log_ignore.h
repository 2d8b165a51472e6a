#pragma once
// The broker messages the operator does not want to see in the live log: rules of a broker code alone, or a code
// with a piece of text. A hidden message is still written to the log files; it only stays out of the live log and
// out of the target's error count. One process-wide list, replaced whole by `set`.
#include <string>
#include <vector>

namespace routing::log_ignore {

// The list in force until the operator writes one ("/Logging/ignored_messages").
inline constexpr const char* default_text = "201:already filled; 201:cancelled already";

struct rule {
    int code = 0;
    std::string text;  // lower case; empty: every message of the code
};

// Rules separated by ";": a code of 1 to 9 digits, optionally ":" and a text (a further ":" belongs to the text).
// Blanks around rules, codes and texts do not count; a piece that is no such rule is skipped. Never fails.
std::vector<rule> parse(const std::string& text);

// The text without white space at both ends.
std::string trim(const std::string& text);

// Makes the rules of the text the process-wide list.
void set(const std::string& text);

// True once a list was set.
bool is_set();

// True when a rule of the code has an empty text or a text found in the lower-cased message.
bool hides(int code, const std::string& message);

}  // namespace routing::log_ignore
