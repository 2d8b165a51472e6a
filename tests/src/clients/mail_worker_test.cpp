#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "src/clients/subscription_jobs.h"
#include "src/clients/subscriptions.h"
#include "tests/src/clients/smtp_fixture.h"
#include "tests/support/free_port.h"

using vlx_test::smtp_peer;

class MailWorker : public vlx_test::smtp_fixture {
protected:
    void TearDown() override {
        core::subscriptions::stop();
        smtp_fixture::TearDown();
    }
    vlx_test::message_host host;
};

TEST_F(MailWorker, JobsGoOutInOrderEachWithTheSettingsCurrentWhenSent) {
    auto first = start(smtp_peer::mode::starttls);
    auto second = start(smtp_peer::mode::starttls);
    store_settings(*first);
    first->hold(true);
    core::subscriptions::send_test("one@example.org");
    core::subscriptions::send_test("two@example.org");
    // The first mail waits in the held server; the second is sent with the settings of its own moment. The settings
    // change once the first is there (a fixed wait let a slow machine send it with the changed ones).
    ASSERT_TRUE(first->wait_accepted(1, 10000));
    set("/Mail/port", second->port());
    first->hold(false);
    ASSERT_TRUE(first->wait_sessions(1, 10000));
    ASSERT_TRUE(second->wait_sessions(1, 10000));
    EXPECT_EQ(first->sessions().at(0).rcpt.at(0), "<one@example.org>");
    EXPECT_EQ(second->sessions().at(0).rcpt.at(0), "<two@example.org>");
    EXPECT_EQ(first->sessions().size(), 1u);
}

TEST_F(MailWorker, StopReturnsAfterEveryQueuedMailWasTriedAndALaterTestMailStartsAnew) {
    auto peer = start(smtp_peer::mode::starttls);
    store_settings(*peer);
    peer->hold(true);
    for (const char* to : {"a@example.org", "b@example.org", "c@example.org"}) core::subscriptions::send_test(to);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer->hold(false);
    });
    core::subscriptions::stop();
    release.join();
    // stop settled the three: the operator heard of each. The server books a session once its connection ends, a
    // moment after the mailer has its answer, so its count is waited for.
    ASSERT_EQ(host.messages().size(), 3u) << "stop waits for the queue";
    ASSERT_TRUE(peer->wait_sessions(3, 10000));
    EXPECT_EQ(peer->sessions().at(2).rcpt.at(0), "<c@example.org>");
    EXPECT_EQ(host.messages().at(0).title, "Test mail");
    EXPECT_EQ(host.messages().at(0).html,
              "<p>The test mail to a@example.org went out. Look for it in that mailbox (and in its spam folder).</p>");

    core::subscriptions::send_test("d@example.org");
    ASSERT_TRUE(peer->wait_sessions(4, 10000));
    EXPECT_EQ(peer->sessions().at(3).rcpt.at(0), "<d@example.org>");
}

TEST_F(MailWorker, AFailedTestMailShowsTheMailersReasonEscaped) {
    auto peer = start(smtp_peer::mode::starttls);
    store_settings(*peer);
    set("/Mail/port", vlx_test::free_loopback_port());
    core::subscriptions::send_test("<b>x</b>@example.org");  // refused by the mailer: not an address
    core::subscriptions::send_test("ann@example.org");
    core::subscriptions::stop();
    const auto messages = host.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].html,
              "<p>The test mail to &lt;b&gt;x&lt;/b&gt;@example.org did NOT go out:</p><p><code>the recipient is not "
              "an e-mail address</code></p>");
    EXPECT_EQ(messages[1].html.rfind("<p>The test mail to ann@example.org did NOT go out:</p><p><code>", 0), 0u)
        << messages[1].html;
    EXPECT_GT(messages[1].html.size(), 80u) << "libcurl's reason is in the code block";
}

TEST_F(MailWorker, PollSettlesOnTheCallersThreadWhatTheWorkerFinished) {
    auto peer = start(smtp_peer::mode::starttls);
    store_settings(*peer);
    core::subscriptions::send_test("ann@example.org");
    ASSERT_TRUE(peer->wait_sessions(1, 10000));
    for (int i = 0; i < 200 && host.messages().empty(); ++i) {
        core::subscriptions::poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_NE(host.messages()[0].html.find("went out"), std::string::npos);
    EXPECT_EQ(log_text().find("s3cret"), std::string::npos);
}
