/*
 * Sends mails through core::mail::send to an SMTP peer on the loopback interface and checks the
 * result from three sides: the dialogue the peer recorded, the error text handed back and the line
 * in the main log. Security mode 0 is STARTTLS, 1 is TLS from the first byte and 2 is plain SMTP.
 * A test starts the peer, derives settings from it, sends, and waits for the session before
 * reading its record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/clients/mail_message.h"
#include "src/clients/mail_send.h"
#include "tests/src/clients/smtp_fixture.h"
#include "tests/support/free_port.h"

using vlx_test::smtp_peer;

class MailSend : public vlx_test::smtp_fixture {};

namespace {

// The body of a recorded mail, decoded.
std::string body_of(const std::string& data) {
    std::string encoded;
    size_t at = data.find("\r\n\r\n");
    // Without this check npos + 4 would wrap round to 3 and the headers would be decoded as a
    // body.
    if (at == std::string::npos) return {};
    // The line ends that cut the Base64 text into lines are dropped, so the decoder gets one
    // unbroken string.
    for (char c : data.substr(at + 4))
        if (c != '\r' && c != '\n') encoded += c;
    std::string out;
    gtstring<char>::base64_decode(out, encoded);
    return out;
}

}  // namespace

TEST_F(MailSend, StartTlsComesBeforeTheLoginAndTheMailAndTheCopyIsAnEnvelopeRecipientOnly) {
    auto peer = start(smtp_peer::mode::starttls);
    core::mail::settings s = settings_for(*peer, 0);
    s.bcc = "archive@example.net";
    // The line break here and the one in the subject below try to open a header of their own. CR
    // and LF each become a space, which is why the expected texts show two spaces in a row.
    s.sender_name = "Signal\r\nShop";
    // A successful send must clear what an earlier failure left in the string.
    std::string error = "stale";
    ASSERT_TRUE(core::mail::send(s, "ann@example.org", "Caf\xc3\xa9\r\nBcc: evil@example.net", "one\ntwo\rthree", error))
        << error;
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(peer->wait_sessions(1, 5000));
    const smtp_peer::session m = peer->sessions().at(0);

    EXPECT_TRUE(m.tls);
    bool tls_seen = false;
    for (const auto& c : m.commands) {
        if (c.line == "STARTTLS") tls_seen = true;
        // Only the greeting and the request for TLS may travel unencrypted; the login, the
        // addresses and the mail have to follow the handshake.
        if (!c.under_tls) {
            EXPECT_TRUE(c.line.rfind("EHLO", 0) == 0 || c.line == "STARTTLS") << "sent in the clear: " << c.line;
        }
    }
    EXPECT_TRUE(tls_seen);
    EXPECT_EQ(m.auth_user, "mailer");
    EXPECT_EQ(m.auth_password, "s3cret");
    EXPECT_EQ(m.mail_from, "<shop@example.net>");
    // The copy is a second RCPT of the same mail. The data carries no trace of it, so the main
    // recipient can't see it.
    ASSERT_EQ(m.rcpt.size(), 2u);
    EXPECT_EQ(m.rcpt[0], "<ann@example.org>");
    EXPECT_EQ(m.rcpt[1], "<archive@example.net>");
    EXPECT_TRUE(m.delivered);

    EXPECT_EQ(m.data.find("archive@example.net"), std::string::npos) << "no header names the copy:\n" << m.data;
    EXPECT_EQ(m.data.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(m.data.find("\r\nFrom: Signal  Shop <shop@example.net>\r\n"), std::string::npos) << m.data;
    // The line break is replaced before the non-ASCII subject is encoded, so the would-be Bcc
    // header ends up as ordinary text inside the encoded word.
    EXPECT_NE(m.data.find("\r\nSubject: " + routing::mail::header_text("Caf\xc3\xa9  Bcc: evil@example.net") + "\r\n"),
              std::string::npos)
        << m.data;
    EXPECT_NE(m.data.find("\r\nMessage-ID: <"), std::string::npos);
    EXPECT_NE(m.data.find("@example.net>\r\nMIME-Version: 1.0\r\n"), std::string::npos) << m.data;
    // Both the lone LF and the lone CR of the input arrive as CR LF.
    EXPECT_EQ(body_of(m.data), "one\r\ntwo\r\nthree");

    const std::string log = log_text();
    EXPECT_NE(log.find("[MAIL] sent to <ann@example.org> via 127.0.0.1:" + std::to_string(peer->port())),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the password never reaches the log";
}

TEST_F(MailSend, AServerWithoutStartTlsGetsNoLoginAndNoMail) {
    auto peer = start(smtp_peer::mode::starttls, false, false);
    std::string error;
    EXPECT_FALSE(core::mail::send(settings_for(*peer, 0), "ann@example.org", "s", "b", error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(peer->wait_sessions(1, 5000));
    const smtp_peer::session m = peer->sessions().at(0);
    // The session ends before AUTH and MAIL: mode 0 does not fall back to an unencrypted dialogue
    // when the server lacks STARTTLS.
    EXPECT_FALSE(has_command(m, "AUTH"));
    EXPECT_FALSE(has_command(m, "MAIL"));
    EXPECT_FALSE(m.delivered);
    // The log line ends in the same text the caller receives, so both can be compared with one
    // string.
    EXPECT_NE(log_text().find("[MAIL] NOT sent to <ann@example.org> via 127.0.0.1:" + std::to_string(peer->port()) +
                              " - " + error),
              std::string::npos);
}

TEST_F(MailSend, ImplicitTlsSpeaksTlsFromTheFirstByte) {
    auto peer = start(smtp_peer::mode::implicit_tls);
    std::string error;
    ASSERT_TRUE(core::mail::send(settings_for(*peer, 1), "ann@example.org", "Plain subject", "b", error)) << error;
    ASSERT_TRUE(peer->wait_sessions(1, 5000));
    const smtp_peer::session m = peer->sessions().at(0);
    EXPECT_TRUE(m.tls);
    ASSERT_FALSE(m.commands.empty());
    // Even the greeting is under TLS here, unlike in mode 0, where the first EHLO goes out in the
    // clear.
    for (const auto& c : m.commands) EXPECT_TRUE(c.under_tls) << c.line;
    EXPECT_NE(m.data.find("\r\nSubject: Plain subject\r\n"), std::string::npos) << "ASCII goes out unchanged";
}

TEST_F(MailSend, ACertificateTheAuthorityDidNotSignIsRefused) {
    struct cert_case {
        const char* name;
        bool rogue;
        bool with_ca_file;
    };
    for (const auto& c : {cert_case{"self-signed server", true, true}, cert_case{"system authorities only", false, false}}) {
        auto peer = start(smtp_peer::mode::implicit_tls, c.rogue);
        core::mail::settings s = settings_for(*peer, 1);
        // With no CA file named, the authorities of the system decide, and they don't know the one
        // that signed the peer's certificate.
        if (!c.with_ca_file) s.ca_file.clear();
        std::string error;
        EXPECT_FALSE(core::mail::send(s, "ann@example.org", "s", "b", error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        ASSERT_TRUE(peer->wait_sessions(1, 5000)) << c.name;
        // The TCP connection is made and counts as a session, but the handshake fails before the
        // first SMTP command.
        EXPECT_TRUE(peer->sessions().at(0).commands.empty()) << c.name << ": nothing is said to an unverified server";
        EXPECT_NE(log_text().find(" - " + error), std::string::npos) << c.name;
    }
}

TEST_F(MailSend, PlainSmtpWithALoginOnlyToTheLocalMachine) {
    auto peer = start(smtp_peer::mode::plain);
    core::mail::settings s = settings_for(*peer, 2);
    std::string error;
    ASSERT_TRUE(core::mail::send(s, "ann@example.org", "s", "b", error)) << error;
    ASSERT_TRUE(peer->wait_sessions(1, 5000));
    EXPECT_EQ(peer->sessions().at(0).auth_user, "mailer");
    EXPECT_FALSE(peer->sessions().at(0).tls);

    // The host is compared exactly: the lower-case name passes as local in the usable() test,
    // while this spelling is refused before any connection.
    s.server = "LOCALHOST";
    EXPECT_FALSE(core::mail::send(s, "ann@example.org", "s", "b", error));
    EXPECT_EQ(error, "an SMTP login without encryption is refused - choose STARTTLS or SSL/TLS");
    s.server = "127.0.0.1";
    // The recipient is checked as a whole, so a line break can't smuggle a second RCPT into the
    // dialogue.
    EXPECT_FALSE(core::mail::send(s, "ann@example.org\r\nRCPT TO:<x@y.z>", "s", "b", error));
    EXPECT_EQ(error, "the recipient is not an e-mail address");
    // The first, successful mail is session one; a second session within 300 ms would mean that
    // one of the refused mails had reached the server.
    EXPECT_FALSE(peer->wait_sessions(2, 300)) << "a refused mail never connects";
}

TEST_F(MailSend, PortsByModeAndBracketedAddresses) {
    struct url_case {
        std::string server;
        int port, security;
        std::string url;
    };
    // A port of zero or below selects the default of the mode: 587, 465 or 25. A positive port is
    // kept, whatever the mode. IPv6 addresses get brackets, so that their colons are not read as
    // the start of the port, and a zone suffix stays inside them.
    const url_case cases[] = {
        {"smtp.example.net", 0, 0, "smtp://smtp.example.net:587"},
        {"smtp.example.net", -3, 1, "smtps://smtp.example.net:465"},
        {"smtp.example.net", 0, 2, "smtp://smtp.example.net:25"},
        {"smtp.example.net", 2525, 1, "smtps://smtp.example.net:2525"},
        {"::1", 0, 0, "smtp://[::1]:587"},
        {"fe80::1%eth0", 26, 2, "smtp://[fe80::1%eth0]:26"},
    };
    for (const auto& c : cases) {
        core::mail::settings s;
        s.server = c.server;
        s.port = c.port;
        s.security = c.security;
        EXPECT_EQ(core::mail::detail::url(s), c.url);
    }

    std::unique_ptr<smtp_peer> peer;
    // The peer throws where it can't listen on the IPv6 loopback; only the rest of the test is
    // skipped, as the URL cases have already run.
    try {
        smtp_peer::options o;
        o.kind = smtp_peer::mode::plain;
        o.ipv6 = true;
        peer = std::make_unique<smtp_peer>(o);
    } catch (const std::exception&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    core::mail::settings s = settings_for(*peer, 2);
    s.server = "::1";
    std::string error;
    ASSERT_TRUE(core::mail::send(s, "ann@example.org", "s", "b", error)) << error;
    // The log shows the address as it was configured, without the brackets of the URL.
    EXPECT_NE(log_text().find("via ::1:" + std::to_string(peer->port())), std::string::npos);
}

TEST_F(MailSend, AnUnreachableServerGivesLibcurlsTextAndAWarning) {
    core::mail::settings s;
    s.server = "127.0.0.1";
    // The port was free when asked for and no peer is started on it, so the connection attempt
    // fails.
    s.port = vlx_test::free_loopback_port();
    // Plain mode with no user set passes the login rule, so the error comes from the connection
    // and not from the settings check.
    s.security = 2;
    s.from = "shop@example.net";
    std::string error;
    EXPECT_FALSE(core::mail::send(s, "ann@example.org", "s", "b", error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(log_text().find("[MAIL] NOT sent to <ann@example.org> via 127.0.0.1:" + std::to_string(s.port) + " - " +
                              error),
              std::string::npos);
}
