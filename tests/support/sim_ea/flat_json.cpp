/*
 * Reads one line of JSON into two maps with the same keys: the value's text, and whether it was
 * quoted. parse walks the text once with a cursor whose readers advance a common index; the
 * getters convert a stored text only when asked. num and flag answer a missing key or a quoted
 * value with the fallback or false, so callers need not check first.
 */
#include "tests/support/sim_ea/flat_json.h"

#include <cctype>
#include <cstdlib>

namespace sim_ea {

namespace {

struct cursor {
    const std::string& t;
    size_t i = 0;
    void blanks() {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    }
    // Consumes the character only on a match, so parse can test for one character and then try
    // another at the same place.
    bool take(char c) {
        blanks();
        if (i < t.size() && t[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Appends to out, so the caller passes an empty string. False means there was no opening quote
    // or the text ended before the closing one.
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (i < t.size()) {
            const char c = t[i++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= t.size()) return false;
            const char e = t[i++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i + 4 > t.size()) return false;
                    const long code = std::strtol(t.substr(i, 4).c_str(), nullptr, 16);
                    i += 4;
                    // The copier escapes only bytes below 0x20; anything wider is kept as one byte per unit.
                    out += static_cast<char>(code & 0xff);
                    break;
                }
                // An escaped quote, backslash or slash stands for itself.
                default: out += e; break;
            }
        }
        return false;
    }
    bool literal(std::string& out) {
        blanks();
        const size_t start = i;
        while (i < t.size() && t[i] != ',' && t[i] != '}' && !std::isspace(static_cast<unsigned char>(t[i]))) ++i;
        out = t.substr(start, i - start);
        return !out.empty();
    }
};

}  // namespace

// A repeated key keeps its last value. After a false result the maps may still hold the members
// read up to that point.
bool flat_json::parse(const std::string& text) {
    members.clear();
    is_string.clear();
    cursor c{text};
    if (!c.take('{')) return false;
    if (c.take('}')) return true;
    do {
        std::string key, value;
        if (!c.string(key) || !c.take(':')) return false;
        c.blanks();
        // Only looks at the quote, because string has to consume it itself.
        const bool quoted = c.i < text.size() && text[c.i] == '"';
        if (quoted ? !c.string(value) : !c.literal(value)) return false;
        members[key] = value;
        is_string[key] = quoted;
    } while (c.take(','));
    return c.take('}');
}

std::string flat_json::str(const std::string& key) const {
    const auto it = members.find(key);
    return it == members.end() ? std::string() : it->second;
}

double flat_json::num(const std::string& key, double fallback) const {
    const auto it = members.find(key);
    // A quoted "5" is not taken for the number 5. parse fills both maps together, so at finds the
    // key.
    if (it == members.end() || is_string.at(key)) return fallback;
    return std::strtod(it->second.c_str(), nullptr);
}

bool flat_json::flag(const std::string& key) const {
    const auto it = members.find(key);
    return it != members.end() && !is_string.at(key) && it->second == "true";
}

}  // namespace sim_ea
