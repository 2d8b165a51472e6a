/*
 * Covers how the mail settings are put together and judged. load() takes most values from the
 * running configuration, but the password from a separate file under the data root, which
 * save_password() writes or removes. usable() then decides whether such settings may be used and
 * names the first obstacle. The tests look at the password file directly, including its permission
 * bits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "src/clients/mail_settings.h"
#include "src/config/running_config.h"
#include "tests/src/clients/clients_fixture.h"

namespace fs = std::filesystem;

class MailSettings : public vlx_test::clients_fixture {
protected:
    // Lies under the data root that the fixture's SetUp has set.
    fs::path secret() const { return tmp / "root/data/config/mail_secret.dat"; }
};

namespace {

// Gives the permission bits alone, without the file type; a missing file reads as 0, which matches
// none of the expected modes.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST_F(MailSettings, LoadReadsTheKeysAndClampsTheSecurityMode) {
    core::mail::settings fresh = core::mail::load();
    EXPECT_EQ(fresh.port, 587);
    EXPECT_EQ(fresh.security, 0);
    EXPECT_TRUE(fresh.server.empty() && fresh.user.empty() && fresh.password.empty() && fresh.from.empty());

    set("/Mail/server", "smtp.example.net");
    set("/Mail/user", "shop");
    set("/Mail/from", "shop@example.net");
    set("/Mail/bcc", "copy@example.net");
    set("/Mail/ca_file", "/etc/relay-ca.pem");
    set("/SignalOutput/sender_name", "Signal Shop");
    set("/Mail/port", 2525);
    const core::mail::settings s = core::mail::load();
    EXPECT_EQ(s.server, "smtp.example.net");
    EXPECT_EQ(s.user, "shop");
    EXPECT_EQ(s.from, "shop@example.net");
    EXPECT_EQ(s.bcc, "copy@example.net");
    EXPECT_EQ(s.ca_file, "/etc/relay-ca.pem");
    // The sender name comes from the SignalOutput section, not from Mail.
    EXPECT_EQ(s.sender_name, "Signal Shop");
    EXPECT_EQ(s.port, 2525);

    // Modes 0 to 2 are kept and other numbers fall back to 0, which is STARTTLS: a stored 3 or -1
    // never ends up as the unencrypted mode 2.
    for (const auto& [stored, used] : {std::pair{1, 1}, {2, 2}, {3, 0}, {-1, 0}, {0, 0}}) {
        set("/Mail/security", stored);
        EXPECT_EQ(core::mail::load().security, used) << stored;
    }
}

TEST_F(MailSettings, PasswordLivesInAPrivateFileAndAnEmptyOneRemovesIt) {
    EXPECT_FALSE(core::mail::has_password());
    ASSERT_TRUE(core::mail::save_password("pa55-w0rd"));
    EXPECT_TRUE(core::mail::has_password());
    EXPECT_EQ(vlx_test::slurp(secret()), "pa55-w0rd");
    EXPECT_EQ(mode_of(secret()), 0600u);
    EXPECT_EQ(mode_of(secret().parent_path()), 0700u) << "the folder of the password file is the owner's alone";
    EXPECT_EQ(core::mail::load().password, "pa55-w0rd");

    ASSERT_TRUE(core::mail::save_password("second"));
    EXPECT_EQ(core::mail::load().password, "second");
    // Replacing the password must not loosen the permissions of the file.
    EXPECT_EQ(mode_of(secret()), 0600u);

    // An empty password is not stored as an empty file: the file itself goes, and has_password()
    // turns false with it.
    ASSERT_TRUE(core::mail::save_password(""));
    EXPECT_FALSE(fs::exists(secret()));
    EXPECT_FALSE(core::mail::has_password());
    EXPECT_TRUE(core::mail::load().password.empty());
    EXPECT_TRUE(core::mail::save_password("")) << "removing a missing file is no failure";

    // Read at the end, so the search covers both saves, the loads and the removal.
    const std::string log = log_text();
    EXPECT_EQ(log.find("pa55-w0rd"), std::string::npos);
    EXPECT_EQ(log.find("second"), std::string::npos);
}

// A password file written by another hand (a restored backup, a moved folder) is made the owner's alone once read.
TEST_F(MailSettings, AWidelyReadablePasswordFileIsMadePrivateWhenRead) {
    ASSERT_TRUE(core::mail::save_password("pa55-w0rd"));
    // Readable by group and others, as a copied file might be. load() must still return the
    // password and tighten the mode to 0600 in the same call.
    fs::permissions(secret(), fs::perms(0644));
    EXPECT_EQ(core::mail::load().password, "pa55-w0rd");
    EXPECT_EQ(mode_of(secret()), 0600u);
}

TEST_F(MailSettings, WithoutAConfigurationEverythingIsAtItsDefault) {
    set("/Mail/server", "smtp.example.net");
    set("/Mail/port", 25);
    // The keys stored above stay in the handler, but load() reads through the installed
    // configuration and so finds none of them.
    running_config::install(nullptr);
    const core::mail::settings s = core::mail::load();
    EXPECT_TRUE(s.server.empty());
    EXPECT_EQ(s.port, 587);
    running_config::install(handler());
}

TEST_F(MailSettings, UsableChecksInOrder) {
    struct usable_case {
        std::string server, from, bcc, user;
        int security;
        std::string why;  // empty: usable
    };
    const std::string no_login = "an SMTP login without encryption is refused - choose STARTTLS or SSL/TLS";
    // The checks run in the order server, sender, copy address, login. The first row breaks all
    // four and reports the server; each of the next rows mends one more and so reaches the next
    // message. The login rule applies only in mode 2 with a user set, and it exempts exactly three
    // spellings of the local machine: another loopback address or an upper-case name is refused.
    // An empty copy address is allowed.
    const usable_case cases[] = {
        {"", "bad", "bad", "u", 2, "no SMTP server set (Settings, tab Mail)"},
        {"smtp.example.net", "shop", "bad", "u", 2, "no valid sender e-mail set"},
        {"smtp.example.net", "shop@example.net", "copy", "u", 2, "the copy-to address is not an e-mail address"},
        {"smtp.example.net", "shop@example.net", "", "u", 2, no_login},
        {"LOCALHOST", "shop@example.net", "", "u", 2, no_login},
        {"127.0.0.2", "shop@example.net", "", "u", 2, no_login},
        {"localhost", "shop@example.net", "", "u", 2, ""},
        {"127.0.0.1", "shop@example.net", "", "u", 2, ""},
        {"::1", "shop@example.net", "", "u", 2, ""},
        {"smtp.example.net", "shop@example.net", "", "", 2, ""},
        {"smtp.example.net", "shop@example.net", "copy@example.net", "u", 0, ""},
        {"smtp.example.net", "shop@example.net", "", "u", 1, ""},
    };
    for (const auto& c : cases) {
        core::mail::settings s;
        s.server = c.server;
        s.from = c.from;
        s.bcc = c.bcc;
        s.user = c.user;
        s.security = c.security;
        std::string why = "before";
        EXPECT_EQ(core::mail::usable(s, why), c.why.empty()) << c.server << " " << c.from;
        // On success the caller's string is left untouched, so it says nothing about the result;
        // only the return value does.
        EXPECT_EQ(why, c.why.empty() ? "before" : c.why) << c.server << " " << c.from;
    }
}
