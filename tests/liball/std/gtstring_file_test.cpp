// Whole-file save and load of the string class, and the console writer.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "liball/std/gtstring.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using vlx_test::slurp;

using gs = gtstring<char>;
using gw = gtstring<wchar_t>;

TEST(GtstringFile, SaveReplaceAppendAndLoad) {
    vlx_test::temp_dir dir;
    const std::string path = (dir / "a.txt").string();
    EXPECT_TRUE(gs("first").str_to_file(path, true, 0));  // appending creates a missing file
    EXPECT_TRUE(gs("+more").str_to_file(path, true, 0));
    EXPECT_EQ(slurp(path), "first+more");
    // Saving stops at the first null, so only three of the ten characters reach the disk.
    EXPECT_TRUE(gs(std::string("new\0hidden", 10)).str_to_file(path, false, 0));
    EXPECT_EQ(slurp(path), "new");

    gs s("old:");
    // True adds the file's content behind the current text, and false replaces it.
    EXPECT_TRUE(s.file_to_str(path, true));
    EXPECT_EQ(s.str(), "old:new");
    EXPECT_TRUE(s.file_to_str(path, false));
    EXPECT_EQ(s.str(), "new");
    // Line ends, a null byte and 0xFF must come back unchanged, so loading is byte for byte and
    // does not stop at a null as saving does.
    std::ofstream((dir / "bin").string(), std::ios::binary) << std::string("\r\n\0\xff", 4);
    EXPECT_TRUE(s.file_to_str((dir / "bin").string()));
    EXPECT_EQ(s.str(), std::string("\r\n\0\xff", 4));
    // The temporary stream creates the file and closes it at the end of the statement.
    std::ofstream((dir / "empty").string());
    EXPECT_TRUE(s.file_to_str((dir / "empty").string()));
    EXPECT_EQ(s.str(), "");

    // No temporary file is left beside the target.
    size_t count = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) count += e.is_regular_file();
    // The three files are a.txt, bin and empty.
    EXPECT_EQ(count, 3u);
}

TEST(GtstringFile, FailuresLeaveThingsAsTheyWere) {
    vlx_test::temp_dir dir;
    gs s("unchanged");
    EXPECT_FALSE(s.file_to_str((dir / "missing").string()));
    EXPECT_FALSE(s.file_to_str(dir.str()));  // a folder is not a file
    EXPECT_EQ(s.str(), "unchanged");
    gw w(L"unchanged");
    EXPECT_FALSE(w.file_to_str((dir / "missing").wstring()));
    EXPECT_EQ(w.str(), L"unchanged");

    // Missing parent folders are not created, so the save fails.
    EXPECT_FALSE(gs("x").str_to_file((dir / "no" / "such" / "folder").string(), false, 0));
    // The device /dev/full can be opened, but writes to it fail for lack of space, which exercises
    // the error path after a successful open.
    EXPECT_FALSE(gs("x").str_to_file("/dev/full", false, 0));
    EXPECT_FALSE(gs("x").str_to_file("/dev/full", true, 0));
    EXPECT_FALSE(gw(L"x").str_to_file(L"/dev/full", false, 0));

    // A save that cannot be completed keeps the old file whole: a file-size limit makes the write
    // fail half way (for root too), and the temporary file must not be left behind.
    const std::string path = (dir / "keep.txt").string();
    ASSERT_TRUE(gs("precious").str_to_file(path, false, 0));
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default this signal ends the process. Ignored, it lets the write return an error that the
    // save can report.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Lowering just the soft limit lets the old value be put back later. Four bytes are fewer than
    // the nine of "overwrite", and the existing file of eight bytes is already past the limit for
    // an append.
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = gs("overwrite").str_to_file(path, false, 0);
    const bool appended = gs("more").str_to_file(path, true, 0);
    // The limit and the handler are restored before the results are checked, since test output
    // going to a file would meet the same limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(appended);
    EXPECT_EQ(slurp(path), "precious");
    size_t count = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) count += e.is_regular_file();
    EXPECT_EQ(count, 1u);
}

TEST(GtstringFile, WideTextIsUtf8OnDisk) {
    vlx_test::temp_dir dir;
    const std::wstring path = (dir / "w.txt").wstring();
    // The characters take one, two, three and four bytes in UTF-8, so each sequence length is
    // covered.
    const std::wstring text = L"caf\u00e9 \u4e2d \U0001F600";
    ASSERT_TRUE(gw(text.c_str()).str_to_file(path, false, 0));
    EXPECT_EQ(slurp(dir / "w.txt"), "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80");
    gw back(L"old");
    ASSERT_TRUE(back.file_to_str(path, false));
    EXPECT_EQ(back.str(), text);
    ASSERT_TRUE(back.file_to_str(path, true));
    EXPECT_EQ(back.str(), text + text);

    std::ofstream((dir / "bom").string(), std::ios::binary) << "\xef\xbb\xbfhi";
    gw bom;
    ASSERT_TRUE(bom.file_to_str((dir / "bom").wstring()));
    // A byte order mark is not stripped; it arrives as the character U+FEFF.
    EXPECT_EQ(bom.str(), L"\ufeffhi");

    // The last sequence announces three bytes but has two. Invalid UTF-8 throws, unlike a missing
    // file, which returns false, and the old text is kept.
    std::ofstream((dir / "bad").string(), std::ios::binary) << "ok\xe2\x82";
    gw bad(L"kept");
    EXPECT_THROW(bad.file_to_str((dir / "bad").wstring()), std::range_error);
    EXPECT_EQ(bad.str(), L"kept");
}

TEST(GtstringFile, ConsoleWriter) {
    testing::internal::CaptureStdout();
    gs(std::string("ab\0c", 4)).cout(true);
    gw(L"\u00e9").cout(false);
    gs("z").cout(false);
    // True puts the newline in front of the text, not behind it. Output stops at the null after
    // "ab", and the wide character is written as UTF-8.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nab\xc3\xa9z");
}
