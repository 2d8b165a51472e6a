/*
 * Checks the path text helpers with tables, then the folder, read and write helpers against real
 * files in temporary folders. The failure checks matter as much as the results: the functions
 * differ in whether they return false, zero, a default or a message, and in what they leave in the
 * output argument. Several steps reuse the file or the error string of the step before, so their
 * order counts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "liball/std/file_helpers.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using vlx_test::slurp;

using mstr = qv_mfc_str;

namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line runs. Binary mode and std::string keep NUL bytes.
void spit(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

TEST(FileHelpers, PathTextTable) {
    struct Row {
        const char* in;
        const char* terminated;
        const char* unterminated;
    };
    // Trailing blanks, tabs and line ends are trimmed first, but a vertical tab is kept. Just "/"
    // counts as a terminator, so "x\" still gets one. Removing takes a single slash, "a//" to
    // "a/", and leaves a lone "/" alone so that the root does not turn into an empty path.
    const Row rows[] = {
        {"data ", "data/", "data"},
        {"data/", "data/", "data"},
        {"", "/", ""},
        {" \t\r\n", "/", ""},
        {"/", "/", "/"},
        {"a//", "a//", "a/"},
        {"a\v", "a\v/", "a\v"},
        {"x\\", "x\\/", "x\\"},
    };
    for (const Row& r : rows) {
        // Both functions change their argument in place, so each gets its own copy.
        mstr t(r.in), u(r.in);
        TerminatePath(t);
        UnterminatePath(u);
        EXPECT_EQ(t.str(), r.terminated) << '[' << r.in << ']';
        EXPECT_EQ(u.str(), r.unterminated) << '[' << r.in << ']';
    }
}

TEST(FileHelpers, JoinAndSplitTable) {
    struct Join {
        const char* path;
        const char* folder;
        const char* want;
    };
    // Here a trailing backslash does count as a separator, unlike in TerminatePath. An empty path
    // adds no slash, which keeps "b" relative, and a doubled slash is not collapsed.
    const Join joins[] = {{"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a\\", "b", "a\\b"},
                          {"", "b", "b"},    {"a", "", "a/"},    {"a/", "/b", "a//b"}};
    for (const Join& j : joins)
        EXPECT_EQ(AddFolderToPath(j.path, j.folder).str(), j.want) << j.path << " + " << j.folder;

    struct Split {
        const char* path;
        const char* folder;
        const char* file;
    };
    // ExtractPath cuts at the last separator of either kind, while ExtractFile prefers "/" and
    // uses a backslash when there is no slash. With mixed separators the halves can overlap:
    // "a/b\c" gives "a/b" and "b\c".
    const Split splits[] = {
        {"a/b/c.txt", "a/b", "c.txt"}, {"a\\b\\c.txt", "a\\b", "c.txt"}, {"c.txt", "", "c.txt"},
        {"/c.txt", "", "c.txt"},       {"a/b\\c", "a/b", "b\\c"},        {"a\\b/c", "a\\b", "c"},
    };
    for (const Split& s : splits) {
        EXPECT_EQ(ExtractPath(s.path).str(), s.folder) << s.path;
        EXPECT_EQ(ExtractFile(s.path).str(), s.file) << s.path;
    }
}

TEST(FileHelpers, CreateFolderMakesParentsAndCountsItsTries) {
    vlx_test::temp_dir tmp;
    const std::string deep = (tmp / "a/b/c").string();
    EXPECT_TRUE(CreateFolder(deep.c_str(), 0, 0));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(CreateFolder(deep.c_str(), 0, 0)) << "an existing folder counts";
    EXPECT_FALSE(CreateFolder(nullptr, 0, 3));
    EXPECT_FALSE(CreateFolder("", 0, 3));
    // The last argument counts retries after the first try, so -1 means no try at all and fails
    // even though the folder exists.
    EXPECT_FALSE(CreateFolder(deep.c_str(), 0, -1));

    spit(tmp / "file", "x");
    const std::string blocked = (tmp / "file/sub").string();  // below a regular file: never creatable
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    // A sleep after the final try would take 60 seconds and break the bound below.
    EXPECT_FALSE(CreateFolder(blocked.c_str(), 60000, 0));  // one try, and no sleep after the last one
    EXPECT_LT(clock::now() - t0, std::chrono::seconds(20));
    t0 = clock::now();
    EXPECT_FALSE(CreateFolder(blocked.c_str(), 100, 2));  // three tries, two sleeps
    const auto took = clock::now() - t0;
    // Two sleeps of 100 ms set the lower bound.
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(FileHelpers, ReadersCutAtNulOrKeepEveryByte) {
    vlx_test::temp_dir tmp;
    const std::string file = (tmp / "t.txt").string();
    // The explicit length is needed; built from the literal alone, the string would end at the
    // NUL.
    spit(file, std::string("ab\0cd", 5));

    mstr out;
    EXPECT_TRUE(ReadFileContent(out, file, "", false));
    EXPECT_EQ(out.str(), "ab");
    EXPECT_EQ(qv_read_file_content(file, "def", true).str(), "ab");

    std::string err, bytes;
    EXPECT_EQ(readefile_bin(err, bytes, file), 5u);
    EXPECT_EQ(bytes, std::string("ab\0cd", 5));
    EXPECT_TRUE(err.empty());

    spit(tmp / "empty", "");
    bytes = "old";
    // Zero is returned for an empty file and for a missing one. They are told apart by err, and by
    // the buffer, which is cleared here but kept when the file cannot be opened.
    EXPECT_EQ(readefile_bin(err, bytes, (tmp / "empty").string()), 0u);
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(err.empty());
    EXPECT_TRUE(ReadFileContent(out, (tmp / "empty").string(), "", false));
    EXPECT_TRUE(out.empty());

    const std::string missing = (tmp / "missing").string();
    EXPECT_FALSE(ReadFileContent(out, missing, "", false));
    // On failure the output argument carries the error message, so the return value must be
    // checked before the text is used as content.
    EXPECT_EQ(out.str(), "failed to open file <" + missing + "> : No such file or directory");
    EXPECT_EQ(qv_read_file_content(missing, "def", false).str(), "def");
    bytes = "kept";
    EXPECT_EQ(readefile_bin(err, bytes, missing), 0u);
    EXPECT_EQ(bytes, "kept");
    EXPECT_EQ(err, "No such file or directory");
    EXPECT_FALSE(ReadFileContent(out, tmp.str(), "", false)) << "a folder is no file";
}

TEST(FileHelpers, WritersReplaceAppendAndKeepTheOldFileOnFailure) {
    vlx_test::temp_dir tmp;
    const std::string file = (tmp / "w.txt").string();
    EXPECT_TRUE(WriteFileContent(file, "one", "w", false));
    EXPECT_TRUE(WriteFileContent(file, "two", "a", false));
    EXPECT_TRUE(WriteFileContent(file, "3", "a+", false));
    EXPECT_EQ(slurp(file), "onetwo3");
    EXPECT_TRUE(WriteFileContent(file, "new", "w", false));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_FALSE(WriteFileContent((tmp / "no/such/w.txt").string(), "x", "w", false));
    EXPECT_FALSE(WriteFileContent((tmp / "no/such/w.txt").string(), "x", "a", false));

    std::string err;
    const std::string bytes("\0\1\2x\0", 5);
    // The length is passed separately, so NUL bytes do not end the data, and the result is the
    // number of bytes written.
    EXPECT_EQ(writefile_bin(err, file, bytes.data(), 5), 5);
    EXPECT_EQ(slurp(file), bytes) << "every byte, NULs included";
    chmod(file.c_str(), 0640);
    EXPECT_EQ(writefile_bin(err, file, "ab", 2), 2);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";

    EXPECT_EQ(writefile_bin(err, (tmp / "no/such/b").string(), "ab", 2), 0);
    EXPECT_EQ(err, "No such file or directory");
    // A negative length writes nothing and must not empty the file, which still holds "ab" from
    // the earlier step.
    EXPECT_EQ(writefile_bin(err, file, "ab", -1), 0);
    EXPECT_EQ(slurp(file), "ab");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1) << "no temporary left behind";
}

TEST(FileHelpers, CwdIsTheProcessFolder) { EXPECT_EQ(cwd().str(), std::filesystem::current_path().string()); }
