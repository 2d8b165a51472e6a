#pragma once
// What the refusal record needs of TWS's message-code table, which belongs to the IB connection layer: a code's
// class (0 notice, 1 warning, 2 error) and its English text. Until the layer installs its table, no code is in it,
// and a code's class follows the rule for codes missing from the table.
#include <functional>
#include <optional>
#include <string>

namespace routing::tws_codes {

struct entry {
    int cls = 2;
    std::string text;
};

// Installs the table's lookup (an empty function takes it away).
void install(std::function<std::optional<entry>(int code)> lookup);
// The table's class, else 1 for a code from 2100 to 2199 and 2 for any other.
int classify(int code);
// The table's text; none for a code the table does not hold.
std::optional<std::string> text_of(int code);

}  // namespace routing::tws_codes
