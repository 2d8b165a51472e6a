/*
 * Runs the publisher inside a test process with its surroundings replaced by members of the
 * fixture. SetUp wires settings and sources to the publisher through callbacks and opens the key
 * store; a test that needs the network then calls start_port, which feeds connection events to the
 * publisher and starts the polling thread. Test code that calls the publisher while that thread
 * runs holds the core mutex, and lets go of it before waiting for an answer. Much of the state is
 * process-wide, so TearDown has to undo it before the next test.
 */
#pragma once
// The publisher's test fixture: a real signal_output.db and config.json in a temporary folder, a Client Mode group
// with one published source, and the remote TLS endpoint on the "/copier" route polled by a thread that stands in
// for the core thread. Receivers are independent Beast clients that trust the throw-away certificate explicitly.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "liball/std/config_json.h"
#include "liball/std/log_qv.h"
#include "service/net/endpoint.h"
#include "src/config/tls_identity.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/logs/log_read.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/signal_feed/access_key.h"
#include "src/routing/signal_feed/publisher/publisher_state.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/routing/signal_feed/vlx_signal.h"
#include "tests/support/beast_client/beast_client.h"
#include "tests/support/file_bytes.h"
#include "tests/support/sqlite_value.h"
#include "tests/support/temp_dir.h"

namespace publisher_fixture {

namespace so = routing::signal_output;
using vlx_signal::refused_code;

// The lines the log helper shows in the live view.
class line_host : public core::ihost {
public:
    // Keeps the payloads of two event kinds: 20 carries a notice, 21 a log line. The cast throws
    // if an event of these kinds carries another type. The lock lets a test read the lists while
    // the polling thread logs.
    void notify(const core::event& e) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (e.kind == 20) notices_.push_back(std::any_cast<core::html_message>(e.payload));
        if (e.kind != 21) return;
        lines_.push_back(std::any_cast<core::log_line>(e.payload).text);
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    std::vector<core::html_message> notices() {
        std::lock_guard<std::mutex> hold(lock_);
        return notices_;
    }
    // Runs the work at once on the calling thread, so it is finished when post returns and runs
    // under whatever locks the caller holds.
    void post(std::function<void()> fn) override { fn(); }
    // Counts lines that contain the part, not occurrences: a line holding it twice adds 1.
    int count(const std::string& part) {
        std::lock_guard<std::mutex> hold(lock_);
        int n = 0;
        for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
        return n;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
    std::vector<core::html_message> notices_;
};

constexpr int32_t k_group = 7;

// A text that, taken raw into a log line, would begin a line of its own the log reader takes as a real error.
inline const std::string k_forged = "\nMon 2026-01-05 10:00:00.000000|E|forged|1|WIRE! x";

// Holds the log in a function-local static, because the log source is a plain function without
// access to the fixture. It returns a reference so that a test can set it and TearDown can empty
// it.
inline std::shared_ptr<qv_log>& test_main_log() {
    static std::shared_ptr<qv_log> l;
    return l;
}
inline std::shared_ptr<qv_log> main_log_of_test() { return test_main_log(); }
// Negative on purpose of the cast it meets on the wire: channel ids travel as uint64_t, so -123
// appears there as 18446744073709551493, and tests compare against the same cast.
constexpr int64_t k_channel = -123;

std::shared_ptr<zorbex_target> group_target(int id, int kind) {
    auto t = std::make_shared<zorbex_target>();
    t->target_id = id;
    t->kind = kind;
    t->enabled.store(true);
    return t;
}

// Runs SQL over a connection of its own, past the publisher, to put rows into the file that the
// publisher's own calls would not write. The tests close the store first and open it again
// afterwards, so the publisher reads the changed rows. The result is the code of the statements.
int exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

class Publisher : public ::testing::Test {
protected:
    // If an assertion fails here, GoogleTest skips the test body but still runs TearDown, so
    // TearDown has to cope with a setup that stopped halfway.
    void SetUp() override {
        // Comes first so that lines logged by the remaining steps already reach the fixture.
        core::set_host(&lines);
        tls_identity::detail::reset_for_tests();
        ASSERT_TRUE(tls_identity::ensure(dir.str()));
        g = std::make_shared<zorb_globals>(nullptr, nullptr);
        // Two targets of different kinds: group 7 can be given keys, while target 8 exists but is
        // not a client group, which lets a test tell a wrong kind from a missing target. Group 7
        // is pushed first, and a test that deletes it relies on that position.
        g->change_targets([](std::vector<zorb_globals::target_ptr>& v) {
            v.push_back(group_target(k_group, zorbex_target::client_group));
            v.push_back(group_target(8, zorbex_target::ib_login));
        });
        // This route is what makes the source a channel of the group, so a receiver with a key for
        // group 7 finds it in its Welcome.
        g->change_routes([](std::vector<zorbex_route>& v) {
            zorbex_route r;
            r.source_uid = k_channel;
            r.target_id = k_group;
            r.enabled = true;
            v.push_back(r);
        });
        routing::set_run_globals(g.get());
        so::source_view alpha;
        alpha.mt_version = 5;
        alpha.label = "Alpha";
        alpha.running = true;
        sources[k_channel] = alpha;
        config_path = (dir / "config.json").string();
        reload_config();
        // The callbacks capture the fixture, so they must be taken back with empty links before it
        // is destroyed.
        so::publisher_links l;
        l.has_registry = [] { return true; };
        // Copies the source out under the lock, because the polling thread may ask while a test
        // changes the map. An unknown channel returns false and leaves the view untouched.
        l.find_source = [this](int64_t c, so::source_view& v) {
            std::lock_guard<std::mutex> hold(sources_mutex);
            auto it = sources.find(c);
            if (it == sources.end()) return false;
            v = it->second;
            return true;
        };
        // The public host comes from a member, so a test can clear or change it without touching
        // config.json; other texts come from the configuration.
        l.text_setting = [this](const char* key, const std::string& fallback) {
            if (std::string(key) == "/SignalOutput/public_host") return host;
            return config->get_str(key, fallback).str();
        };
        l.int_setting = [this](const char* key, int64_t fallback) { return config->get_int64(key, fallback); };
        l.bool_setting = [this](const char* key, bool fallback) { return config->get_bool(key, fallback); };
        // True only when the value was both accepted and written to the file; if setting it fails,
        // nothing is saved.
        l.store_text = [this](const char* key, const std::string& value) {
            return config->set_str(key, value, true) && config->save_file(config_path, "", true);
        };
        so::set_links(l);
        ASSERT_TRUE(so::open(db_path()));
    }
    // The polling thread is joined before the endpoint stops and the store closes, so no poll can
    // run into either of them half shut. The links go after the store, and the globals after the
    // links.
    void TearDown() override {
        routing::registry().close();
        stop_pump();
        remote.stop();
        so::close();
        so::set_links({});
        routing::set_run_globals(nullptr);
        {
            // The publisher's state is a single object for the whole process. Without this,
            // journals, reports and subscribers of one test would turn up in the next, which uses
            // the same group and channel numbers.
            so::state& s = so::the_state();
            std::lock_guard<std::mutex> hold(s.mutex);
            s.journals.clear();
            s.last_reports.clear();
            s.draining.clear();
            s.restored.clear();
            s.restored_unflat.clear();
            s.breakers.clear();
            s.published.clear();
            s.subscribers.clear();
            s.connected_count = 0;
            s.next_reconcile_ms = 0;
            s.reconciled_once = false;
        }
        // Puts the normal clock back in case a test replaced it.
        so::detail::set_steady_clock(nullptr);
        // The source is withdrawn before the log is released, so that nobody asks for a log that
        // is already gone.
        core::clear_main_log_source(&main_log_of_test);
        test_main_log().reset();
        core::set_host(nullptr);
        tls_identity::detail::reset_for_tests();
    }

    // config.json read again from its file, as after a restart.
    void reload_config() {
        // Starts from a new object, so values that were set but not saved are lost. A fresh folder
        // has no config.json, and the empty object then makes each setting fall back to its
        // default. The links read the member at each call and so see the new object.
        config = std::make_shared<config_json>();
        if (!config->parse(config_path, true, "")) config->parse("{}", false, "");
    }

    std::string db_path() const { return (dir / "signal_output.db").string(); }

    // A main log file besides the live view, read back line by line the way the diagnosis reads it.
    void open_main_log() {
        // Lines logged before this call are not in the file, so a test opens the log before the
        // action it wants to find there.
        test_main_log() = std::make_shared<qv_log>(gtstring<char>((dir / "main.log").string()), false, 0,
                                                   qv_log::prefix_function | qv_log::prefix_thread, 6);
        core::set_main_log_source(&main_log_of_test);
    }
    // Closes the log first so that the file is complete when it is read. The text is split at each
    // line break: "a\nb" gives "a" and "b", and a break at the very end adds no empty line. A
    // break smuggled into a logged value would therefore show up as an entry of its own.
    std::vector<routing::logread::line> main_log_lines() {
        test_main_log()->close_log();
        std::vector<routing::logread::line> out;
        const std::string text = vlx_test::slurp(dir / "main.log");
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            out.push_back(routing::logread::parse(text.substr(at, end - at)));
            at = end + 1;
        }
        return out;
    }
    // The lines of the main log the reader takes as written by the function `func`.
    int main_log_count(const std::string& func) {
        int n = 0;
        for (const auto& l : main_log_lines()) n += l.ok && l.func == func;
        return n;
    }

    // The limit is the number of bytes that may wait unsent on a connection; a test lowers it to
    // force a long replay to be sent in portions.
    void start_port(uint32_t backpressure = 16u * 1024u * 1024u) {
        net::endpoint_config c;
        c.name = "test remote";
        c.tls = true;
        c.cert_file = tls_identity::cert_path();
        c.key_file = tls_identity::key_path();
        c.ws_routes = {{"/copier", true, 65536}};
        c.max_backpressure = backpressure;
        net::endpoint_handlers h;
        h.on_open = [](const net::conn_info& i) { so::conn_opened(i.id, i.peer); };
        h.on_message = [](int64_t id, std::string&& m) { so::conn_message(id, std::move(m)); };
        h.on_close = [](int64_t id) { so::conn_closed(id); };
        std::string error;
        ASSERT_TRUE(remote.start(c, h, error)) << error;
        // The publisher gets the endpoint only once it has started; if the start fails, the
        // assertion returns before the thread exists.
        so::set_endpoint(&remote);
        // The core thread's fast tick, standing in: key operations in the test take the same lock.
        pump = std::thread([this] {
            // The lock is held for one poll and released during the sleep, which gives the test's
            // thread its turn at the core mutex.
            while (!stop.load()) {
                {
                    std::lock_guard<std::mutex> hold(core);
                    so::poll();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Does nothing more than set the flag when no port was started. The flag stays set, so a
    // thread started afterwards would end at once: one start_port per test.
    void stop_pump() {
        stop.store(true);
        if (pump.joinable()) pump.join();
    }

    bool connect(nettest::ws_client& c) {
        nettest::client_options o;
        o.path = "/copier";
        o.ca_file = tls_identity::cert_path();
        return c.connect(remote.config().port, o);
    }

    // Issues a key and returns its parsed fields.
    routing::access_key::key issue(const std::string& customer = "Carol", int32_t group = k_group) {
        // Takes the core mutex, which is not recursive, so the caller must not hold it. If no key
        // is created, the empty text fails to parse, the test is marked as failed with the error
        // text, and a default key is returned.
        std::lock_guard<std::mutex> hold(core);
        std::string error;
        const std::string text = so::create_key(customer, group, error);
        routing::access_key::key k;
        EXPECT_EQ(routing::access_key::parse(text, k), routing::access_key::result::ok) << error;
        return k;
    }

    // Appends the frames to the journal of (k_group, k_channel); the publisher's epoch.
    static uint64_t journal_frames(int count, const std::function<std::string(int)>& frame) {
        // Numbers start at 1, so in an empty journal the number given to the callback is also the
        // frame's sequence number. The callback runs under the state's mutex and must not take it.
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        auto& j = s.journals[{k_group, k_channel}];
        for (int i = 1; i <= count; ++i) j.append(frame(i));
        return s.epoch;
    }

    static vlx_signal::hello hello_for(const routing::access_key::key& k) {
        vlx_signal::hello h;
        h.key_id = k.key_id;
        h.secret = k.secret;
        h.program_version = "1000.697";
        h.install_id = 42;
        h.target_accounts = 2;
        return h;
    }

    // Reads one message and decodes it. The checks here do not stop the test: after a failed read
    // the caller gets a default frame, so callers test the kind as well. Kind 2 is a Welcome, 3 a
    // Refused and 4 a gap.
    static vlx_signal::frame next(nettest::ws_client& c) {
        vlx_signal::frame f;
        const nettest::ws_message m = c.read();
        EXPECT_TRUE(m.ok) << m.error;
        EXPECT_EQ(vlx_signal::decode_frame(m.data, f), vlx_signal::refusal::ok);
        return f;
    }

    // Sends the bytes and expects one Refused, then the close.
    void expect_refused(const std::string& bytes, refused_code code, const std::string& reason) {
        // Each call uses a connection of its own, since the refusal ends it. A failed assertion
        // leaves only this helper, and the calling test goes on.
        nettest::ws_client c;
        ASSERT_TRUE(connect(c));
        ASSERT_TRUE(c.send(bytes, true));
        const vlx_signal::frame f = next(c);
        EXPECT_EQ(f.kind, 3);
        EXPECT_EQ(f.refused.code, code) << reason;
        EXPECT_EQ(f.refused.reason, reason);
        EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));
    }

    // Declared first and therefore destroyed last, after the members that work with files in the
    // folder.
    vlx_test::temp_dir dir;
    std::shared_ptr<zorb_globals> g;
    std::string host = "feed.example.com";
    net::endpoint remote;
    std::mutex core;
    std::thread pump;
    std::atomic<bool> stop{false};
    line_host lines;
    std::string config_path;
    std::shared_ptr<config_json> config;
    std::mutex sources_mutex;
    std::map<int64_t, so::source_view> sources;
};

}  // namespace publisher_fixture
