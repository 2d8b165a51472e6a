/*
 * Exercises core::subscriptions::issue, the way an operator makes a token by hand. The customer is
 * checked first, then a key is stored, and the token is either returned or mailed by the worker,
 * with the outcome settled by a later poll. The tests hold or refuse the mail at the peer and
 * compare the stored keys, the operator's messages and the log. An empty return value is no
 * failure by itself: a mailed token gives one too, and only `error` tells the two apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/src/clients/subscription_fixture.h"

namespace so = routing::signal_output;
using vlx_test::smtp_peer;

class SubscriptionIssue : public vlx_test::subscription_fixture {};

TEST_F(SubscriptionIssue, RefusalsMakeNothing) {
    struct refusal_case {
        const char* what;
        std::function<void(core::subscriptions::customer&)> change;
        std::string error;
    };
    // Each case spoils one field of a customer that is otherwise valid, so the error can only come
    // from that field. Target 8 exists and is even labelled Gold, but is of the wrong kind; "A 17"
    // fails for its space.
    const refusal_case cases[] = {
        {"no group", [](auto& c) { c.group = 8; }, "Choose a Client Mode group."},
        {"bad address, mailed", [](auto& c) { c.email = "ann"; }, "The e-mail address is not valid."},
        {"no address, mailed", [](auto& c) { c.email.clear(); }, "The e-mail address is not valid."},
        {"bad order number", [](auto& c) { c.order_id = "A 17"; },
         "The order number may hold letters, digits and - _ . : / # only."},
    };
    for (const auto& c : cases) {
        // Taken anew in each round, so that one case's change does not carry over into the next.
        auto customer = ann();
        c.change(customer);
        std::string error;
        EXPECT_EQ(core::subscriptions::issue(customer, error), "") << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    set("/Mail/server", "");
    std::string error;
    EXPECT_EQ(core::subscriptions::issue(ann(), error), "");
    EXPECT_EQ(error, "No mail can be sent: no SMTP server set (Settings, tab Mail)");
    // Checked once at the end, which covers all five refused calls: none of them left a key
    // behind.
    EXPECT_TRUE(so::keys().empty());
}

TEST_F(SubscriptionIssue, WithoutMailTheTokenComesBackAndReplacesTheOldKey) {
    auto c = ann(false);
    c.email.clear();
    std::string error;
    const std::string first = core::subscriptions::issue(c, error);
    ASSERT_FALSE(first.empty()) << error;
    ASSERT_EQ(so::keys().size(), 1u);
    const uint64_t first_id = so::keys()[0].key_id;
    // No mail is awaited here, so the key counts as mailed from the start. Left unmailed, it would
    // look like the keys the first scan deletes.
    EXPECT_TRUE(so::keys()[0].mailed);

    // The order number A-17 is taken by the first key now; only a call that names that key in
    // `replaces` may use it again.
    EXPECT_EQ(core::subscriptions::issue(c, error), "");
    EXPECT_EQ(error, "This order number already has a token.");
    c.replaces = first_id;
    const std::string second = core::subscriptions::issue(c, error);
    ASSERT_FALSE(second.empty()) << error;
    ASSERT_EQ(so::keys().size(), 1u);
    // Ids are reused after a delete, so a higher id shows that the new key was made while the old
    // one still stood.
    EXPECT_GT(so::keys()[0].key_id, first_id);
    EXPECT_EQ(log_text().find(second), std::string::npos) << "no token in main.log";
}

TEST_F(SubscriptionIssue, AMailedTokenReturnsAtOnceAndIsSettledWhenTheMailWentOut) {
    // Held before the token is issued, so the mail cannot be through before the checks for a key
    // not yet mailed.
    peer->hold(true);
    // Filled beforehand to show that a successful call clears the error, which callers need to
    // tell success from refusal.
    std::string error = "stale";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(core::subscriptions::issue(ann(), error), "");
    EXPECT_EQ(error, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "the SMTP server stalls";
    ASSERT_EQ(so::keys().size(), 1u);
    EXPECT_FALSE(so::keys()[0].mailed);
    EXPECT_EQ(so::keys()[0].language, "de");
    peer->hold(false);
    settle_until(1);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].html, "<p>The access token was mailed to ann@example.org.</p>");
    EXPECT_TRUE(so::keys()[0].mailed);

    // The message can arrive before the server has booked the session, so the session is waited
    // for separately.
    ASSERT_TRUE(peer->wait_sessions(1, 5000));
    const std::string data = peer->sessions()[0].data;
    EXPECT_NE(data.find("\r\nSubject: Ihr Zugang zu Gold - Signal Shop\r\n"), std::string::npos) << data;
    std::string encoded, body;
    // The body is base64 broken into lines: the 4 skips the blank line that ends the headers, and
    // dropping CR and LF gives one string to decode.
    for (char ch : data.substr(data.find("\r\n\r\n") + 4))
        if (ch != '\r' && ch != '\n') encoded += ch;
    gtstring<char>::base64_decode(body, encoded);
    EXPECT_EQ(body.rfind("Hallo Ann,", 0), 0u) << body;
    EXPECT_NE(body.find("VLX1-"), std::string::npos) << "the token is in the mail";
    EXPECT_EQ(log_text().find("VLX1-"), std::string::npos) << "no token in main.log";
}

TEST_F(SubscriptionIssue, AReplacementWhoseMailFailsKeepsTheOldKey) {
    auto c = ann(false);
    std::string error;
    ASSERT_FALSE(core::subscriptions::issue(c, error).empty()) << error;
    const uint64_t old_id = so::keys()[0].key_id;
    // From here on the peer refuses the mail's content. The first token was not mailed, so only
    // the replacement meets this.
    peer->refuse_data(true);
    c.mail = true;
    c.replaces = old_id;
    EXPECT_EQ(core::subscriptions::issue(c, error), "");
    settle_until(1);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].title, "Access token");
    // Only the beginning is compared, because the mailer's own reason follows inside the code
    // block.
    EXPECT_EQ(host.messages()[0].html.rfind("<p>The access token for ann@example.org did NOT go out - nothing was "
                                            "changed:</p><p><code>",
                                            0),
              0u)
        << host.messages()[0].html;
    ASSERT_EQ(so::keys().size(), 1u);
    // The remaining row is the old one: the new key was removed again when its mail failed, and
    // the old one is deleted only after a success.
    EXPECT_EQ(so::keys()[0].key_id, old_id);
}

// A switched-off customer whose new token goes out by mail is off with it.
TEST_F(SubscriptionIssue, AMailedReplacementOfASwitchedOffKeyIsOffToo) {
    auto c = ann(false);
    std::string error;
    ASSERT_FALSE(core::subscriptions::issue(c, error).empty()) << error;
    const uint64_t old_id = so::keys()[0].key_id;
    ASSERT_TRUE(so::set_key_enabled(old_id, false));
    c.mail = true;
    c.replaces = old_id;
    EXPECT_EQ(core::subscriptions::issue(c, error), "");
    EXPECT_EQ(error, "");
    // The peer is not held, yet two keys are certain here: an outcome is settled by poll or stop,
    // and neither has run since the call. Old and new key stand side by side until then.
    ASSERT_EQ(so::keys().size(), 2u);
    EXPECT_FALSE(so::keys()[1].enabled) << "off while its mail is on its way";
    settle_until(1);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].html, "<p>The access token was mailed to ann@example.org.</p>");
    ASSERT_EQ(so::keys().size(), 1u);
    // Settling swapped the keys: the new one stays, still switched off, and the old one is gone.
    EXPECT_NE(so::keys()[0].key_id, old_id);
    EXPECT_TRUE(so::keys()[0].mailed);
    EXPECT_FALSE(so::keys()[0].enabled);
}

// The key of a token on its way deleted and its id given to the next key: the outcome leaves that key alone and
// tells no success.
TEST_F(SubscriptionIssue, AnOutcomeLeavesAKeyThatTookTheIdOfTheDeletedOneAlone) {
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "mail refused" : "mail sent");
        peer->refuse_data(refused);
        // The mail has to stay on its way while the key is deleted and its id is given away below.
        peer->hold(true);
        std::string error;
        EXPECT_EQ(core::subscriptions::issue(ann(), error), "") << error;
        ASSERT_EQ(so::keys().size(), 1u);
        const uint64_t id = so::keys()[0].key_id;
        ASSERT_TRUE(so::delete_key(id));
        so::key_order b;
        b.order_id = "B-2";
        // A key meant for mailing starts as not mailed, so an outcome wrongly applied to Bob's key
        // would show in its flag.
        b.to_mail = true;
        ASSERT_FALSE(so::create_key("Bob", group, error, &b).empty()) << error;
        // The premise of the test: if the store gave Bob another id, the checks below would prove
        // nothing.
        ASSERT_EQ(so::keys()[0].key_id, id);
        peer->hold(false);
        const std::string line = "[CUSTOMER] token (key " + std::to_string(id) +
                                 ") for <ann@example.org>: its key was deleted while its mail was on its way";
        for (int i = 0; i < 500 && log_text().find(line) == std::string::npos; ++i) {
            core::subscriptions::poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(log_text().find(line), std::string::npos);
        ASSERT_EQ(so::keys().size(), 1u) << "Bob's key is not deleted";
        EXPECT_EQ(so::keys()[0].order_id, "B-2");
        EXPECT_FALSE(so::keys()[0].mailed);
        // A refusal may be reported, but no message of either round may claim that the token was
        // mailed.
        for (const auto& m : host.messages()) EXPECT_EQ(m.html.find("was mailed"), std::string::npos) << m.html;
        ASSERT_TRUE(so::delete_key(id));
    }
}

// A replaced key whose delete fails keeps working: the operator is told so instead of a plain success.
TEST_F(SubscriptionIssue, AReplacedKeyThatCannotBeDeletedIsToldToStillWork) {
    for (const bool mail : {false, true}) {
        SCOPED_TRACE(mail ? "mailed" : "shown");
        auto c = ann(false);
        std::string error;
        ASSERT_FALSE(core::subscriptions::issue(c, error).empty()) << error;
        const uint64_t old_id = so::keys().back().key_id;
        // `host` keeps the messages of earlier rounds, so this round waits for one more than were
        // there before.
        const size_t told = host.messages().size();
        block_key_deletes(true);
        c.mail = mail;
        c.replaces = old_id;
        // The result must be empty exactly when the token is mailed; when it is shown, the call
        // hands it back although the old key could not be deleted.
        EXPECT_EQ(core::subscriptions::issue(c, error).empty(), mail) << error;
        EXPECT_EQ(error, "");
        settle_until(told + 1);
        ASSERT_EQ(host.messages().size(), told + 1);
        ASSERT_EQ(so::keys().size(), 2u);
        EXPECT_EQ(so::keys()[0].key_id, old_id) << "the old key is still listed";
        const uint64_t new_id = so::keys()[1].key_id;
        const std::string kept = "<p>The token it replaces (key " + std::to_string(old_id) +
                                 ") could NOT be deleted and still works - see the log.</p>";
        EXPECT_EQ(host.messages().back().title, "Access token");
        // A mailed token gets both paragraphs in one message. A shown one is already in the
        // operator's hands, so only the warning is told.
        EXPECT_EQ(host.messages().back().html,
                  mail ? "<p>The access token was mailed to ann@example.org.</p>" + kept : kept);
        EXPECT_NE(log_text().find("[CUSTOMER] token (key " + std::to_string(old_id) + ") replaced by key " +
                                  std::to_string(new_id) + " could not be deleted - it still works"),
                  std::string::npos)
            << log_text();
        // The trigger has to go before the clean-up, which deletes keys itself, and before the
        // next round, which creates it again.
        block_key_deletes(false);
        ASSERT_TRUE(so::delete_key(old_id));
        ASSERT_TRUE(so::delete_key(new_id));
    }
}

// The operator switches or deletes a customer while its new token is on its way: once the mail went out, the new key
// is what the old one is then, so a customer cut off is not given a working token.
TEST_F(SubscriptionIssue, AMailedReplacementTakesTheOldKeysStateWhenItsMailWentOut) {
    const std::string mailed = "<p>The access token was mailed to ann@example.org.</p>";
    struct change_case {
        const char* what;
        // Whether the old key is already off when its replacement is issued; the new key then
        // starts switched off as well.
        bool off_at_issue;
        std::function<bool(uint64_t)> change;
        // Whether a key is left in the end; `enabled` is looked at only if so.
        bool kept;
        bool enabled;
        std::string html;
    };
    const change_case cases[] = {
        {"switched off", false, [](uint64_t id) { return so::set_key_enabled(id, false); }, true, false, mailed},
        {"switched on", true, [](uint64_t id) { return so::set_key_enabled(id, true); }, true, true, mailed},
        {"deleted", false, [](uint64_t id) { return so::delete_key(id); }, false, false,
         "<p>The access token was mailed to ann@example.org, but the customer was deleted meanwhile - the new token "
         "is deleted too.</p>"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = ann(false);
        std::string error;
        ASSERT_FALSE(core::subscriptions::issue(c, error).empty()) << error;
        const uint64_t old_id = so::keys().back().key_id;
        if (k.off_at_issue) ASSERT_TRUE(so::set_key_enabled(old_id, false));
        const size_t told = host.messages().size();
        peer->hold(true);
        c.mail = true;
        c.replaces = old_id;
        EXPECT_EQ(core::subscriptions::issue(c, error), "");
        ASSERT_EQ(error, "");
        // The change touches only the old key, after the new one was made. For "switched on" the
        // new key starts off, and only the settling of the mail can turn it on.
        ASSERT_TRUE(k.change(old_id));
        peer->hold(false);
        settle_until(told + 1);
        ASSERT_EQ(host.messages().size(), told + 1);
        EXPECT_EQ(host.messages().back().html, k.html);
        const auto left = so::keys();
        // A deleted customer ends with no key at all: the new one goes too, although its mail went
        // out.
        ASSERT_EQ(left.size(), k.kept ? 1u : 0u);
        if (k.kept) {
            EXPECT_NE(left[0].key_id, old_id);
            EXPECT_TRUE(left[0].mailed);
            EXPECT_EQ(left[0].enabled, k.enabled);
        }
        // Clears the order number A-17, which the next round issues again without `replaces`.
        for (const auto& row : left) ASSERT_TRUE(so::delete_key(row.key_id));
    }
}
