// What TWS might send that is not well formed: every case is logged and skipped, or closes the connection;
// none crashes, and the messages after a skipped one still arrive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "LibIBKR/client/field_writer.h"
#include "LibIBKR/client/fuzz/decoder_fuzz_body.h"
#include "LibIBKR/client/message_decoder.h"
#include "LibIBKR/client/tcp_socket.h"
#include "recording_wrapper.h"

using namespace std::chrono_literals;
using tws::wire::make_frame;

namespace {

// Ends each field with a zero byte, the last one included: "9", "1", "42" become 2 + 2 + 3 = 7
// bytes.
std::string fields(std::initializer_list<std::string> list) {
    std::string out;
    for (const auto& f : list) {
        out += f;
        out.push_back('\0');
    }
    return out;
}

// A bare TWS peer that completes the handshake and then sends the bytes it is given, then closes.
class RawTws {
public:
    // The socket listens before the thread starts, so a client that connects at once waits in the
    // queue until accept takes it. The port stays 0 in the address, which lets the system choose a
    // free one; getsockname then reads it back for port().
    explicit RawTws(std::string after_start) : bytes_(std::move(after_start)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread still uses fd_, so it is joined before the socket is closed. The join needs a
    // client to have connected, since accept blocks until then.
    ~RawTws() {
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    // Plays the server's side in protocol order: the greeting answers the version range, the
    // account and first id answer the start request, and the bytes under test follow.
    void serve() {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        ::recv(c, buf, sizeof buf, 0);  // API prefix and version range
        std::string hello = make_frame(fields({"193", "20261213 10:00:00 UTC"}));
        tws::net::write_all(c, hello.data(), hello.size());
        ::recv(c, buf, sizeof buf, 0);  // start request
        std::string start = make_frame(fields({"15", "1", "DU1"})) + make_frame(fields({"9", "1", "1"}));
        tws::net::write_all(c, start.data(), start.size());
        tws::net::write_all(c, bytes_.data(), bytes_.size());
        ::shutdown(c, SHUT_WR);
        // The write side is closed first, so the client sees the end of the data. Reading on until
        // the client closes avoids closing a socket with unread input, which could reset the
        // connection and lose bytes the client has yet to read.
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    }
    std::string bytes_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Its id 42 differs from the handshake's 1, so its arrival can be told apart.
const std::string kGood = make_frame(fields({"9", "1", "42"}));

}  // namespace

TEST(BadInput, MalformedMessagesAreSkippedAndTheNextOneArrives) {
    struct Case {
        const char* name;
        std::string frame;
    };
    const Case cases[] = {
        {"non-number in a number field", make_frame(fields({"9", "1", "abc"}))},
        {"non-number message id", make_frame(fields({"x9", "1", "5"}))},
        {"unknown message id", make_frame(fields({"999", "1", "5"}))},
        {"message cut short", make_frame(fields({"3", "7"}))},
        {"field without its terminator", make_frame("15\0"
                                                    "1\0"
                                                    "DU1")},
        {"empty frame", make_frame("")},
        {"count larger than the message", make_frame(fields({"71", "1", "9002", "DU1"}))},
        {"quantity that is no number", make_frame(fields({"95", "5", "1,2", "0", "0", "0", "0"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a connection of its own, with the good message directly behind the bad
        // one. The peer is declared before the channel and therefore destroyed after it; its
        // thread ends once the client's side has closed.
        RawTws peer(c.frame + kGood);
        tws_test::TestChannel ch;
        ASSERT_TRUE(ch.connect(peer.port(), 1));
        EXPECT_EQ(ch.wrapper().wait_line("nextValidId 42"), "nextValidId 42");
        // Waiting for the close before taking the lines makes the list complete, so the exact
        // comparison below also catches extra callbacks.
        EXPECT_NE(ch.wrapper().wait_line("connectionClosed"), "");
        // Only the handshake's id, the good message and the close: nothing half-read reached the wrapper.
        auto lines = ch.wrapper().lines();
        std::vector<std::string> expected = {"managedAccounts DU1", "nextValidId 1", "nextValidId 42",
                                             "connectionClosed"};
        EXPECT_EQ(lines, expected);
    }
}

// A frame with an impossible length gives no place where the next one could start, so skipping is
// no option: the good message behind it must not arrive.
TEST(BadInput, OversizedFrameClosesTheConnection) {
    // Read with the high byte first, these four bytes are 2147483647, the largest signed 32-bit
    // value.
    std::string huge_length("\x7f\xff\xff\xff", 4);
    RawTws peer(huge_length + kGood);
    tws_test::TestChannel ch;
    ASSERT_TRUE(ch.connect(peer.port(), 1));
    EXPECT_NE(ch.wrapper().wait_line("error -1 507 "), "");
    EXPECT_NE(ch.wrapper().wait_line("connectionClosed"), "");
    EXPECT_FALSE(ch.client().isConnected());
    EXPECT_FALSE(ch.wrapper().has_line("nextValidId 42"));
}

TEST(BadInput, TruncatedFrameBeforeCloseDeliversNothingOfIt) {
    // The whole frame has 11 bytes: four of length and seven of fields. Seven of them leave three
    // field bytes, "9", a zero and "1", so the client is still waiting for the rest when the
    // connection closes.
    std::string partial = make_frame(fields({"9", "1", "42"})).substr(0, 7);
    RawTws peer(partial);
    tws_test::TestChannel ch;
    ASSERT_TRUE(ch.connect(peer.port(), 1));
    EXPECT_NE(ch.wrapper().wait_line("connectionClosed"), "");
    EXPECT_FALSE(ch.wrapper().has_line("nextValidId 42"));
}

// Feeds the decoder directly, without a socket. Of the first four calls, the malformed and the
// unknown one are logged; the delivered and the ignored one leave no line.
TEST(BadInput, DecoderTellsWhatItDidWithEachMessage) {
    tws::DefaultEWrapper w;
    std::vector<std::string> logged;
    tws::MessageDecoder d(w, [&](tws::LogLevel, const std::string& s) { logged.push_back(s); });
    EXPECT_EQ(d.decode(fields({"9", "1", "5"}), 193), tws::DecodeResult::delivered);
    EXPECT_EQ(d.decode(fields({"59", "1", "x", "1.5", "USD", "0", "0", "0"}), 193), tws::DecodeResult::ignored);
    // The digits are well formed, but the number is beyond the int limit of 2147483647.
    EXPECT_EQ(d.decode(fields({"9", "1", "99999999999"}), 193), tws::DecodeResult::malformed);
    EXPECT_EQ(d.decode(fields({"4000", "1"}), 193), tws::DecodeResult::unknown_id);
    // ASSERT stops the test here, since the next lines index the two entries.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "TWS message 9 dropped: not an integer: '99999999999'");
    EXPECT_EQ(logged[1], "TWS message with unknown id 4000 skipped");

    // Contract details whose list of security ids claims two billion entries is refused before anything is
    // allocated; the same message with a real count is delivered.
    auto details = [](const std::string& count) {
        std::string f = fields({"10",    "1000000", "AAPL",       "STK", "",          "",       "0",    "",
                                "SMART", "USD",     "AAPL",       "NMS", "AAPL",      "265598", "0.01", "",
                                "LMT",   "SMART",   "1",          "0",   "APPLE INC", "NASDAQ", "",     "",
                                "",      "",        "US/Eastern", "",    "",          "",       "0"});
        // One name and value pair follows the count, so "1" is the count that fits.
        f += fields({count, "ISIN", "US0378331005", "0", "", "", "", "", "COMMON", "1", "1", "1", "0"});
        return f;
    };
    EXPECT_EQ(d.decode(details("1"), 193), tws::DecodeResult::delivered);
    EXPECT_EQ(d.decode(details("2000000000"), 193), tws::DecodeResult::malformed);
    EXPECT_NE(logged.back().find("count 2000000000 does not fit"), std::string::npos);
}

// The doubled backslashes put the escape itself into the input. The first line covers characters
// of two and three UTF-8 bytes; the others show that an escape with too few digits, or with
// letters that are not hexadecimal, stays as written.
TEST(BadInput, EscapedTextsBecomeUtf8) {
    EXPECT_EQ(tws::unescape_unicode("Gr\\u00fc\\u00dfe \\u20ac"), "Grüße €");
    EXPECT_EQ(tws::unescape_unicode("\\u12"), "\\u12");
    EXPECT_EQ(tws::unescape_unicode("a\\uZZZZb"), "a\\uZZZZb");
}

// A bounded run of the fuzz body over mutated valid messages, so that every test run exercises it.
TEST(BadInput, MutatedMessagesNeverCrashTheDecoder) {
    const std::vector<std::string> seeds = {
        fields({"3", "1", "Filled", "100", "0", "190.25", "11", "0", "190.25", "7", "", "0"}),
        fields({"4", "2", "1", "201", "Order rejected", "{\"reason\":\"x\"}"}),
        fields({"95", "90000", "100", "0", "1.7976931348623157E308", "0", "19025"}),
        fields({"71", "1", "9002", "DU1", "265598", "AAPL", "STK", "", "0", "", "", "SMART", "USD", "AAPL", "AAPL",
                "100", "190.25", ""}),
    };
    // The fixed seed and the plain remainders give the same edits on each run, so a failure can be
    // repeated.
    std::mt19937 rng(19);
    for (int i = 0; i < 20000; ++i) {
        std::string s = seeds[i % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        // Erasing can empty the message, and a remainder by its size of 0 would be undefined.
        for (int k = 0; k < edits && !s.empty(); ++k) {
            std::size_t at = rng() % s.size();
            switch (rng() % 3) {
                case 0: s[at] = static_cast<char>(rng() % 256); break;
                case 1: s.erase(at, 1 + rng() % 3); break;
                default:
                    // The literal is split because "\0" directly followed by "01" would be read as
                    // one octal escape. Together the parts give 16 characters: the zero byte, ten
                    // digits and five signs.
                    s.insert(at, 1,
                             static_cast<char>("\0"
                                               "0123456789-.,eE"[rng() % 16]));
                    break;
            }
        }
        std::string stream(1, static_cast<char>(rng() % 256));
        // Framing comes after the edits, so the length matches the changed text and the damage
        // lies in the fields, not in the frame.
        stream += make_frame(s);
        tws_fuzz::decode_stream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    }
    // Nothing is compared: the test passes by reaching this line, as a crash would end the process
    // before it.
    SUCCEED();
}
