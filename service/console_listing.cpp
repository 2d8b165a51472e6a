// How the console's listings are written: fixed columns padded with blanks (widths in bytes, nothing cut), one tone
// per line, the positions as a table of coloured parts.
#include <algorithm>
#include <array>

#include "service/console_cmd.h"

namespace console_cmd {
namespace {

using console_ui::part;
using console_ui::tone;

const char* const separator = "   ";

// left("abc", 5) gives abc and two blanks. A text as long as the width or longer comes back
// unchanged, which also keeps the size_t subtraction from wrapping.
std::string left(const std::string& s, size_t width) { return s.size() < width ? s + std::string(width - s.size(), ' ') : s; }
std::string right(const std::string& s, size_t width) { return s.size() < width ? std::string(width - s.size(), ' ') + s : s; }

struct state_text {
    const char* text;
    tone t;
};

// Serves sources and targets alike; targets use 0 to 2, and a number outside 0 to 4 shows as a
// dash.
state_text of_state(int state) {
    switch (state) {
        case 0: return {"inactive", console_ui::muted};
        case 1: return {"active, not connected", console_ui::info};
        case 2: return {"connected", console_ui::good};
        case 3: return {"blocked (performance rule)", console_ui::warning};
        case 4: return {"connected, blocked (performance rule)", console_ui::warning};
        default: return {"-", console_ui::warning};
    }
}

// The frame the sources, targets and routes share: the header with the count in front, a note when none is listed.
std::vector<line> listing(const char* noun, std::vector<line> rows) {
    // Taken before the note is added, so an empty list reads "routes (0):" and then "no route
    // yet".
    const size_t n = rows.size();
    if (rows.empty()) rows.push_back({std::string("  no ") + noun + " yet", console_ui::plain});
    rows.insert(rows.begin(), {std::string(noun) + "s (" + std::to_string(n) + "):", console_ui::plain});
    return rows;
}

}  // namespace

std::vector<line> source_lines(const std::vector<source_item>& items) {
    std::vector<line> rows;
    for (const source_item& s : items) {
        const state_text st = of_state(s.state);
        rows.push_back({"  " + left(s.name, 32) + " " + left(s.kind, 14) + " " + st.text, st.t});
    }
    return listing("source", std::move(rows));
}

std::vector<line> target_lines(const std::vector<target_item>& items) {
    std::vector<line> rows;
    for (const target_item& t : items) {
        const char* kind = t.kind == 1 ? "MetaTrader" : t.kind == 2 ? "Client Mode" : "TWS";
        const state_text st = of_state(t.state);
        rows.push_back({"  " + left(t.tag, 32) + " " + left(kind, 14) + " " + st.text, st.t});
    }
    return listing("target", std::move(rows));
}

std::vector<line> route_lines(const std::vector<route_item>& items) {
    std::vector<line> rows;
    for (const route_item& r : items) {
        // A live tile wins over its own text, then comes the tile's text, and enabled decides when
        // there is none: tile 2 without text on an enabled route reads "on".
        const std::string status = r.tile == 3 ? "live" : !r.tile_text.empty() ? r.tile_text : r.enabled ? "on" : "off";
        // The tone follows the tile alone, so a route shown as "on" by its enabled flag is still
        // muted when its tile is 1.
        const tone t = r.tile == 3 ? console_ui::good : r.tile == 2 ? console_ui::info : console_ui::muted;
        rows.push_back({"  " + left(r.source + " -> " + r.target, 52) + " " + status, t});
    }
    return listing("route", std::move(rows));
}

// Works in two passes, because a column's width is known only after all rows have been turned into
// cells. Each inner vector of the result is one printed line.
std::vector<std::vector<part>> position_lines(const std::vector<position_item>& rows) {
    if (rows.empty()) return {{{"positions: none", console_ui::plain, false}}};
    using cells = std::array<std::string, 6>;
    const cells headers{"Account", "Subaccount", "Symbol", "Position", "Avg price", "Value"};
    std::vector<cells> table;
    for (const position_item& r : rows) {
        // A sub-account only where the master account names another one.
        const bool sub = !r.master.empty() && r.master != r.account;
        // Master M1 with account U7 fills both columns; an empty master, or one equal to the
        // account, gives U7 and a dash.
        table.push_back({r.master.empty() ? r.account : r.master, sub ? r.account : "-", r.symbol, r.position,
                         r.avgprice, r.value});
    }
    std::array<size_t, 6> w{};
    for (size_t c = 0; c < 6; ++c) {
        w[c] = headers[c].size();
        // Under the header Symbol, 6 bytes, a cell of 10 bytes widens the column to 10; shorter
        // cells leave it at 6.
        for (const cells& row : table) w[c] = std::max(w[c], row[c].size());
    }
    // The three text columns are set left, the three with numbers right, so that digits line up.
    const auto cell = [&](const cells& row, size_t c) { return c < 3 ? left(row[c], w[c]) : right(row[c], w[c]); };
    std::string header = "  ", rule = "  ";
    for (size_t c = 0; c < 6; ++c) {
        if (c > 0) header += separator, rule += separator;
        header += cell(headers, c);
        // Repeated once per place of width, not per byte: the line character takes three bytes in
        // UTF-8 and one place on screen.
        for (size_t i = 0; i < w[c]; ++i) rule += "\u2500";
    }
    std::vector<std::vector<part>> out;
    out.push_back({{"positions (" + std::to_string(rows.size()) + "):", console_ui::plain, false}});
    out.push_back({{header, console_ui::plain, true}});
    out.push_back({{rule, console_ui::muted, false}});
    for (size_t i = 0; i < table.size(); ++i) {
        const cells& row = table[i];
        // The table was filled in the order of rows, so index i means the same position in both;
        // sorting just one would mix up the colours.
        const int sign = rows[i].sign;
        const tone t = sign < 0 ? console_ui::error : sign > 0 ? console_ui::good : console_ui::plain;
        // Three parts, because tone and bold belong to a part: the position cell alone is
        // coloured, and the separators stay in the plain parts beside it.
        out.push_back({{"  " + cell(row, 0) + separator + cell(row, 1) + separator + cell(row, 2) + separator,
                        console_ui::plain, false},
                       {cell(row, 3), t, true},
                       {separator + cell(row, 4) + separator + cell(row, 5), console_ui::plain, false}});
    }
    return out;
}

std::vector<line> signal_lines(const signal_counts& n) {
    // The total is formed here: 3 copied and 2 not copied read 5.
    return {{"signals today: " + std::to_string(n.copied + n.not_copied), console_ui::plain},
            {"  copied:     " + std::to_string(n.copied), console_ui::good},
            {"  not copied: " + std::to_string(n.not_copied), n.not_copied > 0 ? console_ui::error : console_ui::plain}};
}

std::vector<line> report_lines(const signal_counts& counts, unsigned long errors, unsigned long warnings,
                               const std::string& copier_time) {
    std::vector<line> out = signal_lines(counts);
    out.push_back({"errors (this run):   " + std::to_string(errors), errors != 0 ? console_ui::error : console_ui::plain});
    out.push_back(
        {"warnings (this run): " + std::to_string(warnings), warnings != 0 ? console_ui::warning : console_ui::plain});
    out.push_back({copier_time, console_ui::plain});
    return out;
}

}  // namespace console_cmd
