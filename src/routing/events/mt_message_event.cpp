/*
 * Translates one EA trade message into an mt_event in stages. raw_from_message reads the fields
 * into a flat record, classify picks the kind from that record alone, and make_event joins both
 * with side and prices, correcting one hedging case on the way; event_from_message runs this chain
 * and then labels what the price is. ledger_price_from_message reuses the stages for MetaTrader 5
 * deals but judges the kind itself from the deal entry and the volumes. Apart from a once-only
 * warning flag, nothing is kept between messages.
 */
#include "src/routing/events/mt_message_event.h"

#include <strings.h>
#include <atomic>

#include "diDazodaVuvezu/src/protocol_new.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace routing {

namespace {

int32_t category_of(int ot) {
    switch (ot) {
        case 2:
        case 3: return otype::lmt;
        case 4:
        case 5: return otype::stp;
        case 6:
        case 7: return otype::stplmt;
        default: return otype::mkt;
    }
}

bool order_type_buy(qv_mt_protocol& msg) {
    const int ot = msg.mt_ordertype();
    // The even types are the buy sides; every other value, unknown ones included, reads as a sell.
    return ot == 0 || ot == 2 || ot == 4 || ot == 6;
}

// MetaTrader 5 messages that name a position take their side from the deal type (a missing or unknown one counts
// as sell); all others from the order type.
bool side_of(qv_mt_protocol& msg, const raw_mt_fields& raw) {
    if (raw.mode != account_mode::mt4 && raw.position_id != 0)
        return strcasecmp(msg.action_from_deal_mt5().c_str(), "buy") == 0;
    return order_type_buy(msg);
}

event_kind classify_mt4(const raw_mt_fields& raw) {
    switch (raw.mt4_action) {
        case 1: return raw.category == otype::mkt ? event_kind::open : event_kind::modify_pending;
        case 2: return raw.category == otype::mkt ? event_kind::modify_bracket : event_kind::modify_pending;
        // The category is not looked at here, so a deleted pending order is a close as well.
        case 3: return event_kind::close;
        default: return event_kind::unknown;
    }
}

event_kind classify_netting(const raw_mt_fields& raw) {
    switch (raw.trans) {
        case 1: return raw.cancel_requested ? event_kind::cancel_pending : event_kind::modify_pending;
        // A pending order that left the book filled is no cancel: its deal, right behind it, opens the copy. Read
        // as a cancel it withdrew the copy (or closed its fill) before the deal could.
        case 2: return raw.order_filled ? event_kind::unknown : event_kind::cancel_pending;
        case 6:
            switch (raw.deal_entry) {
                // A potv below 0, which is also its value when the message lacks the field, means
                // there was no position to add to.
                case 0: return raw.potv < 0 ? event_kind::open : event_kind::modify_position;
                case 1: return raw.position_type < 0 ? event_kind::close : event_kind::modify_position;
                case 2: return event_kind::position_switch;
                default: return event_kind::unknown;
            }
        case 9:
            // A reversed or emptied position is left out here, because a switch or close is
            // classified from its deal (6) and would otherwise bring a bracket change along.
            return !raw.position_reversed && raw.position_lots != 0 ? event_kind::modify_bracket : event_kind::unknown;
        default: return event_kind::unknown;
    }
}

event_kind classify_hedging(const raw_mt_fields& raw) {
    switch (raw.trans) {
        case 0:
            // A pending order added rests at the source: copied as an open, it would be bought at once.
            if (raw.position_id == 0) return raw.category == otype::mkt ? event_kind::open : event_kind::modify_pending;
            if (raw.ticket == 0 || raw.ticket == raw.position_id) return event_kind::modify_position;
            // This must precede the volume comparison: a close-by of 1 lot on a 1 lot position
            // would otherwise pass as a plain close.
            if (raw.pidb != 0) return event_kind::close_by;
            // An exact comparison: the EA reports both volumes from the same terminal values.
            return raw.lots == raw.position_lots ? event_kind::close : event_kind::modify_position;
        case 1: return raw.cancel_requested ? event_kind::cancel_pending : event_kind::modify_pending;
        // Not final: make_event turns this into an open when the deleted pending order carries a
        // position volume.
        case 2: return event_kind::cancel_pending;
        case 9: return event_kind::modify_bracket;
        // Deals (6) end here as unknown, since hedging accounts are followed through their orders;
        // ledger_price_from_message can still price them.
        default: return event_kind::unknown;
    }
}

std::atomic<bool> unpriced_deal_warned{false};

}  // namespace

account_mode mode_from_version(int mt_version) {
    if (mt_version == 4) return account_mode::mt4;
    if (mt_version == 5) return account_mode::netting;
    return account_mode::hedging;
}

raw_mt_fields raw_from_message(qv_mt_protocol& msg, account_mode mode) {
    raw_mt_fields raw;
    raw.mode = mode;
    raw.ticket = msg.ticket();
    raw.position_id = msg.posid();
    raw.pidv = msg.get_uint64("/pidv", 0);
    raw.pidb = msg.get_uint64("/pidb", 0);
    raw.lots = msg.lots();
    raw.position_lots = msg.get_dbl("/pos", 0);
    raw.category = category_of(msg.mt_ordertype());
    if (raw.category == otype::stplmt) {
        const double price = msg.get_dbl("/price", 0);
        const double limit = msg.get_dbl("/lmt", 0);
        const double stop = msg.get_dbl("/stp", 0);
        // A value equal to the main price adds nothing, so the other field is tried: price 100,
        // "/lmt" 100 and "/stp" 99.5 give 99.5. If neither differs, the field stays 0.
        if (limit > 0 && limit != price) raw.stop_limit_price = limit;
        else if (stop > 0 && stop != price) raw.stop_limit_price = stop;
    }
    if (mode == account_mode::mt4) {
        const int trans = msg.transtype();
        raw.mt4_action = trans == 90 ? 1 : trans == 91 ? 2 : trans == 92 ? 3 : 0;
        // The MetaTrader 5 fields keep their defaults, so the position type stays -1 and
        // make_event takes the position's side from the order type.
        return raw;
    }
    raw.trans = msg.transtype();
    raw.deal_entry = msg.get_int("/det", -1);
    const int order_state = msg.get_int("/os", -1);
    raw.cancel_requested = order_state == 9;
    raw.order_filled = order_state == 4;
    raw.position_type = msg.PositionType();
    raw.potv = msg.get_int("/potv", -1);
    const int pitv = msg.get_int("/pitv", -1);
    // Only a known side on both ends counts as a reversal; a missing "/pitv" reads as -1 and
    // matches neither pair.
    raw.position_reversed = (pitv == 1 && raw.position_type == 0) || (pitv == 0 && raw.position_type == 1);
    return raw;
}

event_kind classify(const raw_mt_fields& raw) {
    switch (raw.mode) {
        case account_mode::mt4: return classify_mt4(raw);
        case account_mode::netting: return classify_netting(raw);
        case account_mode::hedging: return classify_hedging(raw);
    }
    return event_kind::unknown;
}

mt_event make_event(const raw_mt_fields& raw, uint64_t source, const std::string& symbol, bool side_buy, double price,
                    double sl, double tp, bool order_type_buy) {
    mt_event e;
    e.source = source;
    e.symbol = symbol;
    e.mode = raw.mode;
    e.kind = classify(raw);
    e.entry = raw.deal_entry;
    e.ticket = raw.ticket;
    e.position_id = raw.position_id;
    e.position_id_prev = raw.pidv;
    e.position_id_by = raw.pidb;
    e.is_buy = side_buy;
    // A position type other than 0 or 1 says nothing about the side, so the order's side stands
    // in.
    e.position_is_buy = raw.position_type == 0 ? true : raw.position_type == 1 ? false : order_type_buy;
    e.lots = raw.lots;
    e.position_lots = raw.position_lots;
    e.price = price;
    e.stop_loss = sl;
    e.take_profit = tp;
    e.mt_type = raw.category;
    e.stop_limit_price = raw.stop_limit_price;
    // A pending order that leaves the book of a hedging account with a position volume has filled: an opening.
    if (e.kind == event_kind::cancel_pending && raw.mode == account_mode::hedging && raw.position_lots > 0 &&
        raw.category != otype::mkt) {
        e.kind = event_kind::open;
        // The side passed in may come from the deal type, where a missing one counts as sell; the
        // order type keeps a filled buy limit a buy. The size becomes the position's volume for
        // the same opening.
        e.is_buy = order_type_buy;
        e.position_is_buy = order_type_buy;
        e.lots = raw.position_lots;
    }
    return e;
}

mt_event event_from_message(qv_mt_protocol& msg, int mt_version, uint64_t source) {
    const raw_mt_fields raw = raw_from_message(msg, mode_from_version(mt_version));
    const bool type_buy = order_type_buy(msg);
    mt_event e = make_event(raw, source, msg.symbol().str(), side_of(msg, raw), msg.get_dbl("/price", 0),
                            msg.get_dbl("/sl", 0), msg.get_dbl("/tp", 0), type_buy);
    // Checked before the kinds, so that an absent price of 0 is never labelled as a fill, limit or
    // stop.
    if (e.price <= 0) {
        e.pkind = price_kind::none;
        return e;
    }
    switch (e.kind) {
        case event_kind::open:
        case event_kind::modify_position:
        case event_kind::position_switch:
        case event_kind::close:
        case event_kind::close_by: e.pkind = price_kind::fill; break;
        case event_kind::modify_pending:
            // A stop-limit order takes the last branch: its main price is labelled a stop, and its
            // limit travels in stop_limit_price.
            e.pkind = e.mt_type == otype::lmt   ? price_kind::limit
                      : e.mt_type == otype::mkt ? price_kind::none
                                                : price_kind::stop;
            break;
        default: e.pkind = price_kind::none; break;
    }
    return e;
}

bool ledger_price_from_message(qv_mt_protocol& msg, int mt_version, uint64_t source, mt_event& out) {
    if (mt_version == 4) return false;
    const raw_mt_fields raw = raw_from_message(msg, mt_version == 5 ? account_mode::netting : account_mode::hedging);
    if (raw.trans != 6) return false;
    event_kind kind;
    // The volume after the deal tells whole from partial: an entry of 0.5 lots leaving 0.5 is an
    // open, one of 0.2 leaving 0.7 is a modification. An exit is a close only when nothing
    // remains.
    switch (raw.deal_entry) {
        case 0: kind = raw.lots >= raw.position_lots ? event_kind::open : event_kind::modify_position; break;
        case 1: kind = raw.position_lots <= 0 ? event_kind::close : event_kind::modify_position; break;
        case 2: kind = event_kind::position_switch; break;
        case 3: kind = event_kind::close_by; break;
        default: return false;
    }
    const double price = msg.get_dbl("/price", 0);
    if (price <= 0) {
        bool expected = false;
        // The exchange succeeds for one caller only, so concurrent unpriced deals still give a
        // single warning.
        if (unpriced_deal_warned.compare_exchange_strong(expected, true))
            zorbex_log::printa(core::main_log(), 2, "ledger_price_from_message", true,
                               "[PERF] %s: the MT5 deal arrived with NO price, so the event it belongs to stays "
                               "unpriced. The EA on that chart is older than v1000.287 - deploy it and re-attach it.",
                               msg.symbol());
        return false;
    }
    // The caller's event is first written here, so every false return leaves it as it was.
    out = make_event(raw, source, msg.symbol().str(), side_of(msg, raw), price, msg.get_dbl("/sl", 0),
                     msg.get_dbl("/tp", 0), order_type_buy(msg));
    // Replaces the kind make_event derived, which is unknown for any deal in hedging mode.
    out.kind = kind;
    out.pkind = price_kind::fill;
    return true;
}

}  // namespace routing
