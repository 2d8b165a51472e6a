/*
 * Exercises the event bridge between the core code and its host, and the copy-on-write list.
 * Events, payloads and posted work go to the installed host; without one, events vanish and posted
 * work runs on the spot. For the list, one test counts living elements to see when an old vector
 * is freed, and another lets four writers race a reader.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/core/core_events.h"
#include "src/core/cow_list.h"

namespace {

// Posted functions are only stored, so a test can see that post did not run them itself.
struct recording_host : core::ihost {
    std::vector<core::event> events;
    std::vector<std::function<void()>> posted;
    void notify(const core::event& e) override { events.push_back(e); }
    void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
};

// Declared after the host it points to, so it is destroyed first and clears the global pointer
// before that host goes away.
struct host_guard {
    explicit host_guard(core::ihost* h) { core::set_host(h); }
    ~host_guard() { core::set_host(nullptr); }
};

TEST(CoreEvents, WithoutHostEventsDropAndPostRunsAtOnce) {
    ASSERT_EQ(core::host(), nullptr);
    core::notify(3, 1, 2);
    int ran = 0;
    core::post([&] { ++ran; });
    core::post(nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(core::confirm("t", "x"));
}

TEST(CoreEvents, HostReceivesEventsPayloadsAndPostedWork) {
    recording_host h;
    host_guard g(&h);
    core::notify(2, 7, 0);
    // The 5 after the payload travels in a; b falls back to 0.
    core::notify_with(19, core::user_message{"Title", "Text", true}, 5);
    int ran = 0;
    core::post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(h.posted.size(), 1u);
    h.posted[0]();
    EXPECT_EQ(ran, 1);
    ASSERT_EQ(h.events.size(), 2u);
    EXPECT_EQ(h.events[0].kind, 2);
    EXPECT_EQ(h.events[0].a, 7);
    EXPECT_FALSE(h.events[0].payload.has_value());
    auto* msg = std::any_cast<core::user_message>(&h.events[1].payload);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->title, "Title");
    EXPECT_TRUE(msg->error);
    EXPECT_EQ(h.events[1].a, 5);
    EXPECT_EQ(h.events[1].b, 0);
    EXPECT_FALSE(core::confirm("t", "x"));  // the default answer
}

// The declared copy constructor rules out an implicit move, so each copy is counted and alive is
// the number of living objects.
struct counted {
    static std::atomic<int> alive;
    int v;
    explicit counted(int x) : v(x) { ++alive; }
    counted(const counted& o) : v(o.v) { ++alive; }
    ~counted() { --alive; }
};
std::atomic<int> counted::alive{0};

TEST(CowList, SnapshotKeepsOldVectorUntilReleased) {
    {
        cow_list<counted> list;
        list.set({counted(1), counted(2)});
        auto before = list.snapshot();
        list.set({counted(3)});
        ASSERT_EQ(before.size(), 2u);
        EXPECT_EQ(before->at(0).v, 1);
        EXPECT_EQ(list.snapshot()->at(0).v, 3);
        // Two elements held by before, plus the one in the new vector.
        EXPECT_EQ(counted::alive.load(), 3);
        before = decltype(before)();  // releasing the last holder destroys the old vector
        EXPECT_EQ(counted::alive.load(), 1);
    }
    EXPECT_EQ(counted::alive.load(), 0);
}

TEST(CowList, ConcurrentWritersLoseNoChange) {
    cow_list<int> list;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            auto s = list.snapshot();
            for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s->at(i), int(i));  // every published vector is complete
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&] {
            // Each change appends the size it sees, so element i equals i; a lost change would
            // show as fewer than 4 * 250 = 1000 elements.
            for (int i = 0; i < 250; ++i) list.change([](std::vector<int>& v) { v.push_back(int(v.size())); });
        });
    for (auto& t : writers) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(list.snapshot().size(), 1000u);
}

}  // namespace
