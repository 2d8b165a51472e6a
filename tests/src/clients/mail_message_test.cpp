/*
 * Pins the exact text of an outgoing mail and the rules for an acceptable address. The tests call
 * free functions with fixed input, and the time is passed in as a number, so whole header blocks
 * can be compared byte for byte. Expected bodies are built with base64(), which has known answers
 * of its own further down.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/clients/email_address.h"
#include "src/clients/mail_message.h"

using namespace routing::mail;

TEST(MailMessage, RenderWritesTheHeadersInOrderAndTheBodyInBase64Lines) {
    message m{"shop@example.net", "Signal Shop", "ann@example.org", "Hello", "Hi\nthere", "abc@example.net"};
    EXPECT_EQ(render(m, 1700000000),
              "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
              "From: Signal Shop <shop@example.net>\r\n"
              "To: <ann@example.org>\r\n"
              "Subject: Hello\r\n"
              "Message-ID: <abc@example.net>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\n" +
                  base64("Hi\r\nthere") + "\r\n");

    // Without a display name the address stands bare, with no angle brackets, and an empty id
    // drops its header altogether.
    m.from_name.clear();
    m.message_id.clear();
    m.body.clear();
    const std::string bare = render(m, 0);
    EXPECT_NE(bare.find("\r\nFrom: shop@example.net\r\n"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("Message-ID"), std::string::npos);
    // The 37 characters are the 33 of the last header line plus two line ends of two each.
    EXPECT_EQ(bare.substr(bare.size() - 37), "Content-Transfer-Encoding: base64\r\n\r\n") << "an empty body ends at the empty line";
}

TEST(MailMessage, BodyLinesAreCutAtSeventySixCharacters) {
    message m{"a@b.cd", "", "c@d.ef", "s", std::string(57, 'x'), ""};
    std::string text = render(m, 0);
    // The first empty line ends the headers, and adding 4 steps over its two CR LF pairs.
    std::string body = text.substr(text.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, base64(std::string(57, 'x')) + "\r\n");
    // 57 bytes are 19 groups of three, each giving four characters: 19 * 4 = 76.
    EXPECT_EQ(body.size(), 76u + 2u) << "57 bytes fill exactly one line";

    // One byte more starts a twentieth group, so the text has 80 characters and the second line
    // holds the last four.
    m.body = std::string(58, 'x');
    text = render(m, 0);
    body = text.substr(text.find("\r\n\r\n") + 4);
    const std::string all = base64(m.body);
    EXPECT_EQ(body, all.substr(0, 76) + "\r\n" + all.substr(76) + "\r\n");
}

TEST(MailMessage, TextHelpers) {
    struct crlf_case {
        std::string in, out;
    };
    // A CR LF pair counts as one line end, and a CR or LF outside such a pair is a line end too.
    // So CR CR LF gives two line ends, and so does LF CR, whose order makes no pair.
    for (const auto& c : {crlf_case{"a\nb", "a\r\nb"}, crlf_case{"a\r\nb", "a\r\nb"}, crlf_case{"a\rb", "a\r\nb"},
                          crlf_case{"a\r\r\n", "a\r\n\r\n"}, crlf_case{"\n\r", "\r\n\r\n"}, crlf_case{"", ""}})
        EXPECT_EQ(crlf(c.in), c.out) << c.in;

    EXPECT_EQ(header_text("Plain ASCII ~ text"), "Plain ASCII ~ text");
    EXPECT_EQ(header_text(""), "");
    EXPECT_EQ(header_text("Caf\xc3\xa9"), "=?UTF-8?B?Q2Fmw6k=?=");
    EXPECT_EQ(header_text("a\tb"), "=?UTF-8?B?" + base64("a\tb") + "?=") << "a control character is not plain";
    const std::string long_value(200, '\xc3');
    EXPECT_EQ(header_text(long_value), "=?UTF-8?B?" + base64(long_value) + "?=") << "one word, never folded";

    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    // Bytes above 0x7f check that the input is taken as unsigned, and the slash shows the standard
    // alphabet rather than the URL one.
    EXPECT_EQ(base64("\xff\xfe"), "//4=");

    EXPECT_EQ(date_utc(0), "Thu, 01 Jan 1970 00:00:00 +0000");
    // 2000 is divisible by 400, so it has a leap day although it is a century year.
    EXPECT_EQ(date_utc(951782400), "Tue, 29 Feb 2000 00:00:00 +0000");
}

TEST(MailAddress, EmailOk) {
    const std::string local(64, 'a');
    struct address_case {
        std::string address;
        bool ok;
    };
    // The domain needs a dot with text on both sides of it. Line breaks are refused because they
    // would start a new command in the SMTP dialogue. The limit is on the whole address in bytes:
    // 249 letters plus the five of the domain part make 254, which passes, and one more fails.
    const address_case cases[] = {
        {"a@b.c", true},
        {"ann.lee+shop@mail.example.org", true},
        {"j\xc3\xb6rg@example.de", true},
        {"a@b.", false},
        {"a@bc", false},
        {"abcd", false},
        {"@bb.cc", false},
        {"a@b@c.de", false},
        {"a@.bc", false},
        {"a@bc.", false},
        {"a b@c.de", false},
        {"<a@b.cd>", false},
        {"a\"b@c.de", false},
        {"a,b@c.de", false},
        {"a;b@c.de", false},
        {"a@b.c\r\nRCPT TO:<x@y.z>", false},
        {"a\x7f@b.cd", false},
        {std::string(250, 'a') + "@b.cd", false},  // 255 bytes
        {std::string(249, 'a') + "@b.cd", true},   // 254 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(routing::subscription::email_ok(c.address), c.ok) << c.address;
}
