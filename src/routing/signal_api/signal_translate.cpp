/*
 * Turns one parsed client message into routing events, ledger events and a change of the source's
 * signal book. It reads no clock and does no I/O: the time comes in with the context, so replaying
 * a message on an equal book gives the same tickets and the same book. translate handles
 * "position" and vpos itself and leaves the rest to detail::translate_core, which picks a handler
 * by "msg". Handlers make their checks before they touch the book, so a refused message leaves it
 * as it was. Tickets are hashes over the source, the oid and counters kept in the book.
 */
#include "src/routing/signal_api/signal_translate.h"

#include <algorithm>

namespace routing::signal {
namespace {

constexpr double tolerance = 1e-9;
// Start value and multiplier of ticket_of. The same source, oid and counter lead to the same
// ticket only as long as both stay unchanged.
constexpr uint64_t ticket_basis = 0x14650FB0739D0383ull;
constexpr uint64_t fnv_prime = 0x100000001B3ull;

// An oid: 1 to 64 bytes, no byte below 0x20.
bool valid_oid(const std::string& s) {
    // The limit is in bytes, so a UTF-8 oid may hold fewer than 64 characters. The cast below
    // matters where char is signed: bytes from 0x80 up would otherwise be negative and fail.
    if (s.empty() || s.size() > 64) return false;
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A symbol that can be stored in the book and reported back: an oid's rule, and no "^" or "=", which separate the
// items of the position report.
bool valid_symbol(const std::string& s) { return valid_oid(s) && s.find_first_of("^=") == std::string::npos; }

// Present, a number and above 0.
bool positive(const detail::number_field& f) { return f.present && !f.is_null && !f.not_number && f.value > 0; }

// Present but not a positive number (null, a string, a boolean, 0 or below).
bool present_not_positive(const detail::number_field& f) { return f.present && !positive(f); }

std::string quoted_oid(const std::string& oid) { return "'" + oid + "'"; }

// Adds an event and its oid together; the two lists must stay equally long because the caller
// reads the oid by the event's index.
void accept(result& r, mt_event event, const std::string& oid) {
    r.events.push_back(std::move(event));
    r.oids.push_back(oid);
}

// A closing event's price: the client's reference price, a bid for a buy position and an ask for a sell.
void closing_price(mt_event& e, const detail::number_field& ref_price, bool position_is_buy) {
    // A missing or unusable ref_price is no error for a close: the event simply goes out without a
    // price set here.
    if (!positive(ref_price)) return;
    e.price = ref_price.value;
    e.pkind = position_is_buy ? price_kind::bid : price_kind::ask;
}

// Adds in 64 bits because overflow of a signed 32-bit value is undefined. The largest count wraps
// to the lowest one in the conversion back.
int32_t raised(int32_t count) { return static_cast<int32_t>(static_cast<int64_t>(count) + 1); }

// Checks the whole message first, then raises the oid's generation, stores the entry and emits one
// event. Anything before the generation step may return freely, since the book is still untouched.
result place(const json_flat& msg, signal_book& book, const context& ctx) {
    using detail::num;
    using detail::refuse;
    using detail::text;
    result r;
    book_entry e;
    // refuse returns nothing; the comma expression fills `r` and hands it back in one statement.
    if (!text(msg, "oid", e.oid) || !valid_oid(e.oid))
        return refuse(r, "bad_message", "oid missing, empty, longer than 64 or with control characters"), r;
    if (!text(msg, "symbol", e.symbol) || !valid_symbol(e.symbol))
        return refuse(r, "bad_message", "symbol missing or invalid"), r;
    std::string side;
    if (!text(msg, "side", side) || (side != "BUY" && side != "SELL"))
        return refuse(r, "bad_message", "side must be BUY or SELL"), r;
    std::string type;
    if (!text(msg, "type", type)) return refuse(r, "bad_message", "type missing"), r;
    if (!detail::parse_type(type, e.type))
        return refuse(r, "unknown_type", "type '" + type + "' - only MKT LMT STP STPLMT"), r;
    std::string unit;
    if (!text(msg, "qty_unit", unit) || (unit != "lots" && unit != "contracts"))
        return refuse(r, "bad_message", "qty_unit must be lots or contracts - there is no default"), r;
    const detail::number_field qty = num(msg, "qty");
    if (!positive(qty)) return refuse(r, "bad_message", "qty must be a positive number"), r;
    // Without "tif" the entry keeps its default. IOC and FOK demand an immediate fill, so they are
    // accepted only with MKT.
    if (msg.has("tif")) {
        if (!text(msg, "tif", e.tif) || (e.tif != "GTC" && e.tif != "DAY" && e.tif != "IOC" && e.tif != "FOK"))
            return refuse(r, "bad_message", "tif must be GTC, DAY, IOC or FOK"), r;
        if ((e.tif == "IOC" || e.tif == "FOK") && e.type != MKT)
            return refuse(r, "tif_not_restable", e.tif + " cannot rest - use it with MKT, or GTC / DAY"), r;
    }
    // Only a live oid is blocked. One that was closed or cancelled may be placed again and gets a
    // new ticket through its generation.
    if (book.find(e.oid)) return refuse(r, "oid_in_use", "oid " + quoted_oid(e.oid) + " is still live"), r;
    e.is_buy = side == "BUY";
    e.qty = qty.value;
    e.contracts = unit == "contracts";

    const detail::number_field price = num(msg, "price");
    const detail::number_field stop_price = num(msg, "stop_price");
    // A null passes this test and is caught below only if the type needs that price. A number the
    // type has no use for, such as a price on STP, is ignored.
    if (price.not_number || stop_price.not_number)
        return refuse(r, "bad_message", "price / stop_price must be numbers"), r;
    const bool has_limit = e.type == LMT || e.type == STPLMT;
    const bool has_stop = e.type == STP || e.type == STPLMT;
    if (has_limit && !positive(price)) return refuse(r, "bad_message", type + " needs a positive price"), r;
    if (has_stop && !positive(stop_price)) return refuse(r, "bad_message", type + " needs a positive stop_price"), r;
    if (has_limit) e.price = price.value;
    if (has_stop) e.stop_price = stop_price.value;
    // apply_level has already written the refusal into `r` when it returns false.
    if (!detail::apply_level(msg, "sl", e.sl, r) || !detail::apply_level(msg, "tp", e.tp, r)) return r;

    detail::number_field ref_price;
    if (e.type == MKT) {
        std::string ts;
        if (!text(msg, "ts", ts)) return refuse(r, "bad_message", "a MKT place needs ts (ISO-8601 UTC)"), r;
        long long sent_at = 0;
        if (!parse_iso_utc(ts, sent_at)) return refuse(r, "bad_message", "ts '" + ts + "' is not ISO-8601 UTC"), r;
        ref_price = num(msg, "ref_price");
        if (!positive(ref_price))
            return refuse(r, "bad_message", "a MKT place needs ref_price (ask for BUY, bid for SELL)"), r;
        // Negative when the client's clock runs ahead, which counts as fresh. With a limit of 45,
        // an entry 45 seconds old is still sent and one of 46 is stale.
        const long long age = ctx.now - sent_at;
        if (ctx.stale_entry_s > 0 && age > ctx.stale_entry_s) {
            // Stale is an acceptance without effect: no event, no entry and no new generation, so
            // the oid stays free.
            r.ok = true;
            r.stale = true;
            r.text = "market entry " + std::to_string(age) + " s old, limit " + std::to_string(ctx.stale_entry_s) +
                     " s - NOT sent";
            return r;
        }
    }

    // A new oid starts at 0 and becomes 1. The counter outlives the entry, so placing "A1" again
    // after its close hashes with 2 and cannot be taken for the earlier position.
    int32_t& count = book.generations[e.oid];
    count = raised(count);
    e.ticket = ticket_of(ctx.source, e.oid, count, "");
    mt_event event;
    if (e.type == MKT) {
        // A market entry counts as filled at once, priced at the client's ref_price: the ask for a
        // buy, the bid for a sell.
        event = detail::base_event(ctx, e);
        event.kind = event_kind::open;
        event.entry = 0;
        event.mt_type = routing::otype::mkt;
        event.price = ref_price.value;
        event.pkind = e.is_buy ? price_kind::ask : price_kind::bid;
    } else {
        // A new resting order uses the same event kind as a later modify of it; both carry the
        // entry's ticket.
        event = detail::resting_event(ctx, e, event_kind::modify_pending);
    }
    // Copied before the move below empties `e`, since the map key and accept still need it.
    const std::string oid = e.oid;
    book.entries[oid] = std::move(e);
    r.ok = true;
    r.book_changed = true;
    accept(r, std::move(event), oid);
    return r;
}

// Applies the changes to a copy and puts it back only at the end, so a refusal halfway through
// leaves the live entry as it was.
result modify(const json_flat& msg, signal_book& book, const context& ctx) {
    using detail::num;
    using detail::refuse;
    result r;
    std::string oid;
    if (!detail::text(msg, "oid", oid)) return refuse(r, "bad_message", "modify without oid"), r;
    const book_entry* live = book.find(oid);
    if (!live) return refuse(r, "oid_unknown", "oid " + quoted_oid(oid) + " is not live"), r;
    // Mere presence refuses, even when the value equals the one in the book.
    for (const char* key : {"symbol", "side", "type", "qty_unit", "tif"})
        if (msg.has(key))
            return refuse(r, "not_modifiable", std::string(key) + " cannot be modified - cancel and place again"), r;

    book_entry e = *live;
    const detail::number_field qty = num(msg, "qty");
    const detail::number_field price = num(msg, "price");
    const detail::number_field stop_price = num(msg, "stop_price");
    // Null is refused for these three, while for sl and tp it removes the level.
    if (present_not_positive(qty) || present_not_positive(price) || present_not_positive(stop_price))
        return refuse(r, "bad_message", "qty / price / stop_price must be positive numbers"), r;
    if (!detail::apply_level(msg, "sl", e.sl, r) || !detail::apply_level(msg, "tp", e.tp, r)) return r;

    mt_event event;
    if (e.type == MKT) {
        if (qty.present || price.present || stop_price.present)
            return refuse(r, "not_modifiable",
                          "a filled market position changes only sl / tp - reduce it with close qty"),
                   r;
        // Built from the changed copy, so the event carries both sl and tp even if the message
        // named just one.
        event = detail::base_event(ctx, e);
        event.kind = event_kind::modify_bracket;
    } else {
        if (price.present) {
            if (e.type == STP) return refuse(r, "bad_message", "a STP order has no price - use stop_price"), r;
            e.price = price.value;
        }
        if (stop_price.present) {
            if (e.type == LMT) return refuse(r, "bad_message", "a LMT order has no stop_price - use price"), r;
            e.stop_price = stop_price.value;
        }
        if (qty.present) {
            // With 0.5 already filled, a new qty of 0.4 is refused and 0.5 is accepted.
            if (qty.value < e.filled - tolerance)
                return refuse(r, "bad_message", "qty below what was already filled - close the position instead"), r;
            e.qty = qty.value;
        }
        event = detail::resting_event(ctx, e, event_kind::modify_pending);
    }
    book.entries[oid] = std::move(e);
    r.ok = true;
    r.book_changed = true;
    accept(r, std::move(event), oid);
    return r;
}

// Cancel and close share one procedure: collect the oids, then end or reduce each.
result cancel_or_close(const json_flat& msg, signal_book& book, const context& ctx, bool is_close) {
    using detail::refuse;
    result r;
    std::vector<std::string> oids;
    std::string oid, symbol;
    const bool by_oid = detail::text(msg, "oid", oid);
    // A symbol in a cancel is not looked at; only close can work by symbol.
    const bool by_symbol = is_close && detail::text(msg, "symbol", symbol);
    if (!is_close && !by_oid) return refuse(r, "bad_message", "cancel needs oid"), r;
    // Equal flags mean neither or both were given, and either case is refused.
    if (is_close && by_oid == by_symbol) return refuse(r, "bad_message", "close needs exactly one of oid / symbol"), r;
    if (by_oid) {
        if (!book.find(oid)) return refuse(r, "oid_unknown", "oid " + quoted_oid(oid) + " is not live"), r;
        oids.push_back(oid);
    } else {
        // The keys are collected first because the loop below erases entries, which would
        // invalidate an iterator standing on them.
        for (const auto& [key, e] : book.entries)
            if (e.symbol == symbol) oids.push_back(key);
    }
    const detail::number_field qty = detail::num(msg, "qty");
    if (present_not_positive(qty)) return refuse(r, "bad_message", "qty must be a positive number"), r;
    // A quantity cannot be split over several positions, so close by symbol ends whole entries
    // only.
    if (qty.present && (!is_close || by_symbol))
        return refuse(r, "bad_message", "qty is only allowed on close by oid"), r;
    const detail::number_field ref_price = detail::num(msg, "ref_price");

    for (const std::string& key : oids) {
        book_entry& e = book.entries.at(key);
        // Without qty, or with one that reaches the open quantity within the tolerance, the entry
        // ends. Asking for more than is open is therefore a full close, not an error.
        if (!qty.present || qty.value >= e.qty - tolerance) {
            // The entry's type decides, not the message: a cancel of a market oid closes the
            // position just as close does.
            if (e.type == MKT) {
                mt_event event = detail::base_event(ctx, e);
                event.kind = event_kind::close;
                event.entry = 1;
                closing_price(event, ref_price, e.is_buy);
                accept(r, std::move(event), key);
            } else {
                accept(r, detail::resting_event(ctx, e, event_kind::cancel_pending), key);
                // Fills of a resting order were only recorded in the ledger, so their end is
                // recorded there too. Its size is what was filled, not the order's qty: 0.4 filled
                // of 1.0 closes 0.4.
                if (e.filled > 0) {
                    mt_event filled = detail::base_event(ctx, e);
                    filled.kind = event_kind::close;
                    filled.entry = 1;
                    filled.mt_type = routing::otype::mkt;
                    filled.lots = e.filled;
                    filled.position_lots = 0;
                    closing_price(filled, ref_price, e.is_buy);
                    r.ledger.push_back(std::move(filled));
                }
            }
            // `e` dangles from here on; `key` stays valid because it lives in `oids`. The
            // generation is kept for a later reuse of the oid.
            book.entries.erase(key);
            continue;
        }
        // A partial close: only one oid is ever collected here, so a refusal leaves the book untouched.
        if (e.type != MKT)
            return refuse(r, "not_modifiable",
                          "a partial close needs a market position - modify qty of a resting order instead"),
                   r;
        // Counted in the book so that two partial closes of one position get different tickets,
        // "close#1" and then "close#2" in the hashed text.
        e.closes = raised(e.closes);
        mt_event event = detail::base_event(ctx, e);
        event.kind = event_kind::modify_position;
        event.entry = 1;
        event.ticket = ticket_of(ctx.source, key, book.generations[key], ("close#" + std::to_string(e.closes)).c_str());
        // The trade runs against the position: reducing a buy is a sell. position_id still holds
        // the entry's ticket and ties the event to its position.
        event.is_buy = !e.is_buy;
        event.position_is_buy = e.is_buy;
        event.lots = qty.value;
        // Closing 0.3 of 1.0 gives lots 0.3 and position_lots 0.7, and 0.7 becomes the entry's
        // open quantity for the next close.
        event.position_lots = e.qty - qty.value;
        e.qty = event.position_lots;
        closing_price(event, ref_price, e.is_buy);
        accept(r, std::move(event), key);
    }
    r.ok = true;
    // A close by symbol that finds nothing is accepted with no events, so there is nothing to
    // save.
    r.book_changed = !r.events.empty();
    if (oids.empty()) r.text = "nothing live for symbol '" + symbol + "'";
    return r;
}

// Records a fill the client reports for its resting order. The event goes to the ledger list only,
// never to the routed events.
result fill(const json_flat& msg, signal_book& book, const context& ctx) {
    using detail::refuse;
    result r;
    std::string oid;
    if (!detail::text(msg, "oid", oid)) return refuse(r, "bad_message", "fill without oid"), r;
    if (!book.find(oid)) return refuse(r, "oid_unknown", "oid " + quoted_oid(oid) + " is not live"), r;
    const detail::number_field qty = detail::num(msg, "qty");
    const detail::number_field price = detail::num(msg, "price");
    if (!positive(qty) || !positive(price)) return refuse(r, "bad_message", "fill needs a positive qty and price"), r;
    book_entry& e = book.entries.at(oid);
    if (e.type == MKT) {
        r.ok = true;
        r.text = "fill of the MKT entry " + quoted_oid(oid) + " not recorded - it is priced by its ref_price";
        return r;
    }
    // The tolerance lets fills of 0.1 and 0.2 complete an order of 0.3, although their sum is
    // 0.30000000000000004.
    if (e.filled + qty.value > e.qty + tolerance)
        return refuse(r, "bad_message", "fill exceeds the open quantity of " + quoted_oid(oid)), r;
    mt_event event = detail::base_event(ctx, e);
    event.entry = 0;
    event.mt_type = routing::otype::mkt;
    event.lots = qty.value;
    event.position_lots = e.filled + qty.value;
    event.price = price.value;
    event.pkind = price_kind::fill;
    // The first fill opens the position under the entry's own ticket. Later ones enlarge it and
    // need tickets of their own; the counter starts there, so the second fill is "fill#1".
    if (e.filled <= 0) {
        event.kind = event_kind::open;
    } else {
        e.fills = raised(e.fills);
        event.kind = event_kind::modify_position;
        event.ticket = ticket_of(ctx.source, oid, book.generations[oid], ("fill#" + std::to_string(e.fills)).c_str());
    }
    // The entry stays in the book even when completely filled, until a cancel or close ends it.
    e.filled += qty.value;
    r.ledger.push_back(std::move(event));
    r.ok = true;
    r.book_changed = true;
    r.text = "fill of " + quoted_oid(oid) + " recorded in the performance ledger - nothing is sent";
    return r;
}

// Reads exactly `n` digits from `at`. The caller guarantees that the range lies inside the string
// and that `n` is small enough for an int; on failure `out` holds a partial value.
bool digits(const std::string& s, size_t at, size_t n, int& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

namespace detail {

// Leaves `out` alone on failure, so an optional field keeps the value the caller gave it.
bool text(const json_flat& msg, const char* key, std::string& out) {
    const json_value* v = msg.get(key);
    if (!v || v->type != json_value::kind_string) return false;
    out = v->text;
    return true;
}

// Keeps absent, null, wrong type and number apart, because callers treat them differently. `value`
// means something only when neither is_null nor not_number is set.
number_field num(const json_flat& msg, const char* key) {
    number_field f;
    const json_value* v = msg.get(key);
    if (!v) return f;
    f.present = true;
    if (v->type == json_value::kind_null) f.is_null = true;
    else if (v->type == json_value::kind_number) f.value = v->number;
    else f.not_number = true;
    return f;
}

void refuse(result& r, const char* code, const std::string& why) {
    r.ok = false;
    r.code = code;
    r.text = why;
}

// Three outcomes for a protective level: absent keeps it, null clears it to 0, a positive number
// replaces it. A plain 0 is refused, so clearing takes an explicit null.
bool apply_level(const json_flat& msg, const char* key, double& level, result& r) {
    const number_field f = num(msg, key);
    if (!f.present) return true;
    if (f.is_null) {
        level = 0;
        return true;
    }
    if (positive(f)) {
        level = f.value;
        return true;
    }
    refuse(r, "bad_message", std::string(key) + " must be a positive number or null");
    return false;
}

bool parse_type(const std::string& text, otype& out) {
    if (text == "MKT") out = MKT;
    else if (text == "LMT") out = LMT;
    else if (text == "STP") out = STP;
    else if (text == "STPLMT") out = STPLMT;
    else return false;
    return true;
}

// Fills what all events of an entry share, with the entry's ticket as both ticket and position_id.
// The caller still sets the kind, and overrides lots or ticket for a part of the position.
mt_event base_event(const context& ctx, const book_entry& e) {
    mt_event event;
    event.source = ctx.source;
    event.ticket = e.ticket;
    event.position_id = e.ticket;
    event.symbol = e.symbol;
    event.is_buy = e.is_buy;
    event.position_is_buy = e.is_buy;
    event.lots = e.qty;
    event.position_lots = e.qty;
    event.stop_loss = e.sl;
    event.take_profit = e.tp;
    event.qty_in_contracts = e.contracts;
    event.tif = e.tif;
    return event;
}

mt_event resting_event(const context& ctx, const book_entry& e, event_kind kind) {
    mt_event event = base_event(ctx, e);
    event.kind = kind;
    event.entry = 0;
    switch (e.type) {
        case LMT:
            event.mt_type = routing::otype::lmt;
            event.price = e.price;
            break;
        case STP:
            event.mt_type = routing::otype::stp;
            event.price = e.stop_price;
            break;
        // Here the event's price is the trigger and the limit travels separately: stop_price 1.20
        // with price 1.21 gives price 1.20 and stop_limit_price 1.21.
        case STPLMT:
            event.mt_type = routing::otype::stplmt;
            event.price = e.stop_price;
            event.stop_limit_price = e.price;
            break;
        default: break;
    }
    // A cancel keeps the order's price but gets no price kind from here.
    if (kind == event_kind::modify_pending && event.price > 0)
        event.pkind = e.type == LMT ? price_kind::limit : price_kind::stop;
    return event;
}

// Picks the handler by the exact, case-sensitive "msg". vpos is not seen here; translate deals
// with it around this call.
result translate_core(const json_flat& msg, signal_book& book, const context& ctx) {
    std::string name;
    if (!text(msg, "msg", name)) {
        result r;
        refuse(r, "bad_message", "no msg");
        return r;
    }
    if (name == "place") return place(msg, book, ctx);
    if (name == "modify") return modify(msg, book, ctx);
    if (name == "cancel") return cancel_or_close(msg, book, ctx, false);
    if (name == "close") return cancel_or_close(msg, book, ctx, true);
    if (name == "fill") return fill(msg, book, ctx);
    result r;
    refuse(r, "bad_message", "unknown msg '" + name + "'");
    return r;
}

}  // namespace detail

// Wraps the handlers with the virtual position a message may carry. The vpos is checked before the
// handler runs and stored only after it succeeded, so neither half is applied without the other.
result translate(const json_flat& msg, signal_book& book, const context& ctx) {
    result r;
    const detail::number_field vpos = detail::num(msg, "vpos");
    if (vpos.present && (vpos.is_null || vpos.not_number)) {
        detail::refuse(r, "bad_message", "vpos must be a number (signed, in the client's qty_unit)");
        return r;
    }
    std::string name, symbol, oid;
    detail::text(msg, "msg", name);
    // The message's own symbol wins, otherwise the live entry's is used. It must be read now: a
    // close erases the entry, and the vpos after it could no longer be assigned to a symbol.
    if (!detail::text(msg, "symbol", symbol) && detail::text(msg, "oid", oid))
        if (const book_entry* e = book.find(oid)) symbol = e->symbol;

    if (name == "position") {
        if (!valid_symbol(symbol) || !vpos.present) {
            detail::refuse(r, "bad_message", "position needs symbol and vpos");
            return r;
        }
        book.vpos_by_symbol[symbol] = vpos.value;
        r.ok = true;
        r.book_changed = true;
    } else {
        // The message's own symbol is checked by nothing else when it is not a place: refused here before the book
        // changes, so that no symbol the file or the position report cannot carry is stored.
        if (vpos.present && !symbol.empty() && !valid_symbol(symbol)) {
            detail::refuse(r, "bad_message", "symbol missing or invalid");
            return r;
        }
        r = detail::translate_core(msg, book, ctx);
        // A stale entry is ok as well, so its vpos is still taken over. Without a known symbol the
        // vpos is dropped and the handler's result stands.
        if (!r.ok || !vpos.present || symbol.empty()) return r;
        book.vpos_by_symbol[symbol] = vpos.value;
        // Set even if the handler changed nothing, or the new vpos would not reach the file.
        r.book_changed = true;
    }
    r.has_vpos = true;
    r.vpos_symbol = symbol;
    r.vpos = vpos.value;
    return r;
}

// For source 42, oid "A1" and generation 1 the hashed text is "42|A1|1|"; the first partial close
// hashes "42|A1|1|close#1". A null tag counts as an empty one.
uint64_t ticket_of(uint64_t source, const std::string& oid, int n, const char* tag) {
    const std::string text = std::to_string(source) + "|" + oid + "|" + std::to_string(n) + "|" + (tag ? tag : "");
    uint64_t h = ticket_basis;
    for (unsigned char c : text) {
        h ^= c;
        h *= fnv_prime;
    }
    // Clearing the top bit keeps the ticket non-negative when it is read as a signed 64-bit
    // number; 0 is replaced by 1, so no ticket is ever 0.
    h &= ~(uint64_t{1} << 63);
    return h == 0 ? 1 : h;
}

// Days from 1970-01-01 to a Gregorian date. Years are counted from March, which puts the leap day
// last. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468
// = 0.
long long days_from_civil(long long year, unsigned month, unsigned day) {
    const long long y = year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down: January
    // of year 0 has y -1 and belongs to era -1.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = month > 2 ? month - 3 : month + 9;
    // The fraction yields the days before month `mp` counted from March: 0 for March, 31 for
    // April, 61 for May.
    const long long doy = (153 * mp + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool parse_iso_utc(const std::string& text, long long& seconds) {
    // Nineteen characters of date and time plus at least one for the zone. This check is what
    // allows the fixed positions below, up to text[19], to be read.
    if (text.size() < 20) return false;
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
        !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
        !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return false;
    // Second 60 admits a leap second; it lands on the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    size_t at = 19;
    // Fractions of a second are skipped, not rounded.
    if (text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
    // Only spellings of a zero offset pass; any other offset is refused rather than converted.
    const std::string zone = text.substr(at);
    if (zone != "Z" && zone != "+00:00" && zone != "+0000") return false;
    // 1970-01-02T00:01:05Z gives 1 * 86400 + 0 + 60 + 5 = 86465.
    seconds = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600LL +
              minute * 60LL + second;
    return true;
}

}  // namespace routing::signal
