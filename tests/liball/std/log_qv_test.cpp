/*
 * Each test builds a qv_log on a file in its own temporary folder, logs a few lines, closes or
 * drops the log and compares what read_lines gets back from disk with a regular expression or a
 * substring. Return values, file names and file sizes are checked the same way, from outside.
 * Asynchronous mode and the logger counter are static state shared by the whole program. Tests
 * that switch the mode on therefore switch it off again, and the counter is compared only with a
 * value read earlier in the same test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "liball/std/log_later.h"
#include "liball/std/log_qv.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so callers assert the line
// count before they index. The asynchronous tests rely on this when they poll for a file that may
// not exist yet.
std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The log is held by a shared pointer because mirror_to is given one log as the target of another.
// The default flags 0x14 put the function and the thread number in the prefix, and level 6 lets
// levels 0 to 6 through.
std::shared_ptr<qv_log> make_log(const fs::path& p, int level = 6, unsigned flags = 0x14) {
    return std::make_shared<qv_log>(gtstring<char>(p.string()), false, 0, flags, level);
}

// The pattern has no anchors and no capture groups, so each test can add its own "^" and the
// fields that follow. The fraction must have exactly six digits.
const std::string stamp = R"(\w{3} \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})";

}  // namespace

TEST(QvLog, LineLayoutAndLevelLetters) {
    vlx_test::temp_dir dir;
    auto log = make_log(dir / "main.log", 6);
    struct {
        int level;
        const char* letter;
    } cases[] = {{0, "C"}, {1, "E"}, {2, "W"}, {3, "I"}, {4, "D"}, {5, "D"}, {6, "T"}, {-1, "I"}};
    // The last case, -1, passes the level filter and is written with the letter I, the same as
    // level 3.
    for (const auto& c : cases) EXPECT_TRUE(log->loga_v(c.level, "", "open_core", 0, "line %d", c.level));
    log->close_log();
    const auto lines = read_lines(dir / "main.log");
    // This has to be an assert, because the loop below runs over the lines and indexes cases with
    // the same number.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::regex re("^" + stamp + "\\|" + cases[i].letter + R"(\|open_core\|-?\d+\|line )" +
                            std::to_string(cases[i].level) + "$");
        EXPECT_TRUE(std::regex_match(lines[i], re)) << lines[i];
    }
}

TEST(QvLog, LevelFilterDropsWithoutOpening) {
    vlx_test::temp_dir dir;
    auto log = std::make_shared<qv_log>(gtstring<char>(""), false, 0, 0x14, 4);
    // Naming the log may create the file, so it is closed and removed here. The existence check
    // after the dropped line then shows that a filtered line does not bring the file back.
    log->filename(gtstring<char>((dir / "a.log").string()), false);
    log->close_log();
    fs::remove(dir / "a.log");
    EXPECT_FALSE(log->loga_v(5, "", "f", 0, "dropped"));
    EXPECT_FALSE(fs::exists(dir / "a.log"));
    // The limit is inclusive: with level 4, a level 4 line is written and level 5 is dropped. This
    // call also has to open the file again after close_log.
    EXPECT_TRUE(log->loga_v(4, "", "f", 0, "kept"));
    log->close_log();
    const auto lines = read_lines(dir / "a.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("|D|f|"), std::string::npos);
}

TEST(QvLog, PrefixFields) {
    // The expected thread number is taken from a prefix that holds nothing else. stoull stops at
    // the '|' and accepts a minus sign, so "-5|" becomes 2^64 - 5 and the cast to 32 bits brings
    // back -5.
    const std::string tid =
        std::to_string(static_cast<int32_t>(std::stoull(qv_log::make_prefix_a(0x10, '|', "", "", 0, 0).str())));
    // Flag 0x04 adds the function, 0x10 the thread number and 0x20 the level name, while 0x0E adds
    // file, function and line together. An empty field leaves out its separator too: 0x06 with no
    // file gives "f|", not "|f|". Level 7 has a fallback name, and -1 gives no text at all.
    struct {
        unsigned flags;
        const char* file;
        const char* function;
        int line;
        int level;
        std::string narrow;
    } cases[] = {
        {0x14, "", "open_core", 0, 3, "open_core|" + tid + "|"},
        {0x00, "x.cpp", "f", 7, 3, ""},
        {0x06, "", "f", 0, 3, "f|"},
        {0x0E, "x.cpp", "f", 12, 3, "x.cpp|f|12|"},
        {0x24, "", "f", 0, 4, "f|msg|"},
        {0x20, "", "", 0, 7, "unknown loglevel|"},
        {0x20, "", "", 0, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv_log::make_prefix_a(c.flags, '|', c.file, c.function, c.line, c.level).str(), c.narrow) << c.flags;
    // The wide prefix puts the function last and names level 4 "message".
    EXPECT_EQ(qv_log::make_prefix_w(0x24, L'|', "", "f", 0, 4).str(), L"message|f|");
    // The month here must be three characters long, unlike the two-digit month in the stamp of a
    // written line.
    EXPECT_TRUE(std::regex_match(qv_log::make_prefix_a(0x01, '|', "", "", 0, 0).str(),
                                 std::regex(R"(^\w{3} \d{4}-\w{3}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\|$)")));
}

TEST(QvLog, EmptyNameNeverOpens) {
    qv_log log(gtstring<char>(""), false, 0, 0x14, 6);
    // Level 1 is well within the limit of 6, so it is the empty name that makes the call fail.
    EXPECT_FALSE(log.loga_v(1, "", "f", 0, "x"));
    EXPECT_FALSE(log.is_open());
    EXPECT_FALSE(log.log_directa_ll(1, "x"));
}

TEST(QvLog, UnwritableFolderDropsLinesThenRetries) {
    vlx_test::temp_dir dir;
    // A plain file in the place of the folder makes creating the folder fail whatever rights the
    // test runs with. The temporary stream closes at the end of the statement, so the file is on
    // disk before the log is built.
    std::ofstream(dir / "blocker") << "a file where the log folder should be";
    const fs::path target = dir / "blocker" / "main.log";

    // Default pause: after a failed open the lines are dropped even once the folder can be made.
    qv_log waiting(gtstring<char>(target.string()), false, 0, 0x14, 6);
    EXPECT_FALSE(waiting.is_open());
    EXPECT_FALSE(waiting.loga_v(1, "", "f", 0, "first"));
    // From here on the folder could be created, so only the pause after the failed open can
    // explain the next refusal.
    fs::remove(dir / "blocker");
    EXPECT_FALSE(waiting.loga_v(1, "", "f", 0, "inside the pause"));
    EXPECT_FALSE(fs::exists(target));

    // Without a pause the next line tries again, creates the folder and is written.
    std::ofstream(dir / "blocker") << "again";
    qv_log retrying(gtstring<char>(target.string()), false, 0, 0x14, 6);
    retrying.retry_delay_ms(0);
    EXPECT_FALSE(retrying.loga_v(1, "", "f", 0, "first"));
    fs::remove(dir / "blocker");
    EXPECT_TRUE(retrying.loga_v(1, "", "f", 0, "after the pause"));
    retrying.close_log();
    const auto lines = read_lines(target);
    // Only one line is found: a line refused while the file could not be opened is lost, not kept
    // for later.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("after the pause"), std::string::npos);

    // The direct writers try on every call and empty the stream even when nothing could be written.
    std::ofstream(dir / "other") << "x";
    qv_log direct(gtstring<char>((dir / "other" / "d.log").string()), false, 0, 0x14, 6);
    std::ostringstream stream;
    stream << "pending";
    direct.print_ostream_a(stream);
    EXPECT_TRUE(stream.str().empty());
}

TEST(QvLog, RotatesToOneBackup) {
    vlx_test::temp_dir dir;
    auto log = make_log(dir / "main.log");
    log->rotation_size(2048);
    log->filename(gtstring<char>((dir / "main.log").string()), false);
    const std::string filler(100, 'x');
    // A line takes at least 142 bytes: 30 for the stamp, 104 for the number and filler, and the
    // rest for separators, letter, function, thread number and line end. At most 14 fit into 2048
    // bytes, so 100 lines force several rotations, and each one has to replace the earlier backup.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(log->loga_v(3, "", "f", 0, "%03d %s", i, filler.c_str()));
    log->close_log();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // A directory iterator gives the names in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"main.1.log", "main.log"}));
    // The limit holds for the finished file, so a line that would go past it must start the next
    // file.
    EXPECT_LE(fs::file_size(dir / "main.log"), 2048u);
    EXPECT_LE(fs::file_size(dir / "main.1.log"), 2048u);
    // The newest lines are in the live file, the ones just before in the backup; older ones are gone.
    const auto live = read_lines(dir / "main.log");
    const auto backup = read_lines(dir / "main.1.log");
    ASSERT_FALSE(live.empty());
    ASSERT_FALSE(backup.empty());
    EXPECT_NE(live.back().find("|099 "), std::string::npos);
    // The filler holds no '|', so the last one stands just before the number, and stoi stops at
    // the space after it. If the backup ends with "|084 x...", the live file must begin with 85:
    // no line is lost or doubled at the switch.
    EXPECT_EQ(std::stoi(backup.back().substr(backup.back().rfind('|') + 1)) + 1,
              std::stoi(live.front().substr(live.front().rfind('|') + 1)));
}

TEST(QvLog, OpenModeOneStartsFresh) {
    vlx_test::temp_dir dir;
    std::ofstream(dir / "x.log") << "old content\n";
    {
        // The block ends the log's life before the file is read. Open mode 0 keeps the old
        // content, so the file then has two lines.
        qv_log log(gtstring<char>((dir / "x.log").string()), false, 0, 0, 6);
        log.loga_v(3, "", "", 0, "appended");
    }
    EXPECT_EQ(read_lines(dir / "x.log").size(), 2u);
    {
        qv_log log(gtstring<char>((dir / "x.log").string()), false, 1, 0, 6);
        log.loga_v(3, "", "", 0, "fresh");
    }
    const auto lines = read_lines(dir / "x.log");
    ASSERT_EQ(lines.size(), 1u);
    // With flags 0 no extra fields stand between the level letter and the text.
    EXPECT_NE(lines[0].find("|I|fresh"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "x.1.log"));
}

TEST(QvLog, MirrorCopiesImportantLinesOneHop) {
    vlx_test::temp_dir dir;
    auto source = make_log(dir / "src.log");
    auto target = make_log(dir / "dst.log");
    // Only levels 0 to 2 are copied, and the label is put before the function as "MT4@on_trade".
    source->mirror_to(target, gtstring<char>("MT4"), 2);
    target->mirror_to(source, gtstring<char>("back"), 6);  // a cycle must not recurse
    source->loga_v(2, "", "on_trade", 0, "warned %d", 1);
    source->loga_v(1, "", "", 0, "no function");
    source->loga_v(3, "", "on_trade", 0, "not mirrored");
    // Naming the log itself as target switches the mirror off, so the next line stays in the
    // source although its level 1 would qualify.
    source->mirror_to(source, gtstring<char>("ignored"), 6);  // itself: off
    source->loga_v(1, "", "on_trade", 0, "after off");
    source->mirror_to(target, gtstring<char>("MT5"), 2);
    source->loga_v(0, "", "f", 0, "on again");
    source->close_log();
    target->close_log();

    const auto dst = read_lines(dir / "dst.log");
    // Of the five lines logged, level 2, level 1 and the final level 0 are copied. The level 3
    // line is above the mirror limit, and "after off" came while the mirror was off.
    ASSERT_EQ(dst.size(), 3u);
    EXPECT_NE(dst[0].find("|W|MT4@on_trade|"), std::string::npos);
    EXPECT_NE(dst[0].find("|warned 1"), std::string::npos);
    // Without a function the label stands alone, with no '@'.
    EXPECT_NE(dst[1].find("|E|MT4|"), std::string::npos);
    EXPECT_NE(dst[2].find("|C|MT5@f|"), std::string::npos);
    EXPECT_EQ(read_lines(dir / "src.log").size(), 5u);  // nothing came back from the target
}

TEST(QvLog, MoveDeleteAndRename) {
    vlx_test::temp_dir dir;
    fs::create_directories(dir / "new");
    auto log = make_log(dir / "main.log");
    log->loga_v(3, "", "f", 0, "before");
    // move_file is given a folder and keeps the file name. Logging simply goes on, and the next
    // line is appended to the moved file.
    EXPECT_TRUE(log->move_file(gtstring<char>((dir / "new").string())));
    EXPECT_EQ(log->filename().str(), (dir / "new" / "main.log").string());
    log->loga_v(3, "", "f", 0, "after");
    log->close_log();
    EXPECT_FALSE(fs::exists(dir / "main.log"));
    EXPECT_EQ(read_lines(dir / "new" / "main.log").size(), 2u);

    EXPECT_TRUE(log->delete_log());
    EXPECT_FALSE(fs::exists(dir / "new" / "main.log"));
    // The second call finds no file and returns false, but the log stays usable: the next line
    // creates the file again.
    EXPECT_FALSE(log->delete_log());
    log->loga_v(3, "", "f", 0, "new file");
    log->close_log();
    EXPECT_EQ(read_lines(dir / "new" / "main.log").size(), 1u);

    // A failed rename still points the log at the new name.
    EXPECT_FALSE(log->move_file(gtstring<char>((dir / "missing" / "deeper").string())));
    log->loga_v(3, "", "f", 0, "elsewhere");
    log->close_log();
    // The folders did not exist when the rename failed, so writing the next line had to create
    // them. The old file stays where it was.
    EXPECT_EQ(read_lines(dir / "missing" / "deeper" / "main.log").size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "new" / "main.log"));

    EXPECT_FALSE(log->filename(gtstring<char>(""), false));
}

TEST(QvLog, LoggerNamesCountUp) {
    vlx_test::temp_dir dir;
    // Other tests in the same program also draw numbers, so only the difference counts: one for
    // each log opened and one more when a line reopens a closed log.
    const uint64_t first = qv_log::s_logger_id.load();
    auto a = make_log(dir / "a.log");
    auto b = make_log(dir / "b.log");
    EXPECT_EQ(qv_log::s_logger_id.load(), first + 2);
    a->close_log();
    a->loga_v(3, "", "", 0, "reopen");
    EXPECT_EQ(qv_log::s_logger_id.load(), first + 3);
}

TEST(QvLog, WideLinesAreUtf8) {
    vlx_test::temp_dir dir;
    auto log = make_log(dir / "w.log", 6, 0x24);
    // Flags 0x24 give the level name and the function, in the wide order "message|fw|". The euro
    // sign U+20AC is one wide character and must come out as the three bytes E2 82 AC.
    EXPECT_TRUE(log->logw_v(4, "", "fw", 0, L"price %ls %d", L"\u20ac", 5));
    EXPECT_FALSE(log->logw_v(7, "", "fw", 0, L"above the log's level"));
    log->close_log();
    const auto lines = read_lines(dir / "w.log");
    ASSERT_GE(lines.size(), 1u);
    EXPECT_NE(lines[0].find("|D|message|fw|price \xE2\x82\xAC 5"), std::string::npos) << lines[0];
}

TEST(QvLog, ConcurrentWritersKeepLinesWhole) {
    vlx_test::temp_dir dir;
    auto log = make_log(dir / "c.log");
    const std::string body(200, 'y');
    std::vector<std::thread> threads;
    // The lambda takes t by value, because the loop changes it while earlier threads are still
    // reading their number.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) log->loga_v(3, "", "w", 0, "%d-%d %s", t, i, body.c_str());
        });
    for (auto& th : threads) th.join();
    log->close_log();
    const auto lines = read_lines(dir / "c.log");
    ASSERT_EQ(lines.size(), 1000u);
    // The full match with exactly 200 'y' fails as soon as bytes of two threads mix within a line.
    // The order between threads is left open, since it depends on scheduling.
    const std::regex re("^" + stamp + R"(\|I\|w\|-?\d+\|\d-\d+ y{200}$)");
    for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, re)) << l;
}

TEST(QvLog, AsynchronousLinesReachTheFile) {
    vlx_test::temp_dir dir;
    qv_log::set_async(true);
    const auto pool = qv_log::async_pool();
    ASSERT_TRUE(pool);
    EXPECT_EQ(qv_log::async_pool(), pool);
    {
        auto log = make_log(dir / "async.log");
        for (int i = 0; i < 300; ++i) log->loga_v(3, "", "a", 0, "line %d", i);
    }
    // The mode is switched off before the asserts below, because a failed assert leaves the test
    // at once and would otherwise leave later tests asynchronous.
    qv_log::set_async(false);
    EXPECT_FALSE(qv_log::async_pool());
    // The pool's one worker writes the queued lines after the log is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> lines;
    // The loop ends at 300 lines or after 30 seconds, and a shortfall is then reported by the
    // count check. The steady clock keeps the limit right if the system time is changed.
    while (std::chrono::steady_clock::now() < deadline) {
        lines = read_lines(dir / "async.log");
        if (lines.size() >= 300) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_NE(lines.back().find("|I|a|"), std::string::npos);
    EXPECT_NE(lines.back().find("line 299"), std::string::npos);
}

// Lines handed on unformatted are made by the log thread and land where they were posted, prefixed like any line;
// synchronously, or above the log's level, the maker runs at once or not at all.
TEST(QvLog, LaterLinesAreMadeOffTheCallerAndKeepTheirPlace) {
    vlx_test::temp_dir dir;
    const auto caller = std::this_thread::get_id();
    std::atomic<int> made_on_caller{0}, made{0};
    // The returned function runs later on another thread, so it carries its own copy of the texts.
    // The counters are captured by reference and are atomic because the log thread changes them
    // while the test thread is running.
    const auto maker = [&](std::vector<std::string> texts) {
        return [&, texts](std::vector<std::string>& out) {
            ++made;
            if (std::this_thread::get_id() == caller) ++made_on_caller;
            out.insert(out.end(), texts.begin(), texts.end());
        };
    };
    qv_log::set_async(true);
    {
        auto log = make_log(dir / "later.log", 4);
        log->loga_v(3, "", "f", 0, "before");
        // One maker may append several texts, and each becomes a line with its own prefix.
        EXPECT_TRUE(log->loga_later(3, "g", maker({"made 1", "made 2"})));
        EXPECT_FALSE(log->loga_later(5, "g", maker({"too detailed"})));
        log->loga_v(3, "", "f", 0, "after");
    }
    qv_log::set_async(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < deadline && lines.size() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = read_lines(dir / "later.log");
    }
    ASSERT_EQ(lines.size(), 4u);
    const std::regex re("^" + stamp + R"(\|I\|(f|g)\|-?\d+\|(before|made 1|made 2|after)$)");
    const char* const order[] = {"before", "made 1", "made 2", "after"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], re)) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(order[i])) << lines[i];
    }
    // One run accounts for both "made" lines, so the maker refused for its level 5 was never
    // called.
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(made_on_caller.load(), 0);

    auto sync = make_log(dir / "sync.log", 4);
    // With asynchronous mode off the maker runs inside this call, which is why the caller count is
    // already 1 on the next line.
    EXPECT_TRUE(sync->loga_later(3, "g", maker({"now"})));
    EXPECT_EQ(made_on_caller.load(), 1);
    sync->close_log();
    const auto sync_lines = read_lines(dir / "sync.log");
    ASSERT_EQ(sync_lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(sync_lines[0], std::regex("^" + stamp + R"(\|I\|g\|-?\d+\|now$)"))) << sync_lines[0];
}

// A logged text that looks like a marker is written as it stands: it cannot take the place of lines handed on whose
// marker is still on its way to the log thread.
TEST(QvLog, ATextShapedLikeAMarkerIsWrittenAsItStands) {
    vlx_test::temp_dir dir;
    bool made = false;
    // keep stores the function and returns a marker text, and take later trades that marker for
    // the lines.
    const std::string marker = log_later::keep([&made](std::vector<std::string>& out) {
        made = true;
        out.push_back("handed on");
    });
    auto log = make_log(dir / "other.log", 4, 0);
    // Every id this test program can have handed out so far.
    for (int id = 0; id < 64; ++id) log->loga_v(3, "", "f", 0, "\x1elog-later:%d", id);
    log->close_log();
    EXPECT_FALSE(made);
    const auto lines = read_lines(dir / "other.log");
    ASSERT_EQ(lines.size(), 64u);
    for (const auto& line : lines) EXPECT_NE(line.find("\x1elog-later:"), std::string::npos) << line;

    std::vector<std::string> taken;
    // The kept lines can still be fetched, so none of the 64 look-alike texts used up the real
    // entry.
    ASSERT_TRUE(log_later::take(marker, taken));
    EXPECT_EQ(taken, std::vector<std::string>{"handed on"});
    EXPECT_FALSE(log_later::take(marker, taken)) << "a marker is taken once";
}
