/*
 * Checks the naming and planning rules behind log pruning on plain values: no file is read or
 * deleted, paths are just strings and a candidate is a path, a size and a time. The last test
 * covers the queue of unmapped symbols, which is shared by the whole process and must be empty
 * when that test starts.
 */
#include <gtest/gtest.h>

#include "src/core/log_prune.h"
#include "src/core/unmapped_symbols.h"

namespace {

using routing::logprune::candidate;
constexpr int64_t MB = 1048576;

TEST(LogPrune, ArchiveNames) {
    EXPECT_EQ(routing::prev_session_archive(""), "previous_session.zip");
    // The space turns into an underscore and the "!" leaves nothing at the end, so one underscore
    // joins the parts. A name of "!!" has nothing left and gets the plain file name.
    EXPECT_EQ(routing::prev_session_archive("My Log!"), "My_Log_previous_session.zip");
    EXPECT_EQ(routing::prev_session_archive("!!"), "previous_session.zip");
    EXPECT_EQ(routing::log_sane("__a  b--c__", 40), "a_b--c");
    EXPECT_EQ(routing::log_sane(std::string(50, 'x'), 40).size(), 40u);
}

TEST(LogPrune, DeletableFiles) {
    struct row {
        const char* path;
        bool deletable;
    };
    // A file may go if it ends in .zip, in either case, or has a part made only of digits just
    // before its extension: "main.1.log" passes, "a.1b.log" and "log.1" do not.
    const row rows[] = {{"/x/main.1.log", true}, {"/x/.1.log", true}, {"x\\a.ZIP", true},   {"/x/orders.12.csv", true},
                        {"/x/main.log", false},  {"/x/.log", false},  {"/x/a..log", false}, {"/x/a.1b.log", false},
                        {"/x/log.1", false},     {"/x/", false},      {"trail.csv", false}, {"prev.zip", true}};
    for (const auto& r : rows) EXPECT_EQ(routing::logprune::is_deletable(r.path), r.deletable) << r.path;
}

TEST(LogPrune, OldestRotatedFilesGoFirstUntilWithinBudget) {
    std::vector<candidate> files = {
        {"/l/main.log", 400 * MB, 50},
        {"/l/main.1.log", 100 * MB, 30},
        {"/l/orders.1.log", 100 * MB, 10},
        {"/l/prev.zip", 100 * MB, 20},
    };
    // 700 MB must shrink to 500: the file of time 10 leaves 600, the one of time 20 leaves exactly
    // 500, which counts as within budget, so main.1.log stays.
    auto p = routing::logprune::plan_prune(files, 500 * MB);
    EXPECT_EQ(p.total, 700 * MB);
    EXPECT_EQ(p.victims, (std::vector<std::string>{"/l/orders.1.log", "/l/prev.zip"}));
    EXPECT_EQ(p.freed, 200 * MB);
    EXPECT_FALSE(p.over);

    // Live files alone over the budget: nothing to delete, still over.
    p = routing::logprune::plan_prune({{"/l/main.log", 300 * MB, 1}}, 100 * MB);
    EXPECT_TRUE(p.victims.empty());
    EXPECT_TRUE(p.over);
    // Budget 0 switches pruning off.
    p = routing::logprune::plan_prune(files, 0);
    EXPECT_TRUE(p.victims.empty());
    EXPECT_FALSE(p.over);
    EXPECT_EQ(p.total, 700 * MB);
    // Equal times keep the order of the walk.
    p = routing::logprune::plan_prune({{"/l/b.1.log", 10, 5}, {"/l/a.1.log", 10, 5}, {"/l/main.log", 10, 9}}, 15);
    // 30 bytes against 15: dropping one file leaves 20, so both rotated files go, in list order
    // rather than by name.
    EXPECT_EQ(p.victims, (std::vector<std::string>{"/l/b.1.log", "/l/a.1.log"}));
}

TEST(UnmappedSymbols, QueueKeepsOrderAndDuplicates) {
    std::string s = "unchanged";
    // An empty queue answers false and leaves the caller's string as it was.
    EXPECT_FALSE(routing::unmapped_symbol_next(s));
    EXPECT_EQ(s, "unchanged");
    // An empty symbol is not queued; the list read back below starts with EURUSD.
    routing::unmapped_symbol_note("");
    for (const char* sym : {"EURUSD", "EURUSD", "XAUUSD"}) routing::unmapped_symbol_note(sym);
    std::vector<std::string> got;
    while (routing::unmapped_symbol_next(s)) got.push_back(s);
    EXPECT_EQ(got, (std::vector<std::string>{"EURUSD", "EURUSD", "XAUUSD"}));
}

}  // namespace
