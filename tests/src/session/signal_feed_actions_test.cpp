// The signal feed as the session wires it: the routing run publishes through the links the session installs, a
// source's report reaches the publisher through the source hooks, and the operator's breaker operations reach it,
// over the real registry, config.zorbdb and config.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "src/mtinstance/source_links.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/links/run_links.h"
#include "src/routing/signal_feed/publisher/publisher_state.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/app.h"
#include "src/session/signal_feed_actions.h"
#include "src/routing/signal_feed/access_key.h"
#include "src/routing/signal_feed/receiver/receiver_state.h"
#include "src/session/signal_input_session.h"
#include "src/session/signal_output_session.h"
#include "src/session/source_actions.h"
#include "src/session/source_adapters.h"
#include "tests/src/bridgeservercomm/bridge_fixture.h"

namespace {

namespace act = core::actions;
namespace so = routing::signal_output;

// Joins the publisher, the registry and the configuration the way a session does, so that a test
// can call an action at one end and count the frames in the publisher's journals at the other. The
// publisher's state and the installed links are process-wide, so teardown removes the links before
// the globals they work on and empties the state, keeping one test's frames out of the next one's
// counts.
struct feed_ops : vlx_test::bridge_fixture {
    vlx_app app;

    void SetUp() override {
        bridge_fixture::SetUp();
        // The fixture's own state keeps ownership; the empty deleter stops this second pointer
        // from deleting the object again. It must be reset before the base's teardown, so that the
        // application does not hold on to an object that is gone.
        app.global_state = std::shared_ptr<zorb_globals>(state.get(), [](zorb_globals*) {});
        app.config = handler;
        routing::set_run_globals(state.get());
        core::install_signal_output_links();
        core::install_source_links();
    }
    void TearDown() override {
        core::remove_source_links();
        core::remove_signal_output_links();
        routing::set_run_globals(nullptr);
        {
            so::state& s = so::the_state();
            std::lock_guard<std::mutex> hold(s.mutex);
            s.journals.clear();
            s.breakers.clear();
            s.last_reports.clear();
        }
        app.global_state.reset();
        app.config.reset();
        bridge_fixture::TearDown();
    }
    // Takes the publisher's mutex, so it must not be called while that mutex is held: std::mutex
    // cannot be locked twice by one thread. Asking for a journal that does not exist creates an
    // empty one and returns 0.
    size_t journal(int32_t group, int64_t channel) {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        return s.journals[{group, channel}].frames.size();
    }
    // A Client Mode group, switched on, in the global state's targets.
    std::shared_ptr<zorbex_target> add_client_group(int id) {
        auto group = std::make_shared<zorbex_target>();
        group->target_id = id;
        group->kind = zorbex_target::client_group;
        group->enabled.store(true);
        state->change_targets([&](std::vector<zorb_globals::target_ptr>& v) { v.push_back(group); });
        return group;
    }
};

TEST_F(feed_ops, APublishedSourcesEventsReportsAndBreakerGoThroughTheSessionsLinks) {
    const auto source = act::add_signal_source("Alpha", "SIG-MT5-5001-s3cr3t");
    ASSERT_TRUE(source);
    const int64_t channel = source->mtinstance_hash_signed();
    add_client_group(7);
    routing::mt_event e;
    e.kind = routing::event_kind::close;
    e.ticket = 3;
    // The group is switched on but no route ties the source to it. The event goes nowhere and is
    // not kept for later: after the route is added the journal holds 1 frame, not 2.
    routing::signal_publish(*source, e);
    EXPECT_EQ(journal(7, channel), 0u);  // no connector yet: published nowhere
    EXPECT_TRUE(act::signal_breakers().empty());

    zorbex_route r;
    r.source_uid = channel;
    r.target_id = 7;
    r.enabled = true;
    state->change_routes([&](std::vector<zorbex_route>& v) { v.push_back(r); });
    EXPECT_TRUE(routing::signal_is_published(channel));
    routing::signal_publish(*source, e);
    EXPECT_EQ(journal(7, channel), 1u);

    source_links::get()->publish_report(*source, "EURUSD;1", false, "");
    {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        EXPECT_EQ(s.last_reports.count(channel), 1u);
    }

    ASSERT_EQ(act::signal_breakers().size(), 1u);
    EXPECT_EQ(act::signal_breakers()[0].channel, channel);
    EXPECT_EQ(act::set_signal_openings_stopped(channel, true), 0);
    EXPECT_TRUE(act::signal_breakers()[0].manual);
    // Stored in config.json at once.
    const std::string key = "/SignalOutput/cb_state/c" + std::to_string(channel);
    // The file is parsed into a separate object, so the check sees what is on disk and not what
    // the handler holds in memory.
    config_json saved;
    ASSERT_TRUE(saved.parse(handler->local()->source_path(), true, ""));
    EXPECT_EQ(saved.get_str(key.c_str(), "").str().rfind("manual:", 0), 0u);
    // The count shows what the breaker does: 1 frame from the close, still 1 after an opening
    // while openings are stopped, and 2 once they are released. The refused opening is dropped,
    // not sent afterwards.
    e.kind = routing::event_kind::open;
    routing::signal_publish(*source, e);
    EXPECT_EQ(journal(7, channel), 1u);
    EXPECT_EQ(act::set_signal_openings_stopped(channel, false), 0);
    routing::signal_publish(*source, e);
    EXPECT_EQ(journal(7, channel), 2u);
}

// The registry stops a source's dispatch thread and waits for it while holding its lock (a disconnect, a switch-off,
// a delete): publishing on that thread must never wait for the registry's lock, neither itself (an opening, which
// the breaker counts) nor behind the publisher's own thread checking a draining source (a close, sent to the group
// the source drains in).
TEST_F(feed_ops, ASourcesEventIsPublishedWhileTheRegistrysLockIsHeld) {
    const auto source = act::add_signal_source("Alpha", "SIG-MT5-5001-s3cr3t");
    ASSERT_TRUE(source);
    const int64_t channel = source->mtinstance_hash_signed();
    const auto group = add_client_group(7);
    zorbex_route r;
    r.source_uid = channel;
    r.target_id = 7;
    r.enabled = true;
    state->change_routes([&](std::vector<zorbex_route>& v) { v.push_back(r); });
    const auto registry = std::dynamic_pointer_cast<zorb_metatrader_map>(state->registry());
    ASSERT_TRUE(registry);

    uint64_t ticket = 10;
    for (const bool reconciling : {false, true}) {
        SCOPED_TRACE(reconciling ? "a close while the publisher reconciles" : "an opening");
        if (reconciling) {
            // The second round needs a group that is off while the source still drains in it, as a
            // close must reach such a group. The mutex is held only within this block, because
            // journal() below takes it again.
            group->enabled.store(false);
            so::state& s = so::the_state();
            std::lock_guard<std::mutex> hold(s.mutex);
            s.draining.insert({7, channel});
        }
        const size_t before = journal(7, channel);
        std::promise<void> held;
        std::promise<void> release;
        // A thread of its own holds the registry's lock until told to let go, standing in for a
        // disconnect or a delete. The main thread waits for its signal, or the publish could
        // finish before the lock is taken and prove nothing.
        std::thread holder([&] {
            qv_lock hold(*registry);
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        std::future<bool> reconciled;
        if (reconciling) {
            reconciled = std::async(std::launch::async, [] { return so::reconcile_groups(); });
            // Gives the reconcile time to reach its registry lookup and get stuck there. If it
            // kept the publisher's mutex during that wait, the publish started next would be stuck
            // behind it, which is the case this round looks for.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it looks up the draining source
        }
        routing::mt_event e;
        e.kind = reconciling ? routing::event_kind::close : routing::event_kind::open;
        e.ticket = ++ticket;
        std::future<void> published = std::async(std::launch::async, [&] { so::publish(*source, e); });
        // The outcome is only noted here and checked later. The lock has to be released and the
        // holder joined first whatever the result, since a failed assertion that left the test now
        // would destroy a thread that is still joinable and end the process.
        const bool in_time = published.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        release.set_value();
        holder.join();
        published.wait();
        if (reconciled.valid()) reconciled.wait();
        EXPECT_TRUE(in_time) << "the publish waited for the registry's lock";
        EXPECT_EQ(journal(7, channel), before + 1);
    }
    // Teardown does not clear these three sets, so the test that filled them does.
    so::state& s = so::the_state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.draining.clear();
    s.restored.clear();
    s.restored_unflat.clear();
}

}  // namespace

namespace {

TEST_F(feed_ops, RemoteSourcesAreAddedOncePerSignalAndReceivedReportsReachThem) {
    routing::access_key::key k;
    k.host = "feed.example.com";
    k.port = 29497;
    k.pin = std::string(43, 'A') + "=";
    k.key_id = 1000;
    k.secret = std::string(64, 'a');
    const std::string text = "  " + routing::access_key::format(k) + "\n";
    std::string error, shown;
    // A text that does not parse adds nothing and sets the error. The next call succeeds and must
    // empty that same variable again, or the old reason would stay on show.
    EXPECT_EQ(act::add_remote_sources("VLX1-x", "Alpha", {{3, "Gold"}}, error, nullptr, &shown), 0u);
    EXPECT_EQ(error, "not an access key");
    // Two different signals may arrive under one name. Both are added, and the second gets a
    // number behind its name, because labels must differ within the registry. The blanks around
    // the sender are cut off, as the company read below shows.
    EXPECT_EQ(act::add_remote_sources(text, "  Alpha ", {{3, "Gold (Alpha)"}, {4, "Gold (Alpha)"}}, error), 2u);
    EXPECT_EQ(error, "");
    // Signal 3 is refused although its name is new: a remote source is recognised by its signal
    // number, which is kept as the account, and not by its label. The message quotes the name that
    // was just offered.
    EXPECT_EQ(act::add_remote_sources(text, "Alpha", {{3, "Gold again"}}, error, nullptr, &shown), 0u);
    EXPECT_EQ(error, "the signal 'Gold again' is already a source here");
    std::vector<std::shared_ptr<zorb_metatrader>> all;
    registry->export_elements_const(all);
    std::vector<std::string> labels;
    std::shared_ptr<zorb_metatrader> gold;
    for (const auto& s : all) {
        if (s->source_kind() != zorb_metatrader::kind_remote) continue;
        labels.push_back(s->label().str());
        if (s->mt_account().str() == "3") gold = s;
    }
    // Sorted because the test makes no assumption about the order in which the registry lists its
    // sources.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Gold (Alpha)", "Gold (Alpha) 2"}));
    ASSERT_TRUE(gold);
    EXPECT_TRUE(gold->active());
    EXPECT_EQ(gold->company().str(), "Alpha");
    EXPECT_EQ(gold->remote_key().str(), routing::access_key::format(k));
    EXPECT_TRUE(state->routes().empty());  // no connector: it copies nothing yet

    // A report without orders leaves the orders slot as it was.
    core::install_signal_input_links();
    const auto links = routing::signal_input::links();
    // The first report brings orders and the second says it has none, with an empty text. Were
    // that text stored, the source would look as if its orders had all gone, so the slot must
    // still read "7;8".
    links->take_report(gold->mtinstance_hash_signed(), "", true, "7;8");
    links->take_report(gold->mtinstance_hash_signed(), "", false, "");
    std::string orders;
    EXPECT_TRUE(gold->orders_report(orders));
    EXPECT_EQ(orders, "7;8");
    // Taking in a report is not a sign of life: the source counts as neither connected nor
    // running, since no link to the sender was opened here.
    EXPECT_FALSE(routing::signal_input::link_of(gold->mtinstance_hash_signed()).connected);
    EXPECT_FALSE(gold->running());
    core::remove_signal_input_links();
}

}  // namespace
