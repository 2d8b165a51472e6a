// The routing engine's question to the IBKR sources: no answer until they install theirs, and the list is always
// emptied first.
#include <gtest/gtest.h>

#include "src/routing/links/ib_source_links.h"

TEST(IbSourceLinks, NoReportUntilTheSourcesAnswerAndTheListIsEmptiedFirst) {
    std::map<long, double> net{{1, 5.0}};
    EXPECT_FALSE(routing::ib_source_net_by_conid(7, net));
    EXPECT_TRUE(net.empty());

    routing::set_ib_source_net_lookup([](long long id, std::map<long, double>& out) {
        if (id != 7) return false;
        out[265598] = -100;
        return true;
    });
    net = {{1, 5.0}};
    EXPECT_TRUE(routing::ib_source_net_by_conid(7, net));
    EXPECT_EQ(net, (std::map<long, double>{{265598, -100}}));
    net = {{1, 5.0}};
    EXPECT_FALSE(routing::ib_source_net_by_conid(8, net));
    EXPECT_TRUE(net.empty());

    routing::set_ib_source_net_lookup(nullptr);
    EXPECT_FALSE(routing::ib_source_net_by_conid(7, net));
}
