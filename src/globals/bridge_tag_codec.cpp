/*
 * Appends ";tag=value" pairs to a growing text: the add functions turn their value into a string
 * and pass it to pair(), the one place that writes the separators. The category goes in first as
 * tag 1, so category 25 followed by tag 301 with the value 2 reads ";1=25;301=2".
 */
#include "src/globals/bridge_tag_codec.h"

#include "src/contracts/number_text.h"

#include <cstdio>
#include <string>

namespace qv_bridge_protocol {

namespace {

void pair(gtstring<char>& text, int tag, const std::string& value) {
    std::string& s = text.str();
    s += ';';
    s += std::to_string(tag);
    s += '=';
    s += value;
}

}  // namespace

void add_category(gtstring<char>& text, int category) { pair(text, 1, std::to_string(category)); }

void add_tag(gtstring<char>& text, int tag, int value) { pair(text, tag, std::to_string(value)); }
void add_tag(gtstring<char>& text, int tag, long long value) { pair(text, tag, std::to_string(value)); }
void add_tag(gtstring<char>& text, int tag, unsigned value) { pair(text, tag, std::to_string(value)); }
void add_tag(gtstring<char>& text, int tag, double value) { pair(text, tag, format_number("%f", value)); }

void add_tag(gtstring<char>& text, int tag, const gtstring<char>& value) {
    // A ";" or "=" inside a value would make the expert advisor read a pair that was never sent.
    std::string clean = value.str();
    // The length stays the same: "A=B;C" is sent as "A_B_C". The reader cannot tell a replaced
    // character from a real underscore.
    for (char& c : clean)
        if (c == ';' || c == '=') c = '_';
    pair(text, tag, clean);
}

// Goes through the text overload so that a literal is cleaned as well.
void add_tag(gtstring<char>& text, int tag, const char* value) { add_tag(text, tag, gtstring<char>(value)); }

const char* category2string(int category) {
    switch (category) {
        case 25: return "account data";
        case 26: return "position";
        case 29: return "close expert";
        case 30: return "copier status";
        case 31: return "set severity";
        default: return "";
    }
}

}  // namespace qv_bridge_protocol
