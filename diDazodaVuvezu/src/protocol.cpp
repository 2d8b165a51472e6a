/*
 * Writes and finds fields of the form ";tag=value" in a message text. The add functions turn their
 * value into characters and append one field at the end through field, without looking for an
 * earlier field with the same tag. find_tag relies on that form and searches for the semicolon,
 * the number and the equals sign together.
 */
#include "diDazodaVuvezu/src/protocol.h"

#include <charconv>
#include <string>
#include <string_view>

#include "diDazodaVuvezu/src/tag_numbers.h"

namespace qv_bridge_protocol {

namespace {

// Appends ";<tag>=" and the value: one field.
void field(qv_mfc_str& text, int tag, std::string_view value) {
    std::string& s = text.str();
    // An int takes at most 11 characters, so the conversion always fits and its error code needs
    // no test.
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, tag);
    s += ';';
    s.append(buf, r.ptr);
    s += '=';
    s.append(value);
}

template <typename Integer>
void integer_field(qv_mfc_str& text, int tag, Integer value) {
    // The longest 64-bit values, such as 18446744073709551615, take 20 characters and fit.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    field(text, tag, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

}  // namespace

// The category is simply the field with tag 1: 80 is written as ";1=80".
void add_category(qv_mfc_str& text, int category) { integer_field(text, 1, category); }

// A semicolon in the value would start a new field, so it becomes an underscore: "a;2=b" under tag
// 5 is written ";5=a_2=b". The replacement cannot be undone by a reader. Equals signs stay.
void add_tag(qv_mfc_str& text, int tag, const qv_mfc_str& value) {
    std::string clean = value.str();
    for (char& c : clean)
        if (c == ';') c = '_';
    field(text, tag, clean);
}

void add_tag(qv_mfc_str& text, int tag, int value) { integer_field(text, tag, value); }
void add_tag(qv_mfc_str& text, int tag, long long value) { integer_field(text, tag, value); }
void add_tag(qv_mfc_str& text, int tag, unsigned long long value) { integer_field(text, tag, value); }
void add_tag(qv_mfc_str& text, int tag, unsigned int value) { integer_field(text, tag, value); }
// Overloads for each integer type keep a call with a long from being ambiguous between the others.
void add_tag(qv_mfc_str& text, int tag, long value) { integer_field(text, tag, static_cast<long long>(value)); }
void add_tag(qv_mfc_str& text, int tag, unsigned long value) {
    integer_field(text, tag, static_cast<unsigned long long>(value));
}

void add_tag(qv_mfc_str& text, int tag, double value) { field(text, tag, fixed6(value)); }

// Not reversible: 26, 82 and 1009 all give "position". An unlisted category gives an empty text.
qv_mfc_str category2string(int category) {
    switch (category) {
        case 20: return "admin";
        case 21: return "test";
        case 22: return "quote request (retired)";
        case 23: return "control";
        case 24: return "set magic";
        case 25: return "account data";
        case 26: return "position";
        case 27: return "order status";
        case 28: return "ib quote (retired)";
        case 29: return "close expert";
        case 30: return "copier status";
        case 31: return "set severity";
        case 80: return "order";
        case 81: return "history";
        case 82: return "position";
        case 83: return "sync";
        case 84: return "balance and equity";
        case 1000: return "order add";
        case 1001: return "order update";
        case 1002: return "order delete";
        case 1006: return "deal add";
        case 1009: return "position";
        default: return qv_mfc_str();
    }
}

// Answers the position of the semicolon of the first match, or -1; the value starts after the
// whole key. Both delimiters belong to the key, so tag 1 is not found inside ";11=5". A first
// field written without its leading semicolon is not found either.
int bridge_mt_msg::find_tag(const qv_mfc_str& tag) const {
    const std::string key = ";" + tag.str() + "=";
    if (length() < key.size()) return -1;
    const size_t at = str().find(key);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int bridge_mt_msg::find_tag(int tag) const { return find_tag(qv_mfc_str(std::to_string(tag))); }

}  // namespace qv_bridge_protocol
