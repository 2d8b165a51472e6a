#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "src/config/multimedia.h"
#include "src/config/platform.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using vlx_test::slurp;

namespace fs = std::filesystem;

namespace {

// Restores an environment variable when the test ends.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~scoped_env() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Runs fn in a forked child and gives its exit code.
template <typename F>
int in_child(F fn) {
    pid_t pid = fork();
    if (pid == 0) _exit(fn() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fake program in a folder of its own that records each argument on a line of the record file.
void write_recorder(const fs::path& dir, const std::string& name, const fs::path& record,
                    const std::string& extra = "") {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record.string() << ".tmp\n"
                     << "/bin/mv " << record.string() << ".tmp " << record.string() << "\n"
                     << extra;
    fs::permissions(p, fs::perms::owner_all);
}

bool wait_for_file(const fs::path& p) {
    for (int i = 0; i < 1000 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(p);
}

TEST(PlatformLanguage, FollowsLcAllThenLcMessagesThenLang) {
    struct row {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* expected;
    };
    const row rows[] = {
        {nullptr, nullptr, "pt_BR.UTF-8", "pt"}, {"C", nullptr, "de_DE.UTF-8", "en"}, {"", "fr_FR", "de_DE", "fr"},
        {nullptr, nullptr, nullptr, "en"},       {"POSIX", nullptr, nullptr, "en"},   {"_x", nullptr, nullptr, "en"},
        {"DE", nullptr, nullptr, "de"},
    };
    for (const auto& r : rows) {
        scoped_env a("LC_ALL", r.lc_all), m("LC_MESSAGES", r.lc_messages), l("LANG", r.lang);
        EXPECT_EQ(platform::os_language_iso639(), r.expected)
            << (r.lc_all ? r.lc_all : "-") << "/" << (r.lang ? r.lang : "-");
    }
}

TEST(PlatformClock, OffsetFollowsTimeZone) {
    scoped_env tz("TZ", "XST5:30");  // five and a half hours west of UTC
    tzset();
    EXPECT_EQ(platform::utc_offset_minutes_now(), -330);
    {
        scoped_env utc("TZ", "UTC0");
        tzset();
        EXPECT_EQ(platform::utc_offset_minutes_now(), 0);
    }
    tzset();
    uint64_t a = platform::tick_ms64();
    EXPECT_LE(a, platform::tick_ms64());
}

TEST(PlatformPrivateFile, NarrowsRightsAndCreatesPrivateFolder) {
    vlx_test::temp_dir tmp;
    fs::path existing = tmp / "secret.txt";
    std::ofstream(existing) << "old";
    fs::permissions(existing, fs::perms(0644));
    ASSERT_TRUE(platform::write_private_file(existing.string(), "new"));
    EXPECT_EQ(mode_of(existing), 0600u);
    EXPECT_EQ(slurp(existing), "new");

    fs::path nested = tmp / "a" / "b" / "key";
    ASSERT_TRUE(platform::write_private_file(nested.string(), "k"));
    EXPECT_EQ(mode_of(tmp / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(nested), 0600u);

    // A link planted at the target is replaced, never written through.
    fs::path victim = tmp / "victim";
    std::ofstream(victim) << "keep";
    fs::path link = tmp / "link";
    fs::create_symlink(victim, link);
    ASSERT_TRUE(platform::write_private_file(link.string(), "secret"));
    EXPECT_EQ(slurp(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(link));

    EXPECT_FALSE(platform::write_private_file((tmp / "missing-file-as-dir" / "x").string() + "/", "x"));
}

TEST(PlatformInstanceLock, SecondProcessIsRefusedUntilHolderEnds) {
    vlx_test::temp_dir tmp;
    fs::path a = tmp / "a";
    fs::create_directory(a);
    // A child takes the lock and ends without cleaning up: the lock is free again afterwards.
    EXPECT_EQ(in_child([&] { return platform::acquire_instance_lock(a.string()); }), 0);
    ASSERT_TRUE(platform::acquire_instance_lock(a.string()));
    EXPECT_TRUE(fs::exists(a / ".instance.lock"));
    // While this process holds it, another process is refused, with or without a trailing slash.
    EXPECT_EQ(in_child([&] { return platform::acquire_instance_lock(a.string()); }), 1);
    EXPECT_EQ(in_child([&] { return platform::acquire_instance_lock(a.string() + "/"); }), 1);
    EXPECT_FALSE(platform::acquire_instance_lock((tmp / "no-such-folder").string()));
}

TEST(PlatformDesktop, ProgramsGetOneArgumentEachAndAbsentOnesAreTolerated) {
    vlx_test::temp_dir tmp;
    fs::path bin = tmp / "bin";
    fs::create_directory(bin);
    scoped_env path("PATH", bin.c_str());
    const std::string tricky = "/tmp/it's; rm -rf x $(y)";

    fs::path rec = tmp / "xdg.rec";
    write_recorder(bin, "xdg-open", rec);
    ASSERT_TRUE(platform::shell_open(tricky.c_str()));
    ASSERT_TRUE(wait_for_file(rec));
    EXPECT_EQ(slurp(rec), tricky + "\n");
    EXPECT_FALSE(platform::shell_open(""));
    EXPECT_FALSE(platform::shell_open(nullptr));

    // Without paplay the player falls back to aplay; with neither nothing starts.
    EXPECT_FALSE(platform::play_sound("x.wav", false, true));
    fs::path snd = tmp / "aplay.rec";
    write_recorder(bin, "aplay", snd);
    ASSERT_TRUE(platform::play_sound("x.wav", false, true));
    ASSERT_TRUE(wait_for_file(snd));
    EXPECT_EQ(slurp(snd), "x.wav\n");

    fs::remove(snd);
    EXPECT_EQ(zorb_multimedia::sndid_to_name(0).str(), "wav/error.wav");
    EXPECT_TRUE(zorb_multimedia::sndid_to_name(3).empty());
    zorb_multimedia::sound(0);
    ASSERT_TRUE(wait_for_file(snd));
    EXPECT_EQ(slurp(snd), "wav/error.wav\n");
}

TEST(PlatformDesktop, PickFolderPassesTitleAndStartAsArguments) {
    vlx_test::temp_dir tmp;
    fs::path bin = tmp / "bin";
    fs::create_directory(bin);
    scoped_env path("PATH", bin.c_str());
    std::string chosen, error;
    {
        scoped_env d("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr);
        EXPECT_FALSE(platform::pick_folder("/s", "t", chosen, error));
        EXPECT_EQ(error, "the copier runs without a display - it cannot show a window");
    }
    scoped_env d("DISPLAY", ":0");
    EXPECT_FALSE(platform::pick_folder("/s", "t", chosen, error));
    EXPECT_EQ(error, "no folder dialog on this system (zenity is not installed)");

    fs::path rec = tmp / "zenity.rec";
    write_recorder(bin, "zenity", rec, "printf '/home/o'\"'\"'s folder\\r\\n'\n");
    ASSERT_TRUE(platform::pick_folder("/data/it's", "Pick; now", chosen, error));
    EXPECT_EQ(chosen, "/home/o's folder");
    EXPECT_EQ(slurp(rec), "--file-selection\n--directory\n--title=Pick; now\n--filename=/data/it's/\n");

    write_recorder(bin, "zenity", rec, "exit 1\n");  // the operator cancelled
    EXPECT_FALSE(platform::pick_folder("", "", chosen, error));
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(error.empty());
}

}  // namespace
