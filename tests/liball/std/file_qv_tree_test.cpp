/*
 * Runs the file operations of qv_file on real folders: sizes, listings, deleting, copying, moving,
 * renaming and removal by age. Most tests build a fresh Fixture, call one operation, then compare
 * what is left on disk using tree() for the shape and slurp() for the content. Links are the
 * recurring theme: a link to a file mostly stands for the file, while a link to a folder is
 * handled as a link and not walked. The file outside/keep.log lies beside the fixture root and is
 * reachable from it only through out_link, so its loss would show that an operation had followed
 * that link.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "liball/std/file_qv.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using vlx_test::slurp;

namespace stdfs = std::filesystem;
using s8 = gtstring<char>;

namespace {

// Creates the parent folders first, since opening a stream for writing does not create them.
void put(const stdfs::path& p, const std::string& content) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Every entry below root as a relative path ("x/" for a folder, "x@" for a link), sorted.
std::set<std::string> tree(const stdfs::path& root) {
    std::set<std::string> out;
    // A missing root gives an empty set, where the iterator would throw.
    if (!stdfs::exists(root)) return out;
    // By default this iterator does not enter linked folders, so the loop through sub/up ends.
    for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        // The link test has to come first because is_directory() follows links and would mark a
        // link to a folder with "/".
        if (it->is_symlink()) rel += "@";
        else if (it->is_directory()) rel += "/";
        out.insert(rel);
    }
    return out;
}

// Sorts the result because a folder is read in no fixed order.
std::vector<std::string> names(const std::vector<s8>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.str());
    std::sort(out.begin(), out.end());
    return out;
}

// The fixture tree: files with and without extensions, a subfolder, a link to a file, a dangling link and a
// link back to the top (a loop for anything that follows folder links).
struct Fixture {
    vlx_test::temp_dir tmp;
    // Built from tmp, so tmp must stay declared before it.
    stdfs::path root = tmp / "root";
    Fixture() {
        put(root / "a.log", "aaaa");
        put(root / "b.txt", "bb");
        put(root / "c", "c");
        put(root / "sub/d.log", "dddddd");
        put(root / "sub/deep/e.txt", "e");
        // A relative link target is resolved from the folder of the link, so this one names
        // root/b.txt.
        stdfs::create_symlink("../b.txt", root / "sub/to_b.txt");
        stdfs::create_directory_symlink("..", root / "sub/up");
        put(tmp / "outside/keep.log", "keep");
        stdfs::create_directory_symlink(tmp / "outside", root / "out_link");
    }
    // The empty case is separate because root / "" would add a trailing slash.
    std::string r(const std::string& rel = "") const { return rel.empty() ? root.string() : (root / rel).string(); }
};

}  // namespace

TEST(QvFileTree, ExistenceAndSize) {
    Fixture f;
    EXPECT_TRUE(qv_file::is_file(f.r("a.log")));
    EXPECT_TRUE(qv_file::is_file(f.r("sub/to_b.txt")));
    EXPECT_FALSE(qv_file::is_file(f.r("sub")));
    EXPECT_TRUE(qv_file::is_dir(f.r("sub")));
    EXPECT_TRUE(qv_file::is_dir(f.r("out_link")));
    EXPECT_FALSE(qv_file::is_dir(f.r("missing/deeper")));

    struct Row {
        std::string path;
        uint64_t divisor;
        const char* filter;
        uint64_t want;
    };
    // A divisor of 0 acts like 1. With 3, the 9 bytes of sub give 9 / 3 = 3, and the filter ".log"
    // leaves only the 6 bytes of d.log.
    const Row rows[] = {
        {f.r("a.log"), 1, "", 4},       {f.r("a.log"), 0, "", 4},
        {f.r("sub"), 1, "", 6 + 1 + 2},  // d.log, e.txt and the file behind to_b.txt; up/ is not walked
        {f.r("sub"), 1, ".log", 6},     {f.r("sub"), 3, "", 3},
        {f.r("missing"), 1, "", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(qv_file::size(r.path, r.divisor, r.filter), r.want) << r.path << " " << r.filter;

    // Added only after the table, whose rows for sub would otherwise all expect 0.
    stdfs::create_symlink("nowhere", f.root / "sub/dangling");
    EXPECT_EQ(qv_file::size(f.r("sub")), 0u) << "a dangling link makes the whole size 0";
}

TEST(QvFileTree, Listings) {
    Fixture f;
    using V = std::vector<std::string>;
    std::vector<s8> list{s8("kept")};
    // The answer is the length of the list, "kept" included, not the number of files added. The
    // filter ignores case, and "c" passes it because it has no extension.
    EXPECT_EQ(qv_file::file_list(list, f.r(), ".LOG"), 3);
    EXPECT_EQ(names(list), (V{f.r("a.log"), f.r("c"), "kept"}));

    list.clear();
    // The last argument asks for bare names instead of full paths.
    EXPECT_EQ(qv_file::file_list(list, f.r("sub"), "", true), 2);
    EXPECT_EQ(names(list), (V{"d.log", "to_b.txt"}));
    list.clear();
    EXPECT_EQ(qv_file::file_list(list, f.r("missing")), 0);

    list.clear();
    // A link to a folder is listed as a folder.
    EXPECT_EQ(qv_file::folder_list(list, f.r(), "", true), 2);
    EXPECT_EQ(names(list), (V{"out_link", "sub"}));
    list.clear();
    // The third argument names the wanted folders as full paths between bars, compared without
    // regard to case.
    EXPECT_EQ(qv_file::folder_list(list, f.r(), "|" + f.r("SUB") + "|"), 1);
    EXPECT_EQ(names(list), (V{f.r("sub")}));

    // pick_files: case-sensitive filter, paths joined with one slash, folders skipped, links not walked.
    list.clear();
    EXPECT_EQ(qv_file::pick_files(f.r(), list, ".LOG", false), 1);  // only "c" has no extension to miss
    EXPECT_EQ(names(list), (V{f.r("c")}));
    list.clear();
    // The start folder ends in a slash here, yet the paths must not contain a double one.
    EXPECT_EQ(qv_file::pick_files(f.r() + "/", list, ".log", true), 3);
    EXPECT_EQ(names(list), (V{f.r("a.log"), f.r("c"), f.r("sub/d.log")}));
    list.assign(1, s8("x"));
    EXPECT_EQ(qv_file::pick_files(f.r("a.log"), list, "", true), 1);

    std::vector<std::string> txt;
    // Unlike the filters above, this one does not let "c" through: a file without an extension is
    // no text file.
    EXPECT_EQ(filter_txt_files(f.r(), txt), 3);
    std::sort(txt.begin(), txt.end());
    EXPECT_EQ(txt, (V{f.r("b.txt"), f.r("sub/deep/e.txt"), f.r("sub/to_b.txt")}));
}

TEST(QvFileTree, DeleteResults) {
    struct Row {
        const char* what;
        std::string rel;
        const char* filter;
        int want;
    };
    // The filter does not protect a file that is named directly: b.txt goes despite ".log". For a
    // link to a folder only the link is removed, which counts as 1.
    const Row rows[] = {
        {"folder, empty filter", "sub", "", 1},
        {"missing path", "nothing", "", 0},
        {"file, other filter", "b.txt", ".log", 1},
        {"link to a folder", "out_link", "", 1},
    };
    for (const Row& r : rows) {
        // Each row needs its own tree, since the one before has deleted part of it.
        Fixture f;
        EXPECT_EQ(qv_file::del(f.r(r.rel), r.filter), r.want) << r.what;
        // symlink_status looks at the link itself, so a link left behind would be noticed even if
        // its target were gone.
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(f.root / r.rel))) << r.what;
        EXPECT_EQ(slurp(f.tmp / "outside/keep.log"), "keep") << r.what << ": deleted through a link";
        EXPECT_TRUE(stdfs::exists(f.root / "a.log")) << r.what;
    }
}

TEST(QvFileTree, DeleteWithFilterKeepsFoldersAndStaysInside) {
    Fixture f;
    // Counted: a.log b.txt c sub/d.log sub/deep/e.txt sub/to_b.txt; links to folders are neither walked nor counted.
    EXPECT_EQ(qv_file::del(f.r(), ".log"), 6);
    // The count of 6 covers the files looked at, but only a.log, c and sub/d.log are gone. Here
    // too "c" passes the filter for lack of an extension.
    EXPECT_EQ(tree(f.root), (std::set<std::string>{"b.txt", "out_link@", "sub/", "sub/deep/", "sub/deep/e.txt",
                                                   "sub/to_b.txt@", "sub/up@"}));
    EXPECT_EQ(slurp(f.tmp / "outside/keep.log"), "keep");

    // An empty name joined on must never reach the folder itself.
    s8 joined;
    EXPECT_FALSE(qv_file::join_checked(f.r(), "", joined));
    // This is the path a caller would pass on after ignoring the refused join, as joined is still
    // empty.
    EXPECT_EQ(qv_file::del(""), 0);
    EXPECT_TRUE(stdfs::exists(f.root));
}

TEST(QvFileTree, CopyResults) {
    Fixture f;
    const stdfs::path t = f.tmp / "t";
    stdfs::create_directory(t);
    put(t / "exists.txt", "old");

    // An existing target without overwrite counts as success, though nothing is written; a caller
    // cannot tell the two apart by the result.
    EXPECT_TRUE(qv_file::copy(f.r("a.log"), (t / "exists.txt").string(), false));
    EXPECT_EQ(slurp(t / "exists.txt"), "old");
    EXPECT_TRUE(qv_file::copy(f.r("a.log"), (t / "exists.txt").string(), true));
    EXPECT_EQ(slurp(t / "exists.txt"), "aaaa");
    // A link to a file is followed and arrives as a regular file, while a link to a folder, below,
    // is copied as a link with its target text unchanged.
    EXPECT_TRUE(qv_file::copy(f.r("sub/to_b.txt"), (t / "b_copy").string()));
    EXPECT_FALSE(stdfs::is_symlink(t / "b_copy"));
    EXPECT_EQ(slurp(t / "b_copy"), "bb");
    EXPECT_TRUE(qv_file::copy(f.r("sub/up"), (t / "up_copy").string()));
    EXPECT_EQ(stdfs::read_symlink(t / "up_copy"), "..");
    EXPECT_FALSE(qv_file::copy(f.r("missing"), (t / "m").string()));
    // The target's parent folders are not created.
    EXPECT_FALSE(qv_file::copy(f.r("a.log"), (f.tmp / "no/such/dir/x").string()));
}

// An overwriting copy that fails part-way (here a file size limit, as a full disk would) keeps the old file.
TEST(QvFileTree, FailedOverwritingCopyKeepsTheOldFile) {
    vlx_test::temp_dir tmp;
    put(tmp / "big", std::string(100000, 'b'));
    put(tmp / "target", "old");
    // The size limit holds for a whole process and its lowered hard value cannot simply be raised
    // again, so only a child gets it.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal ends the process; ignored, it lets the write past the limit fail
        // with an error that copy can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        // Exit code 0 means that copy answered false, as it should. _exit runs no destructors, so
        // the child does not clean up tmp while the parent still needs it.
        _exit(qv_file::copy((tmp / "big").string(), (tmp / "target").string(), true) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code has a meaning only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed copy was reported as success";
    EXPECT_EQ(slurp(tmp / "target"), "old");
    EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp.path()), {}), 2) << "no temporary file is left";
}

TEST(QvFileTree, CopyDirCopiesTheTreeWithoutFollowingFolderLinks) {
    Fixture f;
    const stdfs::path t = f.tmp / "copy";
    EXPECT_TRUE(qv_file::copy_dir(f.r(), t.string(), false, ".log"));
    // b.txt, e.txt and to_b.txt fall to the filter, but folders are created regardless, so
    // sub/deep arrives empty. Folder links are not filtered either.
    EXPECT_EQ(tree(t), (std::set<std::string>{"a.log", "c", "out_link@", "sub/", "sub/d.log", "sub/deep/", "sub/up@"}));
    EXPECT_EQ(stdfs::read_symlink(t / "sub/up"), "..");

    EXPECT_FALSE(qv_file::copy_dir(f.r(), f.r("a.log")));
    EXPECT_FALSE(qv_file::copy_dir(f.r(), (f.tmp / "no/parent").string()));
    EXPECT_FALSE(qv_file::copy_dir(f.r("missing"), (f.tmp / "x").string()));
    EXPECT_FALSE(qv_file::copy_dir(f.r(), f.r("sub/inner"))) << "a copy into itself would never end";
    EXPECT_FALSE(stdfs::exists(f.root / "sub/inner"));
    // Here the target is the parent of the source, the reverse of the case above.
    EXPECT_FALSE(qv_file::copy_dir(f.r("sub"), f.r(), true)) << "the overwrite would remove the source";
    EXPECT_TRUE(stdfs::exists(f.root / "sub/d.log"));

    // The target folder exists by now: without overwrite its files stay and the answer is still
    // true, with overwrite they are replaced.
    put(t / "c", "older");
    EXPECT_TRUE(qv_file::copy_dir(f.r(), t.string(), false));
    EXPECT_EQ(slurp(t / "c"), "older");
    EXPECT_TRUE(qv_file::copy_dir(f.r(), t.string(), true));
    EXPECT_EQ(slurp(t / "c"), "c");
}

TEST(QvFileTree, MoveDirLosesNoFile) {
    {
        Fixture f;
        const stdfs::path t = f.tmp / "moved";
        // Taken before the move, as the source is gone afterwards.
        auto before = tree(f.root);
        EXPECT_TRUE(qv_file::move_dir(f.r(), t.string()));
        EXPECT_FALSE(stdfs::exists(f.root));
        before.erase("sub/to_b.txt@");
        before.insert("sub/to_b.txt");  // a link to a file arrives as a copy of the file
        EXPECT_EQ(tree(t), before);
        EXPECT_EQ(slurp(t / "sub/to_b.txt"), "bb");
        EXPECT_EQ(slurp(f.tmp / "outside/keep.log"), "keep");
    }
    {
        // Files the filter keeps out stay where they are, and so does their folder.
        Fixture f;
        const stdfs::path t = f.tmp / "logs";
        // Files held back by the filter do not make the move fail, unlike files blocked at the
        // target in the next block.
        EXPECT_TRUE(qv_file::move_dir(f.r(), t.string(), false, ".log"));
        // Both folder links have left although the filter names only ".log"; sub and sub/deep stay
        // because they still hold files.
        EXPECT_EQ(tree(f.root),
                  (std::set<std::string>{"b.txt", "sub/", "sub/deep/", "sub/deep/e.txt", "sub/to_b.txt@"}));
        EXPECT_EQ(slurp(t / "sub/d.log"), "dddddd");
    }
    {
        // A file already at the target without overwrite is not moved, and the move says so.
        Fixture f;
        const stdfs::path t = f.tmp / "busy";
        put(t / "sub/d.log", "theirs");
        EXPECT_FALSE(qv_file::move_dir(f.r(), t.string()));
        EXPECT_EQ(slurp(f.root / "sub/d.log"), "dddddd");
        EXPECT_EQ(slurp(t / "sub/d.log"), "theirs");
        // The blocked file does not stop the rest: all else has moved, and only d.log and its
        // folder remain.
        EXPECT_EQ(tree(f.root), (std::set<std::string>{"sub/", "sub/d.log"}));
        // A move onto itself must be refused before anything is removed.
        EXPECT_FALSE(qv_file::move_dir(f.r(), f.r()));
        EXPECT_TRUE(stdfs::exists(f.root / "sub/d.log"));
    }
}

TEST(QvFileTree, RenameAndCreate) {
    vlx_test::temp_dir tmp;
    put(tmp / "x.db", "db");
    EXPECT_TRUE(qv_file::rename((tmp / "x.db").string(), (tmp / "y.db").string()));
    EXPECT_EQ(slurp(tmp / "y.db"), "db");
    EXPECT_FALSE(qv_file::rename((tmp / "x.db").string(), (tmp / "z.db").string()));
    put(tmp / "full/f", "f");
    // A folder that is not empty cannot be replaced by a file, and the source must survive the
    // attempt.
    EXPECT_FALSE(qv_file::rename((tmp / "y.db").string(), (tmp / "full").string()));
    EXPECT_EQ(slurp(tmp / "y.db"), "db");

    EXPECT_TRUE(qv_file::create_directory((tmp / "a/b/c").string()));
    EXPECT_TRUE(stdfs::is_directory(tmp / "a/b/c"));
    // True means that something was created, so an existing folder answers false.
    EXPECT_FALSE(qv_file::create_directory((tmp / "a/b/c").string()));
    EXPECT_FALSE(qv_file::create_directory(""));
    EXPECT_FALSE(qv_file::create_directory((tmp / "y.db/sub").string()));
}

TEST(QvFileTree, DeleteTimeoutFilesByAge) {
    Fixture f;
    // Twice the limit of 24 hours used below, so the age of these files is never in doubt.
    const auto old = stdfs::file_time_type::clock::now() - std::chrono::hours(48);
    stdfs::last_write_time(f.root / "a.log", old);
    stdfs::last_write_time(f.root / "sub/d.log", old);
    stdfs::last_write_time(f.root / "b.txt", old);
    // The age is in seconds and the filter ignores case. Two of the three old files match; "c"
    // would pass the filter but is too new.
    EXPECT_EQ(qv_file::delete_timeout_files(24 * 3600, f.r(), ".LOG"), 2u);
    EXPECT_FALSE(stdfs::exists(f.root / "a.log"));
    EXPECT_FALSE(stdfs::exists(f.root / "sub/d.log"));
    EXPECT_TRUE(stdfs::exists(f.root / "b.txt")) << "kept out by the filter";
    EXPECT_TRUE(stdfs::exists(f.root / "c")) << "too young";
    EXPECT_EQ(slurp(f.tmp / "outside/keep.log"), "keep") << "walked through a folder link";
    // Age 0 takes every file: b.txt, e.txt, the link to b.txt and c, which has no extension to filter on.
    EXPECT_EQ(qv_file::delete_timeout_files(0, f.r(), ".txt"), 4u);
    // Folders stay even when emptied, as sub/deep shows, and so do links to folders.
    EXPECT_EQ(tree(f.root), (std::set<std::string>{"out_link@", "sub/", "sub/deep/", "sub/up@"}));
}
