/*
 * Plays the terminal's side of a line protocol in memory. A received line enters take, is
 * recorded, and is turned by answer and execute into reply lines, while hello, positions, report
 * and the like send lines unasked. The book is view_.orders, a map by uid that execute changes and
 * positions reads back. mtx_ guards the book, the prices, the pending refusal and the deal
 * counter; take and positions collect their lines under it and call the output function only after
 * releasing it.
 */
#include "tests/support/sim_ea/executor.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tests/support/sim_ea/flat_json.h"
#include "tests/support/sim_ea/json_writer.h"

namespace sim_ea {

namespace {

// The chained calls return a reference to the temporary object, so std::move lets its text be
// moved into the result instead of copied before the temporary dies.
json_object line_of(const char* msg) { return std::move(json_object().integer("v", 1).text("msg", msg)); }

// Keeps the order of the list, which decides the order in which close_entries takes lots. Empty
// items are dropped: "7,,9" gives 7 and 9, and an empty text gives an empty list.
std::vector<long long> uids_of(const std::string& list) {
    std::vector<long long> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(std::atoll(item.c_str()));
    return out;
}

std::string opposite(const std::string& side) { return side == "BUY" ? "SELL" : "BUY"; }

}  // namespace

executor::executor(executor_settings settings, output out) : settings_(std::move(settings)), out_(std::move(out)) {}

// Must be called without mtx_ held: the mutex is not recursive, so an output function that calls
// back into view or set_price would otherwise lock it twice.
void executor::emit(const std::vector<std::string>& lines) {
    for (const auto& l : lines) out_(l);
}

// Needs no lock, since settings_ is only read after construction.
void executor::hello(long long id) {
    json_object m = line_of("hello");
    m.integer("id", id).text("role", "target").text("token", settings_.token).text("account", settings_.account);
    if (!settings_.margin_mode.empty()) m.text("margin_mode", settings_.margin_mode);
    m.text("currency", settings_.currency).text("server", settings_.server).text("client", settings_.client);
    out_(m.str());
}

void executor::heartbeat() { out_(line_of("heartbeat").str()); }

void executor::account(double balance, double equity, double margin, double free_margin) {
    out_(line_of("account")
             .text("account", settings_.account)
             .text("currency", settings_.currency)
             .number("balance", balance)
             .number("equity", equity)
             .number("margin", margin)
             .number("free_margin", free_margin)
             .str());
}

void executor::positions() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> g(mtx_);
        // Any other mode, the empty one included, takes the second branch and lists each open
        // entry under its own uid.
        if (settings_.margin_mode == "netting") {
            std::map<std::string, std::pair<double, double>> net;  // symbol -> (signed lots, last price)
            for (const auto& [uid, o] : view_.orders) {
                // Open lots are above 0 only for market entries not yet fully closed; pending,
                // cancelled and closing orders have 0 and are no position.
                if (o.open <= 0) continue;
                auto& n = net[o.symbol];
                // A BUY of 0.3 and a SELL of 0.1 net to a BUY of 0.2. The map runs by ascending
                // uid, so the price kept is that of the highest uid still open in the symbol.
                n.first += o.side == "BUY" ? o.open : -o.open;
                n.second = o.price;
            }
            for (const auto& [symbol, n] : net) {
                // Lots are binary fractions, so an even book may miss zero: 0.3 - 0.1 - 0.2 leaves
                // about -2.8e-17, which without the tolerance would go out as a SELL position.
                if (std::fabs(n.first) < 1e-9) continue;
                lines.push_back(line_of("position")
                                    .text("symbol", symbol)
                                    .text("side", n.first > 0 ? "BUY" : "SELL")
                                    .number("lots", std::fabs(n.first))
                                    .number("price", n.second)
                                    .text("position", symbol)
                                    .str());
            }
        } else {
            for (const auto& [uid, o] : view_.orders) {
                if (o.open <= 0) continue;
                lines.push_back(line_of("position")
                                    .text("uid", std::to_string(uid))
                                    .text("symbol", o.symbol)
                                    .text("side", o.side)
                                    .number("lots", o.open)
                                    .number("price", o.price)
                                    .text("position", std::to_string(uid))
                                    .str());
            }
        }
    }
    lines.push_back(line_of("positions_end").str());
    emit(lines);
}

// No margin is simulated: it goes out as 0, so the free margin equals the equity. positions takes
// and releases the lock itself.
void executor::report(double balance, double equity) {
    positions();
    account(balance, equity, 0, equity);
    out_(line_of("report_end").str());
}

void executor::note(const std::string& text) { out_(line_of("note").text("text", text).str()); }

void executor::raw(const std::string& line) { out_(line); }

void executor::set_price(const std::string& symbol, double price) {
    std::lock_guard<std::mutex> g(mtx_);
    prices_[symbol] = price;
}

// Holds one refusal at a time: a second call before an instruction arrives replaces the first.
// Heartbeats and acks do not use it up.
void executor::refuse_next(int retcode, const std::string& code, const std::string& text) {
    std::lock_guard<std::mutex> g(mtx_);
    refuse_retcode_ = retcode;
    refuse_code_ = code;
    refuse_text_ = text;
}

// Returns a copy made under the lock, so a caller can read it while other threads go on calling
// take.
executor_view executor::view() const {
    std::lock_guard<std::mutex> g(mtx_);
    return view_;
}

void executor::take(const std::string& line) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> g(mtx_);
        // Recorded before parsing, so a malformed line shows up in the view too.
        view_.lines.push_back(line);
        lines = answer(line);
    }
    emit(lines);
}

// Runs with mtx_ held by take. A line that does not parse, a heartbeat and an ack get no reply;
// for any other message the first line returned is an ack.
std::vector<std::string> executor::answer(const std::string& line) {
    flat_json in;
    if (!in.parse(line)) return {};
    const std::string msg = in.str("msg");
    const long long id = static_cast<long long>(in.num("id", -1));
    if (msg == "heartbeat") {
        ++view_.heartbeats;
        return {};
    }
    if (msg == "ack") {  // the copier's answer to the hello
        view_.admitted = in.flag("ok");
        view_.refusal = in.str("code");
        view_.target = static_cast<int>(in.num("target"));
        return {};
    }
    // The uid travels as text. A missing one reads as 0, and the ack then carries no uid.
    const long long uid = std::atoll(in.str("uid").c_str());
    json_object ack = line_of("ack");
    ack.integer("id", id);
    if (uid > 0) ack.text("uid", std::to_string(uid));
    // Checked before execute, so a refused instruction leaves the book unchanged. The reset lets
    // the next one through.
    if (refuse_retcode_) {
        ack.boolean("ok", false)
            .integer("retcode", *refuse_retcode_)
            .text("code", refuse_code_)
            .text("text", refuse_text_);
        refuse_retcode_.reset();
        return {ack.str()};
    }
    std::vector<std::string> rest = execute(msg, id, uid, line);
    // The test for an empty list keeps front() valid: close_all with nothing to cancel or close
    // returns no lines and is still acked as ok.
    if (!rest.empty() && rest.front().empty()) {
        ack.boolean("ok", false).integer("retcode", 10013).text("code", "no_such_order").text("text", "unknown uid");
        return {ack.str()};
    }
    std::vector<std::string> out{ack.boolean("ok", true).str()};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The lines after the ack; a first empty line means the instruction names no order of the book.
std::vector<std::string> executor::execute(const std::string& msg, long long, long long uid, const std::string& line) {
    // answer has already parsed this same text successfully, so the result is not checked again.
    flat_json in;
    in.parse(line);
    std::vector<std::string> out;
    if (msg == "place") {
        executor_order o;
        o.uid = uid;
        o.symbol = in.str("symbol");
        o.side = in.str("side");
        o.type = in.str("type");
        o.lots = in.num("lots");
        o.price = in.num("price");
        o.stop_price = in.num("stop_price");
        if (o.type == "MKT") {
            // The symbol's set price replaces the one in the instruction. Testing count first
            // keeps operator[] from inserting a price of 0, at which later orders in that symbol
            // would fill.
            o.price = prices_.count(o.symbol) ? prices_[o.symbol] : 1.0;
            o.filled = o.open = o.lots;
            o.state = "filled";
            view_.orders[uid] = o;
            out.push_back(order_line(o));
            out.push_back(deal_line(uid, o.symbol, o.side, o.lots, o.price));
        } else {
            o.state = "working";
            view_.orders[uid] = o;
            out.push_back(order_line(o));
        }
    } else if (msg == "close") {
        return close_entries(uid, in.str("side"), in.num("lots"), uids_of(in.str("of")), in.str("symbol"));
    } else if (msg == "sltp") {
        // An SL or TP order is stored without side or lots, so order_line leaves the side out.
        // Like a pending order it stays working until cancel or close_all.
        executor_order o;
        o.uid = uid;
        o.symbol = in.str("symbol");
        o.type = in.str("role") == "sl" ? "SL" : "TP";
        o.price = in.num("price");
        o.state = "working";
        view_.orders[uid] = o;
        out.push_back(order_line(o));
    } else if (msg == "modify" || msg == "cancel") {
        auto it = view_.orders.find(uid);
        // A filled or already cancelled order gets the same answer as an unknown uid.
        if (it == view_.orders.end() || it->second.state != "working") return {""};
        executor_order& o = it->second;
        if (msg == "cancel") {
            o.state = "cancelled";
        } else {
            // Only the fields present are changed; has tells an absent field from one sent as 0.
            if (in.has("lots")) o.lots = in.num("lots");
            if (in.has("price")) o.price = in.num("price");
            if (in.has("stop_price")) o.stop_price = in.num("stop_price");
        }
        out.push_back(order_line(o));
    } else if (msg == "close_all") {
        for (auto& [u, o] : view_.orders) {
            if (o.state == "working") {
                o.state = "cancelled";
                out.push_back(order_line(o));
            }
            if (o.open > 0) {
                const double price = prices_.count(o.symbol) ? prices_[o.symbol] : 1.0;
                // Built before open is cleared, because the deal reports those lots: an entry of
                // BUY 0.2 gives a SELL deal of 0.2 under the entry's own uid.
                out.push_back(deal_line(u, o.symbol, opposite(o.side), o.open, price));
                o.open = 0;
            }
        }
    } else {
        out.push_back(line_of("note").text("text", "unknown instruction " + msg).str());
    }
    return out;
}

// Takes lots from the listed entries in turn until the request is met. Closing 0.5 over entries
// with 0.3 and 0.4 open takes 0.3, then 0.2, and leaves 0.2 on the second. The close is stored
// under its own uid with open left at 0, so positions does not list it. Runs with mtx_ held.
std::vector<std::string> executor::close_entries(long long uid, const std::string& side, double lots,
                                                 const std::vector<long long>& of, const std::string& symbol) {
    std::vector<std::string> out;
    const double price = prices_.count(symbol) ? prices_[symbol] : 1.0;
    executor_order c;
    c.uid = uid;
    c.symbol = symbol;
    c.side = side;
    c.type = "MKT";
    c.lots = lots;
    c.price = price;
    double left = lots;
    for (long long entry : of) {
        auto it = view_.orders.find(entry);
        if (it == view_.orders.end() || left <= 0) continue;
        const double take = std::min(left, it->second.open);
        it->second.open -= take;
        left -= take;
        c.filled += take;
    }
    c.state = "filled";
    view_.orders[uid] = c;
    out.push_back(order_line(c));
    // The deal carries the lots really taken, which may be fewer than asked; with none taken only
    // the order line goes out.
    if (c.filled > 0) out.push_back(deal_line(uid, symbol, side, c.filled, price));
    return out;
}

std::string executor::order_line(const executor_order& o) const {
    json_object m = line_of("order");
    m.text("uid", std::to_string(o.uid)).text("state", o.state).text("symbol", o.symbol);
    if (!o.side.empty()) m.text("side", o.side);
    m.text("type", o.type).number("lots", o.lots).number("filled_lots", o.filled).number("price", o.price);
    if (o.stop_price > 0) m.number("stop_price", o.stop_price);
    return m.str();
}

// Raises the shared counter before use, so the first deal is 1001; the caller must hold mtx_. The
// time is constant, which keeps the text the same from run to run.
std::string executor::deal_line(long long uid, const std::string& symbol, const std::string& side, double lots,
                                double price) {
    return line_of("deal")
        .text("uid", std::to_string(uid))
        .text("deal", std::to_string(++next_deal_))
        .text("symbol", symbol)
        .text("side", side)
        .number("lots", lots)
        .number("price", price)
        .text("position", std::to_string(uid))
        .text("time", "2026.01.02 10:00:00")
        .str();
}

}  // namespace sim_ea
