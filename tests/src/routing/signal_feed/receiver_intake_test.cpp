// The receiver's work on the core thread, with frames put into its inbound queue: the order of each channel, loops,
// gaps, reports, symbol tables, what a Welcome offers and the stand in a real signal_input.db.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <mutex>

#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/core/core_events.h"
#include "src/routing/signal_feed/access_key.h"
#include "src/routing/signal_feed/receiver/receiver_state.h"
#include "src/routing/signal_feed/receiver/signal_input.h"
#include "src/routing/signal_feed/vlx_signal.h"
#include "tests/src/routing/signal_feed/publisher_fixture.h"
#include "tests/support/sqlite_value.h"
#include "tests/support/temp_dir.h"

namespace receiver_intake_test {

namespace si = routing::signal_input;
using publisher_fixture::line_host;

// The tests use this as the sender's current epoch and E + 1 as the one that follows it. Sequence
// numbers are compared within one epoch, so a low number in E + 1 still counts as newer.
constexpr uint64_t E = 1700000000000ull;
// Channels are keyed by this link text together with a channel id. A frame pushed under another
// link would not find the channel that channel() set up.
const std::string L = "feed.example.com|29497|1000";

// Runs the receiver's intake without a network. Tests seed channels and sources, push() puts
// encoded frames into the inbound queue, and si::poll() handles them on the test's own thread.
// What comes out is recorded by the callbacks installed in SetUp, by the line host and by
// signal_input.db in a temporary folder. The receiver's state is global to the process, so
// TearDown has to empty it before the next test.
class ReceiverIntake : public ::testing::Test {
protected:
    void SetUp() override {
        // The host comes first so that log lines and notices are caught from here on.
        core::set_host(&lines);
        // The data root decides where signal_input.db lies. With the temporary folder as root, a
        // stand saved by one test cannot be found by the next.
        ASSERT_TRUE(qvpaths::set_data_root(gtstring<char>(dir.str())));
        ASSERT_TRUE(qvpaths::ensure_data_root());
        si::receiver_links l;
        l.remote_sources = [this] {
            std::lock_guard<std::mutex> hold(mutex);
            return sources;
        };
        // Fills out only on a match and finds inactive sources too. Whether an inactive source may
        // route is left to the receiver.
        l.remote_source_of = [this](int64_t key, si::remote_source& out) {
            std::lock_guard<std::mutex> hold(mutex);
            for (const si::remote_source& s : sources)
                if (s.source_key == key) {
                    out = s;
                    return true;
                }
            return false;
        };
        // Keeps the key beside the event, because the key is the signed source key while the event
        // carries the raw hash in its own source field.
        l.route_event = [this](int64_t key, const routing::mt_event& e) {
            std::lock_guard<std::mutex> hold(mutex);
            routed.emplace_back(key, e);
        };
        l.take_report = [this](int64_t key, const std::string& positions, bool has_orders, const std::string&) {
            std::lock_guard<std::mutex> hold(mutex);
            reports.push_back({key, positions, has_orders});
        };
        // Claims that every pick was added but leaves sources unchanged. A picked channel
        // therefore still has no source when the next Welcome arrives.
        l.add_remote_sources = [this](const std::string&, const std::string&, const std::vector<si::remote_pick>& p,
                                      std::string&) {
            std::lock_guard<std::mutex> hold(mutex);
            picks.insert(picks.end(), p.begin(), p.end());
            return static_cast<unsigned>(p.size());
        };
        si::set_links(l);
    }
    void TearDown() override {
        // Stop the receiver first, then drop its channels and links. The callbacks hold this, so
        // they must be gone before the fixture is destroyed.
        si::stop();
        si::S().channels.clear();
        si::S().source_link.clear();
        si::set_links({});
        core::set_host(nullptr);
    }

    // Seeds a channel as if it had taken everything up to seq in this epoch. Epoch 0 with seq 0
    // stands for a channel that has carried nothing yet.
    void channel(uint64_t id, int64_t source_key, uint64_t epoch, uint64_t seq) {
        si::S().channels[{L, id}] = {source_key, {epoch, seq}};
    }
    // The key and the raw hash are passed separately because they differ for hashes from 2^63 up.
    // The channel text is fixed at 7, matching the default channel of event().
    void source(int64_t key, uint64_t raw, bool active = true) {
        std::lock_guard<std::mutex> hold(mutex);
        sources.push_back({key, raw, "Src " + std::to_string(key), "Alpha", "", "7", active, nullptr});
    }
    // Only queues the frame under the queue's lock. Nothing is decoded or routed before the next
    // si::poll(), so several pushes make one batch in the order they were pushed.
    void push(const std::string& frame, const std::string& link = L) {
        std::lock_guard<std::mutex> hold(si::Q().mutex);
        si::Q().records.push_back({link, frame});
    }
    // The ticket repeats seq, so routed_tickets() shows which sequence numbers got through. The
    // origin must not be 0 unless the test wants the event dropped as a loop.
    void event(uint64_t seq, uint64_t epoch = E, uint32_t origin = 99, uint64_t channel_id = 7) {
        vlx_signal::envelope env;
        env.seq = seq;
        env.epoch = epoch;
        env.origin_install_id = origin;
        env.channel_id = channel_id;
        env.event.kind = routing::event_kind::close;
        env.event.ticket = seq;
        push(vlx_signal::encode(env));
    }
    std::vector<uint64_t> routed_tickets() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<uint64_t> out;
        for (const auto& r : routed) out.push_back(r.second.ticket);
        return out;
    }
    // Reads the saved row from the database file, not the tracker in memory, as "epoch,seq". A
    // source without a saved stand gives an empty string.
    std::string stand_of(int64_t key) {
        return vlx_test::db_text(zorb_config_json::get_working_folder_app(gtstring<char>("signal_input.db")).str(),
                                 "SELECT epoch || ',' || seq FROM stand WHERE source_key=" + std::to_string(key));
    }
    std::vector<std::string> offered_rows(const std::string& link) {
        sqlite3* db = nullptr;
        std::vector<std::string> out;
        const std::string path = zorb_config_json::get_working_folder_app(gtstring<char>("signal_input.db")).str();
        // Opened read-only, so looking at the table cannot create the file. SQLite can hand back a
        // handle even when opening fails, which is why the close below runs on every path.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT channel FROM offered WHERE link=? ORDER BY channel", -1, &st, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(st, 1, link.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) out.push_back(std::to_string(sqlite3_column_int64(st, 0)));
        }
        // A failed prepare leaves the statement null. Finalizing null does nothing, and the caller
        // gets an empty list.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Declared first and so destroyed last: the folder outlives the other members.
    vlx_test::temp_dir dir;
    line_host lines;
    // Guards sources, routed, reports and picks, which the callbacks share with the tests.
    std::mutex mutex;
    std::vector<si::remote_source> sources;
    std::vector<std::pair<int64_t, routing::mt_event>> routed;
    struct report_seen {
        int64_t key;
        std::string positions;
        bool has_orders;
    };
    std::vector<report_seen> reports;
    std::vector<si::remote_pick> picks;
};

TEST_F(ReceiverIntake, EachChannelIsTakenInOrderWithDuplicatesDroppedAndJumpsLogged) {
    source(101, 101);
    channel(7, 101, E, 7);
    // Starting from 7, the events 8 and 9 follow in order and the second 8 is a duplicate. 12
    // jumps over 10 and 11 but is still routed, and the late 10 is dropped because the channel
    // already stands at 12.
    for (uint64_t seq : {8, 9, 8, 12, 10}) event(seq);
    si::poll();
    EXPECT_EQ(routed_tickets(), (std::vector<uint64_t>{8, 9, 12}));
    EXPECT_EQ(lines.count("signals were missed (now at 12)"), 1);
    // The shorter text matches any such line, whatever its number. One hit proves that neither the
    // duplicate nor the late 10 logged a jump of its own.
    EXPECT_EQ(lines.count("signals were missed"), 1);
    EXPECT_EQ(stand_of(101), std::to_string(E) + ",12");
    // The resume point a link asks with follows the stand.
    si::S().link_sources[L] = {101};
    const auto resume = si::resume_of(L);
    ASSERT_EQ(resume.size(), 1u);
    EXPECT_EQ(resume[0].last_seq, 12u);
    EXPECT_EQ(resume[0].epoch, E);

    // A new epoch: logged as missed, routed, the tracker starts again.
    event(1, E + 1);
    // Sequence 1 is below the stand of 12, yet it is routed because the epoch changed. How many
    // signals the old epoch still had is unknown, so the change itself is logged as missed.
    si::poll();
    EXPECT_EQ(routed_tickets().back(), 1u);
    EXPECT_EQ(lines.count("signals were missed (now at 1)"), 1);
    EXPECT_EQ(stand_of(101), std::to_string(E + 1) + ",1");
}

TEST_F(ReceiverIntake, LoopsAreDroppedEvenOnUnknownChannelsAndGapsMoveTheChannelOn) {
    source(101, 101);
    channel(7, 101, E, 3);
    event(4, E, 0, 12345);  // origin unknown, channel unknown
    event(4, E, 0);
    si::poll();
    EXPECT_TRUE(routed_tickets().empty());
    // Both frames count, so the origin is checked even where channel 12345 has no entry.
    EXPECT_EQ(lines.count("a loop (E13)"), 2);
    // A dropped loop must not advance the tracker. If it stood at 4, a genuine event 4 would later
    // be taken for a duplicate.
    EXPECT_EQ((si::S().channels[{L, 7}].tracker.seq), 3u);

    vlx_signal::gap g;
    g.channel_id = 7;
    g.next_seq = 20;
    // The gap says that 20 comes next, so the channel moves from 3 to 19. Event 20 is then in
    // order, and the loss is logged once as a gap and not again as a jump.
    push(vlx_signal::encode(g, E));
    event(20);
    push("\x01\x02 not a frame");
    si::poll();
    EXPECT_EQ(routed_tickets(), std::vector<uint64_t>{20});
    EXPECT_EQ(lines.count("signals were missed"), 0);
    EXPECT_EQ(lines.count("the sender cannot replay what was missed"), 1);
    EXPECT_EQ(lines.count("a frame that could not be read was dropped"), 1);
    // With next_seq 0 there is no number before it. The stand must become 0 in the new epoch and
    // not wrap around to the largest 64-bit value.
    g.next_seq = 0;
    push(vlx_signal::encode(g, E + 1));
    si::poll();
    EXPECT_EQ(stand_of(101), std::to_string(E + 1) + ",0");
}

TEST_F(ReceiverIntake, AGapAnchorsAChannelThatCarriedNothingQuietlyAndNeverMovesOneBack) {
    source(101, 101);
    // Nothing was carried yet, so nothing can have been missed. The gap with next_seq 4 sets the
    // stand to 3 without a log line.
    channel(7, 101, 0, 0);
    si::S().link_sources[L] = {101};
    vlx_signal::gap g;
    g.channel_id = 7;
    g.next_seq = 4;
    push(vlx_signal::encode(g, E));
    si::poll();
    const auto resume = si::resume_of(L);
    ASSERT_EQ(resume.size(), 1u);
    EXPECT_EQ(resume[0].channel_id, 7u);
    EXPECT_EQ(resume[0].last_seq, 3u);
    EXPECT_EQ(resume[0].epoch, E);
    EXPECT_EQ(stand_of(101), std::to_string(E) + ",3");
    EXPECT_EQ(lines.count("the sender cannot replay what was missed"), 0);

    // A link being replaced delivered 4 and 5 already: the new link's gap, older than they are, moves nothing.
    event(4);
    event(5);
    // This gap would put the stand back from 5 to 3. It has to be ignored, or the repeated 5 below
    // would be routed a second time.
    push(vlx_signal::encode(g, E));
    event(5);
    event(6);
    si::poll();
    EXPECT_EQ(routed_tickets(), (std::vector<uint64_t>{4, 5, 6}));
    EXPECT_EQ(stand_of(101), std::to_string(E) + ",6");
    EXPECT_EQ(lines.count("the sender cannot replay what was missed"), 0);
    EXPECT_EQ(lines.count("signals were missed"), 0);
}

TEST_F(ReceiverIntake, EventsRouteUnderTheRawHashAndTheStandKeepsTheSignedKey) {
    // A raw hash at or above 2^63: its source key is the hash read as signed, made non-negative.
    const uint64_t raw = 0x8000000000000005ull;
    // The raw value is 2^63 + 5, which reads as -(2^63 - 5) when signed, so the key is
    // 9223372036854775803. Negating is possible for every such hash except 2^63 itself, whose
    // signed value has no positive counterpart.
    const int64_t key = -static_cast<int64_t>(raw);
    source(key, raw);
    channel(7, key, 0, 0);
    event(500);
    si::poll();
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].first, key);
    // The event must carry the full unsigned hash, while routing and the stand use the signed key.
    // The two values differ here, so mixing them up would show.
    EXPECT_EQ(routed[0].second.source, raw);
    EXPECT_EQ(stand_of(key), std::to_string(E) + ",500");  // the first event is in order whatever its seq
    EXPECT_EQ(lines.count("signals were missed"), 0);
}

TEST_F(ReceiverIntake, AnInactiveSourceRoutesNothingSavesNothingAndItsDuplicatesStayDropped) {
    source(101, 101, false);
    channel(7, 101, E, 7);
    event(8);
    si::poll();
    EXPECT_TRUE(routed.empty());
    EXPECT_EQ(stand_of(101), "");
    // The event dropped while the source was inactive still moved the tracker in memory to 8.
    // After the switch the repeated 8 is a duplicate and only 9 is routed, although no stand had
    // been saved.
    sources[0].active = true;
    event(8);
    event(9);
    si::poll();
    EXPECT_EQ(routed_tickets(), std::vector<uint64_t>{9});
}

TEST_F(ReceiverIntake, ReportsReachTheirSourceAndSymbolTablesWaitForTheirStore) {
    source(101, 101);
    channel(7, 101, E, 7);
    vlx_signal::report r;
    r.channel_id = 7;
    r.origin_install_id = 99;
    r.positions = "EURUSD;1";
    push(vlx_signal::encode(r, E));
    r.origin_install_id = 0;  // a loop: dropped
    push(vlx_signal::encode(r, E));
    // Symbol tables belong to the link and name no channel. The mapping store is not open in this
    // test, so the tables lead to one log line and one notice.
    push(vlx_signal::encode(vlx_signal::mapping_sets{}));
    si::poll();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].positions, "EURUSD;1");
    EXPECT_FALSE(reports[0].has_orders);
    EXPECT_EQ(lines.count("[SIGIN] symbol tables stored: the mapping store is not open"), 1);
    const auto notices = lines.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Symbol tables received");
}

TEST_F(ReceiverIntake, AWelcomeMakesSourcesOfNewSignalsOnlyAndKeepsWhatWasOffered) {
    routing::access_key::key k;
    // The apostrophe would end an SQL text literal early if the link were pasted into a statement.
    // The rows under this link can be read back only if it is stored as a plain value.
    k.host = "o'hara.example.com";
    k.port = 29497;
    k.pin = std::string(43, 'A') + "=";
    k.key_id = 1000;
    k.secret = std::string(64, 'a');
    const std::string text = routing::access_key::format(k);
    const std::string link = si::link_id(k);
    // A probe saw channels 1 and 2; the operator picked 1.
    si::note_offered(text, {1, 2});
    {
        // Only channel 1 gets a source. Channel 2 was offered and not picked, so the Welcome below
        // must not add it on its own.
        std::lock_guard<std::mutex> hold(mutex);
        sources.push_back({11, 11, "One", "<script>", text, "1", true, nullptr});
    }
    vlx_signal::welcome w;
    w.sender_name = "<script>";
    // Of these three, 1 has a source and 2 was already offered. That leaves 3 as the single new
    // channel and the single pick.
    w.channels = {{1, "One", "MT5", true}, {2, "Two", "MT5", true}, {3, "Three", "MT5", true}};
    push(vlx_signal::encode(w), link);
    si::poll();
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].channel_id, 3u);
    // The name is handed on as the sender wrote it. Escaping belongs to the notice's HTML, which
    // the checks below look at.
    EXPECT_EQ(picks[0].name, "Three (<script>)");
    EXPECT_EQ(offered_rows(link), (std::vector<std::string>{"1", "2", "3"}));
    auto notices = lines.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Signals of your provider changed");
    EXPECT_NE(notices[0].html.find("&lt;script&gt;"), std::string::npos);
    EXPECT_EQ(notices[0].html.find("<script>"), std::string::npos);
    EXPECT_NE(notices[0].html.find("<li>Three (&lt;script&gt;)</li>"), std::string::npos);

    // The same Welcome again changes nothing; one without channels keeps the mark row 0 and names what is gone.
    push(vlx_signal::encode(w), link);
    si::poll();
    EXPECT_EQ(lines.notices().size(), 1u);
    w.channels.clear();
    push(vlx_signal::encode(w), link);
    si::poll();
    // The mark row replaces 1, 2 and 3, so the store still holds a record for this link although
    // nothing is offered.
    EXPECT_EQ(offered_rows(link), std::vector<std::string>{"0"});
    notices = lines.notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].html.find("<li>One</li>"), std::string::npos);
    // Offered again after the empty Welcome: a channel with a source is announced as back, the others are new.
    w.channels = {{1, "One", "MT5", true}, {4, "Four", "MT5", true}};
    push(vlx_signal::encode(w), link);
    si::poll();
    // One pick more than before: channel 4 is new, while channel 1 already has its source and is
    // not picked again.
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[1].channel_id, 4u);
    EXPECT_NE(lines.notices().back().html.find("sends these signals again"), std::string::npos);
}

TEST_F(ReceiverIntake, AStandStoreThatCannotBeOpenedIsTriedOnceUntilStop) {
    const std::string path = zorb_config_json::get_working_folder_app(gtstring<char>("signal_input.db")).str();
    // SQLite cannot open a folder as a database file, so each real attempt to open the store fails
    // and logs one line.
    std::filesystem::create_directories(path);  // a folder where the file should be
    si::note_offered(routing::access_key::format({"h", 1, std::string(43, 'A') + "=", 5, std::string(64, 'a')}), {1});
    si::note_offered(routing::access_key::format({"h", 1, std::string(43, 'A') + "=", 5, std::string(64, 'a')}), {2});
    EXPECT_EQ(lines.count("could not be opened"), 1);
    // Stopping forgets the failed attempt. The next call tries again, which raises the count from
    // 1 to 2.
    si::stop();
    si::note_offered(routing::access_key::format({"h", 1, std::string(43, 'A') + "=", 5, std::string(64, 'a')}), {2});
    EXPECT_EQ(lines.count("could not be opened"), 2);
}

}  // namespace receiver_intake_test
