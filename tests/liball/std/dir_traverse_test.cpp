// Folder walks on worker threads over a real temporary tree, with a link to a folder outside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "liball/std/dir_traverse_qv.h"
#include "tests/support/temp_cwd.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Records every path it is offered; start folders named "stop-here" match.
struct recording_handler {
    // Workers call this concurrently. The sleep comes before the lock, so a slow handler delays
    // each worker without making the others queue. The path is recorded before the answer is
    // given, so a folder that matches still appears in the set; a path offered twice appears once.
    bool file_object_matches(boost::filesystem::path p) {
        std::this_thread::sleep_for(delay);
        std::lock_guard<std::mutex> hold(mutex);
        offered.insert(p.string());
        return p.filename().string() == "stop-here";
    }
    // Returns a copy made under the lock, so it can be read while workers are still inserting.
    std::set<std::string> seen() {
        std::lock_guard<std::mutex> hold(mutex);
        return offered;
    }
    bool folders_only = false;
    // With -1 there is no limit; otherwise start folders with more separators than this are
    // skipped.
    int32_t max_depth = -1;
    std::chrono::microseconds delay{0};
    std::mutex mutex;
    std::set<std::string> offered;
};

using traversal = qv_dir_traverse_handler<recording_handler>;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// The folder named "deep" lies outside root and can be reached from it just through the link, so
// finding it in a record proves that a link was entered. dir must stay declared before root and
// outside, because their initialisers use it and members are initialised in declaration order.
struct tree {
    vlx_test::temp_dir dir;
    fs::path root = dir / "root";
    fs::path outside = dir / "outside";
    tree() {
        fs::create_directories(root / "a" / "MQL5" / "Experts");
        fs::create_directories(root / "b" / "mql4");
        fs::create_directories(root / "c");
        fs::create_directories(root / "stop-here" / "inner");
        fs::create_directories(outside / "MQL5" / "deep");
        touch(root / "a" / "MQL5" / "Experts" / "ea.ex5");
        touch(root / "c" / "notes.txt");
        fs::create_directory_symlink(outside, root / "c" / "link");
    }
    std::string s(const fs::path& p) const { return p.string(); }
};

}  // namespace

TEST(DirTraverse, OneWorkerPerFolderAndLinksAreNotEntered) {
    tree t;
    recording_handler handler;
    // Blanks around the list and the empty entry between two bars must be ignored, leaving three
    // start folders.
    const std::string list = "  " + t.s(t.root / "a") + "|" + t.s(t.root / "b") + "||" + t.s(t.root / "c") + " ";
    // The constructor starts the walk at once, and the workers use the handler through its
    // pointer. The handler is therefore declared first, so that it is destroyed last.
    traversal walk(gtstring<char>(list), &handler, 2, 1000);
    EXPECT_EQ(walk.thread_count.load(), 2);
    // The record is complete once the workers are done; reading it earlier would make the checks
    // below depend on timing.
    ASSERT_TRUE(walk.wait_finished(10000));
    const auto seen = handler.seen();
    for (const fs::path& p : {t.root / "a", t.root / "a" / "MQL5", t.root / "a" / "MQL5" / "Experts",
                              t.root / "a" / "MQL5" / "Experts" / "ea.ex5", t.root / "b" / "mql4",
                              t.root / "c" / "notes.txt", t.root / "c" / "link"})
        EXPECT_EQ(seen.count(t.s(p)), 1u) << p;
    for (const std::string& p : seen) EXPECT_EQ(p.find("deep"), std::string::npos) << p;  // the link's target

    // Folders only: files are not offered; a link to a folder is (as an entry, still not entered).
    recording_handler folders;
    // Must be set before the walk is constructed, since the workers start there and this field is
    // not guarded by the mutex.
    folders.folders_only = true;
    traversal second(t.s(t.root / "c"), &folders, 1, 1000);
    ASSERT_TRUE(second.wait_finished(10000));
    EXPECT_EQ(folders.seen(), (std::set<std::string>{t.s(t.root / "c"), t.s(t.root / "c" / "link")}));
}

// One traversal object is reused for several walks. The handlers are declared after it and so are
// destroyed before it, which is why each walk is waited for before the test goes on.
TEST(DirTraverse, CountsHandlersAndBlankLists) {
    tree t;
    traversal idle("", nullptr, 1, 1000);
    EXPECT_TRUE(idle.wait_finished(0));  // no workers
    // Without a handler the start is refused with -1, and no worker list is created.
    EXPECT_EQ(idle.start_traverse(t.s(t.root), nullptr, 1, 1000), -1);
    EXPECT_FALSE(idle.workers.items);

    recording_handler handler;
    const std::string a = t.s(t.root / "a"), b = t.s(t.root / "b"), c = t.s(t.root / "c");
    // The result is 3: the empty entry does not count. A negative thread count asks for the
    // default, checked on the next line.
    EXPECT_EQ(idle.start_traverse(a + "|" + b + "||" + c, &handler, -1, 1000), 3);
    EXPECT_GT(idle.thread_count.load(), 0);  // the number of logical cores
    ASSERT_TRUE(idle.wait_finished(10000));

    // A blank list walks the current folder; a start folder that matches is not walked.
    vlx_test::temp_cwd here;
    fs::create_directories("stop-here/inner");
    recording_handler current;
    EXPECT_EQ(idle.start_traverse("   ", &current, 1, 1000), 1);
    ASSERT_TRUE(idle.wait_finished(10000));
    const auto seen = current.seen();
    EXPECT_EQ(seen.count(fs::current_path().string()), 1u);
    EXPECT_EQ(seen.count((fs::current_path() / "stop-here").string()), 1u);
    EXPECT_EQ(seen.count((fs::current_path() / "stop-here" / "inner").string()), 1u);  // reached from above
    recording_handler start_matches;
    // The start folder is offered once and matches, so its child "inner" must be absent from the
    // record. The path keeps the relative spelling it was given.
    EXPECT_EQ(idle.start_traverse("stop-here", &start_matches, 1, 1000), 1);
    ASSERT_TRUE(idle.wait_finished(10000));
    EXPECT_EQ(start_matches.seen(), (std::set<std::string>{"stop-here"}));
}

TEST(DirTraverse, DepthLimitAndTheMetaTraderTestHandler) {
    vlx_test::temp_cwd here;
    fs::create_directories("a/b/c");
    fs::create_directories("x/Data/mql5/Files");
    touch("x/Data/MQL5.txt");
    recording_handler shallow;
    shallow.max_depth = 1;
    // With a limit of 1, "/a/b" has two separators and is dropped before the handler sees it,
    // while "a" has none and is walked.
    traversal walk("/a/b|a", &shallow, 2, 1000);
    ASSERT_TRUE(walk.wait_finished(10000));
    const auto seen = shallow.seen();
    EXPECT_EQ(seen.count("/a/b"), 0u);  // two separators: more than the depth
    EXPECT_EQ(seen.count("a"), 1u);
    EXPECT_EQ(seen.count("a/b/c"), 1u);  // the limit applies to start folders only

    qv_dir_traverse_handler_test_handler mt;
    // The answer depends on the disk as well as on the name: the lower-case folder matches,
    // relative or absolute, while a path that does not exist does not.
    EXPECT_TRUE(mt.file_object_matches("x/Data/mql5"));
    EXPECT_TRUE(mt.file_object_matches(boost::filesystem::path(fs::absolute("x/Data/mql5").string())));
    EXPECT_FALSE(mt.file_object_matches("x/Data/MQL5.txt"));  // a file never matches
    EXPECT_FALSE(mt.file_object_matches("x/Data"));
    EXPECT_FALSE(mt.file_object_matches("x/missing/MQL4"));
    // Nothing is compared here; the call just has to return without throwing.
    qv_start_traverse_test("x|a", true, 2, -1);
}

TEST(DirTraverse, DestroyingAWalkThatStillRunsEndsPromptly) {
    vlx_test::temp_dir dir;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 25; ++j)
            fs::create_directories(dir / ("d" + std::to_string(i)) / ("e" + std::to_string(j)));
    recording_handler slow;
    slow.delay = 10ms;  // 520 entries: a whole walk would take five seconds
    auto walk = std::make_unique<traversal>(dir.str() + "|" + dir.str(), &slow, 2, 1000);
    std::this_thread::sleep_for(30ms);
    // A wait that times out reports false and leaves the walk running.
    EXPECT_FALSE(walk->wait_finished(1));
    const auto asked = std::chrono::steady_clock::now();
    // The destructor has to stop the workers early instead of letting them finish the tree, and
    // they must be done with the handler when it returns, since the handler is local to this test.
    walk.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1000ms);
    // Both start folders are the same tree and the set merges duplicates, so a full walk would
    // show over 500 paths. Fewer than 300 shows that it was cut short.
    EXPECT_LT(slow.seen().size(), 300u);
}
