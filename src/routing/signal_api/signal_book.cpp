/*
 * Turns a signal book into lines of tab-separated fields and back. serialize writes the three maps
 * one after another; deserialize cuts the text into lines and fields and picks the record kind by
 * the first field together with the field count. The order in which serialize puts the fields of
 * an L line and the indexes in read_entry describe the same layout, so a change to one needs the
 * same change in the other.
 */
#include "src/routing/signal_api/signal_book.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace routing::signal {
namespace {

// General notation, 17 significant digits, no trailing zeros: every double reads back exactly, whatever the locale.
void put_double(std::string& out, double v) {
    // The longest output is 24 characters (sign, 17 digits, point and an exponent such as e-308),
    // so the buffer cannot run out. to_chars writes no terminating zero, hence the append up to
    // r.ptr.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    out.append(buf, r.ptr);
}

void put_field(std::string& out, const std::string& text) {
    out += '\t';
    out += text;
}

void put_number(std::string& out, double v) {
    out += '\t';
    put_double(out, v);
}

void put_integer(std::string& out, long long v) {
    out += '\t';
    out += std::to_string(v);
}

// A line with n tabs gives n + 1 fields, empty ones included, so the result has at least one
// field. Keeping empty fields matters for the count: an L line with an empty tif still has 16.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The leading number of a field as the standard conversions read it (leading blanks skipped, the rest ignored);
// 0 when there is none. Integers are clamped into their type instead of wrapping.
double read_double(const std::string& f) { return std::strtod(f.c_str(), nullptr); }

int32_t read_int32(const std::string& f) {
    const long long v = std::strtoll(f.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint64_t read_uint64(const std::string& f) { return std::strtoull(f.c_str(), nullptr, 10); }

// The caller must have checked that there are 13 or 16 fields, since indexes 1 to 12 are read
// without a test.
bool read_entry(const std::vector<std::string>& f, book_entry& e) {
    e.oid = f[1];
    e.ticket = read_uint64(f[2]);
    e.symbol = f[3];
    e.is_buy = f[4] == "1";
    // Kept as a plain integer for the range check at the end. Clamping matters here: 4294967296
    // cut to 32 bits would be 0 and pass as MKT, whereas clamped to 2147483647 it is refused.
    const int32_t type = read_int32(f[5]);
    e.type = static_cast<otype>(type);
    e.qty = read_double(f[6]);
    e.contracts = f[7] == "1";
    e.price = read_double(f[8]);
    e.stop_price = read_double(f[9]);
    e.sl = read_double(f[10]);
    e.tp = read_double(f[11]);
    e.closes = read_int32(f[12]);
    // A line of 13 fields leaves the last three members at their defaults: no tif, nothing filled,
    // no fills.
    if (f.size() == 16) {
        e.tif = f[13];
        e.filled = read_double(f[14]);
        e.fills = read_int32(f[15]);
    }
    // A type outside the four would be read as no order at all: such a line is as unusable as one without a ticket.
    return !e.oid.empty() && e.ticket != 0 && type >= MKT && type <= STPLMT;
}

}  // namespace

// The pointer leads into the map: it survives insertions of other oids, but not the removal of its
// entry or a deserialize.
const book_entry* signal_book::find(const std::string& oid) const {
    const auto it = entries.find(oid);
    return it == entries.end() ? nullptr : &it->second;
}

std::string signal_book::serialize() const {
    std::string out;
    for (const auto& [oid, count] : generations) {
        out += "G";
        put_field(out, oid);
        put_integer(out, count);
        out += '\n';
    }
    for (const auto& [symbol, vpos] : vpos_by_symbol) {
        out += "V";
        put_field(out, symbol);
        put_number(out, vpos);
        out += '\n';
    }
    for (const auto& [oid, e] : entries) {
        out += "L";
        put_field(out, e.oid);
        // The ticket is unsigned with 64 bits and is written directly, because put_integer takes a
        // signed number and would turn the upper half of the range negative.
        out += '\t';
        out += std::to_string(e.ticket);
        put_field(out, e.symbol);
        put_integer(out, e.is_buy ? 1 : 0);
        put_integer(out, e.type);
        put_number(out, e.qty);
        put_integer(out, e.contracts ? 1 : 0);
        put_number(out, e.price);
        put_number(out, e.stop_price);
        put_number(out, e.sl);
        put_number(out, e.tp);
        put_integer(out, e.closes);
        put_field(out, e.tif);
        put_number(out, e.filled);
        put_integer(out, e.fills);
        out += '\n';
    }
    return out;
}

int signal_book::deserialize(const std::string& text) {
    entries.clear();
    generations.clear();
    vpos_by_symbol.clear();
    int skipped = 0;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without a line end is read like the others; `start` then lies past the end
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // In the conditions below the field count is tested before any index above 0 is used. For
        // a G or V line that repeats a key the later value wins.
        const std::vector<std::string> f = split_tabs(line);
        if (f[0] == "G" && f.size() == 3) {
            generations[f[1]] = read_int32(f[2]);
        } else if (f[0] == "V" && f.size() == 3) {
            vpos_by_symbol[f[1]] = read_double(f[2]);
        } else if (book_entry e; f[0] == "L" && (f.size() == 16 || f.size() == 13) && read_entry(f, e)) {
            // The key is copied out first, so that it does not depend on the entry being moved
            // from.
            const std::string oid = e.oid;
            entries[oid] = std::move(e);
        } else {
            // An unusable line is counted and passed over; the lines after it are still read.
            ++skipped;
        }
    }
    return skipped;
}

}  // namespace routing::signal
