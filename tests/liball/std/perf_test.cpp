/*
 * The tests run a qv_perf stopwatch for short, real stretches of time and check the text of its
 * reports. The lengths are not known beforehand, so figures reads them from one kind of report and
 * the other kinds are compared with values calculated from those numbers. Covered are a watch that
 * never ran, one with two finished runs, and one that is still running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include <boost/date_time/posix_time/time_formatters.hpp>

#include "liball/std/perf_qv.h"

namespace {

// Lets the local clock move on by at least min_mcs, so a run has a length greater than zero.
void spend(int64_t min_mcs) {
    const int64_t start = qv_date_time::mcs_1970(nullptr, true);
    // It spins on the same clock until enough time has passed, so the minimum is certain but there
    // is no upper limit.
    while (qv_date_time::mcs_1970(nullptr, true) - start < min_mcs) {
    }
}

// The figures of a kind-1 report: dur, avg-dur, min, max, total-ms, total-mcs.
std::vector<int64_t> figures(const std::string& line) {
    static const std::regex re(
        R"(^t-perf microseconds : dur=(-?\d+) avg-dur=(-?\d+) min-dur-mcs=(-?\d+) max-dur-mcs=(-?\d+) total-ms=(-?\d+) total-mcs=(-?\d+)$)");
    std::smatch m;
    // A report in another form gives an empty vector, so callers assert six figures before they
    // index.
    if (!std::regex_match(line, m, re)) return {};
    std::vector<int64_t> v;
    // Entry 0 is the whole match, so the figures start at 1.
    for (size_t i = 1; i < m.size(); ++i) v.push_back(std::stoll(m[i]));
    return v;
}

}  // namespace

TEST(Perf, NeverStartedAndStopOutsideARun) {
    qv_perf p("parse", false, 7);
    // Kind 9 gives the same text as the others: with no run there is nothing to format.
    for (int kind : {0, 1, 2, 3, 4, 9}) EXPECT_EQ(p.dump(false, kind).str(), "parse-perfnever started");
    EXPECT_FALSE(p.stop());
    EXPECT_EQ(p.dump(true, 1).str(), "parse-perfnever started");
    p.start();
    EXPECT_TRUE(p.stop());
    EXPECT_FALSE(p.stop());
}

TEST(Perf, ReportsLastAverageShortestAndLongestRun) {
    qv_perf p("t", false, 0);
    p.start();
    spend(1000);
    ASSERT_TRUE(p.stop());
    const auto first = figures(p.dump(false, 1).str());
    ASSERT_EQ(first.size(), 6u) << p.dump(false, 1).str();
    const int64_t r1 = first[0];
    EXPECT_GE(r1, 1000);

    p.start("");  // an empty label keeps "t"
    spend(3000);
    // The true argument ends the run, so the dumps that follow all report the same r2.
    const std::string line = p.dump(true, 1).str();
    const auto f = figures(line);
    ASSERT_EQ(f.size(), 6u) << line;
    const int64_t r2 = f[0];
    // The average is cut to whole microseconds: 1001 and 3002 give 2001.
    EXPECT_EQ(f[1], (r1 + r2) / 2);
    EXPECT_EQ(f[2], std::min(r1, r2));
    EXPECT_EQ(f[3], std::max(r1, r2));
    EXPECT_EQ(f[4], r2 / 1000);
    EXPECT_EQ(f[5], r2);

    // In milliseconds the average is formed first and divided afterwards. Runs of 1000 and 3000
    // microseconds give avg-dur=2, and the min and max fields keep "mcs" in their names although
    // they are divided too.
    const std::string ms = p.dump(false, 2).str();
    EXPECT_EQ(ms, "t-perf milliseconds : dur=" + std::to_string(r2 / 1000) + " avg-dur=" +
                      std::to_string((r1 + r2) / 2 / 1000) + " min-dur-mcs=" + std::to_string(std::min(r1, r2) / 1000) +
                      " max-dur-mcs=" + std::to_string(std::max(r1, r2) / 1000) +
                      " total-ms=" + std::to_string(r2 / 1000) + " total-mcs=" + std::to_string(r2));
    // The 26 characters reach just past "dur=0", which holds as long as the second run stays under
    // one second.
    EXPECT_EQ(p.dump(false, 3).str().substr(0, 26), "t-perf seconds : dur=0 avg");
    EXPECT_EQ(p.dump(false, 4).str(),
              "t-perf: total-secs=0 total-ms=" + std::to_string(r2 / 1000) + " total-mcs=" + std::to_string(r2));
    namespace pt = boost::posix_time;
    EXPECT_EQ(p.dump(false, 0).str(), "t-perf: dur=" + pt::to_simple_string(pt::microseconds(r2)) +
                                          " avg-dur=" + pt::to_simple_string(pt::microseconds((r1 + r2) / 2)) +
                                          " min-dur-mcs=" + std::to_string(std::min(r1, r2)) + " max-dur-mcs=" +
                                          std::to_string(std::max(r1, r2)) + " total-ms=" + std::to_string(r2 / 1000) +
                                          " total-mcs=" + std::to_string(r2));

    // reset_avg clears only the average.
    p.reset_avg();
    EXPECT_EQ(p.ts_avg().total_microseconds(), 0);
    const auto after = figures(p.dump(false, 1).str());
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[1], 0);
    EXPECT_EQ(after[2], std::min(r1, r2));
    EXPECT_EQ(after[3], std::max(r1, r2));
}

TEST(Perf, RunningWatchReportsElapsedTimeWithoutCountingIt) {
    qv_perf p("t", true, 0);  // started at construction
    spend(2000);
    const auto f = figures(p.dump(false, 1).str());
    ASSERT_EQ(f.size(), 6u);
    EXPECT_GE(f[0], 2000);
    EXPECT_EQ(f[1], 0);  // nothing counted yet
    EXPECT_EQ(f[2], 0);
    EXPECT_EQ(f[3], 0);
    // The stop still succeeds, so the dump above left the watch running. Only now does the run
    // count towards the average.
    EXPECT_TRUE(p.stop());
    EXPECT_GE(p.ts_avg().total_microseconds(), 2000);
}
