/*
 * Exercises whole-file reading, writing, replacing and encryption on real files, with the emphasis
 * on what is left behind when something fails. Replacing is expected to be all or nothing: the old
 * content stays until the new content is complete, and no temporary file remains, which is checked
 * by counting folder entries. Keyed writes are compared with the output of the crypt module and
 * read back through the same class. Results are byte counts or zero on success and negative
 * numbers on failure.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "liball/std/crypt_qv.h"
#include "liball/std/file_qv.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using vlx_test::slurp;

using s8 = gtstring<char>;

namespace {

void put(const std::filesystem::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// Counts whatever is in the folder, so a forgotten temporary file shows up as one entry too many.
size_t entries(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace

TEST(QvFileContents, ReadResults) {
    vlx_test::temp_dir tmp;
    put(tmp / "empty", "");
    put(tmp / "bin", std::string("a\0b", 3));
    std::filesystem::create_directory(tmp / "dir");

    struct Row {
        const char* name;
        int64_t result;
        std::string text;
    };
    const Row rows[] = {
        {"missing", -2000, "unchanged"},
        {"dir", -2000, "unchanged"},
        {"empty", 0, ""},
        {"bin", 3, std::string("a\0b", 3)},
    };
    for (const Row& r : rows) {
        // Each row starts with known text, which shows that a failed read leaves the output alone
        // while an empty file clears it. A missing file and a folder give the same code, -2000.
        s8 text("unchanged");
        EXPECT_EQ(qv_file::read((tmp / r.name).string(), text), r.result) << r.name;
        EXPECT_EQ(text.str(), r.text) << r.name;
    }
}

TEST(QvFileContents, WriteReplaceAppendAndKey) {
    vlx_test::temp_dir tmp;
    const std::string f = (tmp / "a.json").string();
    EXPECT_EQ(qv_file::write(f, "ab"), 0);
    EXPECT_EQ(qv_file::write(f, "x", true), 0);
    EXPECT_EQ(slurp(f), "abx");
    // write stops at the first NUL even when the string is longer. Binary content has to go
    // through replace, which keeps it whole.
    EXPECT_EQ(qv_file::write(f, std::string("cut\0here", 8)), 0);
    EXPECT_EQ(slurp(f), "cut");

    const std::string k = (tmp / "keys.json").string();
    const std::string secret = "{\"token\":\"s3cr3t\"}";
    EXPECT_EQ(qv_file::write(k, secret, false, "pass"), 0);
    // Comparing the file with a second encryption works because the same key and text give the
    // same cipher text.
    EXPECT_EQ(slurp(k), qv_crypt_module::encrypt("pass", secret).str());
    EXPECT_EQ(std::filesystem::status(k).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    s8 back;
    // The result is the length of the deciphered text, not the size of the file.
    EXPECT_EQ(qv_file::read(k, back, "pass"), static_cast<int64_t>(secret.size()));
    EXPECT_EQ(back.str(), secret);

    // A wrong key or a cut file is a failure, never partial or garbled plaintext.
    s8 text("unchanged");
    EXPECT_EQ(qv_file::read(k, text, "wrong"), -1);
    EXPECT_EQ(text.str(), "unchanged");
    // The argument is read in full before put opens and truncates the same file. The key is right
    // this time, so the failure comes from the missing end.
    put(k, slurp(k).substr(0, 30));
    EXPECT_EQ(qv_file::read(k, text, "pass"), -1);
    EXPECT_EQ(text.str(), "unchanged");

    // Appending with a key adds a second, independent cipher text.
    const std::string two = (tmp / "two").string();
    EXPECT_EQ(qv_file::write(two, "one", true, "k"), 0);
    EXPECT_EQ(qv_file::write(two, "two", true, "k"), 0);
    // The file is two cipher texts back to back, not one encryption of "onetwo".
    EXPECT_EQ(slurp(two), qv_crypt_module::encrypt("k", "one").str() + qv_crypt_module::encrypt("k", "two").str());

    EXPECT_EQ(entries(tmp.path()), 3u) << "no temporary file is left behind";
}

TEST(QvFileContents, ReplacingKeepsModeAndReplacesLinks) {
    vlx_test::temp_dir tmp;
    const auto f = tmp / "users.json";
    put(f, "old");
    std::filesystem::permissions(f, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(qv_file::write(f.string(), "new"), 0);
    EXPECT_EQ(slurp(f), "new");
    EXPECT_EQ(std::filesystem::status(f).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A link at the path is replaced by the file; what it pointed to is never written through it.
    std::filesystem::create_symlink("users.json", tmp / "link.json");
    // Written through the link, this text would end up in users.json, which is checked to be still
    // "new" below.
    EXPECT_EQ(qv_file::write((tmp / "link.json").string(), "via link"), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(tmp / "link.json"));
    EXPECT_EQ(slurp(tmp / "link.json"), "via link");
    EXPECT_EQ(slurp(f), "new");
    // A device behind a link is still written in place, not replaced.
    std::filesystem::create_symlink("/dev/null", tmp / "null");
    EXPECT_EQ(qv_file::write((tmp / "null").string(), "x"), 0);
    // Replacing would have turned the link into a regular file holding "x".
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "null"));
}

// The one writer's options: the permissions a file keeps or is given, zero bytes, and errno on failure with no
// temporary file left.
TEST(QvFileContents, ReplaceOptions) {
    namespace fs = std::filesystem;
    vlx_test::temp_dir tmp;
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    const fs::perms rw_owner = fs::perms::owner_read | fs::perms::owner_write;

    // The explicit length keeps the NUL in the middle, and the last byte is not valid UTF-8;
    // replace must pass both through unchanged.
    const std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(qv_file::replace((tmp / "plain").string(), bytes));
    EXPECT_EQ(slurp(tmp / "plain"), bytes);
    // The umask can be read just by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process, and files created in between would get wider permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode(tmp / "plain"), fs::perms(0666 & ~mask)) << "a new file follows the umask";

    qv_file::replace_options secret;
    secret.new_mode = 0600;
    secret.keep_mode = false;
    // Makes the old file readable by others first, so that keeping its mode by mistake would be
    // noticed.
    fs::permissions(tmp / "plain", fs::perms(0644));
    ASSERT_TRUE(qv_file::replace((tmp / "plain").string(), "key", secret));
    EXPECT_EQ(mode(tmp / "plain"), rw_owner) << "a secret gets exactly its mode, also over a readable file";

    // Only new_mode is set, so keep_mode has its default. The existing file stays at 0600 from the
    // step before, and 0640 is used, less the umask, for a file that did not exist.
    qv_file::replace_options group;
    group.new_mode = 0640;
    ASSERT_TRUE(qv_file::replace((tmp / "plain").string(), "kept", group));
    EXPECT_EQ(mode(tmp / "plain"), rw_owner) << "keep_mode: the file that was there keeps its permissions";
    ASSERT_TRUE(qv_file::replace((tmp / "fresh").string(), "new", group));
    EXPECT_EQ(mode(tmp / "fresh"), fs::perms(0640 & ~mask));

    fs::create_directory(tmp / "dir");
    // errno is cleared first because a value left by an earlier call could satisfy the check.
    errno = 0;
    EXPECT_FALSE(qv_file::replace((tmp / "dir").string(), "x"));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(fs::is_directory(tmp / "dir"));
    errno = 0;
    EXPECT_FALSE(qv_file::replace((tmp / "missing/f").string(), "x"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(qv_file::replace("", "x"));
    EXPECT_EQ(entries(tmp.path()), 3u) << "no temporary file is left behind";
}

TEST(QvFileContents, FailedWritesAreReported) {
    // On Linux this device can be opened, but writes to it fail with "no space left". Buffered
    // output may meet that error as late as the flush or close, so those results have to be
    // checked too.
    EXPECT_EQ(qv_file::write("/dev/full", "data"), -1);
    EXPECT_EQ(qv_file::write("/dev/full", "data", true), -1);
    EXPECT_EQ(qv_file::write("", "data"), -1);

    vlx_test::temp_dir tmp;
    EXPECT_EQ(qv_file::write((tmp / "no/such/folder/f").string(), "x"), -1);
    std::filesystem::create_directory(tmp / "d");
    // A folder at the target path must be refused and left standing.
    EXPECT_EQ(qv_file::write((tmp / "d").string(), "x"), -1);
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "d"));
}

TEST(QvFileContents, DiskFullLeavesOldFileIntact) {
    vlx_test::temp_dir tmp;
    const std::string f = (tmp / "config.json").string();
    put(f, "{\"old\":true}");
    // In a child, a file size limit makes the write fail part-way as a full disk would.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal ends the process when the limit is exceeded. Ignored, it lets the
        // write return an error that the code under test can handle.
        signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes are far fewer than the 100000 written, so the write fails after a part has
        // reached the disk. The limit applies to the child alone.
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit skips destructors and the test framework's own ending, which belong to the parent.
        // The exit code carries the verdict: 0 when the write reported failure.
        _exit(qv_file::write(f, std::string(100000, 'n')) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this must hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(slurp(f), "{\"old\":true}");
    EXPECT_EQ(entries(tmp.path()), 1u) << "the temporary file was not removed";
}

TEST(QvFileContents, EncryptAndDecryptFile) {
    vlx_test::temp_dir tmp;
    const std::string f = (tmp / "plain.txt").string();
    put(f, "clear text");
    // The result counts the 10 bytes of "clear text", not the size of the cipher text.
    EXPECT_EQ(qv_file::encrypt_file(f, "k", ".enc"), 10);
    EXPECT_EQ(slurp(f), "clear text");
    EXPECT_EQ(slurp(f + ".enc"), qv_crypt_module::encrypt("k", "clear text").str());

    // With the original gone, the text found afterwards must come from deciphering. The output
    // name is the input name without the suffix.
    std::filesystem::remove(f);
    EXPECT_EQ(qv_file::decrypt_file(f + ".enc", "k", ".enc"), 10);
    EXPECT_EQ(slurp(f), "clear text");
    EXPECT_EQ(std::filesystem::status(f).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "a deciphered secret is readable by its owner alone";

    EXPECT_EQ(qv_file::encrypt_file((tmp / "missing").string(), "k", ".enc"), -2000);
    put(tmp / "empty", "");
    EXPECT_EQ(qv_file::encrypt_file((tmp / "empty").string(), "k", ".enc"), 0);
    // An empty source returns 0 and creates no output, so a caller cannot rely on the encrypted
    // file being there.
    EXPECT_FALSE(std::filesystem::exists(tmp / "empty.enc"));

    // A copy that cannot be written is a failure, not the count of the bytes read.
    std::filesystem::create_directory(tmp / "blocked.txt.enc");
    put(tmp / "blocked.txt", "clear text");
    EXPECT_EQ(qv_file::encrypt_file((tmp / "blocked.txt").string(), "k", ".enc"), -1);
    put(tmp / "out.enc", qv_crypt_module::encrypt("k", "clear text").str());
    // The output name is the input without ".enc", here "out", and a folder of that name blocks
    // it. Deciphering itself works, so -1 must come from the write.
    std::filesystem::create_directory(tmp / "out");
    EXPECT_EQ(qv_file::decrypt_file((tmp / "out.enc").string(), "k", ".enc"), -1);
}
