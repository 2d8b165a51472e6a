// The event and command records, their text forms, the algorithm fingerprint and the scaled quantities.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "src/routing/planner/command.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/events/order_algo.h"
#include "src/routing/planner/target_qty.h"

namespace routing {
namespace {

// In entry, -1 keeps a record nobody filled apart from a real deal, because 0 is itself a deal
// entry (in).
TEST(RoutingModel, FreshRecordsCarryTheirDefaults) {
    const mt_event e;
    EXPECT_EQ(e.entry, -1);
    EXPECT_EQ(e.mode, account_mode::hedging);
    EXPECT_EQ(e.outside_rth, -1);
    EXPECT_EQ(e.kind, event_kind::unknown);
    EXPECT_EQ(e.ticket, 0u);
    EXPECT_EQ(e.lots, 0);
    EXPECT_TRUE(e.symbol.empty());
    EXPECT_FALSE(e.is_buy);

    const command c;
    EXPECT_TRUE(c.transmit);
    EXPECT_FALSE(c.has_parent);
    EXPECT_FALSE(c.close_lookup);
    // The extra parentheses keep the comma inside the template arguments from splitting the
    // macro's arguments. A lookup slot of 0 names nothing: a close of position 555 alone carries
    // {555, 0}.
    EXPECT_EQ(c.lookup_positions, (std::array<uint64_t, 2>{}));
    EXPECT_EQ(c.lookup_tickets, (std::array<uint64_t, 2>{}));
    EXPECT_EQ(c.outside_rth, -1);
    EXPECT_EQ(c.qty, 0);
}

// The casts build values past either end of an enum (9 and -1), so a lookup that indexed its table
// unchecked would read outside it. Each table has its own fallback word, and for order types and
// roles that word is also a regular one: 7 reads as MKT, and role 7 as entry.
TEST(RoutingModel, TextFormsFallBackOutsideTheirTables) {
    EXPECT_STREQ(event_kind_name(event_kind::modify_pending), "modify-pending");
    EXPECT_STREQ(event_kind_name(event_kind::position_switch), "switch");
    EXPECT_STREQ(event_kind_name(event_kind::close_by), "close-by");
    EXPECT_STREQ(event_kind_name(static_cast<event_kind>(9)), "unknown");
    EXPECT_STREQ(event_kind_name(static_cast<event_kind>(-1)), "unknown");
    EXPECT_STREQ(command_kind_name(command_kind::cancel), "CANCEL");
    EXPECT_STREQ(command_kind_name(static_cast<command_kind>(3)), "?");
    EXPECT_STREQ(mt_type_name(3), "STPLMT");
    EXPECT_STREQ(mt_type_name(7), "MKT");
    EXPECT_STREQ(pkind_name(5), "stop");
    EXPECT_STREQ(pkind_name(6), "none");
    EXPECT_STREQ(order_type_name(otype::stplmt), "STPLMT");
    EXPECT_STREQ(role_word(order_role::take_profit), "takeprofit");
    EXPECT_STREQ(role_word(static_cast<order_role>(7)), "entry");
}

// Entries carry the bare ticket, the other roles _s, _t and _c. A role outside the enum prints
// like an entry.
TEST(RoutingModel, TicketTextCarriesTheRoleSuffix) {
    const struct {
        int role;
        const char* text;
    } cases[] = {{0, "4711"}, {1, "4711_s"}, {2, "4711_t"}, {3, "4711_c"}, {7, "4711"}, {-1, "4711"}};
    for (const auto& c : cases) EXPECT_EQ((ticket_id{4711, static_cast<order_role>(c.role)}.str()), c.text) << c.role;
    // The largest 64-bit ticket must print unsigned; through a signed type it would come out as
    // -1_c.
    EXPECT_EQ((ticket_id{18446744073709551615ull, order_role::exit}.str()), "18446744073709551615_c");
}

// MetaTrader 4 is keyed by the ticket and takes the position id when the ticket is 0; the other
// modes do the reverse. With ticket 7 and position 9 the key is thus 7 on mt4 and 9 on hedging. A
// key of 0 means that neither was given.
TEST(RoutingModel, PositionKeyFollowsTheAccountMode) {
    const struct {
        account_mode mode;
        uint64_t ticket, position_id, key;
    } cases[] = {
        {account_mode::mt4, 7, 0, 7},     {account_mode::mt4, 7, 9, 7},     {account_mode::mt4, 0, 9, 9},
        {account_mode::hedging, 7, 9, 9}, {account_mode::netting, 7, 0, 7}, {account_mode::hedging, 0, 0, 0},
    };
    for (const auto& c : cases) {
        mt_event e;
        e.mode = c.mode;
        e.ticket = c.ticket;
        e.position_id = c.position_id;
        EXPECT_EQ(position_key(e), c.key) << c.ticket << "/" << c.position_id;
    }
}

// An empty fingerprint stands for no algorithm at all, and a negative display size counts as not
// set. Parameters are joined in the order they are held, so the same parameters in another order
// would give another text.
TEST(RoutingModel, AlgorithmFingerprint) {
    order_algo a;
    EXPECT_EQ(algo_fingerprint(a), "");
    a.display_size = -4;
    EXPECT_EQ(algo_fingerprint(a), "");
    a = {};
    a.strategy = "Adaptive";
    a.params = {{"adaptivePriority", "Normal"}};
    EXPECT_EQ(algo_fingerprint(a), "ds=0;s=Adaptive;id=;p=adaptivePriority=Normal");
    a.display_size = 5;
    a.id = "x1";
    a.params.push_back({"b", "2"});
    EXPECT_EQ(algo_fingerprint(a), "ds=5;s=Adaptive;id=x1;p=adaptivePriority=Normal,b=2");
    order_algo shown_only;
    shown_only.display_size = 3;
    // Once anything is set, all four parts are written, even the empty ones.
    EXPECT_EQ(algo_fingerprint(shown_only), "ds=3;s=;id=;p=");
}

// A positive q is units per lot: |x| * q * f, rounded and raised to at least 1. A negative q is a
// fixed quantity that ignores the lots and the factor: 0.01 lots with q -3 and factor 99 gives 3.
TEST(ScaledQuantity, LotsBecomeWholeUnits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, q, f;
        // An empty value (no size can be given) is kept apart from 0 (a size of nothing). The
        // limit is 2147483647: 0.2147483647 x 1e10 just fits, and one unit more gives nullopt.
        target_qty expect;
    } cases[] = {
        {0.013, 100, 1.5, 2},  // 1.95 rounds to 2
        {0.001, 100, 1.5, 1},  // 0.15 rounds to 0, raised to 1
        {0, 100, 1, 1},        // callers test the lots for 0 first
        {-0.02, 100, 1, 2},    // the magnitude counts
        {2.5, 10000, 1, 25000},
        {0.3, 0, 1, 0},  // nothing can be sized
        {7, -3, 1, 3},   // fixed quantity, whatever the lots
        {0.01, -3, 99, 3},
        {7, -0.5, 1, 0},               // a fixed quantity below one unit is nothing
        {1e12, 100, 1, std::nullopt},  // beyond a 32-bit count: never wrapped, never clamped
        {0.2147483648, 1e10, 1, std::nullopt},
        {0.2147483647, 1e10, 1, 2147483647},
        {nan, 100, 1, std::nullopt},
        {inf, 100, 1, std::nullopt},
        {1, nan, 1, std::nullopt},
        {1, 100, nan, std::nullopt},
        {1, 100, inf, std::nullopt},
        {1, -1e12, 1, std::nullopt},
        {1, 100, -2, 1},  // a negative factor never gives a negative size
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaled_qty(c.x, c.q, c.f), c.expect) << c.x << " lots, q " << c.q << ", f " << c.f;
}

// The arguments after the algorithm are the order's own quantity, the units per lot and the
// factor. Display size 2 becomes 2 * 100 = 200 within an order of 500. Parameters named
// displaySize are scaled the same way, each on its own; a text that is no number, a negative one
// and other names pass unchanged.
TEST(ScaledQuantity, AlgorithmDisplaySizesFollowTheOrder) {
    order_algo a;
    a.strategy = "Vwap";
    a.display_size = 2;
    a.params = {{"displaySize", "3"}, {"maxPctVol", "0.1"}, {"displaySize", "abc"}, {"displaySize", "-4"}};
    order_algo s = scaled_algo(a, 500, 100, 1.0);
    EXPECT_EQ(s.display_size, 200);
    EXPECT_EQ(s.params[0].second, "300");
    EXPECT_EQ(s.params[1].second, "0.1");
    EXPECT_EQ(s.params[2].second, "abc");
    EXPECT_EQ(s.params[3].second, "-4");
    // Never larger than the order.
    s = scaled_algo(a, 150, 100, 1.0);
    // 200 and 300 are both cut to the order's 150.
    EXPECT_EQ(s.display_size, 150);
    EXPECT_EQ(s.params[0].second, "150");
    // Fixed quantity and no sizing at all.
    EXPECT_EQ(scaled_algo(a, 5, -3, 1.0).display_size, 3);
    // With q 0 the scaled size is 0, which would read as no display size, so it is raised to 1.
    EXPECT_EQ(scaled_algo(a, 5, 0, 1.0).display_size, 1);
    EXPECT_EQ(scaled_algo(a, 5, 0, 1.0).params[0].second, "1");
    // A display size below 1 is none.
    a.display_size = 0;
    EXPECT_EQ(scaled_algo(a, 5, 100, 1.0).display_size, 0);
    a.display_size = -2;
    EXPECT_EQ(scaled_algo(a, 5, 100, 1.0).display_size, 0);
    // A display size that cannot be sized shows the whole order.
    a.display_size = 2;
    // 2 * 1e12 does not fit a 32-bit count; the result falls back to the order's 40 instead of
    // wrapping.
    EXPECT_EQ(scaled_algo(a, 40, 1e12, 1.0).display_size, 40);
    EXPECT_EQ(scaled_algo(a, 40, 1e12, 1.0).params[0].second, "40");
}

}  // namespace
}  // namespace routing
