// Target logs: file-safe names and where each level of a target's line is written.
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "src/core/log_prune.h"
#include "src/core/target_log.h"
#include "tests/src/core/app_fixture.h"

namespace {

// The name is the kind, then the cleaned account. Only when cleaning leaves nothing of the account
// do host and port stand in, and "unknown" replaces a host that is empty or cleans to nothing. A
// port of 0 is left out, and an empty kind reads as "tws".
TEST(TargetLogName, EveryTextBecomesAFileSafePart) {
    struct name_case {
        const char* kind;
        std::string account;
        const char* host;
        int port;
        std::string expected;
    };
    // 63 + 1 + 6 = 70 characters; a cut at 64 ends exactly on the underscore.
    const std::string seventy = std::string(63, 'A') + " " + std::string(6, 'C');  // sane: 63 A, "_", 6 C
    const name_case cases[] = {
        {"tws", "  Main / Desk  ", "h", 1, "tws_Main_Desk"},
        {"tws", "../x", "", 0, "tws_x"},
        {"tws", "", "", 0, "tws_unknown"},
        {"tws", "", "", 4002, "tws_unknown_4002"},
        {"tws", "", "127.0.0.1", 7497, "tws_127_0_0_1_7497"},
        {"", "DU0001", "10.0.0.1", 4001, "tws_DU0001"},
        {"tws", "__..__", "../..", 0, "tws_unknown"},
        // Cut to 64 characters; the underscore the cut leaves at the end goes too.
        {"tws", seventy, "", 0, "tws_" + std::string(63, 'A')},
        {"tws", "Konto\xc3\xa4Z", "", 0, "tws_Konto_Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routing::target_log_name(c.kind, c.account, c.host, c.port), c.expected) << c.account;
    EXPECT_EQ(routing::log_sane(std::string(70, 'x'), 64).size(), 64u);
}

// Gives target 5 a logger with a file of its own, beside the main log that app_fixture provides.
// The name registered with spdlog and the name set for the target must be the same text, since the
// name is what links the two.
class TargetLog : public vlx_test::app_fixture {
protected:
    void SetUp() override {
        app_fixture::SetUp();
        target_file = file("zorb_copier_core.log");
        // The sink truncates its file, so each test starts with an empty target log.
        logger = std::make_shared<spdlog::logger>(
            "target/tws_DU0001", std::make_shared<spdlog::sinks::basic_file_sink_mt>(target_file, true));
        // A new spdlog logger starts at info level, which would drop debug and trace lines before
        // they reach the file.
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
        routing::set_target_log_name(5, "target/tws_DU0001");
    }
    void TearDown() override {
        // The spdlog registry outlives the fixture and refuses a name already registered, so
        // without this drop the next test's SetUp would throw.
        spdlog::drop("target/tws_DU0001");
        app_fixture::TearDown();
    }
    // Flushes first, because lines still in the sink's buffer would be missing from the file when
    // it is read.
    std::string target_text() {
        logger->flush();
        return vlx_test::read_text(target_file);
    }

    std::string target_file;
    std::shared_ptr<spdlog::logger> logger;
};

// Levels 1 and 2 are expected in both files, level 3 in the target's file only. Target 77 was
// given no name, so its level 3 line goes to the main log instead of being lost.
TEST_F(TargetLog, WarningsReachBothLogsImportantLinesOnlyTheTargetsAndAMetaTraderTargetOnlyTheMainLog) {
    routing::log_target_v(5, 2, "fn_warn", "warning %d", 1);
    routing::log_target_v(5, 3, "fn_info", "important %s", "two");
    // Without a function name the text still follows a "|" in the line.
    routing::log_target_v(5, 1, nullptr, "error %d", 3);
    routing::log_target_v(77, 3, "fn_mt", "metatrader %d", 4);  // a target without a log name
    const std::string long_text(2000, 'z');
    // 2000 characters must arrive whole, so formatting may not cut at a fixed buffer size.
    routing::log_target_v(5, 4, "fn_long", "%s", long_text.c_str());

    const std::string target = target_text();
    const std::string main = main_text();
    EXPECT_NE(target.find("fn_warn|warning 1"), std::string::npos);
    EXPECT_NE(main.find("warning 1"), std::string::npos);
    EXPECT_NE(target.find("fn_info|important two"), std::string::npos);
    EXPECT_EQ(main.find("important two"), std::string::npos);
    EXPECT_NE(target.find("|error 3"), std::string::npos);
    EXPECT_NE(main.find("error 3"), std::string::npos);
    EXPECT_EQ(target.find("metatrader 4"), std::string::npos);
    EXPECT_NE(main.find("metatrader 4"), std::string::npos);
    EXPECT_NE(target.find("fn_long|" + long_text), std::string::npos);
}

TEST_F(TargetLog, ANameWithoutALoggerWritesToTheMainLog) {
    routing::set_target_log_name(6, "target/tws_nobody");
    routing::log_target_v(6, 3, "fn", "no logger yet");
    EXPECT_NE(main_text().find("no logger yet"), std::string::npos);
    // With no logger behind the name, the tag is just the target's number.
    EXPECT_EQ(routing::target_tag(6), "6");
}

}  // namespace
