#include "LibIBKR/simtws/sim_contracts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

std::string todays_session() {
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    gmtime_r(&now, &day);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &day);
    return std::string(date) + ":0930-" + date + ":1600";
}

}  // namespace

// The session the simulator gives is today's, so a copier that checks market hours sees an open market on any day.
TEST(SimContracts, TradingHoursAreTodaysSession) {
    tws::Contract aapl;
    aapl.symbol = "AAPL";
    const std::string before = todays_session();
    const auto found = simtws::find_instrument(aapl);
    const std::string after = todays_session();  // the day may turn meanwhile
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->details.tradingHours == before || found->details.tradingHours == after)
        << found->details.tradingHours;
    EXPECT_EQ(found->details.liquidHours, found->details.tradingHours);
}
