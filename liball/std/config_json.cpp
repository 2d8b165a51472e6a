/*
 * Turns "r,g,b" settings of a JSON document into packed colours and back. A read looks in the
 * cache under the hash of the path first, and only on a miss fetches the text, splits it at commas
 * and packs the three numbers. A write fills the cache and the document together, so the two agree
 * on the low 24 bits.
 */
#include "liball/std/config_json.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "liball/std/fnv1a.h"

namespace {

// The text as a decimal int, 0 when it is empty, does not start like a number or is out of range.
int piece_to_int(const std::string& s) {
    if (s.empty()) return 0;
    const char c = s[0];
    // strtol would skip leading white space, so the first character is checked here. A leading '.'
    // passes but then yields no digits, hence 0.
    if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return 0;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
    return static_cast<int>(v);
}

std::string clean_piece(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    s = s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
    // Removes pairs of spaces completely instead of shrinking them to one: "1  2" becomes "12",
    // while three spaces leave "1 2", which reads as 1.
    for (size_t at; (at = s.find("  ")) != std::string::npos;) s.erase(at, 2);
    return s;
}

}  // namespace

config_json::config_json(std::shared_ptr<qv_log> logger)
    : json_qv::doc(std::move(logger)), colours_(gtstring<char>("qv_type_to_type"), true) {}

config_json::~config_json() { colours_.auto_clean(); }

bool config_json::save_file(const text& path, const text& key, bool pretty) {
    return json_qv::doc::save_file(path, key, true);
}

unsigned long config_json::path_hash(const text& path) { return static_cast<unsigned long>(fnv1a_64(path.str())); }

unsigned int config_json::GetColor(const text& path, int unused) {
    const unsigned long key = path_hash(path);
    const unsigned int cached = colours_.get(key, no_colour);
    // no_colour doubles as the "not cached" mark. A colour packed below has at most 24 bits, so it
    // can never be mistaken for it.
    if (cached != no_colour) return cached;

    const std::string value = get_str(path, text()).str();
    // Cut at every comma; the piece after the last comma counts too.
    std::vector<std::string> pieces;
    if (!value.empty()) {
        size_t start = 0;
        for (size_t at; (at = value.find(',', start)) != std::string::npos; start = at + 1)
            pieces.push_back(value.substr(start, at - start));
        pieces.push_back(value.substr(start));
    }
    // A text without exactly three pieces is not cached, so a later correction in the document is
    // picked up.
    if (pieces.size() != 3) return no_colour;
    // "110, 0, 1" gives 110 + (0 << 8) + (1 << 16) = 65646. Each part keeps its low byte only: 256
    // becomes 0 and -1 becomes 255.
    const unsigned int colour = (static_cast<unsigned int>(piece_to_int(clean_piece(pieces[0]))) & 0xFF) |
                                ((static_cast<unsigned int>(piece_to_int(clean_piece(pieces[1]))) & 0xFF) << 8) |
                                ((static_cast<unsigned int>(piece_to_int(clean_piece(pieces[2]))) & 0xFF) << 16);
    colours_.add(key, colour);
    return colour;
}

void config_json::SetColor(const text& path, unsigned int colour) {
    colours_.add(path_hash(path), colour);
    const std::string value = std::to_string(colour & 0xFF) + "," + std::to_string((colour >> 8) & 0xFF) + "," +
                              std::to_string((colour >> 16) & 0xFF);
    set_str(path, text(value), true);
}
