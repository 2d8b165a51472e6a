#include "src/routing/mt_targets/mt_target_instruction.h"

#include <cmath>

namespace routing::mtt {
namespace {

// "STP LMT" and "STPLMT" are one stop-limit type; an unknown type becomes empty.
std::string normalised_type(const std::string& type) {
    if (type == "STP LMT" || type == "STPLMT") return "STPLMT";
    if (type == "MKT" || type == "LMT" || type == "STP") return type;
    return {};
}

bool ticket_account(terminal_mode mode) { return mode == terminal_mode::hedging || mode == terminal_mode::mt4; }

instruction accept(const char* verb, std::string line) {
    instruction out;
    out.ok = true;
    out.verb = verb;
    out.line = std::move(line);
    return out;
}

// One of the position's other copies, which a line may name.
bool other_entry(const request& req, const request::entry& e) { return e.uid > 0 && e.uid != req.uid; }

// What the position's copies hold at the target: their filled quantities, buys up and sells down. A copy booked to
// reduce the position (a partial close, sent as an entry of the other side) counts against it.
double net_of(const request& req) {
    double net = 0;
    for (const auto& e : req.entries)
        if (other_entry(req, e) && std::isfinite(e.filled)) net += e.buy ? e.filled : -e.filled;
    return net;
}

// The entries a protective order at a ticket account stands on: its parent alone when it names one, else every
// booked entry, filled or not, on the side the position holds; with nothing held, the side a protective order of
// this side protects (the other one). A partial close's copy is no ticket at the terminal and is never named.
std::vector<long long> protected_entries(const request& req) {
    if (req.parent_uid > 0) return {req.parent_uid};
    const double net = net_of(req);
    const bool buy_side = net != 0 ? net > 0 : req.side != "BUY";
    std::vector<long long> uids;
    for (const auto& e : req.entries)
        if (other_entry(req, e) && e.buy == buy_side) uids.push_back(e.uid);
    return uids;
}

// The tickets a request going against the position closes: the filled entries on the side the position holds, in
// list order. None when the request goes the position's way or nothing is held, so an add after a partial close
// opens a ticket of its own instead of "closing" the partial close's copy.
std::vector<long long> closing_entries(const request& req) {
    const double net = net_of(req);
    if (net == 0 || (net > 0) == (req.side == "BUY")) return {};
    std::vector<long long> uids;
    for (const auto& e : req.entries)
        if (other_entry(req, e) && e.filled != 0 && e.buy == (net > 0)) uids.push_back(e.uid);
    return uids;
}

instruction protective(terminal_mode mode, const request& req, long long id) {
    const bool stop = req.role == "stoploss";
    const char* kind = stop ? "stop loss" : "take profit";
    const char* wanted = stop ? "STP" : "LMT";
    if (req.order_type != wanted)
        return refuse("unsupported_type",
                      std::string("a ") + kind + " must be a " + wanted + " order, not " + req.order_type);
    const double level = stop ? req.stop_price : req.lmt_price;
    if (!(level > 0)) return refuse("bad_price", "a protective level of 0 is not a level");

    std::string line = head("sltp", id, req.uid);
    line += std::string(",\"role\":\"") + (stop ? "sl" : "tp") + "\"";
    line += ",\"symbol\":\"" + esc(req.symbol) + "\"";
    line += ",\"price\":" + num(level);
    if (ticket_account(mode)) {
        const auto of = protected_entries(req);
        if (of.empty())
            return refuse("unsupported_type",
                          "a protective order with no entry under it at this target - on MetaTrader it would protect "
                          "nothing");
        line += ",\"of\":\"" + uid_list(of) + "\"";
    }
    return accept("sltp", line + "}");
}

instruction close_tickets(const request& req, double lots, const std::vector<long long>& of, long long id) {
    if (of.empty())
        return refuse("nothing_to_close",
                      "no filled entry of this position at this target goes the other way - nothing to close");
    std::string line = head("close", id, req.uid);
    line += ",\"symbol\":\"" + esc(req.symbol) + "\"";
    line += ",\"side\":\"" + req.side + "\"";
    line += ",\"lots\":" + num(lots);
    line += ",\"of\":\"" + uid_list(of) + "\"";
    return accept("close", line + "}");
}

instruction place(terminal_mode mode, const request& req, const std::string& type, double lots, long long id) {
    if (type.empty()) return refuse("unsupported_type", "order type '" + req.order_type + "' is unknown");
    if (type == "STPLMT" && mode == terminal_mode::mt4)
        return refuse("unsupported_type", "MT4 has no stop limit order - refused, never replaced by a plain stop");
    const bool exit = req.role == "exit";
    if (exit && type != "MKT") return refuse("unsupported_type", "a close must be a market order");

    double price = 0;
    double stop_price = 0;
    if (type == "LMT") {
        price = req.lmt_price;
    } else if (type == "STP") {
        price = req.stop_price;
    } else if (type == "STPLMT") {
        price = req.lmt_price;
        stop_price = req.stop_price;
    }
    if (type != "MKT" && !(price > 0)) return refuse("bad_price", "a " + type + " order without a price");
    if (type == "STPLMT" && !(stop_price > 0)) return refuse("bad_price", "a stop limit without its trigger");

    std::string line = head("place", id, req.uid);
    line += ",\"symbol\":\"" + esc(req.symbol) + "\"";
    line += ",\"side\":\"" + req.side + "\"";
    line += ",\"type\":\"" + type + "\"";
    line += ",\"lots\":" + num(lots);
    if (price > 0) line += ",\"price\":" + num(price);
    if (stop_price > 0) line += ",\"stop_price\":" + num(stop_price);
    if (exit) line += ",\"close\":true";
    return accept("place", line + "}");
}

}  // namespace

instruction refuse(const char* code, const std::string& text) {
    instruction out;
    out.code = code;
    out.text = text;
    return out;
}

instruction translate_place(terminal_mode mode, const request& req, long long id) {
    if (mode == terminal_mode::unknown)
        return refuse("not_synced", "the terminal has not said which account model it runs");
    if (req.symbol.empty()) return refuse("no_symbol", "no target symbol - the route's mapping table names none");
    if (req.side != "BUY" && req.side != "SELL")
        return refuse("bad_side", "side '" + req.side + "' is neither BUY nor SELL");
    if (req.role == "stoploss" || req.role == "takeprofit") return protective(mode, req, id);

    const auto closing = closing_entries(req);
    const double lots = req.quantity / 10000;
    // Also refuses a quantity that is not a number, which no line may carry.
    if (!(lots > 0)) return refuse("size_zero", "the size is zero");

    const std::string type = normalised_type(req.order_type);
    if (ticket_account(mode) && (req.role == "exit" || (req.role == "entry" && type == "MKT" && !closing.empty())))
        return close_tickets(req, lots, closing, id);
    return place(mode, req, type, lots, id);
}

}  // namespace routing::mtt
