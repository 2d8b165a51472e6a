// The layer's own log files: rotation, the line pattern with the writing function, gateway loggers and what
// happens when a file cannot be opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <spdlog/async.h>
#include <spdlog/spdlog.h>

#include "LibIBKR/ib_copier_core/Log.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using rororudu::logging::LogOptions;

namespace {

// Without the console and the asynchronous pool, a flush by the test is enough to have the lines
// in the file before it is read.
LogOptions quiet(int max_mb = 20, int files = 10) {
    LogOptions o;
    o.console = false;
    o.async = false;
    o.max_file_mb = max_mb;
    o.max_files = files;
    return o;
}

std::string read(const fs::path& p) { return vlx_test::slurp(p); }

// Named like the orchestration's function, so that the line shows the writer as the connection's lines do.
void orchestrate(const std::shared_ptr<spdlog::logger>& log) {
    RORO_LOG(log, spdlog::level::warn, "bring-up did not complete — retrying in {} ms", 5000);
}

}  // namespace

TEST(IbLog, CoreFileRotatesAtItsSizeAndKeepsItsCount) {
    vlx_test::temp_dir dir;
    const auto folder = dir / "logs" / "deeper";  // created with its parents
    ASSERT_TRUE(rororudu::logging::init(folder.string(), quiet(1, 2)));
    auto& core = rororudu::logging::get();
    EXPECT_EQ(core->name(), "core");
    const std::string filler(1000, 'x');
    // Writes 4000 lines of over 1000 bytes, about 4 MB. At 1 MB a file that is at least three
    // rotations, one more than the two backups allowed, so a third backup would show up if the
    // count were not kept.
    for (int i = 0; i < 4000; ++i) RORO_LOG(core, spdlog::level::info, "line {} {}", i, filler);
    core->flush();
    EXPECT_TRUE(fs::exists(folder / "zorb_copier_core.log"));
    EXPECT_TRUE(fs::exists(folder / "zorb_copier_core.1.log"));
    EXPECT_TRUE(fs::exists(folder / "zorb_copier_core.2.log"));
    EXPECT_FALSE(fs::exists(folder / "zorb_copier_core.3.log"));
    EXPECT_LE(fs::file_size(folder / "zorb_copier_core.1.log"), 1024u * 1024u);
    // Called while the folder still exists; the temporary directory is removed after this, when
    // the test returns.
    rororudu::logging::shutdown();
}

TEST(IbLog, GatewayWarningLineFollowsThePatternFieldByField) {
    vlx_test::temp_dir dir;
    auto log = rororudu::logging::create_gateway_logger("GW1", dir.str(), quiet());
    orchestrate(log);
    log->flush();
    const std::string text = read(dir / "GW1" / "zorb_copier_core.log");
    // regex_match must cover the whole text, so the file may hold this single line and nothing
    // else. The writer's part joins the function and the logger's name, hence orchestrate@GW1.
    static const std::regex line(
        R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\|W\|orchestrate@GW1\|\d+\|)"
        "bring-up did not complete — retrying in 5000 ms\n$");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(IbLog, GatewayLoggerCreatedTwiceReplacesTheRegisteredOne) {
    vlx_test::temp_dir dir;
    auto first = rororudu::logging::create_gateway_logger("T1", dir.str(), quiet());
    std::shared_ptr<spdlog::logger> second;
    // spdlog throws when a name is registered a second time, so the earlier logger has to leave
    // the registry before the new one enters.
    ASSERT_NO_THROW(second = rororudu::logging::create_gateway_logger("T1", dir.str(), quiet()));
    EXPECT_NE(first, second);
    EXPECT_EQ(spdlog::get("T1"), second);
    RORO_LOG(second, spdlog::level::err, "second writes");
    second->flush();
    EXPECT_NE(read(dir / "T1" / "zorb_copier_core.log").find("second writes"), std::string::npos);
}

TEST(IbLog, GatewaySinkThatCannotOpenFallsBackToTheConsoleTwiceWithoutThrowing) {
    vlx_test::temp_dir dir;
    // A plain file takes the folder's name, so the folder for the log cannot be created.
    std::ofstream(dir / "T9") << "a plain file where the folder should go";
    // The second round checks that the fallback's own name, which is the same both times, can be
    // used again.
    for (int round = 0; round < 2; ++round) {
        std::shared_ptr<spdlog::logger> log;
        ASSERT_NO_THROW(log = rororudu::logging::create_gateway_logger("T9", dir.str(), quiet()));
        ASSERT_TRUE(log);
        EXPECT_EQ(log->name(), "gw-fallback-T9");
        EXPECT_NO_THROW(RORO_LOG(log, spdlog::level::info, "still writes"));
    }
}

TEST(IbLog, CoreFileThatCannotOpenKeepsThePreviousLogger) {
    vlx_test::temp_dir dir;
    std::ofstream(dir / "blocked") << "x";
    // A copy of the pointer, not a reference: a reference would follow a replacement and the
    // comparison below would hold in any case.
    auto before = rororudu::logging::get();
    EXPECT_FALSE(rororudu::logging::init((dir / "blocked").string(), quiet()));
    EXPECT_EQ(rororudu::logging::get(), before);
}

TEST(IbLog, EmptyFolderWritesIntoTheWorkingDirectory) {
    vlx_test::temp_dir dir;
    const auto cwd = fs::current_path();
    fs::current_path(dir.path());
    // EXPECT and not ASSERT, since an early return would leave the whole process in the temporary
    // directory and disturb later tests.
    EXPECT_TRUE(rororudu::logging::init("", quiet()));
    RORO_LOG(rororudu::logging::get(), spdlog::level::warn, "here");
    rororudu::logging::shutdown();
    // Goes back before the directory is removed; the file is then read by its full path.
    fs::current_path(cwd);
    EXPECT_NE(read(dir / "zorb_copier_core.log").find("here"), std::string::npos);
}

TEST(IbLog, LevelNames) {
    using L = spdlog::level::level_enum;
    // The last three names match no level, as matching is exact and in lower case, so they return
    // the default passed in. "Info" gives info for that reason alone.
    struct Case {
        const char* name;
        L at_init;
    } cases[] = {{"trace", L::trace}, {"debug", L::debug}, {"info", L::info}, {"warning", L::warn},
                 {"warn", L::warn},   {"error", L::err},   {"err", L::err},   {"critical", L::critical},
                 {"off", L::off},     {"Info", L::info},   {"", L::info},     {"verbose", L::info}};
    for (const auto& c : cases) EXPECT_EQ(rororudu::logging::level_from_name(c.name, L::info), c.at_init) << c.name;

    vlx_test::temp_dir dir;
    LogOptions o = quiet();
    o.level = "Info";
    ASSERT_TRUE(rororudu::logging::init(dir.str(), o));
    EXPECT_EQ(rororudu::logging::get()->level(), L::info);
    // Unlike init, which takes info for an unknown name, set_level turns the log off for one, as
    // the second call shows.
    rororudu::logging::set_level("warn");
    EXPECT_EQ(rororudu::logging::get()->level(), L::warn);
    rororudu::logging::set_level("Info");  // not a level name: the core log goes quiet
    EXPECT_EQ(rororudu::logging::get()->level(), L::off);
    rororudu::logging::shutdown();
}

TEST(IbLog, AsyncCoreLoggerWritesThroughThePool) {
    vlx_test::temp_dir dir;
    LogOptions o = quiet();
    o.async = true;
    ASSERT_TRUE(rororudu::logging::init(dir.str(), o));
    // The pool has to exist while the logger is in use, because the logger hands its messages to
    // the pool's thread.
    EXPECT_TRUE(spdlog::thread_pool());
    RORO_LOG(rororudu::logging::get(), spdlog::level::info, "through the pool");
    rororudu::logging::shutdown();  // flushes and ends the pool's thread
    // GoogleTest puts the body of a test into a method called TestBody, which is the function the
    // line names.
    EXPECT_NE(read(dir / "zorb_copier_core.log").find("|I|TestBody@core|"), std::string::npos);
}

// Two targets on one master account log to one file: the second logger writes through the first one's sink, so a
// rotation by either moves both to the new live file and no line goes into a backup that is later deleted.
TEST(IbLog, TwoGatewayLoggersOfOneFileShareItsRotation) {
    vlx_test::temp_dir dir;
    // The slash in the name makes a subfolder, so the file lies in target/tws_DU1.
    auto a = rororudu::logging::create_gateway_logger("target/tws_DU1", dir.str(), quiet(1, 2));
    auto b = rororudu::logging::create_gateway_logger("target/tws_DU1", dir.str(), quiet(1, 2));
    const fs::path folder = dir / "target" / "tws_DU1";
    const std::string filler(1000, 'x');
    // About 1.2 MB against a limit of 1 MB, so the first logger rotates the file before the second
    // has written anything. B-after must still land in the live file.
    for (int i = 0; i < 1200; ++i) RORO_LOG(a, spdlog::level::info, "A {} {}", i, filler);
    RORO_LOG(b, spdlog::level::info, "B-after");
    a->flush();
    b->flush();
    EXPECT_NE(read(folder / "zorb_copier_core.log").find("B-after"), std::string::npos);

    // About 3 MB more, enough to push the file that was live at the start past the second backup
    // and delete it. A logger that still held that file open would lose B-late.
    for (int i = 0; i < 3000; ++i) RORO_LOG(a, spdlog::level::info, "A {} {}", i, filler);
    RORO_LOG(b, spdlog::level::info, "B-late");
    a->flush();
    b->flush();
    bool found = false;
    // Looks in the live file and the backups alike, as the line must survive in one of them.
    for (const auto& entry : fs::directory_iterator(folder))
        if (read(entry.path()).find("B-late") != std::string::npos) found = true;
    EXPECT_TRUE(found) << "B-late went to a deleted file";
}
