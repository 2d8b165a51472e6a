/*
 * Checks qv_log_map, which keeps logs under numeric ids below one base folder, together with the
 * qv_log objects it hands out. A test builds a map on a temporary folder, creates logs, changes
 * them through the map, and then looks at the log objects or at the files. The map and its callers
 * share the same log objects, so a level set through the map shows in a pointer obtained earlier.
 * Logs are closed before their lines are counted or read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "liball/std/log_map_qv.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using text = gtstring<char>;

namespace {

// A last line without a line break counts too, and a file that cannot be opened gives 0.
size_t line_count(const fs::path& p) {
    std::ifstream in(p);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// The ids have gaps and the highest is 2048; the tests for free ids and for counts rely on these
// six entries. A failed ASSERT leaves this helper only, and the calling test goes on.
void add_fixed_logs(qv_log_map& map) {
    const std::pair<long long, const char*> fixed[] = {{1, "main.log"},        {2, "orders.log"},
                                                       {4, "install.log"},     {16, "ticket_info.log"},
                                                       {32, "mti_common.log"}, {2048, "tmp.log"}};
    for (const auto& [id, name] : fixed) ASSERT_TRUE(map.create_logger(id, text(name), text(), 5, 0));
}

}  // namespace

TEST(QvLogMap, CreateGetsOrMakesTheLogOfAnId) {
    vlx_test::temp_dir dir;
    const fs::path base = dir / "log";
    qv_log_map map(text(base.string()), 5, false, false, true, 20);
    // The constructor has already created the base folder, before there is any log.
    EXPECT_TRUE(fs::is_directory(base));

    auto main_log = map.create_logger(1, text("main.log"), text(), 5, 0);
    ASSERT_TRUE(main_log);
    EXPECT_EQ(main_log->filename().str(), (base / "main.log").string());
    EXPECT_EQ(main_log->log_level(), 5);
    // The same id again: the same log; the new name is ignored, the new level applied.
    auto again = map.create_logger(1, text("other.log"), text(), 3, 0);
    EXPECT_EQ(again, main_log);
    EXPECT_EQ(main_log->log_level(), 3);
    EXPECT_FALSE(fs::exists(base / "other.log"));
    // No name and no log: nothing.
    EXPECT_FALSE(map.create_logger(99, text(), text(), 5, 0));
    std::vector<std::shared_ptr<qv_log>> all;
    // Neither the repeated id nor the refused id 99 has added an entry.
    EXPECT_EQ(map.export_elements_const(all), 1u);

    // Defaults for level -1 and a negative flag; a subfolder below the base folder.
    map.set_param_all(4, true, false, false, 20);
    auto mt = map.create_logger(777, text("mt4.log"), text("instances/a"), -1, -1);
    ASSERT_TRUE(mt);
    EXPECT_EQ(mt->log_level(), 4);
    EXPECT_TRUE(mt->close_flag());
    // Detail 3 is within the log's level 4, so the line is written, and the file must then exist
    // below the subfolder.
    EXPECT_TRUE(mt->loga_v(3, "", "f", 0, "x"));
    EXPECT_TRUE(fs::exists(base / "instances" / "a" / "mt4.log"));
}

TEST(QvLogMap, NegativeIdTakesTheNextFreeOne) {
    vlx_test::temp_dir dir;
    {
        qv_log_map map(text(dir.str()), 5, false, false, true, 20);
        ASSERT_TRUE(map.create_logger(-1, text("first.log"), text(), -1, -1));
        // In an empty map the first id handed out is -2147483646, two above the smallest 32-bit
        // integer.
        EXPECT_TRUE(map.get(-2147483646, {}));
    }
    qv_log_map map(text(dir.str()), 5, false, false, true, 20);
    add_fixed_logs(map);
    auto extra = map.create_logger(-1, text("extra.log"), text(), -1, -1);
    ASSERT_TRUE(extra);
    // The new id is one above the highest in use, 2048 + 1. Gaps such as 3 are not filled.
    EXPECT_EQ(map.get(2049, {}), extra);
}

TEST(QvLogMap, NamesFromOutsideStayInsideTheFolder) {
    vlx_test::temp_dir dir;
    fs::create_directories(dir / "log");
    qv_log_map map(text((dir / "log").string()), 5, false, false, true, 20);
    // Refusal depends on the parts of the name and not on where it ends up: "./x.log" and
    // "a//b.log" would stay inside the folder, but a dot part or an empty part is enough to refuse
    // them. The subfolder argument below is held to the same rule for "..".
    const char* refused[] = {"../escape.log", "/etc/escape.log", "a/../../escape.log", "./x.log", "a//b.log"};
    long long id = 100;
    for (const char* name : refused) EXPECT_FALSE(map.create_logger(id++, text(name), text(), -1, -1)) << name;
    EXPECT_FALSE(map.create_logger(id++, text("x.log"), text(".."), -1, -1));
    // The explicit length keeps the zero byte in the name; a plain C string would have ended at
    // "x".
    EXPECT_FALSE(map.create_logger(id++, text(std::string("x\0y.log", 7)), text(), -1, -1));
    EXPECT_FALSE(fs::exists(dir / "escape.log"));
    std::vector<std::shared_ptr<qv_log>> all;
    EXPECT_EQ(map.export_elements_const(all), 0u);
}

TEST(QvLogMap, LevelsAndParametersForAllLogs) {
    vlx_test::temp_dir dir;
    qv_log_map map(text(dir.str()), 5, false, false, true, 20);
    add_fixed_logs(map);
    // Id 0 stands for all logs and the result is the number changed, here 6. It also moves the
    // default level. A single id gives 1, an unknown one -1.
    EXPECT_EQ(map.loglevel(0, 3), 6);
    EXPECT_EQ(map.default_level(), 3);
    EXPECT_EQ(map.get(16, {})->log_level(), 3);
    EXPECT_EQ(map.loglevel(99, 3), -1);
    EXPECT_EQ(map.loglevel(2, 6), 1);
    EXPECT_EQ(map.get(2, {})->log_level(), 6);

    EXPECT_EQ(map.close_on_end_write(0, true, false), 6);
    EXPECT_TRUE(map.get(1, {})->close_flag());
    // With the last argument true the flag goes back to what create_logger was given, here 0, and
    // the true passed before it is ignored.
    EXPECT_EQ(map.close_on_end_write(1, true, true), 1);
    EXPECT_FALSE(map.get(1, {})->close_flag());  // restored to its value at creation
    EXPECT_EQ(map.close_on_end_write(5, true, false), -1);

    // The new values reach the six existing logs and also become the defaults that the log created
    // below takes over through its -1 arguments.
    EXPECT_TRUE(map.set_param_all(2, true, false, false, 0x04));
    EXPECT_EQ(map.get(32, {})->log_level(), 2);
    EXPECT_EQ(map.get(32, {})->prefix_flags(), 0x04u);
    auto later = map.create_logger(4096, text("later.log"), text(), -1, -1);
    EXPECT_EQ(later->log_level(), 2);
    EXPECT_TRUE(later->close_flag());
    EXPECT_EQ(later->prefix_flags(), 0x04u);
}

TEST(QvLogMap, DeleteLogStartsANewFile) {
    vlx_test::temp_dir dir;
    qv_log_map map(text(dir.str()), 5, false, false, true, 20);
    auto log = map.create_logger(1, text("main.log"), text(), 5, 0);
    log->loga_v(3, "", "f", 0, "one");
    log->loga_v(3, "", "f", 0, "two");
    // The file is deleted but the log object stays in the map, so the pointer held here remains
    // usable and its next write starts a new file with one line.
    EXPECT_EQ(map.delete_log(1), 1);
    EXPECT_FALSE(fs::exists(dir / "main.log"));
    EXPECT_EQ(map.delete_log(42), -1);
    log->loga_v(3, "", "f", 0, "three");
    log->close_log();
    EXPECT_EQ(line_count(dir / "main.log"), 1u);
    EXPECT_EQ(map.get(1, {}), log);
}

TEST(QvLogMap, MapWritersUseTheMapsPrefix) {
    vlx_test::temp_dir dir;
    qv_log_map map(text(dir.str()), 5, false, false, true, 0x04);
    auto log = map.create_logger(1, text("main.log"), text(), 4, 0);
    // The log's level is 4, so detail 4 is written and detail 5 is refused. Id 3 has no log and
    // gives false as well.
    EXPECT_TRUE(map.loga_v(1, 4, "", "fn", 0, "value %d", 7));
    EXPECT_FALSE(map.loga_v(1, 5, "", "fn", 0, "too detailed"));
    EXPECT_FALSE(map.loga_v(3, 1, "", "fn", 0, "no such log"));
    EXPECT_TRUE(map.log_directa(1, "direct %s", "line"));
    EXPECT_TRUE(map.logw_v(1, 1, "", "fw", 0, L"wide %d", 8));
    log->close_log();
    std::ifstream in(dir / "main.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Three of the five calls were written; the two refused ones left no trace in the file.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("|I|fn|value 7"), std::string::npos) << lines[0];  // written at info, no mirror
    EXPECT_NE(lines[1].find("|I|"), std::string::npos);
    EXPECT_NE(lines[1].find(" direct line"), std::string::npos);
    EXPECT_NE(lines[2].find("|I|fw|wide 8"), std::string::npos) << lines[2];
}

TEST(QvLogMap, MoveTopFolderMovesEveryLog) {
    vlx_test::temp_dir dir;
    const fs::path old_base = dir / "old";
    const fs::path new_base = dir / "new" / "logs";
    qv_log_map map(text(old_base.string()), 5, false, false, true, 20);
    add_fixed_logs(map);
    auto mt = map.create_logger(5000, text("mt.log"), text("inst"), -1, -1);
    map.get(1, {})->loga_v(3, "", "f", 0, "before the move");
    // The six fixed logs and mt.log make 7, and the old base folder is gone afterwards.
    EXPECT_EQ(map.move_topfolder(text(new_base.string()), true), 7);
    EXPECT_EQ(map.topfolder().str(), new_base.string());
    EXPECT_FALSE(fs::exists(old_base));
    map.get(1, {})->loga_v(3, "", "f", 0, "after the move");
    map.get(1, {})->close_log();
    // The old lines move along with the file, so the line from before the move and the one after
    // it are both there.
    EXPECT_EQ(line_count(new_base / "main.log"), 2u);
    EXPECT_EQ(mt->filename().str(), (new_base / "mt.log").string());  // subfolders are flattened
}

TEST(QvLogMap, MoveToTheSameFolderDeletesNothing) {
    vlx_test::temp_dir dir;
    const fs::path base = dir / "logs";
    fs::create_directories(base / "deeper");
    fs::create_directory_symlink(base, dir / "link");
    qv_log_map map(text(base.string()), 5, false, false, true, 20);
    add_fixed_logs(map);
    map.get(1, {})->loga_v(3, "", "f", 0, "kept");

    // The relative spellings below are resolved against the current folder, which belongs to the
    // whole process, so it is saved here and put back after the loop.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    // These all name the present folder: with a trailing slash, in other case, relative, through a
    // symbolic link and through "..". The result must be 0 logs moved, since removing the "old"
    // folder would remove the logs themselves.
    const std::string spellings[] = {base.string() + "/", (dir / "LOGS").string(), "logs",
                                     "./logs/",           (dir / "link").string(), (base / "deeper" / "..").string()};
    for (const auto& s : spellings) {
        EXPECT_EQ(map.move_topfolder(text(s), true), 0) << s;
        EXPECT_TRUE(fs::exists(base / "main.log")) << s;
    }
    fs::current_path(cwd);
    // A folder below the old one: the logs move, the old folder that now holds them stays.
    EXPECT_EQ(map.move_topfolder(text((base / "deeper").string()), true), 6);
    EXPECT_TRUE(fs::exists(base / "deeper" / "main.log"));
    map.get(1, {})->close_log();
    // The line written before the move is still there, so the file was moved and not started
    // afresh.
    EXPECT_EQ(line_count(base / "deeper" / "main.log"), 1u);
}
