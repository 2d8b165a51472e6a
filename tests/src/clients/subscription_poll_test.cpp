/*
 * Exercises the folder way of ordering: poll scans a directory for JSON requests, makes or deletes
 * keys, and moves each settled file to done/ or failed/ with a result file beside it. A
 * subscription needs more than one turn, the first to store the key and queue the mail, a later
 * one to settle the outcome and move the file. The tests hold the peer to stop between these two
 * steps, change keys or files there, then release it and turn until the expected file appears.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/src/clients/subscription_fixture.h"

namespace fs = std::filesystem;
namespace so = routing::signal_output;
using vlx_test::smtp_peer;

class SubscriptionPoll : public vlx_test::subscription_fixture {
protected:
    void SetUp() override {
        subscription_fixture::SetUp();
        shop = tmp / "shop";
        // The setting below has a blank on either side of the path, so these tests also rely on it
        // being trimmed.
        fs::create_directories(shop);
        set("/Mail/subscription_folder", " " + shop.string() + " ");
    }
    // A request file written `age_s` seconds ago (ahead of now when negative).
    fs::path drop(const std::string& name, const std::string& text, int age_s = 10) {
        const fs::path p = shop / name;
        vlx_test::spit(p, text);
        // Stamped after the write, which sets the time to now. The default of 10 s is well past
        // the 2 s a file must have rested before it is read.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
        return p;
    }
    static std::string subscribe(const std::string& order, const std::string& group = "Gold") {
        // The values are pasted in unescaped, so callers may pass only text without quotes or
        // backslashes. No name is given, which a request may leave out.
        return R"({"action":"subscribe","order_id":")" + order + R"(","email":"ann@example.org","group":")" + group +
               R"(","language":"de"})";
    }
    static std::string cancel(const std::string& order) {
        return R"({"action":"cancel","order_id":")" + order + "\"}";
    }
    // One turn of the slow chain with the throttle passed.
    void turn() {
        // Without this, a poll that comes before the next scan is due would not look into the
        // folder.
        core::subscriptions::S().next_scan_ms = 0;
        core::subscriptions::poll();
    }
    // Turns until the file shows up in the subfolder.
    bool turn_until(const fs::path& p) {
        // A turn comes before each look, so at least one scan runs even if the file is already
        // there. A test that loops must therefore clear away the file of its earlier round.
        for (int i = 0; i < 500; ++i) {
            turn();
            if (fs::exists(p)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The result of a.json is called a.result.json; `sub` is done or failed.
    std::string result(const std::string& sub, const std::string& name) {
        return vlx_test::slurp(shop / sub / name);
    }
    fs::path shop;
};

TEST_F(SubscriptionPoll, ARequestBecomesAMailedTokenAndTheFileMovesWithItsResult) {
    // Stamped a minute ahead: it stays younger than 2 s however long a loaded machine takes over this test.
    const fs::path young = drop("c.json", subscribe("C-3"), -60);
    // Needs no mail, so a single turn files it. An order without a token is no error: the result
    // says ok with key_id 0.
    drop("b.json", cancel("B-2"));
    // The group name is matched without regard to case or surrounding blanks, so "  gOLD " finds
    // Gold.
    drop("a.json", subscribe("A-1", "  gOLD "));
    turn();
    EXPECT_TRUE(fs::exists(young)) << "a file younger than 2 s waits";
    EXPECT_TRUE(fs::exists(shop / "a.json")) << "a subscription stays until its mail is settled";
    EXPECT_EQ(result("done", "b.result.json"),
              "{\"ok\":true,\"action\":\"cancel\",\"order_id\":\"B-2\",\"key_id\":0,\"message\":\"no token of this "
              "order - nothing to do\"}\n");
    ASSERT_TRUE(turn_until(shop / "done" / "a.json"));
    const uint64_t key = so::keys().at(0).key_id;
    EXPECT_TRUE(so::keys().at(0).mailed);
    EXPECT_EQ(result("done", "a.result.json"), "{\"ok\":true,\"action\":\"subscribe\",\"order_id\":\"A-1\",\"key_id\":" +
                                                   std::to_string(key) +
                                                   ",\"message\":\"token mailed to ann@example.org\"}\n");
    ASSERT_TRUE(peer->wait_sessions(1, 5000));
    EXPECT_EQ(log_text().find("VLX1-"), std::string::npos) << "no token in main.log";

    // The same order again: its token exists, nothing new is made.
    drop("a.json", subscribe("A-1"));
    turn();
    // The result's name begins with a time the test cannot know, so the whole folder is read and
    // searched.
    const std::string again = vlx_test::slurp_tree(shop / "done");
    EXPECT_NE(again.find("this order already has its token (key " + std::to_string(key) + ") - nothing new made"),
              std::string::npos)
        << again;
    bool prefixed = false;
    for (const auto& e : fs::directory_iterator(shop / "done"))
        prefixed = prefixed || e.path().filename().string().find("_a.result.json") != std::string::npos;
    EXPECT_TRUE(prefixed) << "the name taken in done/ gets the time prefix";
    // The repeated request made no second key and left the first one in place.
    EXPECT_EQ(so::keys().size(), 1u);
}

TEST_F(SubscriptionPoll, AFailedMailDeletesTheKeyAndOthersFailAtOnce) {
    peer->refuse_data(true);
    drop("a.json", subscribe("A-1"));
    drop("b.json", subscribe("B-2", "Silver"));
    // 65537 is 64 * 1024 + 1, one byte over the limit, so the file is refused for its size and not
    // for its blank content.
    drop("c.json", std::string(65537, ' '));
    drop("d.json", "{\"action\":\"renew\"}");
    // Only a.json has to wait for a mail to fail; the other three are refused without one.
    ASSERT_TRUE(turn_until(shop / "failed" / "a.json"));
    EXPECT_TRUE(so::keys().empty());
    // The mailer's reason stands between the brackets and is not compared; the texts before and
    // after it are.
    EXPECT_NE(result("failed", "a.result.json").find("the mail did not go out ("), std::string::npos);
    EXPECT_NE(result("failed", "a.result.json")
                  .find(") - the token was deleted; move this file back into the folder to try again\"}"),
              std::string::npos);
    EXPECT_NE(result("failed", "b.result.json").find("no Client Mode group is named 'Silver'"), std::string::npos);
    EXPECT_NE(result("failed", "c.result.json").find("larger than 64 KB - not a subscription"), std::string::npos);
    // The message quotes the word action, and inside the JSON result these quotes are escaped,
    // hence the backslashes in the search text.
    EXPECT_NE(result("failed", "d.result.json").find("\\\"action\\\" must be"), std::string::npos);
}

// A request's file name and its texts reach the main log escaped: none begins a line the log reader would take as
// real.
TEST_F(SubscriptionPoll, TextsOfARequestStayInsideTheirLogLine) {
    // Shaped like the beginning of a log line. If one of the texts below reached the log with a
    // real line break, what follows it would pass for an entry of its own.
    const std::string stamp = "Mon 2026-01-05 10:00:00.000000";
    const std::string forged = stamp + "|E|poll|1|forged";
    struct row {
        std::string file, text, logged;  // logged: what the main log holds, escaped, or empty for no line
    } rows[] = {
        {"a\n" + forged + ".json", "not json", "a\\n" + forged + ".json> refused: not a flat JSON object"},
        {"b.json", "{\"k\\n" + forged + "\":1,\"k\\n" + forged + "\":1}",
         "b.json> refused: not a flat JSON object: duplicate key \"k\\n" + forged + "\""},
        {"c.json",
         R"({"action":"subscribe","order_id":"C-3","email":"ann@example.org","group":"Gold","name":"Ann\n)" + forged +
             "\"}",
         ""},
    };
    // The line break comes in three ways: as a real one in a file name, as a JSON escape in a
    // duplicate key that the refusal quotes, and as a JSON escape in the customer's name.
    for (const row& r : rows) drop(r.file, r.text);
    ASSERT_TRUE(turn_until(shop / "failed" / "c.json"));
    EXPECT_TRUE(fs::exists(shop / "failed" / rows[0].file));
    EXPECT_TRUE(so::keys().empty()) << "a name with a line break makes no token";
    const std::string log = log_text();
    for (const row& r : rows)
        if (!r.logged.empty()) EXPECT_NE(log.find(r.logged), std::string::npos) << r.logged << "\n" << log;
    // This finds a forged line after any line break; the check after it covers the very first
    // line, which has none before it.
    EXPECT_EQ(log.find("\n" + stamp), std::string::npos) << log;
    EXPECT_EQ(log.rfind(stamp, 0), std::string::npos) << log;
}

TEST_F(SubscriptionPoll, ASecondFileOrACancellationWaitsForTheMailOnItsWay) {
    peer->hold(true);
    drop("a.json", subscribe("A-1"));
    drop("b.json", subscribe("A-1"));
    drop("c.json", cancel("A-1"));
    turn();
    // A second scan shows that the waiting files are passed over again and not taken for new ones
    // while the mail is pending.
    turn();
    EXPECT_TRUE(fs::exists(shop / "a.json"));
    EXPECT_TRUE(fs::exists(shop / "b.json")) << "waits: the first token is being mailed";
    EXPECT_TRUE(fs::exists(shop / "c.json")) << "waits: its key is being mailed";
    ASSERT_EQ(so::keys().size(), 1u);
    peer->hold(false);
    // The cancellation comes last: the mail is settled first, then b.json is told of the existing
    // token, then the key is deleted. With the last two swapped, b.json would find no token and
    // get a new one.
    ASSERT_TRUE(turn_until(shop / "done" / "c.json"));
    EXPECT_TRUE(fs::exists(shop / "done" / "a.json"));
    EXPECT_NE(result("done", "b.result.json").find("already has its token"), std::string::npos);
    EXPECT_EQ(result("done", "c.result.json").find("1 token(s) deleted") != std::string::npos, true)
        << result("done", "c.result.json");
    EXPECT_TRUE(so::keys().empty());
    // The notice goes out in the key's language.
    ASSERT_TRUE(peer->wait_sessions(2, 10000));
    // Session 0 carried the token, session 1 the notice that the access has ended.
    EXPECT_NE(peer->sessions()[1].data.find("Subject: Ihr Zugang zu Gold ist beendet"), std::string::npos)
        << peer->sessions()[1].data;
}

TEST_F(SubscriptionPoll, ALinkIsLeftAloneAndUnmailedKeysGoOnTheFirstScan) {
    // A valid request outside the folder: if the link were followed, it would be filed under done
    // or failed.
    vlx_test::spit(tmp / "secret.json", subscribe("X-1"));
    fs::create_symlink(tmp / "secret.json", shop / "link.json");
    std::string error;
    so::key_order order;
    order.order_id = "Z-9";
    // Leaves a key marked as not mailed with no job behind it, as if the program had ended before
    // the mail was confirmed.
    order.to_mail = true;
    ASSERT_FALSE(so::create_key("Zed", 7, error, &order).empty()) << error;
    ASSERT_FALSE(so::keys().at(0).mailed);
    // One turn is enough, because reset_poll has set first_pass and the clean-up of such keys
    // belongs to the first scan.
    turn();
    EXPECT_TRUE(so::keys().empty()) << "never confirmed as mailed";
    EXPECT_NE(log_text().find("[SUBSCRIPTION] order Z-9: its token (key "), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(shop / "link.json")) << "a link is not opened";
    // The subfolders are missing because no request was filed, which shows that the link was not
    // handled as one.
    EXPECT_FALSE(fs::exists(shop / "done"));
    EXPECT_FALSE(fs::exists(shop / "failed"));
}

TEST_F(SubscriptionPoll, AJobFinishingDuringStopLeavesItsKeyMailed) {
    drop("a.json", subscribe("A-1"));
    peer->hold(true);
    turn();
    ASSERT_EQ(so::keys().size(), 1u);
    // stop blocks until the queue is done, so the peer must be released from another thread. The
    // delay lets stop begin while the mail is still held.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer->hold(false);
    });
    core::subscriptions::stop();
    release.join();
    // No poll runs after stop, so stop itself must have marked the key and moved the file.
    // Otherwise the next start would delete a key whose token the customer already has.
    EXPECT_TRUE(so::keys().at(0).mailed);
    EXPECT_TRUE(fs::exists(shop / "done" / "a.json"));
}

// Key ids are reused: a key deleted while its mail is on its way can hand its id to the next key. The job's outcome
// must then leave that other key alone, and the request file must not report a working token.
TEST_F(SubscriptionPoll, AJobWhoseKeyWasDeletedMeanwhileLeavesTheKeyNowUnderItsIdAlone) {
    const struct {
        const char* name;
        bool refuse;
        const char* message;
    } cases[] = {
        {"mail refused", true, ") - the token was deleted; move this file back into the folder to try again\"}"},
        {"mail sent", false,
         "\"message\":\"the token mail went out, but its key was deleted meanwhile or could not be marked as mailed - "
         "move this file back into the folder to try again\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the a.json of the first round; the wait below would otherwise end at once on
        // that old file.
        fs::remove_all(shop / "failed");
        peer->refuse_data(c.refuse);
        peer->hold(true);
        drop("a.json", subscribe("A-1"));
        turn();
        ASSERT_EQ(so::keys().size(), 1u);
        const uint64_t id = so::keys().at(0).key_id;
        // The operator deletes that customer; the next key, issued by hand, gets the same id.
        ASSERT_TRUE(so::delete_key(id));
        so::key_order b;
        b.order_id = "B-2";
        // Makes Bob's key start as not mailed, so that a wrong mark by the other job's outcome can
        // be seen.
        b.to_mail = true;
        std::string error;
        ASSERT_FALSE(so::create_key("Bob", group, error, &b).empty()) << error;
        // Without the reused id the test would prove nothing, so it stops here if the store chose
        // another.
        ASSERT_EQ(so::keys().at(0).key_id, id);
        peer->hold(false);
        // Both rounds end in failed/, even when the mail went out: the token in it no longer
        // works, and the shop must be able to order again.
        ASSERT_TRUE(turn_until(shop / "failed" / "a.json"));
        ASSERT_EQ(so::keys().size(), 1u) << "Bob's key is not deleted";
        EXPECT_EQ(so::keys().at(0).order_id, "B-2");
        EXPECT_FALSE(so::keys().at(0).mailed) << "Bob's key was never mailed";
        EXPECT_NE(result("failed", "a.result.json").find(c.message), std::string::npos)
            << result("failed", "a.result.json");
        EXPECT_NE(log_text().find("[SUBSCRIPTION] order A-1: its token (key " + std::to_string(id) +
                                  ") was deleted while its mail was on its way"),
                  std::string::npos);
        // Empties the store, so that the next round's key is the only one and sits at index 0
        // again.
        ASSERT_TRUE(so::delete_key(id));
    }
}

// A key whose delete fails keeps working: the cancellation is not filed as done and its customer gets no end notice.
TEST_F(SubscriptionPoll, ACancellationWhoseKeyCannotBeDeletedFailsAndMailsNoNotice) {
    drop("a.json", subscribe("A-1"));
    ASSERT_TRUE(turn_until(shop / "done" / "a.json"));
    // Sets the baseline of one session; a second one later on would be the end notice.
    ASSERT_TRUE(peer->wait_sessions(1, 5000));
    // A copy of the row, since its customer name and id are compared with the log and the store
    // further down.
    const so::key_row key = so::keys().at(0);
    block_key_deletes(true);
    drop("b.json", cancel("A-1"));
    ASSERT_TRUE(turn_until(shop / "failed" / "b.json"));
    const std::string id = std::to_string(key.key_id);
    EXPECT_EQ(result("failed", "b.result.json"),
              "{\"ok\":false,\"action\":\"cancel\",\"order_id\":\"A-1\",\"key_id\":0,\"message\":\"0 token(s) deleted; "
              "token(s) not deleted and still working: key " + id + " - move this file back into the folder to try "
              "again\"}\n");
    ASSERT_EQ(so::keys().size(), 1u);
    EXPECT_EQ(so::keys().at(0).key_id, key.key_id);
    EXPECT_NE(log_text().find("[SUBSCRIPTION] order A-1 cancelled, but its token (key " + id + ") of '" +
                              key.customer + "' could not be deleted - it still works"),
              std::string::npos)
        << log_text();
    EXPECT_EQ(log_text().find("of '" + key.customer + "' deleted"), std::string::npos);
    // Gives a notice queued by mistake the time to go out, with polls running, before its absence
    // is checked.
    for (int i = 0; i < 30; ++i) {
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This wait is meant to run out: false after 500 ms means that no second mail arrived.
    EXPECT_FALSE(peer->wait_sessions(2, 500)) << "no cancellation mail for a token that still works";

    // Dropped again once the store can be written, the request deletes the key.
    block_key_deletes(false);
    fs::rename(shop / "failed" / "b.json", shop / "b.json");
    // Stamped as old again, so that the scan takes the file without waiting out the 2 s.
    fs::last_write_time(shop / "b.json", fs::file_time_type::clock::now() - std::chrono::seconds(10));
    ASSERT_TRUE(turn_until(shop / "done" / "b.json"));
    EXPECT_NE(result("done", "b.result.json").find("\"message\":\"1 token(s) deleted\""), std::string::npos);
    EXPECT_TRUE(so::keys().empty());
}

// The shop may write a new request under the name of one whose token mail is on its way: settling that mail leaves
// the new file in the folder for the next scan instead of filing it away unread with the old request's result.
TEST_F(SubscriptionPoll, ARequestRewrittenWhileItsMailIsOnItsWayIsReadAfterwards) {
    peer->hold(true);
    drop("order-17.json", subscribe("17"));
    turn();
    ASSERT_EQ(so::keys().size(), 1u);
    const uint64_t id = so::keys().at(0).key_id;
    // Overwrites the request whose mail is held with a cancellation for the same order, under the
    // same name.
    drop("order-17.json", cancel("17"));
    turn();
    EXPECT_EQ(so::keys().size(), 1u) << "the cancellation waits for the mail on its way";
    peer->hold(false);
    // The plain result name belongs to the cancellation, so its appearance means that the new file
    // was read. The subscription's outcome goes under a prefixed name and does not end this wait.
    ASSERT_TRUE(turn_until(shop / "done" / "order-17.result.json"));
    EXPECT_NE(result("done", "order-17.result.json").find("\"action\":\"cancel\""), std::string::npos)
        << result("done", "order-17.result.json");
    EXPECT_NE(result("done", "order-17.result.json").find("1 token(s) deleted"), std::string::npos)
        << result("done", "order-17.result.json");
    EXPECT_NE(vlx_test::slurp(shop / "done" / "order-17.json").find("\"action\":\"cancel\""), std::string::npos);
    EXPECT_TRUE(so::keys().empty()) << "the cancellation was read";
    // The subscription's own outcome is kept beside it under a prefixed name.
    std::string earlier;
    // The prefix is not known beforehand, so the entry is found by its ending; if there is none,
    // `earlier` stays empty and the check below fails.
    for (const auto& e : fs::directory_iterator(shop / "done"))
        if (e.path().filename().string().find("_order-17.result.json") != std::string::npos)
            earlier = vlx_test::slurp(e.path());
    EXPECT_NE(earlier.find("\"action\":\"subscribe\",\"order_id\":\"17\",\"key_id\":" + std::to_string(id)),
              std::string::npos)
        << earlier;
}
