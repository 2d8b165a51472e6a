// A source's logs: their folder name, the move when an EA reports another account, the merge into a folder of the
// new name, a name that cannot be taken, and the log operations that write texts as they are.
#include "src/mtinstance/source_log_folder.h"
#include "src/mtinstance/source_log_name.h"
#include "tests/src/mtinstance/source_fixture.h"

namespace {

namespace fs = std::filesystem;
using vlx_test::source_fixture;
using text = qv_mfc_str;

// Creates missing parent folders first, so a test can name a file in a folder that does not exist
// yet. An existing file is replaced. The stream is a temporary that closes at the end of the
// statement, so the content is on disk before the next step moves or reads the file.
void write_file(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
}

// Each row gives the inputs and the whole expected name. Empty parts leave no stray '_': "MT4"
// stands alone when company and account are both empty, and so does "MT5" when they hold only dots
// and slashes. With version 0 the ibkr flag decides between "IBKR" and "unknown".
TEST(source_log_name, KindTagCompanyAndAccount) {
    struct name_case {
        int version;
        bool ibkr;
        const char* company;
        const char* account;
        const char* expected;
    } cases[] = {
        {5, false, "Sim Broker Ltd.", "123", "MT5_Sim_Broker_Ltd_123"},
        {54, false, "mt5", "9", "MT5_9"},  // a company equal to the tag is left out
        {4, false, "", "", "MT4"},
        {0, false, "", "", "unknown"},
        {200, false, "SignalAPI", "api client", "SIGNAL_SignalAPI_api_client"},
        {300, false, "sender", "3", "REMOTE_sender_3"},
        {0, true, "ib", "DU1", "IBKR_ib_DU1"},
        {5, false, "..", "//", "MT5"},
        {5, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM_NOPQRSTUVWX", "1",
         "MT5_ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM_1"},  // cut to 40, the '_' at the cut dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(routing::source_log_name(c.version, c.ibkr, c.company, c.account), c.expected) << c.expected;
}

// Company and version stay the same in the hello, so the account alone takes the folder from
// MT5_Broker_111 to MT5_Broker_222.
TEST_F(source_fixture, AHelloWithANewAccountMovesTheLogs) {
    auto source = source_of(mt_row("Broker", "111", 5));
    const fs::path old_folder = log_folder() / "source" / "MT5_Broker_111";
    ASSERT_TRUE(fs::is_directory(old_folder));
    EXPECT_EQ(source->log_name().str(), "MT5_Broker_111");
    // The "%s" and "%n" have no arguments behind them: if the text were used as a format string,
    // they would read or write through arguments that were never passed.
    source->log_mt_msg(nullptr, text("before %s %n the move"), 2);
    ASSERT_TRUE(source->update_from_parser(hello(5, "222", "Broker")));
    const fs::path new_folder = log_folder() / "source" / "MT5_Broker_222";
    EXPECT_FALSE(fs::exists(old_folder));
    EXPECT_TRUE(fs::is_directory(new_folder));
    EXPECT_EQ(source->log_name().str(), "MT5_Broker_222");
    // Written after the rename, so finding it beside the earlier line shows that logging goes on
    // in the moved file.
    source->log_mt_msg(nullptr, text("after the move"), 2);
    // The log is closed before it is read back, so that no line is still waiting in a buffer.
    source->logger()->close_log();
    const std::string log = slurp(new_folder / "instance.log");
    EXPECT_NE(log.find("before %s %n the move"), std::string::npos);  // written as it is
    EXPECT_NE(log.find("after the move"), std::string::npos);
    main()->close_log();
    EXPECT_NE(slurp(log_folder() / "main.log").find("Source log folder renamed"), std::string::npos);
    // Lines up to warnings are mirrored into the main log, tagged with the source's log name.
    EXPECT_NE(slurp(log_folder() / "main.log").find("MT5_Broker_222"), std::string::npos);
}

// Both instance.log and instance.previous.log are taken in the target, so the source's own log
// arrives as instance.previous2.log and neither existing file is overwritten.
TEST_F(source_fixture, IntoAnExistingFolderTheFilesMerge) {
    auto source = source_of(mt_row("Broker", "111", 5));
    source->log_mt_msg(nullptr, text("old instance line"), 1);
    // A file of zero bytes is dropped in the merge instead of moved, which still lets the old
    // folder disappear.
    write_file(log_folder() / "source" / "MT5_Broker_111" / "empty.txt", "");
    const fs::path target = log_folder() / "source" / "MT5_Broker_222";
    write_file(target / "instance.log", "kept\n");
    write_file(target / "instance.previous.log", "kept too\n");
    ASSERT_TRUE(source->update_from_parser(hello(5, "222", "Broker")));
    EXPECT_FALSE(fs::exists(log_folder() / "source" / "MT5_Broker_111"));
    EXPECT_EQ(slurp(target / "instance.previous.log"), "kept too\n");
    EXPECT_NE(slurp(target / "instance.previous2.log").find("old instance line"), std::string::npos);
    EXPECT_FALSE(fs::exists(target / "empty.txt"));
    main()->close_log();
    const std::string main_log = slurp(log_folder() / "main.log");
    EXPECT_NE(main_log.find("already existed - merged"), std::string::npos);
    // The text is matched without its number, so the test does not fix how many empty files were
    // dropped.
    EXPECT_NE(main_log.find("empty one(s) dropped)"), std::string::npos) << main_log;
}

// The hello is still accepted when the folder cannot move. The log name has to stay with the
// folder that really holds the logs, so it remains MT5_Broker_111 and later lines still land
// there.
TEST_F(source_fixture, APlainFileWhereTheFolderWouldGoKeepsTheOldName) {
    auto source = source_of(mt_row("Broker", "111", 5));
    write_file(log_folder() / "source" / "MT5_Broker_222", "a file, not a folder");
    ASSERT_TRUE(source->update_from_parser(hello(5, "222", "Broker")));
    EXPECT_EQ(source->log_name().str(), "MT5_Broker_111");
    EXPECT_TRUE(fs::is_directory(log_folder() / "source" / "MT5_Broker_111"));
    source->log_mt_msg(nullptr, text("still here"), 1);
    source->logger()->close_log();
    EXPECT_NE(slurp(log_folder() / "source" / "MT5_Broker_111" / "instance.log").find("still here"), std::string::npos);
    main()->close_log();
    EXPECT_NE(slurp(log_folder() / "main.log").find("Source log folder could NOT be renamed"), std::string::npos);
}

TEST(source_log_folder, AFileWithEveryNameTakenStaysWithItsFolder) {
    vlx_test::temp_dir dir;
    write_file(dir / "old" / "a.log", "mine");
    write_file(dir / "old" / "b.log", "movable");
    write_file(dir / "new" / "a.log", "theirs");
    write_file(dir / "new" / "b.log", "theirs");
    write_file(dir / "new" / "a.previous.log", "x");
    // Together with a.previous.log this takes 1 + 98 = 99 fallback names, leaving none for a.log.
    // b.log has only its plain name taken and can still move.
    for (int n = 2; n <= 99; ++n) write_file(dir / "new" / ("a.previous" + std::to_string(n) + ".log"), "x");
    const auto r = source_log_folder::move((dir / "old").string(), (dir / "new").string());
    EXPECT_TRUE(r.merged);
    // Both counts refer to b.log: it was moved, and it was renamed on the way. The a.log left
    // behind is in neither, and merged is true all the same.
    EXPECT_EQ(r.merged_files, 1);
    EXPECT_EQ(r.renamed_files, 1);
    EXPECT_EQ(source_fixture::slurp(dir / "old" / "a.log"), "mine");  // not overwritten anywhere
    EXPECT_EQ(source_fixture::slurp(dir / "new" / "b.previous.log"), "movable");
    for (int n = 2; n <= 99; ++n)
        EXPECT_EQ(source_fixture::slurp(dir / "new" / ("a.previous" + std::to_string(n) + ".log")), "x");
}

TEST_F(source_fixture, LogOperationsWriteTextsAsTheyAre) {
    auto source = source_of(mt_row("Broker", "7", 5));
    // Sets the threshold for the calls below: the lines of level 3 are written, the one of level 5
    // is left out.
    logs()->loglevel(0, 4);
    // With an empty ticket the two texts are joined by a single space; with "77", as in the next
    // call, "ticket=77" goes between them.
    source->log_order(nullptr, text("Missing %d ticket"), text("tail"), 3, text());
    source->log_order(nullptr, text("head"), text("%s"), 3, text("77"));
    source->log_order(nullptr, text("too detailed"), text(""), 5, text());
    // An empty text is reported as not written.
    EXPECT_FALSE(source->log_execution(nullptr, text()));
    source->logger()->close_log();
    const std::string log = slurp(source->path_instance_log().str());
    EXPECT_NE(log.find("Missing %d ticket tail"), std::string::npos);
    EXPECT_NE(log.find("head ticket=77 %s"), std::string::npos);
    EXPECT_EQ(log.find("too detailed"), std::string::npos);
    EXPECT_TRUE(source->path_route_trail(1).empty());  // no event trail in this build
}

}  // namespace
