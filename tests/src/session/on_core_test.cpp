// The rule of every operator operation: inline where the core thread cannot or need not take it, on the core thread
// otherwise, with the caller's exception and language carried across, and never two bodies at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "src/config/i18n.h"
#include "src/core/core_start.h"
#include "src/core/core_thread.h"
#include "src/session/on_core.h"

namespace {

using core::actions::on_core;

std::thread::id core_thread_id() {
    std::thread::id id;
    core::run_sync([&] { id = std::this_thread::get_id(); });
    return id;
}

// Starts the core thread for one test and stops it again, also when the test fails.
struct running_core {
    running_core() { core::start(); }
    ~running_core() { core::stop(); }
};

TEST(OnCore, RunsInlineBeforeTheStartAndOnTheCoreThreadOnceItRuns) {
    EXPECT_EQ(on_core([] { return std::this_thread::get_id(); }), std::this_thread::get_id());

    running_core core_thread;
    const std::thread::id core_id = core_thread_id();
    ASSERT_NE(core_id, std::this_thread::get_id());
    EXPECT_EQ(on_core([] { return std::this_thread::get_id(); }), core_id);

    // An operation inside another runs inline on the core thread: queueing itself would wait for itself.
    const auto [outer, inner] = on_core([] {
        return std::pair{std::this_thread::get_id(), on_core([] { return std::this_thread::get_id(); })};
    });
    EXPECT_EQ(outer, core_id);
    EXPECT_EQ(inner, core_id);

    // Called on the core thread (a tick step, a posted function): inline, nothing queued.
    std::thread::id posted_inner;
    core::run_sync([&] { posted_inner = on_core([] { return std::this_thread::get_id(); }); });
    EXPECT_EQ(posted_inner, core_id);

    // Results travel back whole.
    EXPECT_EQ(on_core([] { return std::string(300, 'x'); }), std::string(300, 'x'));
}

TEST(OnCore, TheBodysExceptionReachesTheCallerOnEitherPath) {
    const auto throws = [] { on_core([]() -> int { throw std::runtime_error("body failed"); }); };
    EXPECT_THROW(throws(), std::runtime_error);
    running_core core_thread;
    try {
        throws();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "body failed");
    }
    // The core thread goes on serving.
    EXPECT_EQ(on_core([] { return 7; }), 7);
}

TEST(OnCore, ATextTranslatedInTheBodyIsInTheCallersLanguage) {
    running_core core_thread;
    std::string german, english;
    std::thread([&] {
        i18n::lang_scope de(i18n::de);
        german = on_core([] { return std::string(i18n::tr("yes")); });
    }).join();
    std::thread([&] {
        i18n::lang_scope en(i18n::en);
        english = on_core([] { return std::string(i18n::tr("yes")); });
    }).join();
    EXPECT_EQ(german, "ja");
    EXPECT_EQ(english, "yes");
}

// Before the start the bodies run in their callers' threads: two frontends must still take turns.
TEST(OnCore, TwoCallersBeforeTheStartNeverOverlap) {
    ASSERT_FALSE(core::running());
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> nested_ran{0};
    const auto body = [&] {
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // An operation inside an inline body runs inline under the same turn, not blocked by it.
        on_core([&] { ++nested_ran; });
        inside.fetch_sub(1);
    };
    const auto caller = [&] {
        for (int i = 0; i < 25; ++i) on_core(body);
    };
    std::thread a(caller), b(caller);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(nested_ran.load(), 50);
}

}  // namespace
