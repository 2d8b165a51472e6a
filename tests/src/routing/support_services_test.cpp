// The routing support services: durations, the refused-connection filter and the port states.
#include <gtest/gtest.h>

#include "src/routing/conn_noise.h"
#include "src/routing/port_status.h"

namespace {

TEST(ConnDuration, SecondsMinutesAndHours) {
    // Negative times count as 0 and parts are cut, not rounded: 59999 ms is 59 s. From one hour on
    // the seconds are dropped, and hours do not turn into days, so 90061000 ms is 25 h 1 min.
    const std::pair<int64_t, const char*> cases[] = {
        {-5, "0 s"},
        {999, "0 s"},
        {59999, "59 s"},
        {61000, "1 min 01 s"},
        {3600000, "1 h 0 min"},
        {3725000, "1 h 2 min"},
        {90061000, "25 h 1 min"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(routing::conn_duration(ms), text) << ms;
}

TEST(ConnNoise, AnOutageIsReportedOnceThenEveryQuietIntervalAndEndsWithItsLength) {
    routing::conn_noise noise(900000);
    const int64_t t0 = 1'700'000'000'000;
    std::vector<int> verdicts;
    // 0 opens the outage, 1 stays quiet, 2 repeats the report. The interval is reached at exactly
    // 900000 ms and then starts again, so 901000 is quiet.
    for (int64_t t : {t0, t0 + 1000, t0 + 2000, t0 + 900000, t0 + 901000})
        verdicts.push_back(noise.refused("t3", t).verdict);
    EXPECT_EQ(verdicts, (std::vector<int>{0, 1, 1, 2, 1}));
    auto r = noise.refused("t3", t0 + 902000);
    EXPECT_FALSE(r.was_up);
    EXPECT_EQ(r.since_ms, t0);
    EXPECT_EQ(r.refusals, 6);

    // The length runs from the first refusal, t0, not from the last one.
    auto back = noise.connected("t3", t0 + 960000);
    EXPECT_TRUE(back.ended);
    EXPECT_EQ(back.length_ms, 960000);
    EXPECT_EQ(back.refusals, 6);
    EXPECT_FALSE(noise.connected("t3", t0 + 961000).ended);

    r = noise.refused("t3", t0 + 970000);  // a new outage, now of a link that was up
    EXPECT_EQ(r.verdict, 0);
    EXPECT_EQ(r.refusals, 1);
    EXPECT_TRUE(r.was_up);
    EXPECT_EQ(noise.refused("s9", t0).verdict, 0);  // each key on its own
}

TEST(ConnNoise, TheDownStateIsNotedOncePerOutage) {
    routing::conn_noise noise(900000);
    EXPECT_TRUE(noise.mark_noted("s1"));
    EXPECT_FALSE(noise.mark_noted("s1"));
    noise.clear_noted("s1");
    EXPECT_TRUE(noise.mark_noted("s1"));
    // clear_noted does not take the link as up: a refusal afterwards still finds it never up.
    EXPECT_FALSE(noise.refused("s1", 1000).was_up);
    // A connection clears the noted mark and is what makes the link count as up.
    noise.connected("s1", 2000);
    EXPECT_TRUE(noise.mark_noted("s1"));
    EXPECT_TRUE(noise.refused("s1", 3000).was_up);
}

TEST(PortStatus, StatesAndTexts) {
    using namespace routing::port_status;
    set(1, open, "x");
    // Only failed keeps its text; open and off drop theirs.
    EXPECT_EQ(get(1).st, open);
    EXPECT_EQ(get(1).text, "");
    set(2, failed, "address in use");
    EXPECT_EQ(get(2).text, "address in use");
    set(3, failed, "x");
    // 3 lies outside the stored ports: the write is ignored and reading gives off.
    EXPECT_EQ(get(3).st, off);
    EXPECT_EQ(get(5).text, "");
    set(2, off, "ignored");
    EXPECT_EQ(get(2).text, "");
}

}  // namespace
