// An IBKR source's order as a routing event: the order-type table, restability, cancels and the market opening.
#include <gtest/gtest.h>

#include "src/routing/events/source_order_events.h"

using namespace routing;

namespace {

// A live AAPL order in which only the type, quantity, prices and side vary. lmt is the limit price
// and aux the stop trigger, or the trailing amount for TRAIL. The parent and the filled quantity
// keep their defaults, and tests that need them set them on the returned view.
source_order_view view(const std::string& type, double qty, double lmt, double aux, const std::string& action = "BUY") {
    source_order_view v;
    v.perm_id = 1000000007;
    v.symbol = "AAPL";
    v.conid = 265598;
    v.action = action;
    v.order_type = type;
    v.quantity = qty;
    v.lmt_price = lmt;
    v.aux_price = aux;
    v.status = "Submitted";
    v.tif = "GTC";
    v.outside_rth = 1;
    v.algo.display_size = 100;
    return v;
}

}  // namespace

// A stop-limit order puts its trigger in price and its limit in stop_limit: aux 101.0 and lmt
// 101.5 give price 101.0 and stop_limit 101.5. A type outside the table still gives an event, but
// as mkt with no price, so the 2.5 of the TRAIL row does not appear as one.
TEST(SourceOrderEvents, PendingEventsFollowTheOrderTypeTable) {
    struct Case {
        const char* type;
        double lmt, aux;
        int32_t mt_type;
        double price, stop_limit;
        int32_t pkind;
    } cases[] = {
        {"LMT", 190.5, 0, otype::lmt, 190.5, 0, price_kind::limit},
        {"STP", 0, 180.25, otype::stp, 180.25, 0, price_kind::stop},
        {"STP LMT", 101.5, 101.0, otype::stplmt, 101.0, 101.5, price_kind::stop},
        {"LMT", 0, 0, otype::lmt, 0, 0, price_kind::none},  // no price: no price kind
        {"TRAIL", 0, 2.5, otype::mkt, 0, 0, price_kind::none},
        {"STP  LMT", 101.5, 101.0, otype::mkt, 0, 0, price_kind::none},  // only the exact text counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto e = event_from_source_order_view(view(c.type, 10, c.lmt, c.aux), 77, false);
        EXPECT_EQ(e.kind, event_kind::modify_pending);
        EXPECT_EQ(e.mt_type, c.mt_type);
        EXPECT_EQ(e.price, c.price);
        EXPECT_EQ(e.stop_limit_price, c.stop_limit);
        EXPECT_EQ(e.pkind, c.pkind);
    }
}

TEST(SourceOrderEvents, APendingEventCarriesTheOrderAndItsParent) {
    auto v = view("LMT", 25, 190.5, 0);
    v.parent = 1000000003;
    // The source id has its top bit set, so passing it through a signed or narrower type would
    // show up here.
    const auto e = event_from_source_order_view(v, 0xF000000000000001ULL, false);
    EXPECT_EQ(e.source, 0xF000000000000001ULL);
    EXPECT_EQ(e.ticket, 1000000007u);
    // The order's permanent id serves as both ticket and position id.
    EXPECT_EQ(e.position_id, 1000000007u);
    EXPECT_EQ(e.symbol, "AAPL");
    EXPECT_EQ(e.conid, 265598);
    EXPECT_EQ(e.entry, 0);
    EXPECT_EQ(e.mode, account_mode::hedging);
    EXPECT_TRUE(e.is_buy);
    EXPECT_TRUE(e.position_is_buy);
    EXPECT_EQ(e.lots, 25);
    EXPECT_EQ(e.position_lots, 25);
    EXPECT_EQ(e.stop_loss, 0);
    EXPECT_EQ(e.take_profit, 0);
    EXPECT_EQ(e.parent_ticket, 1000000003u);
    // Stays 0 for a resting order; the event built from a market order has 1.
    EXPECT_EQ(e.ib_mkt_phase, 0);
    EXPECT_EQ(e.tif, "GTC");
    EXPECT_EQ(e.outside_rth, 1);
    EXPECT_EQ(e.algo.display_size, 100);
    EXPECT_EQ(e.position_id_prev, 0u);
    EXPECT_FALSE(e.has_src_position);

    // A negative parent becomes 0, meaning no parent, instead of wrapping to a huge unsigned
    // ticket.
    v.parent = -5;
    EXPECT_EQ(event_from_source_order_view(v, 1, false).parent_ticket, 0u);
    // Only the exact text BUY counts as a buy. Lower case or a trailing space makes the event a
    // sell, so the action must reach the builder unchanged.
    for (const char* action : {"SELL", "buy", "BUY "}) {
        SCOPED_TRACE(action);
        const auto s = event_from_source_order_view(view("LMT", 1, 10, 0, action), 1, false);
        EXPECT_FALSE(s.is_buy);
        EXPECT_FALSE(s.position_is_buy);
    }
}

TEST(SourceOrderEvents, ACancelHasNoPriceKindWhateverItsType) {
    const auto lmt = event_from_source_order_view(view("LMT", 5, 190.5, 0), 1, true);
    EXPECT_EQ(lmt.kind, event_kind::cancel_pending);
    EXPECT_EQ(lmt.mt_type, otype::lmt);
    // The same view gives price_kind::limit when it is not a cancel, so the cancel flag overrides
    // the type table for the price kind but not for mt_type.
    EXPECT_EQ(lmt.pkind, price_kind::none);
    const auto trail = event_from_source_order_view(view("TRAIL", 5, 0, 1.5), 1, true);
    EXPECT_EQ(trail.kind, event_kind::cancel_pending);
    EXPECT_EQ(trail.mt_type, otype::mkt);
    EXPECT_EQ(trail.pkind, price_kind::none);
    // A cancel carries what the order filled (the source keeps it); a pending order's event does not.
    auto part = view("LMT", 10, 190.5, 0);
    // 4 of the 10 shares are filled; the two calls below differ only in the cancel flag.
    part.filled = 4;
    EXPECT_EQ(event_from_source_order_view(part, 1, true).order_filled, 4);
    EXPECT_EQ(event_from_source_order_view(part, 1, false).order_filled, 0);
}

// Market orders go through a builder of their own, which gives an open event instead of
// modify_pending. It carries no price, since the order has none, but keeps the side, quantity and
// tif.
TEST(SourceOrderEvents, AMarketOrderOpensAtMarketAsAMarketCopy) {
    auto v = view("MKT", 100, 0, 0, "SELL");
    v.parent = 99;  // the builder takes no parent: the caller copies only parentless market orders
    const auto e = event_from_source_market_view(v, 42);
    EXPECT_EQ(e.kind, event_kind::open);
    EXPECT_EQ(e.entry, 0);
    EXPECT_EQ(e.mt_type, otype::mkt);
    EXPECT_EQ(e.pkind, price_kind::none);
    EXPECT_EQ(e.price, 0);
    EXPECT_EQ(e.parent_ticket, 0u);
    EXPECT_EQ(e.ib_mkt_phase, 1);
    EXPECT_EQ(e.lots, 100);
    EXPECT_FALSE(e.is_buy);
    EXPECT_EQ(e.ticket, 1000000007u);
    EXPECT_EQ(e.tif, "GTC");
}

// Each type needs its own prices: LMT the limit, STP the trigger, STP LMT both. An STP with only a
// limit price of 9 is therefore refused. The quantity must be above zero, the type text must match
// exactly, and MKT and TRAIL do not rest whatever their numbers.
TEST(SourceOrderEvents, OnlyPricedRestingTypesWithAQuantityRest) {
    struct Case {
        const char* type;
        double qty, lmt, aux;
        bool restable;
    } cases[] = {
        {"LMT", 1, 10, 0, true},     {"LMT", 1, 0, 0, false},      {"LMT", 0, 10, 0, false},
        {"STP", 1, 0, 9, true},      {"STP", 1, 9, 0, false},      {"STP LMT", 1, 10, 9, true},
        {"STP LMT", 1, 0, 9, false}, {"STP LMT", 1, 10, 0, false}, {"MKT", 100, 0, 0, false},
        {"TRAIL", 1, 0, 2, false},   {"lmt", 1, 10, 0, false},     {"LMT", -1, 10, 0, false},
    };
    for (const auto& c : cases) {
        // The quantity is added to the trace because several rows share a type.
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.qty));
        EXPECT_EQ(source_order_restable(view(c.type, c.qty, c.lmt, c.aux)), c.restable);
    }
}
