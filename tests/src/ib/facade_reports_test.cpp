// What the targets report reaches the order registry through the facade's callbacks and the intakes.
#include "src/contracts/target_snapshot.h"
#include "src/routing/order_registry.h"
#include "tests/src/ib/facade_fixture.h"

namespace {

using namespace std::chrono_literals;
using vlx_test::facade_fixture;

TEST_F(facade_fixture, AStatusAndAFillOfASimulatedTargetAreBookedInTheRegistryAndTheSnapshot) {
    open();
    ASSERT_EQ(ib->SET_SIM_TARGETS(1, 0), 1);
    const long long uid = ib->manager().place_order(10000, vlx_test::market_order("BUY", 3));
    ASSERT_GT(uid, 0);
    routing::order_row row;
    row.uid = uid;
    row.target_id = 10000;
    row.role = "exit";
    row.symbol = "AAPL";
    row.conid = 265598;
    row.action = "BUY";
    row.otype = "MKT";
    row.osize = 3;
    row.status = "PendingSubmit";
    ASSERT_TRUE(routing::registry().record_sent(row));
    ASSERT_TRUE(drive(
        [&] {
            routing::order_row r;
            return routing::registry().find_uid(uid, r) && r.filled == 3 && r.status == "Submitted";
        },
        10s, false));
    EXPECT_GE(events_of(10), 1) << "the live feed hears of the order";
    bool in_snapshot = false;
    for (const auto& x : qvsnap::of(10000).executions()) in_snapshot |= x.exec_id == "SIM-" + std::to_string(uid);
    EXPECT_TRUE(in_snapshot);
}

}  // namespace
