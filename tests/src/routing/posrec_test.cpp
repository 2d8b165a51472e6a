// The verdicts of the position check after sync, one contract at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/routing/position_check/posrec.h"

namespace {

using routing::posrec::contract_state;

// own is what the copier's fills add up to and broker what the account holds. With known false the
// broker figure is not to be relied on, even when it is 0.
contract_state state(double source, int32_t own, double broker, bool known = true) {
    contract_state s;
    s.label = "EURUSD";
    s.conid = 12087792;
    s.source = source;
    s.own = own;
    s.broker = broker;
    s.broker_known = known;
    s.unit = "lot(s)";
    return s;
}

TEST(PositionCheck, VerdictsOfOneContract) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        contract_state s;
        int32_t verdict;
    };
    // The broker's figure decides before the fills do. Only when it is known to be 0 do the fills
    // count: 100 of them give ledger_stale, none give copy_gone. A NaN counts as not flat on
    // either side, so a NaN source still needs a copy and a NaN broker position passes as held.
    const row cases[] = {
        {state(0, 0, 0), routing::posrec::ok},  // the source is flat: nothing to say
        {state(0, 5, 0, false), routing::posrec::ok},
        {state(0.5, 0, 0, false), routing::posrec::unknown},  // the broker has not reported it
        {state(0.5, 0, 100), routing::posrec::ok},            // the broker holds it, whatever the fills say
        {state(0.5, 7, -100), routing::posrec::ok},
        {state(0.5, 100, 0), routing::posrec::ledger_stale},
        {state(0.5, 0, 0), routing::posrec::copy_gone},
        {state(nan, 0, 0), routing::posrec::copy_gone},  // a NaN report is not taken for flat
        {state(0.5, 0, nan), routing::posrec::ok},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routing::posrec::judge(c.s).verdict, c.verdict) << c.s.source << " " << c.s.own << " " << c.s.broker;
}

TEST(PositionCheck, TextsNameTheFiguresAndCompareKeepsOnlyFindings) {
    const auto gone = routing::posrec::judge(state(0.5, 0, 0));
    EXPECT_EQ(gone.what,
              "EURUSD: the source holds 0.50 lot(s), and this copier holds NOTHING at this target (own fills "
              "0, the account is flat on this contract)");
    EXPECT_EQ(gone.conid, 12087792);
    const auto stale = routing::posrec::judge(state(0.5, 100, 0));
    EXPECT_EQ(stale.what, "EURUSD: our own fills say 100, the account holds nothing on this contract");
    EXPECT_NE(stale.advice.find("run_close"), std::string::npos);

    // The vector starts with three blank findings, so a size of two also shows that compare()
    // drops old content.
    std::vector<routing::posrec::finding> out(3);
    // The first state is held at the broker and the third is flat at the source; the other two
    // remain, in input order.
    routing::posrec::compare({state(0.5, 0, 100), state(0.5, 100, 0), state(0, 0, 0), state(1, 0, 0)}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_STREQ(routing::posrec::verdict_name(out[0].verdict), "ledger_stale");
    EXPECT_STREQ(routing::posrec::verdict_name(out[1].verdict), "copy_gone");
    EXPECT_STREQ(routing::posrec::verdict_name(0), "ok");
    // A number that is no verdict reads as "ok".
    EXPECT_STREQ(routing::posrec::verdict_name(42), "ok");
}

}  // namespace
