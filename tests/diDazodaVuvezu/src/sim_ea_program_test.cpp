// The sim_ea program plays a script against a server and prints what it sends and receives.
#include <gtest/gtest.h>

#include "diDazodaVuvezu/src/ident_token.h"
#include "diDazodaVuvezu/src/protocol_new.h"
#include "tests/diDazodaVuvezu/src/ea_test_server.h"
#include "tests/support/child_process.h"

using namespace std::chrono_literals;

// The whole script is written ahead, and its wait-for lines hold the program back until the server
// has answered. The test must therefore send its replies in step: two status texts after the first
// message, and the closing text once all seven messages are in.
TEST(SimEaProgram, PlaysAScriptAndPrintsEveryText) {
    vlx_test::ea_test_server server;
    vlx_test::running_child ea({VLX_SIM_EA});
    ea.write_stdin(
        "# a hedging terminal\n"
        "identity mtv=54 account=777 company=\"Sim Broker\" eav=58\n"
        "frames text\n"
        "connect " +
        server.url("/") +
        "\n"
        "register\n"
        "wait-for 30/750=1000\n"
        "report\n"
        "hedge-open eurusd buy 0.5 1.1 sl=1.0 magic=9 comment=\"first entry\"\n"
        "hedge-close last 0.2 1.2\n"
        "unknown 5\n"
        "wait-for 29\n"
        "wait-closed\n");
    ea.close_stdin();

    // The wait comes before connections().at(0), which needs a connection to exist.
    ASSERT_TRUE(server.wait_messages(1, 10s));
    const long long conn = server.connections().at(0);
    qv_mt_protocol hello(server.messages()[0].text);
    EXPECT_EQ(hello.msgt(), 0);
    EXPECT_EQ(hello.get_int("/eav", 0), 58);
    // This status does not satisfy "wait-for 30/750=1000", as its tag 750 is 2. The next one does
    // and lets the script go on.
    ASSERT_TRUE(server.send(conn, ";1=30;750=2;751=2"));
    ASSERT_TRUE(server.send(conn, ";1=30;750=1000"));

    ASSERT_TRUE(server.wait_messages(7, 10s));
    const auto all = server.messages();
    std::vector<int> types;
    for (const auto& m : all) types.push_back(qv_mt_protocol(m.text).msgt());
    // The two 4s, at positions 4 and 5, are the hedge-open and the hedge-close examined below.
    EXPECT_EQ(types, (std::vector<int>{0, 2, 3, 6, 4, 4, 5}));
    qv_mt_protocol open(all[4].text);
    EXPECT_EQ(open.symbol().str(), "EURUSD");
    EXPECT_EQ(open.comment().str(), "first entry");
    EXPECT_EQ(open.get_int("/mgc", 0), 9);
    qv_mt_protocol close(all[5].text);
    // "last" in the script stands for the ticket of the position just opened, so the close must
    // carry that ticket as its position.
    EXPECT_EQ(close.posid(), open.ticket());
    EXPECT_DOUBLE_EQ(close.lots(), 0.2);
    // Ends the script's "wait-for 29"; the program can then reach wait-closed and exit.
    ASSERT_TRUE(server.send(conn, ";1=29"));

    vlx_test::child_result result;
    ASSERT_TRUE(ea.wait_exit(10s, result));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Made from the same version, account and company as the identity line, so the printed token
    // must match exactly.
    const std::string token = ident_token::make(54, "777", "Sim Broker").str();
    EXPECT_NE(result.out.find("token " + token + "\n"), std::string::npos) << result.out;
    // Both status texts arrive, in the order sent; a line of what the EA sends meanwhile may fall between them,
    // since its reader prints on a thread of its own.
    const size_t first = result.out.find("recv ;1=30;750=2;751=2\n");
    const size_t second = result.out.find("recv ;1=30;750=1000\n");
    ASSERT_NE(first, std::string::npos) << result.out;
    ASSERT_NE(second, std::string::npos) << result.out;
    EXPECT_LT(first, second) << result.out;
    EXPECT_NE(result.out.find("ticket " + std::to_string(open.ticket()) + "\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("recv ;1=29\n"), std::string::npos) << result.out;
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(result.out.find("\nclosed "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("send " + all[4].text + "\n"), std::string::npos) << result.out;
    EXPECT_TRUE(server.wait_closed(conn, 10s));
}

// The recorder keeps the kind of each frame, which the message text alone would not reveal. The
// script picks text frames before it connects.
TEST(SimEaProgram, FramesCommandChoosesTextFrames) {
    vlx_test::frame_recorder recorder;
    const std::string url = "ws://127.0.0.1:" + std::to_string(recorder.port()) + "/";
    const auto result = vlx_test::run_child({VLX_SIM_EA}, "frames text\nconnect " + url + "\nregister\nclose\n", 20s);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    ASSERT_TRUE(recorder.wait_frames(1, 10s));
    EXPECT_FALSE(recorder.frames()[0].binary);
    EXPECT_EQ(qv_mt_protocol(recorder.frames()[0].payload).msgt(), 0);
}

// Exit code 2 marks a script that is wrong in itself: an unknown command, a command before
// connect, or a malformed value. Exit code 1 marks a step that failed when run, such as a wait
// that ran out, a refused address or an order the book rejects.
TEST(SimEaProgram, ExitCodes) {
    vlx_test::ea_test_server server;
    struct row {
        std::string script;
        int exit_code;
        const char* error;
    };
    const row rows[] = {
        {"bogus\n", 2, "line 1: unknown command: bogus"},
        {"# fine\n\nregister\n", 2, "line 3: connect first"},
        {"identity mtv=x\n", 2, "mtv must be a whole number"},
        {"connect ws://127.0.0.1:" + std::to_string(server.port()) + "/\nwait-for 30/750=1000 100\n", 1,
         "line 2: nothing matched 30/750=1000 in time"},
        {"connect wss://127.0.0.1:1/mt\n", 1, "needs the SHA-256 fingerprint"},
        {"connect http://x:1/\n", 1, "ws:// or wss://"},
        {"connect ws://127.0.0.1:" + std::to_string(server.port()) + "/\nmt4-open EURUSD buy 1 1.1\n", 1,
         "refused by the book"},  // the default terminal is MetaTrader 5
    };
    for (const auto& r : rows) {
        const auto result = vlx_test::run_child({VLX_SIM_EA}, r.script, 20s);
        EXPECT_EQ(result.exit_code, r.exit_code) << r.script << result.err;
        // The expected text need only occur somewhere in the error output; the script is printed
        // on failure to show which row it was.
        EXPECT_NE(result.err.find(r.error), std::string::npos) << r.script << result.err;
    }
    // Help needs no script on standard input, and it goes to standard output with exit code 0.
    const auto help = vlx_test::run_child({VLX_SIM_EA, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: sim_ea"), std::string::npos);
}
