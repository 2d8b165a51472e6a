/*
 * Checks the path functions of qv_file, mostly through tables of input and expected text. Most of
 * the tests work on path text alone: they join, take apart, subtract and relate paths, many of
 * which exist nowhere on disk. The folder test is the exception, as it builds a small tree in a
 * temporary folder and looks at how existing and missing entries are told apart and how a file is
 * searched for. Results come back as gtstring, so str() turns them into std::string before they
 * are compared. The last test compares addresses to see that locale objects are shared.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>

#include "liball/std/file_qv.h"
#include "tests/support/temp_dir.h"

namespace bfs = boost::filesystem;
using s8 = gtstring<char>;

namespace {

std::string str(const s8& s) { return s.str(); }

}  // namespace

TEST(QvFilePaths, JoinTable) {
    struct Row {
        const char* folder;
        const char* name;
        const char* want;
    };
    // One separator ends up at the joint, and the one from the name wins: "a\" with "/b" gives
    // "a/b", while "a\" with "b" keeps its backslash. An empty side adds no separator. Only the
    // joint is touched, so "/x//" with "y/z" keeps its double slash.
    const Row rows[] = {
        {"a", "b", "a/b"},    {"a/", "b", "a/b"},   {"a", "/b", "a/b"}, {"a/", "/b", "a/b"}, {"a\\", "/b", "a/b"},
        {"a\\", "b", "a\\b"}, {"a", "\\b", "a\\b"}, {"", "b", "b"},     {"a", "", "a"},      {"/x//", "y/z", "/x//y/z"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(str(qv_file::append_to_dir(r.folder, r.name)), r.want) << r.folder << " + " << r.name;
}

TEST(QvFilePaths, CheckedJoinRefusesNamesThatLeaveTheFolder) {
    // The last name needs its explicit length: built from a plain char pointer it would end at the
    // null and become "a", which is a good name.
    const std::string bad[] = {"", ".", "..", "a/b", "../x", "/etc", "a\\b", "..\\x", std::string("a\0b", 3)};
    for (const std::string& name : bad) {
        // The preset text shows that a refused join leaves the output alone.
        s8 out("untouched");
        EXPECT_FALSE(qv_file::join_checked("/data", name, out)) << name;
        EXPECT_EQ(str(out), "untouched");
        EXPECT_FALSE(qv_file::is_plain_name(name));
    }
    // Dots are refused only when the whole name is "." or "..", so "..." and "a..b" pass.
    const std::pair<const char*, const char*> good[] = {
        {"x.db", "/data/x.db"}, {"...", "/data/..."}, {".hidden", "/data/.hidden"}, {"a..b", "/data/a..b"}};
    for (const auto& [name, want] : good) {
        s8 out;
        EXPECT_TRUE(qv_file::join_checked("/data/", name, out)) << name;
        EXPECT_EQ(str(out), want);
    }
}

TEST(QvFilePaths, Decomposition) {
    struct Row {
        const char* path;
        const char* name;
        const char* stem;
        const char* ext;
        const char* parent;
    };
    // Only the last dot splits a name, so "y.tar.gz" gives "y.tar" and ".gz", and ".profile" is
    // all extension with an empty stem. A trailing slash makes the name "." and the parent the
    // same path without the slash. A backslash does not separate here.
    const Row rows[] = {
        {"/x/y.tar.gz", "y.tar.gz", "y.tar", ".gz", "/x"},
        {"/x/y/", ".", ".", "", "/x/y"},
        {"/", "/", "/", "", ""},
        {"/a", "a", "a", "", "/"},
        {"a", "a", "a", "", ""},
        {".profile", ".profile", "", ".profile", ""},
        {"a.", "a.", "a", ".", ""},
        {"dir.d/", ".", ".", "", "dir.d"},
        {"b\\c.txt", "b\\c.txt", "b\\c", ".txt", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(str(qv_file::file_part(r.path)), r.name) << r.path;
        // The short form of file_part and basename share one expected column, so the two must
        // agree.
        EXPECT_EQ(str(qv_file::file_part(r.path, true)), r.stem) << r.path;
        EXPECT_EQ(str(qv_file::basename(r.path)), r.stem) << r.path;
        EXPECT_EQ(str(qv_file::extension(r.path)), r.ext) << r.path;
        EXPECT_EQ(str(qv_file::parent(r.path)), r.parent) << r.path;
    }
    // An empty extension matches any name here; otherwise the dot belongs to the extension and
    // case counts.
    EXPECT_TRUE(qv_file::has_extension("a.txt", ""));
    EXPECT_TRUE(qv_file::has_extension("a.txt", ".txt"));
    EXPECT_FALSE(qv_file::has_extension("a.txt", "txt"));
    EXPECT_FALSE(qv_file::has_extension("a.txt", ".TXT"));
}

TEST(QvFilePaths, ParentsRootsAndLevels) {
    EXPECT_EQ(str(qv_file::parent("/a/b/c", 2)), "/a");
    // Zero or a negative count takes no step and returns the path as it is.
    EXPECT_EQ(str(qv_file::parent("/a/b/c", 0)), "/a/b/c");
    EXPECT_EQ(str(qv_file::parent("/a/b/c", -1)), "/a/b/c");
    // Steps past the root end in an empty text: "/a" gives "/", then "", and stays there.
    EXPECT_EQ(str(qv_file::parent("/a", 5)), "");
    // The trailing slash uses up the one step, so "b" is still there.
    EXPECT_EQ(str(qv_file::parent_str(bfs::path("/a/b/"), 1)), "/a/b");

    // Exactly two leading slashes start a host name; three count as a plain root.
    EXPECT_EQ(str(qv_file::root_name("//host/x")), "//host");
    EXPECT_EQ(str(qv_file::root_name("///x")), "");
    EXPECT_EQ(str(qv_file::root_dir("///x")), "/");
    EXPECT_EQ(str(qv_file::root_dir("x/y")), "");
    EXPECT_EQ(str(qv_file::root_path("//host/x")), "//host/");
    EXPECT_EQ(str(qv_file::relative_path("///a/b")), "a/b");
    EXPECT_TRUE(qv_file::is_absolute("/a"));
    EXPECT_TRUE(qv_file::is_relative("a/b"));

    EXPECT_EQ(qv_file::level(bfs::path("/a/b\\c")), 3);
    EXPECT_EQ(qv_file::level(bfs::path("")), 0);
}

TEST(QvFilePaths, SubtractParentAndRelativePath) {
    struct Row {
        const char* path;
        const char* parent;
        const char* want;
    };
    // The parent may match inside the path: "logs" is found in "/data/logs/x.log" and what follows
    // it is returned. No match gives an empty text. In the last row the rest after "/d" is two
    // backslashes and "/x"; the backslashes go and the slash stays.
    const Row rows[] = {{"/data/logs/x.log", "/data", "logs/x.log"},
                        {"/data/logs/x.log", "logs", "x.log"},
                        {"/data/logs/x.log", "nothere", ""},
                        {"//a", "", "a"},
                        {"/d\\\\/x", "/d", "/x"}};
    for (const Row& r : rows) {
        EXPECT_EQ(qv_file::substract_parent_dir_a(r.path, r.parent), r.want) << r.path << " - " << r.parent;
        EXPECT_EQ(str(substract_parent_dir(r.path, r.parent)), r.want);
        EXPECT_EQ(qv_file::substract_parent_dir_w(r.path, r.parent), bfs::path(r.want).wstring());
    }
    // The first argument is the starting folder: one step up from y, then down to z/f.
    EXPECT_EQ(relative_path("/x/y", "/x/z/f").string(), "../z/f");
    EXPECT_EQ(relative_path("/x/y", "/x/y").string(), "");
    // The trailing slash counts as one more level, hence two steps up instead of one.
    EXPECT_EQ(relative_path("/x/y/", "/x/z").string(), "../../z");
}

TEST(QvFilePaths, FolderClassificationAndFind) {
    vlx_test::temp_dir tmp;
    const std::string root = tmp.str();
    bfs::create_directories(root + "/sub/deep");
    std::ofstream(root + "/notes") << "n";
    std::ofstream(root + "/sub/deep/target.ini") << "t";
    bfs::create_directory_symlink(root, root + "/sub/loop");  // a link back to the top must not be walked

    // For a missing path the name decides: without an extension it passes as a folder. For an
    // existing one the disk decides, so the file "notes" is no folder although it has no
    // extension.
    EXPECT_TRUE(qv_file::is_path(root + "/missing/b"));
    EXPECT_FALSE(qv_file::is_path(root + "/missing/b.txt"));
    EXPECT_FALSE(qv_file::is_path(root + "/notes"));
    EXPECT_TRUE(qv_file::is_path(root + "/sub"));
    EXPECT_EQ(str(qv_file::path_part(root + "/notes")), root);
    EXPECT_EQ(str(qv_file::path_part(root + "/sub")), root + "/sub");
    EXPECT_EQ(str(qv_file::path_part(root + "/gone/x.txt")), root + "/gone");

    s8 folder(root), found("before");
    EXPECT_TRUE(qv_file::find_file("target.ini", &folder, &found));
    EXPECT_EQ(str(found), root + "/sub/deep/target.ini");
    found = s8("before");
    // The search respects case, and a miss leaves the output as it was.
    EXPECT_FALSE(qv_file::find_file("TARGET.INI", &folder, &found));
    EXPECT_EQ(str(found), "before");
    s8 missing(root + "/none");
    // A missing start folder throws instead of answering false.
    EXPECT_THROW(qv_file::find_file("x", &missing, nullptr), bfs::filesystem_error);
}

TEST(QvFilePaths, LocaleCacheGivesOneObjectPerName) {
    const std::locale* a = qv_file::locale("");
    // Without this check two null pointers would pass the comparison below as the same object.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, qv_file::locale(""));
    const std::locale* c = qv_file::locale("C");
    EXPECT_EQ(c, qv_file::locale("C"));
}
