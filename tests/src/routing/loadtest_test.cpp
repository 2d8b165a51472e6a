// The load-test harness on a clock the test sets: samples by their marks and uids, the summary's statistics and
// batch spans, the bounded store that keeps the newest samples, the counters and the test overrides.
#include <gtest/gtest.h>

#include <vector>

#include "src/routing/loadtest/loadtest.h"
#include "src/routing/loadtest/loadtest_switches.h"
#include "src/routing/loadtest/loadtest_tally.h"

namespace routing {
namespace {

int64_t g_now = 0;
int64_t test_clock() { return g_now; }

class Loadtest : public ::testing::Test {
protected:
    void SetUp() override {
        loadtest_set_clock(&test_clock);
        g_now = 1000;
        loadtest_reset();
    }
    void TearDown() override {
        loadtest_set_arrival(0);
        loadtest_set_clock(nullptr);
        loadtest_reset();
    }
};

TEST_F(Loadtest, NothingCopiedYet) {
    const loadtest_summary s = loadtest_snapshot();
    EXPECT_EQ(s.samples, 0);
    EXPECT_EQ(s.copier_time.n, 0);
    EXPECT_EQ(s.copier_time.max, 0);
    EXPECT_FALSE(s.overflow);
    EXPECT_EQ(loadtest_copier_time_line(s), "copier time: - (nothing copied in this run yet)");
}

// Recorded together, an event's samples are each as recorded alone at its own moment.
TEST_F(Loadtest, SamplesRecordedTogetherKeepTheirOwnMomentsAndOrder) {
    loadtest_batch_begin();
    loadtest_set_arrival(900);
    const loadtest_mark alone = loadtest_submit(1);
    const std::vector<loadtest_queued> queued{{2, 1010}, {3, 1020}, {2, 1030}};
    std::vector<loadtest_mark> marks(queued.size());
    g_now = 1040;
    loadtest_submit(queued, marks);
    loadtest_submit({}, {});
    const auto samples = loadtest_samples();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].id, alone.id);
    for (size_t i = 0; i < queued.size(); ++i) {
        EXPECT_EQ(samples[i + 1].id, marks[i].id);
        EXPECT_EQ(marks[i].id, alone.id + static_cast<int64_t>(i) + 1);
        EXPECT_EQ(samples[i + 1].target_id, queued[i].target_id);
        EXPECT_EQ(samples[i + 1].submit_us, queued[i].submit_us);
        EXPECT_EQ(samples[i + 1].arrival_us, 900);
        EXPECT_EQ(samples[i + 1].batch, samples[0].batch);
    }
    g_now = 1100;
    loadtest_wire_out(marks[1], 61);
    const loadtest_summary s = loadtest_snapshot();
    EXPECT_EQ(s.samples, 4);
    EXPECT_EQ(s.to_wire.n, 1);
    EXPECT_EQ(s.to_wire.max, 80);
    EXPECT_EQ(s.copier_time.max, 200);
}

TEST_F(Loadtest, ArrivalStampsMarksAndReplies) {
    // No stamp, then a stamp in the future: the copier time is the to-wire time.
    loadtest_batch_begin();
    const loadtest_mark a = loadtest_submit(1);
    loadtest_set_arrival(5000);
    const loadtest_mark b = loadtest_submit(2);
    g_now = 1100;
    loadtest_wire_out(a, 51);
    loadtest_wire_out(b, 52);
    loadtest_summary s = loadtest_snapshot();
    EXPECT_EQ(s.copier_time.n, 2);
    EXPECT_EQ(s.copier_time.max, 100);
    EXPECT_EQ(s.to_wire.max, 100);

    // A stamp in the past counts from the arrival. Two commands of one target: each mark stamps its own sample.
    loadtest_set_arrival(400);
    const loadtest_mark first = loadtest_submit(3);
    const loadtest_mark second = loadtest_submit(3);
    g_now = 1300;
    loadtest_wire_out(second, 53);
    loadtest_wire_out(loadtest_mark{}, 54);  // no sample: nothing
    const auto samples = loadtest_samples();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[2].id, first.id);
    EXPECT_EQ(samples[2].wire_us, -1);
    EXPECT_EQ(samples[3].wire_us, 1300);
    EXPECT_EQ(samples[3].arrival_us, 400);

    g_now = 1500;
    loadtest_reply(53);
    g_now = 1900;
    loadtest_reply(53);  // a later status changes nothing
    loadtest_reply(0);
    loadtest_reply(54);
    s = loadtest_snapshot();
    EXPECT_EQ(s.samples, 4);
    EXPECT_EQ(s.wired, 3);
    EXPECT_EQ(s.replied, 1);
    EXPECT_EQ(s.wire_to_reply.max, 200);
    EXPECT_EQ(s.submit_to_reply.max, 400);
    EXPECT_EQ(s.copier_time.max, 900);
    EXPECT_FALSE(s.inconsistent);
    EXPECT_EQ(loadtest_copier_time_line(s), "copier time: average 0.37 ms (median 0.10, max 0.90, 3 copies)");
}

TEST_F(Loadtest, StatisticsAndTheWidestBatch) {
    std::vector<int64_t> series{40, 10, 30, 20};
    const latency_stats st = loadtest_stats(series);
    EXPECT_EQ(st.n, 4);
    EXPECT_EQ(st.min, 10);
    EXPECT_EQ(st.max, 40);
    EXPECT_EQ(st.avg, 25);
    EXPECT_EQ(st.p50, 30);
    EXPECT_EQ(st.p95, 30);

    // A batch over 3 targets: first submit at 1000, last wire at 1600.
    loadtest_batch_begin();
    std::vector<loadtest_mark> marks;
    for (int t : {1, 2, 3}) marks.push_back(loadtest_submit(t));
    g_now = 1200;
    loadtest_wire_out(marks[0], 0);
    g_now = 1600;
    loadtest_wire_out(marks[2], 0);
    // A later batch of equal span does not replace it.
    loadtest_batch_begin();
    g_now = 2000;
    const loadtest_mark four = loadtest_submit(4), five = loadtest_submit(5);
    g_now = 2600;
    loadtest_wire_out(four, 0);
    loadtest_wire_out(five, 0);
    const loadtest_summary s = loadtest_snapshot();
    EXPECT_EQ(s.batches, 2);
    EXPECT_EQ(s.targets, 5);
    EXPECT_EQ(s.widest_wire_span_us, 600);
    EXPECT_EQ(s.wire_span_per_target_us, 300);
    EXPECT_EQ(s.widest_batch_samples, 3);
}

// The store keeps the newest samples: a mark whose sample was dropped, or one made before a reset, marks nothing
// (after a reset ids count from the start again, so an old mark must not stamp the new run's sample of its id).
TEST_F(Loadtest, TheStoreKeepsTheNewestSamples) {
    const loadtest_mark oldest = loadtest_submit(1);
    loadtest_wire_out(oldest, 77);
    loadtest_mark newest_mark;
    for (int64_t t = 2; t <= 20001; ++t) newest_mark = loadtest_submit(1);
    loadtest_summary s = loadtest_snapshot();
    EXPECT_TRUE(s.overflow);
    EXPECT_EQ(s.offered, 20001);
    EXPECT_EQ(s.stored, 20000);
    EXPECT_EQ(s.wired, 0);  // the oldest, the only wired one, is gone
    loadtest_wire_out(oldest, 78);
    loadtest_reply(77);
    s = loadtest_snapshot();
    EXPECT_EQ(s.wired, 0);
    EXPECT_EQ(s.replied, 0);
    loadtest_wire_out(newest_mark, 79);
    EXPECT_EQ(loadtest_samples().back().wire_us, 1000);
    // Ids count every submit since the reset; a reader from an id the store no longer holds gets what is left.
    EXPECT_EQ(loadtest_samples().front().id, 1);
    EXPECT_EQ(loadtest_samples(0).size(), 20000u);
    const auto newest = loadtest_samples(19999);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].id, 19999);
    EXPECT_EQ(newest[1].id, 20000);
    EXPECT_EQ(newest[1].wire_us, 1000);
    EXPECT_TRUE(loadtest_samples(20001).empty());

    // A command queued before a reset leaves after it: the first mark names id 0, as the new run's first does.
    loadtest_reset();
    const loadtest_mark after = loadtest_submit(2);
    ASSERT_EQ(after.id, oldest.id);
    loadtest_wire_out(oldest, 80);
    EXPECT_EQ(loadtest_samples().front().wire_us, -1);
    loadtest_wire_out(after, 81);
    EXPECT_EQ(loadtest_samples().front().wire_us, 1000);
    // So must a reply to an order of the run before: uid 77 named the sample of id 0 then.
    loadtest_reply(77);
    EXPECT_EQ(loadtest_samples().front().reply_us, -1);
    loadtest_reply(81);
    EXPECT_EQ(loadtest_samples().front().reply_us, 1000);
}

TEST_F(Loadtest, CountersAndOverrides) {
    loadtest_enable(false);
    loadtest_stage(stage::send, 99);  // no load test runs: not counted
    EXPECT_EQ(loadtest_thread_cpu_us(), 0);
    loadtest_enable(true);
    loadtest_stage(stage::send, 30);
    loadtest_stage(stage::send, 10);
    loadtest_stage(stage::send, -1);
    const stage_timer t = loadtest_stage_get(stage::send);
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.sum, 40);
    EXPECT_EQ(t.max, 30);
    EXPECT_EQ(t.p50, 10);
    EXPECT_EQ(t.p99, 10);
    EXPECT_EQ(loadtest_stage_recent(stage::send), (std::vector<int64_t>{30, 10}));
    // The percentiles follow the newest durations only.
    for (int k = 0; k < stage_window; ++k) loadtest_stage(stage::send, 500);
    EXPECT_EQ(loadtest_stage_get(stage::send).p50, 500);
    EXPECT_EQ(loadtest_stage_get(stage::send).count, stage_window + 2);
    // Oldest first, also once the newest have taken the places of the oldest.
    loadtest_stage(stage::send, 7);
    const std::vector<int64_t> recent = loadtest_stage_recent(stage::send);
    ASSERT_EQ(recent.size(), static_cast<size_t>(stage_window));
    EXPECT_EQ(recent.front(), 500);
    EXPECT_EQ(recent.back(), 7);
    loadtest_submit_note(4, 1, 1, 2);
    loadtest_submit_note(0, 0, 0, 0);
    const submit_notes n = loadtest_submits();
    EXPECT_EQ(n.calls, 2);
    EXPECT_EQ(n.commands, 4);
    EXPECT_EQ(n.queued, 2);
    loadtest_event(1, true);
    loadtest_event(1, false);
    loadtest_event_result(1, true, 2, 5);
    loadtest_event_result(7, false, 0, 0);
    const auto tally = loadtest_events();
    ASSERT_EQ(tally.size(), 2u);
    EXPECT_EQ(tally[0].events, 2);
    EXPECT_EQ(tally[0].armed, 1);
    EXPECT_EQ(tally[0].commands, 5);
    EXPECT_EQ(tally[1].kind, 7);
    EXPECT_EQ(tally[1].results, 0);
    const int32_t generation = loadtest_snapshot().generation;
    loadtest_reset();
    EXPECT_EQ(loadtest_snapshot().generation, generation + 1);
    EXPECT_EQ(loadtest_stage_get(stage::send).count, 0);
    EXPECT_TRUE(loadtest_stage_recent(stage::send).empty());
    EXPECT_EQ(loadtest_submits().calls, 0);
    EXPECT_TRUE(loadtest_events().empty());
    loadtest_enable(false);

    EXPECT_EQ(test_arm(16), -1);
    EXPECT_EQ(test_arm(-1), -1);
    test_set_arm(20, 1);
    EXPECT_EQ(test_arm(4), -1);
    test_set_arm(4, 0);
    EXPECT_EQ(test_arm(4), 0);
    test_set_arm(4, -1);
    EXPECT_EQ(test_send_threads(), -1);
    EXPECT_FALSE(test_exclude_real());
}

// A reply finds its sample by its uid alone: a uid whose slot a far newer one took finds nothing, not the newer's.
TEST_F(Loadtest, AReplyStampsOnlyTheSampleItsUidWentOutWith) {
    const loadtest_mark older = loadtest_submit(1), newer = loadtest_submit(2);
    constexpr int64_t far = int64_t{1} << 16;
    loadtest_wire_out(older, 5);
    loadtest_wire_out(newer, 5 + far);
    loadtest_reply(5);
    EXPECT_EQ(loadtest_snapshot().replied, 0);
    loadtest_reply(5 + far);
    const auto samples = loadtest_samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].reply_us, -1);
    EXPECT_EQ(samples[1].reply_us, 1000);
}

}  // namespace
}  // namespace routing
