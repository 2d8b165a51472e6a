/*
 * Sets up and tears down the process-wide state that token tests run against: TLS identity,
 * targets, publisher links, key store, mail settings and the poll's memory. A test issues a token,
 * steers its mail through `peer` and calls settle_until, which polls until the expected number of
 * messages has reached `host`. TearDown stops the mail worker first, because settling its last
 * jobs still needs the store and the links.
 */
#pragma once
// The SMTP fixture with what a token needs: a TLS identity, a public address, a real signal_output.db and a global
// state holding the Client Mode group 7 "Gold" (and an IB target 8). The mail worker is stopped afterwards.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "src/clients/subscription_jobs.h"
#include "src/clients/subscriptions.h"
#include "src/config/tls_identity.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/signal_feed/publisher/publisher_links.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "tests/src/clients/smtp_fixture.h"

namespace vlx_test {

namespace so = routing::signal_output;

class subscription_fixture : public smtp_fixture {
protected:
    static constexpr int32_t group = 7;

    void SetUp() override {
        smtp_fixture::SetUp();
        tls_identity::detail::reset_for_tests();
        std::filesystem::create_directories(tmp / "tls");
        ASSERT_TRUE(tls_identity::ensure((tmp / "tls").string()));
        g = std::make_shared<zorb_globals>(nullptr, nullptr);
        g->change_targets([](std::vector<zorb_globals::target_ptr>& v) {
            // Both targets get the label Gold, so only the kind tells them apart: 7 can take a
            // customer, 8 (ib_login) is refused as a group.
            for (const auto& [id, kind] : {std::pair{group, int(zorbex_target::client_group)},
                                           std::pair{8, int(zorbex_target::ib_login)}}) {
                auto t = std::make_shared<zorbex_target>();
                t->target_id = id;
                t->kind = kind;
                t->label = "Gold";
                t->enabled.store(true);
                v.push_back(t);
            }
        });
        global_state_link::install(g);
        routing::set_run_globals(g.get());
        so::publisher_links l;
        l.text_setting = [](const char* key, const std::string& fallback) {
            return std::string(key) == "/SignalOutput/public_host" ? std::string("hub.example.net") : fallback;
        };
        so::set_links(l);
        ASSERT_TRUE(so::open((tmp / "signal_output.db").string()));
        peer = start(smtp_peer::mode::starttls);
        store_settings(*peer);
        reset_poll();
    }
    // The poll's memory as after a start.
    static void reset_poll() {
        // S() outlives a test, so jobs, keys and the scan time of an earlier one would leak in.
        // first_pass makes the next scan delete keys never confirmed as mailed.
        core::subscriptions::state& s = core::subscriptions::S();
        s.in_flight.clear();
        s.keys_in_flight.clear();
        s.next_scan_ms = 0;
        s.first_pass = true;
    }
    void TearDown() override {
        core::subscriptions::stop();
        reset_poll();
        so::close();
        so::set_links({});
        global_state_link::install({});
        routing::set_run_globals(nullptr);
        tls_identity::detail::reset_for_tests();
        smtp_fixture::TearDown();
    }
    core::subscriptions::customer ann(bool mail = true) {
        core::subscriptions::customer c;
        c.name = "Ann";
        c.email = "ann@example.org";
        c.language = "de";
        c.order_id = "A-17";
        c.group = group;
        c.mail = mail;
        return c;
    }
    // Every DELETE of an access key fails from now on (blocked) or again goes through: a trigger written into
    // signal_output.db on a connection of its own.
    void block_key_deletes(bool blocked) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open((tmp / "signal_output.db").string().c_str(), &h), SQLITE_OK);
        // RAISE(ABORT) fails the DELETE and undoes it, so the row stays. The trigger is part of
        // the database, so the store's own connection meets it too.
        const char* sql = blocked ? "CREATE TRIGGER no_delete BEFORE DELETE ON keys BEGIN SELECT RAISE(ABORT,'no');END;"
                                  : "DROP TRIGGER no_delete;";
        const int rc = sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
        // Closed before the result is checked, since a failing ASSERT returns from the function at
        // once.
        sqlite3_close(h);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    // `messages` is the total since the test began, not the number of new ones. After 500 rounds,
    // 10 ms apart, it gives up without failing, so callers check the count themselves.
    void settle_until(size_t messages) {
        for (int i = 0; i < 500 && host.messages().size() < messages; ++i) {
            core::subscriptions::poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    vlx_test::message_host host;
    // The run globals are handed only the raw pointer, so this one must live until TearDown has
    // set them back to null.
    std::shared_ptr<zorb_globals> g;
    std::unique_ptr<smtp_peer> peer;
};

}  // namespace vlx_test
