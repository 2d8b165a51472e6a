/*
 * Copies symbol tables field by field between the plain records and their protobuf messages,
 * descending from sets to rows to contracts, baskets and order defaults. Each level has a write
 * helper and a read helper that mirror each other, so a new member has to be added to both and to
 * the schema. Nothing is validated: kinds, set types and factors pass through as they come.
 * Optional parts follow their has_* flag when written and their presence on the wire when read.
 */
#include "src/routing/signal_feed/vlx_signal_mapping_wire.h"

#include "src/routing/signal_feed/vlx_signal.pb.h"

namespace vlx_signal::wire {

namespace {

namespace v1 = vlx::signal::v1;

// A member left out here raises no error; the peer just reads it as empty or 0.
void write_contract(const map_contract& c, v1::MappingContract& w) {
    w.set_conid(c.conid);
    w.set_symbol(c.symbol);
    w.set_local_symbol(c.local_symbol);
    w.set_sec_type(c.sec_type);
    w.set_exchange(c.exchange);
    w.set_primary_exchange(c.primary_exchange);
    w.set_currency(c.currency);
    w.set_expiry(c.expiry);
    w.set_strike(c.strike);
    w.set_right(c.right);
    w.set_multiplier(c.multiplier);
    w.set_min_tick(c.min_tick);
    w.set_trading_class(c.trading_class);
    w.set_long_name(c.long_name);
}

// Builds a fresh record, so a field missing on the wire ends up empty or 0.
map_contract read_contract(const v1::MappingContract& w) {
    map_contract c;
    c.conid = w.conid();
    c.symbol = w.symbol();
    c.local_symbol = w.local_symbol();
    c.sec_type = w.sec_type();
    c.exchange = w.exchange();
    c.primary_exchange = w.primary_exchange();
    c.currency = w.currency();
    c.expiry = w.expiry();
    c.strike = w.strike();
    c.right = w.right();
    c.multiplier = w.multiplier();
    c.min_tick = w.min_tick();
    c.trading_class = w.trading_class();
    c.long_name = w.long_name();
    return c;
}

void write_order_default(const map_order_default& d, v1::MappingOrderDefault& w) {
    w.set_name(d.name);
    w.set_tif(d.tif);
    w.set_outside_rth(d.outside_rth);
}

// Filled by position: the order must stay that of map_order_default's members. Name and tif are
// both strings, so swapping them would still compile.
map_order_default read_order_default(const v1::MappingOrderDefault& w) {
    return map_order_default{w.name(), w.tif(), w.outside_rth()};
}

// Legs are written in record order, and the reader keeps that order.
void write_basket(const map_basket& b, v1::MappingBasket& w) {
    w.set_name(b.name);
    w.set_kind(b.kind);
    for (const map_basket_leg& leg : b.legs) {
        v1::MappingBasketLeg& wl = *w.add_legs();
        // Touching the accessor marks the contract as present even when all its members are
        // defaults; a leg has no flag for it, unlike the target and source of a row.
        write_contract(leg.contract, *wl.mutable_contract());
        wl.set_action_is_buy(leg.action_is_buy);
        wl.set_conv_fac(leg.conv_fac);
        wl.set_default_size(leg.default_size);
        if (leg.has_order_default) write_order_default(leg.order_default, *wl.mutable_order_default());
    }
}

// Appends to `b.legs`, so the basket has to be fresh; read_row passes the one of a row it has just
// built.
void read_basket(const v1::MappingBasket& w, map_basket& b) {
    b.name = w.name();
    b.kind = w.kind();
    for (const v1::MappingBasketLeg& wl : w.legs()) {
        map_basket_leg leg;
        // A leg without a contract on the wire reads with an all-default one.
        if (wl.has_contract()) leg.contract = read_contract(wl.contract());
        leg.action_is_buy = wl.action_is_buy();
        // Assigned even when absent on the wire, so the record's default of 1.0 does not survive:
        // a missing factor reads as 0.
        leg.conv_fac = wl.conv_fac();
        leg.default_size = wl.default_size();
        leg.has_order_default = wl.has_order_default();
        if (leg.has_order_default) leg.order_default = read_order_default(wl.order_default());
        b.legs.push_back(std::move(leg));
    }
}

// The flags alone decide which parts travel, not `kind`: a row of kind 1 whose has_basket is false
// goes out without its basket.
void write_row(const map_row& r, v1::MappingRow& w) {
    w.set_symbol(r.symbol);
    w.set_kind(r.kind);
    w.set_target_symbol(r.target_symbol);
    w.set_conv_fac(r.conv_fac);
    w.set_invert(r.invert);
    if (r.has_target) write_contract(r.target, *w.mutable_target());
    if (r.has_source) write_contract(r.source, *w.mutable_source());
    if (r.has_basket) write_basket(r.basket, *w.mutable_basket());
    if (r.has_order_default) write_order_default(r.order_default, *w.mutable_order_default());
}

map_row read_row(const v1::MappingRow& w) {
    map_row r;
    r.symbol = w.symbol();
    r.kind = w.kind();
    r.target_symbol = w.target_symbol();
    r.conv_fac = w.conv_fac();
    r.invert = w.invert();
    // Presence on the wire becomes the flag, so a target sent with only default values still gives
    // has_target true. The same holds for the three parts below.
    r.has_target = w.has_target();
    if (r.has_target) r.target = read_contract(w.target());
    r.has_source = w.has_source();
    if (r.has_source) r.source = read_contract(w.source());
    r.has_basket = w.has_basket();
    if (r.has_basket) read_basket(w.basket(), r.basket);
    r.has_order_default = w.has_order_default();
    if (r.has_order_default) r.order_default = read_order_default(w.order_default());
    return r;
}

}  // namespace

// A set without rows is still written with its name and type, so the receiver can tell an empty
// table from one that was not sent. Cut tables travel by name only.
void write_mapping_sets(const mapping_sets& in, v1::MappingSets& out) {
    out.set_skipped_rows(in.skipped_rows);
    for (const std::string& name : in.cut_tables) out.add_cut_tables(name);
    for (const map_set& s : in.sets) {
        v1::MappingSet& ws = *out.add_sets();
        ws.set_name(s.name);
        ws.set_set_type(s.set_type);
        for (const map_row& r : s.rows) write_row(r, *ws.add_rows());
    }
}

// Appends to the lists of `out`; called on a record already filled, it would mix two deliveries.
void read_mapping_sets(const v1::MappingSets& in, mapping_sets& out) {
    out.skipped_rows = in.skipped_rows();
    for (const std::string& name : in.cut_tables()) out.cut_tables.push_back(name);
    for (const v1::MappingSet& ws : in.sets()) {
        map_set s;
        s.name = ws.name();
        s.set_type = ws.set_type();
        for (const v1::MappingRow& wr : ws.rows()) s.rows.push_back(read_row(wr));
        out.sets.push_back(std::move(s));
    }
}

}  // namespace vlx_signal::wire
