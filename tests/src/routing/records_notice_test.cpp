// The routing-records notice: a burst of changes raises it once, after the last of them, and a notice posted to a
// host that never ran it does not silence the next changes for good.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "src/core/core_events.h"
#include "src/routing/records/record_time.h"
#include "src/routing/records/records_notice.h"

namespace {

// Keeps what is posted until the test runs it (as the service's host thread would, later) and counts the notices.
struct holding_host : core::ihost {
    std::mutex m;
    std::vector<std::function<void()>> posted;
    int notices = 0;
    void notify(const core::event& e) override {
        std::lock_guard<std::mutex> lk(m);
        notices += e.kind == routing::routing_records_event;
    }
    void post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lk(m);
        posted.push_back(std::move(fn));
    }
    void run_posted() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lk(m);
            now.swap(posted);
        }
        for (auto& fn : now) fn();
    }
    size_t waiting() {
        std::lock_guard<std::mutex> lk(m);
        return posted.size();
    }
};

struct RecordsNotice : ::testing::Test {
    holding_host host;
    void SetUp() override { core::set_host(&host); }
    void TearDown() override {
        host.run_posted();
        core::set_host(nullptr);
    }
};

TEST_F(RecordsNotice, ABurstOfChangesOnManyThreadsRaisesOneNoticeAfterThem) {
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([] {
            for (int i = 0; i < 50; ++i) routing::notify_records_changed();
        });
    for (auto& th : senders) th.join();
    EXPECT_EQ(host.waiting(), 1u);
    EXPECT_EQ(host.notices, 0) << "raised by the host's thread, not by the changing one";
    host.run_posted();
    EXPECT_EQ(host.notices, 1);

    // A change after the notice went out gets a notice of its own.
    routing::notify_records_changed();
    ASSERT_EQ(host.waiting(), 1u);
    host.run_posted();
    EXPECT_EQ(host.notices, 2);
}

TEST_F(RecordsNotice, ANoticeTheHostNeverRanHoldsTheNextOnesBackForASecondOnly) {
    routing::notify_records_changed();
    ASSERT_EQ(host.waiting(), 1u);
    {
        std::lock_guard<std::mutex> lk(host.m);
        host.posted.clear();  // a host that went away with it
    }
    routing::notify_records_changed();
    EXPECT_EQ(host.waiting(), 0u) << "within the second, the lost notice still counts as on its way";
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    routing::notify_records_changed();
    ASSERT_EQ(host.waiting(), 1u);
    host.run_posted();
    EXPECT_EQ(host.notices, 1);
}

}  // namespace
