/*
 * Drives ops::apply and ops::read by setting id on an application whose configuration starts
 * empty. For each change the tests look at what the caller is told (ok, message, adjusted and now,
 * the value that holds afterwards) and at what reached config.json, the secret files, the log and
 * the running parts. Storage failures are provoked by putting a directory where a file belongs or
 * by making a folder unwritable. Some switches are reached through free functions and not through
 * app, so tests that leave them changed set them back at the end.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "src/clients/mail_settings.h"
#include "src/core/evlog.h"
#include "src/config/_config_json.h"
#include "src/routing/ai/ai_settings.h"
#include "src/routing/log_ignore.h"
#include "src/routing/perf/perf_filter.h"
#include "src/session/settings_values.h"
#include "tests/src/session/settings_fixture.h"

namespace ops = core::settings_ops;

struct SettingsValues : vlx_test::settings_fixture {
    void SetUp() override {
        settings_fixture::SetUp();
        open();
    }
    // The three builders fill ops::value in its field order: switch b, number n, text s. A flag
    // sets n along with b, so 1 and 0 can be compared as numbers too.
    static ops::value number(int64_t n) { return ops::value{false, n, {}}; }
    static ops::value text(const std::string& s) { return ops::value{false, 0, s}; }
    static ops::value flag(bool b) { return ops::value{b, b ? 1 : 0, {}}; }
    std::string saved() { return vlx_test::slurp(config_file()); }
    std::string main_log() {
        // The log is closed before it is read, so the file holds what was logged up to this call.
        app->main_log->close_log();
        return vlx_test::slurp(tmp / "log" / "main.log");
    }
};

TEST_F(SettingsValues, NumbersAreClampedOrRefusedAndTheCallerHearsWhichNumberHolds) {
    struct number_case {
        int id;
        int64_t asked;
        bool ok;
        int64_t now;
        bool adjusted;
    };
    // Setting 12 goes to the nearest hundred with halves upward: 149 gives 100, 150 gives 200.
    // Setting 7 is raised to 50 or cut to 100000, yet 0 is a value of its own and passes
    // unadjusted. Settings 26 and 27 fall back to 587 and 0 instead of the nearest limit. Settings
    // 3 and 32 refuse instead of adjusting and report the value still held. The rows share one
    // application, so their order counts: {3, 4} expects the 2 set by the row before it.
    const number_case cases[] = {
        {12, 149, true, 100, true},   {12, 150, true, 200, true},   {12, 151, true, 200, true},
        {12, 99, true, 100, true},    {12, 1000, true, 1000, false}, {13, 3, true, 8, true},
        {7, 20, true, 50, true},      {7, 0, true, 0, false},        {7, -5, true, 0, true},
        {7, 250000, true, 100000, true}, {8, 0, true, 1, true},      {21, 0, true, 1, true},
        {21, 5000, true, 3600, true}, {20, -3, true, 1, true},       {26, 0, true, 587, true},
        {26, 70000, true, 587, true}, {27, 3, true, 0, true},        {27, -1, true, 0, true},
        {3, 2, true, 2, false},       {3, 4, false, 2, false},       {32, 0, false, 29496, false},
        {5, 99, true, 32, true},      {9, -1, true, 0, true},
    };
    for (const auto& c : cases) {
        const ops::applied r = ops::apply(c.id, number(c.asked));
        EXPECT_EQ(r.ok, c.ok) << c.id << " " << c.asked;
        EXPECT_EQ(r.now.n, c.now) << c.id << " " << c.asked;
        EXPECT_EQ(r.adjusted, c.adjusted) << c.id << " " << c.asked;
        EXPECT_EQ(r.port_result, -2) << c.id;
    }
    EXPECT_EQ(ops::apply(3, number(4)).message, "allowed: 1 to 3");
    EXPECT_EQ(ops::apply(32, number(0)).message, "a port is a number from 1 to 65535");
    EXPECT_NE(saved().find("\"budget_mb\": 1000"), std::string::npos) << "on disk at once:\n" << saved();

    // Setting 34 only reports a state: applying to it is refused whatever the text, and now
    // carries the state as it is.
    const ops::applied state = ops::apply(34, text("open"));
    EXPECT_FALSE(state.ok);
    EXPECT_EQ(state.message, "this value cannot be changed here");
    EXPECT_EQ(state.now.s, "off");
    // The table has 50 settings, ids 0 to 49, so 50 is the first id without a row and there is no
    // current value to return.
    const ops::applied unknown = ops::apply(50, number(1));
    EXPECT_EQ(unknown.message, "there is no such setting");
    EXPECT_TRUE(unknown.now.s.empty());

    // This writes past apply() to imitate a config.json with a bad number in it: read() has to
    // bring 7 back to 0 by itself, as the check on writing never saw it.
    cfg().set_int("/Mail/security", 7, true);
    EXPECT_EQ(ops::read(27).n, 0);
}

TEST_F(SettingsValues, TheOrderHistorySwitchIsAnIntegerAndActsAtOnce) {
    const ops::applied off = ops::apply(10, flag(false));
    EXPECT_TRUE(off.ok);
    EXPECT_FALSE(off.now.b);
    EXPECT_EQ(off.now.n, 0);
    // This switch is stored as the integer 0, while setting 11 further down is stored as the
    // boolean false; the searches tell the two forms apart.
    EXPECT_NE(saved().find("\"order_history\": 0"), std::string::npos) << saved();
    EXPECT_FALSE(evlog::enabled());
    EXPECT_EQ(view.count("[LOGGING] order history switched OFF - no order steps are recorded until it is switched on "
                         "again by the user"),
              1);
    ops::apply(10, flag(true));
    EXPECT_NE(saved().find("\"order_history\": 1"), std::string::npos);
    // The recorder is set directly here, so that it is on for later tests whatever happened above.
    evlog::set_enabled(true);

    ops::apply(11, flag(false));
    EXPECT_NE(saved().find("\"async\": false"), std::string::npos);
    EXPECT_EQ(view.count("[LOGGING] asynchronous logging switched OFF by the user - takes effect at the next start"), 1);
}

TEST_F(SettingsValues, SecretsAreMaskedKeptByTheirMaskAndNeverShown) {
    EXPECT_FALSE(ops::read(29).b);
    ops::apply(29, text("smtp-Pa55"));
    const ops::value pw = ops::read(29);
    EXPECT_TRUE(pw.b);
    EXPECT_EQ(pw.s, "********");
    // A page that sends its field back untouched sends the mask, which must not become the new
    // password. read() would show the same mask either way, so the next line loads the real
    // password.
    ops::apply(29, text("********"));
    EXPECT_EQ(core::mail::load().password, "smtp-Pa55") << "the mask sent back changes nothing";

    EXPECT_EQ(ops::read(46).s, "(none stored)");
    const ops::applied key = ops::apply(46, text("sk-secret-abcd"));
    // The mask of a key is four stars and its last four characters: "sk-secret-abcd" reads as
    // "****abcd". A password shows no character of its own.
    EXPECT_EQ(key.now.s, "****abcd");
    EXPECT_TRUE(key.now.b);
    ops::apply(46, text("****abcd"));
    EXPECT_EQ(ops::read(46).s, "****abcd");
    // CLEAR is taken as an order to remove the key, not as a key to store.
    ops::apply(46, text("CLEAR"));
    EXPECT_EQ(ops::read(46).s, "(none stored)");

    // The secrets are searched for in the log file and in config.json together, and then in the
    // live lines.
    const std::string log = main_log() + saved();
    EXPECT_EQ(log.find("smtp-Pa55"), std::string::npos);
    EXPECT_EQ(log.find("sk-secret"), std::string::npos);
    for (const auto& l : view.lines) EXPECT_EQ(l.text.find("sk-secret"), std::string::npos) << l.text;
}

namespace {

// A directory where the file must go: the rename onto it fails even for root, and so does the removal.
void block_with_directory(const std::filesystem::path& file) {
    std::filesystem::remove_all(file);
    // The inner folder keeps the directory from being empty; an empty one could be removed by a
    // plain delete, and the failure the tests rely on would not occur.
    std::filesystem::create_directories(file / "held");
}

// A folder in which no file can be made or replaced while this lives, its files still read: immutable for a
// privileged process (whose rights a mode does not bind), read and search only for any other.
class unwritable_folder {
public:
    explicit unwritable_folder(const std::filesystem::path& folder) : folder_(folder) {
        if (geteuid() != 0) {
            chmod(folder_.c_str(), 0500);
            return;
        }
        // The descriptor stays open because the destructor needs it to lift the flag again. If
        // opening or either ioctl fails, immutable_ stays false and the folder stays writable,
        // which effective() then reports.
        fd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            // The flag is added to those read from the folder, since FS_IOC_SETFLAGS sets the
            // whole word and would drop the others.
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~unwritable_folder() {
        // The flag has to go before the chmod below, because an immutable folder refuses a change
        // of mode, and before the temporary folder is deleted, because its entries could not be
        // removed. Flags are read afresh so that only this one is cleared.
        if (immutable_) {
            int flags = 0;
            if (ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
        }
        if (fd_ >= 0) close(fd_);
        chmod(folder_.c_str(), 0700);
    }
    // Whether making a file in it really fails here (a file system without the flag, say, lets it).
    bool effective() const {
        const std::filesystem::path probe = folder_ / "probe";
        // O_EXCL makes the call succeed only if it creates the file, so a probe that already
        // exists cannot pass for a writable folder.
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return true;
        close(fd);
        unlink(probe.c_str());
        return false;
    }

private:
    std::filesystem::path folder_;
    int fd_ = -1;
    bool immutable_ = false;
};

}  // namespace

TEST_F(SettingsValues, AnAiKeyThatCouldNotBeStoredOrClearedIsRefused) {
    // Storing a first key creates the folder that is locked next and leaves an old key that must
    // survive both refused changes.
    ASSERT_TRUE(ops::apply(46, text("sk-old-abcd")).ok);
    {
        // The inner block ends the lock before the last steps, which need the folder writable
        // again; leaving the test through the skip lifts it too.
        unwritable_folder held(root / "data/config");
        if (!held.effective()) GTEST_SKIP() << "no folder can be made unwritable here";
        for (const std::string asked : {"CLEAR", "sk-new-wxyz"}) {
            const ops::applied r = ops::apply(46, text(asked));
            EXPECT_FALSE(r.ok) << asked;
            EXPECT_EQ(r.message, "the setting could not be stored") << asked;
        }
    }
    EXPECT_EQ(ops::read(46).s, "****abcd");
    EXPECT_EQ(main_log().find("sk-"), std::string::npos);
    // Writable again, the key is cleared.
    EXPECT_TRUE(ops::apply(46, text("clear")).ok);
    EXPECT_NE(ops::read(46).s, "****abcd");
}

TEST_F(SettingsValues, APasswordThatCouldNotBeStoredOrRemovedIsRefused) {
    ASSERT_TRUE(ops::apply(29, text("old-Pa55")).ok);
    const std::filesystem::path secret = root / "data/config/mail_secret.dat";
    block_with_directory(secret);
    // An empty text means removing the password. Both ways must fail here: the new file cannot
    // replace the directory, and the directory cannot be deleted.
    for (const std::string asked : {"new-Pa55", ""}) {
        const ops::applied r = ops::apply(29, text(asked));
        EXPECT_FALSE(r.ok) << "\"" << asked << "\"";
        EXPECT_EQ(r.message, "the SMTP password could not be stored - see the log") << "\"" << asked << "\"";
    }
    // Removing a password that is not there is done.
    std::filesystem::remove_all(secret);
    const ops::applied none = ops::apply(29, text(""));
    EXPECT_TRUE(none.ok) << none.message;
    EXPECT_FALSE(none.now.b);
    EXPECT_EQ(main_log().find("Pa55"), std::string::npos);
}

TEST_F(SettingsValues, ASettingConfigJsonCouldNotTakeIsRefusedAndHoldsForThisSessionOnly) {
    // The block is set after open(), so the configuration is already in memory and only saving it
    // fails from here on.
    block_with_directory(config_file());
    struct store_case {
        int id;
        ops::value asked;
        int64_t now_n;
        std::string now_s;
    };
    // Expected values follow the kind of setting: numbers and flags come back in now_n, with a
    // flag as 1 or 0, and texts in now_s with the number left at 0.
    const store_case cases[] = {
        {12, number(1000), 1000, ""},   {3, number(2), 2, ""},  {6, flag(true), 1, ""},
        {18, flag(true), 1, ""},        {10, flag(false), 0, ""}, {14, text("noise"), 0, "noise"},
        {25, text("smtp.example.net"), 0, "smtp.example.net"}, {47, text("llama"), 0, "llama"},
        {0, flag(true), 1, ""},         {1, flag(false), 0, ""},  {15, flag(true), 1, ""},
        {32, number(30001), 30001, ""}, {35, number(30002), 30002, ""}, {38, number(30003), 30003, ""},
        {33, flag(false), 0, ""},       {36, flag(false), 0, ""}, {39, flag(false), 0, ""},
    };
    for (const auto& c : cases) {
        const ops::applied r = ops::apply(c.id, c.asked);
        EXPECT_FALSE(r.ok) << c.id;
        EXPECT_EQ(r.message, "the setting could not be stored - see the log; it holds only until the copier stops")
            << c.id;
        // Although ok is false, now carries the new value: a failed save does not roll the change
        // back in memory.
        EXPECT_EQ(r.now.n, c.now_n) << c.id;
        EXPECT_EQ(r.now.s, c.now_s) << c.id;
    }
    EXPECT_TRUE(routing::perf_filter_house_enabled()) << "in force for this session";
    EXPECT_FALSE(evlog::enabled()) << "in force for this session";
    // These three would outlast the fixture's application, so they are put back for the tests that
    // follow.
    evlog::set_enabled(true);
    routing::perf_filter_set_house_enabled(false);
    routing::log_ignore::set(routing::log_ignore::default_text);
    EXPECT_NE(main_log().find("could not be saved after /Data/budget_mb changed"), std::string::npos);
}

TEST_F(SettingsValues, AddressesThatWouldLeakOrBreakKeysAreRefused) {
    struct text_case {
        int id;
        std::string asked;
        bool ok;
    };
    const text_case cases[] = {
        {23, "hub example.net", false},        {23, "hub.example.net/x", false},
        {23, "me@hub.example.net", false},     {23, "hub.example.net", true},
        {23, "[::1]", true},                   {23, "", true},
        {45, "http://10.0.0.5:11434", false},  {45, "http://127.0.0.1:11434", true},
        {45, "http://localhost:1234", true},
    };
    for (const auto& c : cases) {
        // The value is read before each attempt because a refused address must leave exactly that
        // one in place, including one accepted a few rows earlier.
        const std::string before = ops::read(c.id).s;
        const ops::applied r = ops::apply(c.id, text(c.asked));
        EXPECT_EQ(r.ok, c.ok) << c.asked;
        EXPECT_EQ(r.now.s, c.ok ? c.asked : before) << c.asked;
        if (!c.ok) {
            EXPECT_FALSE(r.message.empty()) << c.asked;
        }
    }
    EXPECT_NE(view.count("[AI] reading off - provider Local (this machine), model (none), redaction on"), 0);

    // The performance filter's house switch reaches the filter and config.json.
    const ops::applied filter = ops::apply(18, flag(true));
    EXPECT_TRUE(filter.ok) << filter.message;
    EXPECT_TRUE(filter.now.b);
    EXPECT_TRUE(routing::perf_filter_house_enabled()) << "in force for this session";
    EXPECT_FALSE(ops::apply(18, flag(false)).now.b);
}

TEST_F(SettingsValues, TheProviderIsChosenByNameOrByIndex) {
    // Number and text of the answer describe the same choice. Index 2 gives "OpenAI"; 9 lies
    // outside the six providers (0 to 5) and changes nothing; the name "Anthropic" gives index 3,
    // and an unknown name leaves that 3 standing.
    EXPECT_EQ(ops::apply(44, number(2)).now.s, "OpenAI");
    EXPECT_EQ(ops::apply(44, number(9)).now.s, "OpenAI") << "an index outside the list keeps the provider";
    EXPECT_EQ(ops::apply(44, text("Anthropic")).now.n, 3);
    EXPECT_EQ(ops::apply(44, text("Nobody")).now.n, 3);
}
