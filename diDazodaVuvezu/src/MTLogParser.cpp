/*
 * Reads a journal line by searching for known words, with one cursor, pos, handed from step to
 * step. ParseContext first decides the kind and places the cursor; Parse then takes ticket, action
 * and order type, volume and symbol, in that order, and the kind decides what is read after them.
 * The order matters because a step starts where the one before it stopped: the volume is simply
 * the next number after the action and type, and the symbol the next word after the volume. No
 * state outlives a call; what is found goes into the caller's ParseResult.
 */
#include "diDazodaVuvezu/src/MTLogParser.h"

#include <string>

namespace {

constexpr size_t npos = std::string::npos;

// A start beyond the end answers npos, so callers can add word lengths to a position without
// checking it against the line.
size_t find(const gtstring<char>& line, const char* word, size_t from) {
    return from > line.size() ? npos : line.str().find(word, from);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips what cannot start the run, then takes the run; pos ends at the first character after it.
template <typename InRun>
std::string scan_run(const gtstring<char>& line, size_t& pos, InRun in_run) {
    const std::string& s = line.str();
    // The cursor may lie past the end; holding it to the size keeps the loops and substr in range.
    // When nothing matches, the run is empty and pos ends at the end of the line, so later
    // searches from there find nothing.
    size_t at = pos < s.size() ? pos : s.size();
    while (at < s.size() && !in_run(s[at])) ++at;
    const size_t first = at;
    while (at < s.size() && in_run(s[at])) ++at;
    pos = at;
    return s.substr(first, at - first);
}

// The next token: blanks skipped, then everything up to the next blank.
std::string scan_token(const gtstring<char>& line, size_t& pos) {
    // Only the space character separates tokens; a tab would become part of one.
    const std::string& s = line.str();
    size_t at = pos < s.size() ? pos : s.size();
    while (at < s.size() && s[at] == ' ') ++at;
    const size_t first = at;
    while (at < s.size() && s[at] != ' ') ++at;
    pos = at;
    return s.substr(first, at - first);
}

// A number of digits and points, or nothing; the sign is never part of it.
bool scan_number(const gtstring<char>& line, size_t& pos, double& out) {
    // Skips anything up to the first digit or point, which is why blanks, colons and leftover
    // letters before a number do no harm, and why "-5" reads as 5.
    const std::string run = scan_run(line, pos, [](char c) { return is_digit(c) || c == '.'; });
    if (run.empty()) return false;
    out = gtstring<char>(run).to_dbl(out);
    return true;
}

// The number behind the first ":" after the word that the search starts from; def when either is missing.
double number_after(const gtstring<char>& line, size_t& pos, size_t from, const char* word, double def) {
    // For "->sl : 0.94336" the word is found first, then the colon behind it, then the number, so
    // blanks around the colon make no difference. When word or colon is missing, pos stays where
    // it was.
    const size_t at = find(line, word, from);
    if (at == npos) return def;
    const size_t colon = find(line, ":", at);
    if (colon == npos) return def;
    pos = colon + 1;
    return MTLogParser::ParseNextDbl(line, pos, def);
}

const char* const sample_lines[] = {
    "modify order #392943628 buy 2.00 EURUSD at 0.96455 sl: 0.95336 tp : 0.96336",
    "modify order #392943628 buy 2.00 EURUSD at 0.96455 sl: 0.95336 tp : 0.96336->sl : 0.94336 tp : 0.97336",
    "order was opened : #392943539 sell limit 2.00 EURUSD at 0.97362 sl: 0.00000 tp : 0.00000",
    "order was opened : #392943539 buy stop 3.00 EURUSD at 0.97362 sl: 0.77 tp : 0.99000",
    "modify pending order #392943648 buy limit 2.00 EURUSD at 0.96461 sl: 0.00000 tp: 0.00000 -> price: 0.96495 "
    "sl: 0.00000 tp: 0.00000",
    "modify order #392965204 buy 1.00 EURUSD at 0.96128 sl: 0.00000 tp : 0.00000->sl : 0.95002 tp : 0.97255",
    "delete pending order #392943539 sell limit 2.00 EURUSD at 0.97362 sl: 0.00000 tp : 0.00000",
    "close order #392943590 buy 2.00 EURUSD at 0.96501 sl: 0.00000 tp : 0.00000 at price 0.00000",
    "close order #392943843 sell 2.00 EURUSD at 0.96534 sl: 0.00000 tp : 0.96529 by order #392944125 buy 0.50 "
    "EURUSD at 0.96558 sl: 0.00000 tp : 0.00000",
    "close order #392943843 buy 4.00 EURUSD at 0.96534 sl: 0.00000 tp : 0.96529 by order #392944125 sell 1.75 "
    "EURUSD at 0.96558 sl: 0.00000 tp : 0.00000",
    "order #393072367 buy limit 1.00 EURUSD at 0.97285 activated at price 0.97285",
    "order #393071522 buy 1.00 EURUSD at 0.96927 closed due take - profit at price 0.96956",
    "order #393072299 sell 1.00 EURUSD at 0.97045 closed due stop - loss at price 0.97043",
};

}  // namespace

int MTLogParser::ParseContext(const gtstring<char>& line, size_t& pos) {
    // The checks go from the specific word to the general one: lines of the other kinds contain
    // "order" too, so the bare "order" search must come last.
    if (const size_t modify = find(line, "modify", pos); modify != npos) {
        const size_t pending = find(line, "pending", modify + 6);
        // Searching from "pending" on puts the cursor behind the "order" that precedes the ticket.
        // Without an "order" the kind is still answered and pos is not moved.
        const size_t order = find(line, "order", pending != npos ? pending : modify + 6);
        if (order != npos) pos = order + 5;
        return pending != npos ? 3 : 2;
    }
    if (const size_t del = find(line, "delete", pos); del != npos) {
        if (const size_t order = find(line, "order", del); order != npos) pos = order + 5;
        return 5;
    }
    // The blank in the word matters: it keeps "closed", which is a kind of its own, from matching
    // here.
    if (const size_t close = find(line, "close ", pos); close != npos) {
        const size_t order = find(line, "order", close);
        if (order == npos) return 6;
        pos = order + 5;
        // A close by another order needs " by ", a second "order" and a "#" behind it; if one is
        // missing, the line counts as a plain close, kind 6.
        const size_t by = find(line, " by ", pos);
        const size_t other = by == npos ? npos : find(line, "order", by);
        if (other == npos || find(line, "#", other) == npos) return 6;
        // The closed order's ticket comes first, the other one's after " by ".
        pos = order + 1;
        return 8;
    }
    const size_t order = find(line, "order", pos);
    if (order == npos) return 0;
    // An opened order needs the colon as well, since the ticket is read from behind it; without
    // one the line is not recognised.
    if (const size_t opened = find(line, "opened", order); opened != npos) {
        pos = opened + 6;
        const size_t colon = find(line, ":", pos);
        if (colon == npos) return 0;
        pos = colon + 1;
        return 1;
    }
    int kind = 0;
    if (const size_t closed = find(line, "closed", order); closed != npos) {
        kind = 7;
        pos = closed + 6;
    } else if (const size_t activated = find(line, "activated", order); activated != npos) {
        kind = 4;
        pos = activated + 9;
    } else {
        return 0;
    }
    if (const size_t price = find(line, "price", pos); price != npos) pos = price + 5;
    return kind;
}

uint64_t MTLogParser::ParseUint64(const gtstring<char>& line, size_t& pos, uint64_t def) {
    // Digits may be preceded by anything. Without a digit the answer is def and the cursor is at
    // the end of the line.
    const std::string run = scan_run(line, pos, is_digit);
    return run.empty() ? def : gtstring<char>(run).to_uint64(def);
}

// 0 means no ticket: either there is no "#" or no digits follow it. Parse treats that as a
// failure.
uint64_t MTLogParser::ParseId(const gtstring<char>& line, size_t& pos) {
    const size_t hash = find(line, "#", pos);
    if (hash == npos) return 0;
    pos = hash + 1;
    return ParseUint64(line, pos, 0);
}

bool MTLogParser::ParseActionAndType(qv_mfc_str& action, qv_mfc_str& type, const gtstring<char>& line, size_t& pos) {
    action = qv_mfc_str();
    type = qv_mfc_str();
    if (const size_t buy = find(line, "buy", pos); buy != npos) {
        // A close by another order names both sides, and the earlier word belongs to the order
        // being closed: "sell 2.00 ... by order ... buy 0.50" gives SELL.
        const size_t sell = find(line, "sell", pos);
        if (sell != npos && sell < buy) {
            action = "SELL";
            pos = sell + 3;
        } else {
            action = "BUY";
            pos = buy + 3;
        }
    } else if (const size_t sell = find(line, "sell", 0); sell != npos) {
        action = "SELL";
        pos = sell + 4;
    } else {
        return false;
    }
    if (const size_t limit = find(line, "limit", pos); limit != npos) {
        type = "LMT";
        // The cursor stops inside the word; the volume read that follows skips the remaining
        // letters.
        pos = limit + 3;
    } else if (const size_t stop = find(line, "stop", pos); stop != npos) {
        type = "STP";
        pos = stop + 4;
    } else {
        // With neither word in the rest of the line the cursor stays behind the action, where the
        // volume comes next.
        type = "MKT";
    }
    return true;
}

double MTLogParser::ParseNextDbl(const gtstring<char>& line, size_t& pos, double def) {
    double value = def;
    return scan_number(line, pos, value) ? value : def;
}

double MTLogParser::ParseVolume(const gtstring<char>& line, size_t& pos) { return ParseNextDbl(line, pos, 0); }

qv_mfc_str MTLogParser::ParseSymbol(const gtstring<char>& line, size_t& pos) { return scan_token(line, pos); }

// Answers def when only blanks or nothing remain; the cursor is then at the end of the line.
qv_mfc_str MTLogParser::ParseNextAnyString(const gtstring<char>& line, size_t& pos, const qv_mfc_str& def) {
    const std::string token = scan_token(line, pos);
    return token.empty() ? def : qv_mfc_str(token);
}

double MTLogParser::ParsePrice(const gtstring<char>& line, size_t& pos) {
    // In a modification the new price stands after "->" as "price: <number>".
    if (const size_t arrow = find(line, "->", pos); arrow != npos) return number_after(line, pos, arrow, "price", 0);
    // Without an arrow the price is the number behind "at", as in "eurusd at 0.97362". The cursor
    // must already be past the symbol, or an "at" inside a symbol would match.
    const size_t at = find(line, "at", pos);
    if (at == npos) return 0;
    pos = at + 2;
    return ParseNextDbl(line, pos, 0);
}

// With an arrow ahead the new value is taken, not the old one: "sl: 0.95336 tp : 0.96336->sl :
// 0.94336" gives 0.94336. The cursor is then past the arrow, so ParseTakeprofit, called next,
// finds no arrow and reads the first "tp" from there.
double MTLogParser::ParseStoploss(const gtstring<char>& line, size_t& pos, double def) {
    const size_t arrow = find(line, "->", pos);
    return number_after(line, pos, arrow != npos ? arrow : pos, "sl", def);
}

double MTLogParser::ParseTakeprofit(const gtstring<char>& line, size_t& pos, double def) {
    const size_t arrow = find(line, "->", pos);
    return number_after(line, pos, arrow != npos ? arrow : pos, "tp", def);
}

// Fails without a known kind, a "#" with a nonzero ticket, an action or a symbol; further failures
// depend on the kind. A missing volume, stop loss or take profit reads as 0 and is no failure.
// After a failure the fields written so far stay in the result.
bool MTLogParser::Parse(const gtstring<char>& line, ParseResult& result, std::shared_ptr<qv_log>) {
    result.line = line;
    size_t pos = 0;
    result.kind = ParseContext(line, pos);
    if (result.kind == 0) return false;
    const size_t context_pos = pos;

    const size_t hash = find(line, "#", pos);
    if (hash == npos) {
        result.id = 0;
        return false;
    }
    pos = hash + 1;
    result.id = ParseUint64(line, pos, 0);
    if (result.id == 0) return false;
    if (!ParseActionAndType(result.action, result.order_type, line, pos)) return false;
    // Volume before symbol, as the line has them: "2.00 eurusd" gives 2.00, and the next token is
    // the symbol.
    result.volume = ParseVolume(line, pos);
    result.symbol = ParseSymbol(line, pos);
    if (result.symbol.empty()) return false;

    switch (result.kind) {
        case 1:
        case 3:
            result.price = ParsePrice(line, pos);
            // 0 stands for a price that was not found, so an opened or modified pending order
            // cannot be accepted with a price of 0.
            if (result.price == 0) return false;
            result.stop_loss = ParseStoploss(line, pos, 0);
            result.take_profit = ParseTakeprofit(line, pos, 0);
            return true;
        // The price is left untouched for a plain modification; only the two stops are read.
        case 2:
            result.stop_loss = ParseStoploss(line, pos, 0);
            result.take_profit = ParseTakeprofit(line, pos, 0);
            return true;
        case 4:
        case 7: {
            size_t from = context_pos;
            result.price = ParsePrice(line, from);
            return true;
        }
        case 8: {
            const size_t by = find(line, "by", pos);
            if (by == npos) return false;
            // Moves on to the second "order", so that the "#" found next is the other order's
            // ticket.
            const size_t order = find(line, "order", by);
            pos = order != npos ? order : by;
            result.id_by = ParseId(line, pos);
            if (result.id_by == 0) return false;
            double volume_by = 0;
            // scan_number is called directly because ParseNextDbl could not tell a missing volume
            // from one of 0. In "#392944125 buy 0.50 eurusd at 0.96558" it gives 0.50, and the
            // "at" behind it gives price_by 0.96558, which is optional.
            if (!scan_number(line, pos, volume_by)) return false;
            result.volume_by = volume_by;
            if (const size_t at = find(line, "at", pos); at != npos) {
                pos = at + 2;
                result.price_by = ParseNextDbl(line, pos, 0);
            }
            return true;
        }
        default:  // 5 and 6
            return true;
    }
}

bool MTLogParser::Parse(const gtstring<char>& line, const std::shared_ptr<ParseResult>& result,
                        std::shared_ptr<qv_log> log) {
    // A null result answers false before anything is parsed.
    return result && Parse(line, *result, std::move(log));
}

// Changes the caller's string in place, so a symbol parsed from it comes out in lower case: EURUSD
// as eurusd.
gtstring<char>& MTLogParser::prepare(gtstring<char>& line) { return line.lower().trim(); }

bool MTLogParser::test() {
    ParseResult result;
    for (const char* line : sample_lines) {
        // Needed because the result is reused: a line that lacks a field would otherwise keep the
        // value of the line before.
        result.reset(0);
        Parse(line, result);
    }
    return true;
}
