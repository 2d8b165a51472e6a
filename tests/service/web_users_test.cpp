// The web user store against real files in a fresh folder: the users file's exact form and tolerant reading, the
// setup code file, the user rules and what a failed save leaves.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "service/web_auth.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace web_users_test {

namespace {

namespace fs = std::filesystem;

// Records written by hand carry a low iteration count of their own, which the store honours: fast checks.
constexpr int32_t k_cheap = 1000;

// The parts are joined without any escaping, so arguments must not hold quotes or backslashes. The
// hash comes from the code under test, over the same salt and count that the record carries, which
// lets verify_password accept the given password after 1000 rounds.
std::string record(const std::string& name, const std::string& role, const std::string& password,
                   const std::string& salt = "00112233445566778899aabbccddeeff") {
    return "{\"name\":\"" + name + "\",\"role\":\"" + role + "\",\"salt\":\"" + salt + "\",\"hash\":\"" +
           web::auth::hash_hex(password, salt, k_cheap) + "\",\"iter\":" + std::to_string(k_cheap) + "}";
}

// The elements go in as raw text, so a caller can also pass one that is no object, such as a bare
// 1.
std::string users_file(const std::vector<std::string>& records) {
    std::string text = "{\"users\":[";
    // The comma goes before each element but the first: i = 0 adds nothing, so two records become
    // "a,b" with no trailing comma.
    for (std::size_t i = 0; i < records.size(); ++i) text += (i ? "," : "") + records[i];
    return text + "]}";
}

// Only the permission bits are kept. A file that cannot be examined gives 0, so a missing file
// fails a comparison with 0600 instead of passing it.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A folder is listed in no particular order, so callers index the result only after checking that
// it holds exactly one entry.
std::vector<fs::path> set_aside_files(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with("web_users.json.broken-")) out.push_back(e.path());
    return out;
}

// regex_match must cover the whole string, so eleven or thirteen digits, an upper-case letter or a
// stray line end all fail.
bool code_shape(const std::string& code) { return std::regex_match(code, std::regex("[0-9a-f]{12}")); }

// The tests compare the whole file with this text, final newline included. The code follows the
// last colon of the first line, which is where load looks for it when it reads the file again.
std::string setup_file_text(const std::string& code) {
    return "Vantolux web frontend - first-user setup code: " + code +
           "\nValid until the first user is created; this file is then deleted.\n";
}

struct store {
    // This must stay the first member: the two paths below are built from it during
    // initialisation, and it is destroyed after them and after auth.
    vlx_test::temp_dir dir;
    fs::path file = dir / "web_users.json";
    fs::path code_file = dir / "web_setup_code.txt";
    web::auth auth;

    void load() { auth.load(file.string()); }
    // The text is on disk before auth sees the path, so whatever load finds is exactly these
    // bytes.
    void load(const std::string& text) {
        vlx_test::spit(file, text);
        load();
    }
};

TEST(WebUsersHash, MatchesPbkdf2AndReadsTheSaltTolerantly) {
    // RFC 7914's PBKDF2-HMAC-SHA256 vectors, "salt" as hex.
    EXPECT_EQ(web::auth::hash_hex("password", "73616c74", 1),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    // With password and salt as above, only the count differs, so an implementation that ignored
    // the count would pass the first vector and fail here.
    EXPECT_EQ(web::auth::hash_hex("password", "73616c74", 4096),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    // Records written by earlier builds keep checking: no salt, a password longer than a block, none at all.
    EXPECT_EQ(web::auth::hash_hex("pw", "", 1), "6a65192736d636be9f08743ea5a9e37cf93c2701cc689aac593a23a0a9df5677");
    // HMAC first hashes a key longer than its 64-byte block, so 100 characters take a path that
    // the short passwords do not.
    EXPECT_EQ(web::auth::hash_hex(std::string(100, 'x'), "00ff10", 3),
              "0dad2570468c4dcf52ae86654ee0063a151561ec1a4834e4fcdcf4e003311301");
    EXPECT_EQ(web::auth::hash_hex("", "73616c74", 2), "62384466264daadc4144018c6bd864648272b34da8980d31521ffcce92ae003b");
    // This is the reference for salts that yield no bytes. "7" belongs with them because its
    // single digit is the odd one that gets ignored, which leaves nothing.
    const std::string none = web::auth::hash_hex("pw", "", 1);
    const struct {
        const char* salt;
        std::string same_as;
    } rows[] = {
        {"73616C74", web::auth::hash_hex("pw", "73616c74", 1)},  // either case of digit
        {"73616c7", web::auth::hash_hex("pw", "73616c", 1)},     // a final odd digit is ignored
        {"7", none},
        {"zz616c74", none},  // one pair not hex: no salt at all
        {"73616g74", none},
    };
    for (const auto& r : rows) EXPECT_EQ(web::auth::hash_hex("pw", r.salt, 1), r.same_as) << r.salt;
    EXPECT_EQ(none.size(), 64u);
    // A count of zero gives an empty string and no digest, and check never accepts an empty stored
    // hash.
    EXPECT_EQ(web::auth::hash_hex("pw", "", 0), "");
    // The argument counts bytes and each byte becomes two digits, so 6 gives the twelve digits of
    // a setup code and 16 the 32 digits of a salt.
    EXPECT_TRUE(std::regex_match(web::auth::random_hex(6), std::regex("[0-9a-f]{12}")));
    EXPECT_NE(web::auth::random_hex(16), web::auth::random_hex(16));
}

// A users file another hand left readable (a restored backup, a moved folder) is made the owner's alone once read.
TEST(WebUsersStore, AWidelyReadableUsersFileIsMadePrivateWhenRead) {
    store s;
    vlx_test::spit(s.file, users_file({record("alice", "operator", "correct horse")}));
    // The mode is set explicitly after writing, so the test starts from 0644 whatever the
    // process's umask made of the new file.
    fs::permissions(s.file, fs::perms(0644));
    s.load();
    EXPECT_EQ(s.auth.users().size(), 1u);
    EXPECT_EQ(mode_of(s.file), 0600u);
}

TEST(WebUsersHash, CheckUsesTheRecordsOwnSaltAndCountAndOnlyLowerCaseMatches) {
    web::auth::user_rec rec;
    rec.salt = "a1b2";
    // A small, unusual count shows that check takes it from the record: with 8 in its place the
    // same password no longer matches.
    rec.iter = 7;
    rec.hash = web::auth::hash_hex("right one", rec.salt, rec.iter);
    EXPECT_TRUE(web::auth::check(rec, "right one"));
    EXPECT_FALSE(web::auth::check(rec, "right on"));
    EXPECT_FALSE(web::auth::check(rec, "right one "));
    rec.iter = 8;
    EXPECT_FALSE(web::auth::check(rec, "right one"));
    rec.iter = 7;
    std::string upper = rec.hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A digest made of decimal digits alone would look the same in upper case, and the check below
    // would then prove nothing.
    ASSERT_NE(upper, rec.hash);
    rec.hash = upper;
    EXPECT_FALSE(web::auth::check(rec, "right one"));
    rec.hash = "";
    EXPECT_FALSE(web::auth::check(rec, "right one"));
}

TEST(WebUsersStore, FirstUserIsWrittenExactlyPrivateAndClosesSetup) {
    store s;
    const mode_t old_mask = ::umask(0);  // the files must be private whatever the process's mask
    s.load();
    const std::string code = s.auth.setup_code();
    EXPECT_TRUE(code_shape(code)) << code;
    EXPECT_TRUE(s.auth.setup_required());
    EXPECT_EQ(vlx_test::slurp(s.code_file), setup_file_text(code));
    EXPECT_EQ(mode_of(s.code_file), 0600u);

    // The first user changes three things together: the users file appears, the code file is
    // deleted and the code in memory is cleared. The mask is still 0 here, so a file created with
    // a default mode would show up with wider permissions than 0600.
    ASSERT_EQ(s.auth.set_user("alice", "correct horse", web::role::operator_), "");
    ::umask(old_mask);
    EXPECT_EQ(mode_of(s.file), 0600u);
    EXPECT_FALSE(fs::exists(s.code_file));
    EXPECT_FALSE(s.auth.setup_required());
    EXPECT_EQ(s.auth.setup_code(), "");

    const std::string text = vlx_test::slurp(s.file);
    // The match holds iterators into text, so text must stay alive and unchanged until salt and
    // hash have been copied out.
    std::smatch m;
    // Salt and hash are not known beforehand. They are picked out by pattern first, so that the
    // rest of the file can then be compared byte for byte.
    ASSERT_TRUE(
        std::regex_search(text, m, std::regex("\"salt\": \"([0-9a-f]{32})\",\\n\\s*\"hash\": \"([0-9a-f]{64})\"")))
        << text;
    const std::string salt = m[1], hash = m[2];
    // This pins the key order, the four-space indent, the default count of 210000 and the absence
    // of a final newline.
    EXPECT_EQ(text,
              "{\n    \"users\": [\n        {\n            \"name\": \"alice\",\n            \"role\": \"operator\",\n"
              "            \"salt\": \"" +
                  salt + "\",\n            \"hash\": \"" + hash +
                  "\",\n            \"iter\": 210000\n        }\n    ]\n}");

    // The stored hash is PBKDF2-HMAC-SHA256 of the password over the salt's bytes, computed here independently.
    unsigned char salt_bytes[16], out[32];
    // Each byte comes from two digits: i = 1 reads the characters at positions 2 and 3.
    for (int i = 0; i < 16; ++i)
        salt_bytes[i] = static_cast<unsigned char>(std::stoi(salt.substr(2 * i, 2), nullptr, 16));
    const std::string pw = "correct horse";
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), salt_bytes, 16, 210000, EVP_sha256(), 32, out),
              1);
    std::string expected;
    // The high half of each byte goes first, in lower-case digits: 0x1f becomes "1f". Upper case
    // would not equal the stored text.
    for (unsigned char b : out) {
        static const char d[] = "0123456789abcdef";
        expected += d[b >> 4];
        expected += d[b & 0xf];
    }
    EXPECT_EQ(hash, expected);

    // A new start reads it back: same user, same password.
    web::auth again;
    // A second object shares nothing with the first but the path, so all it knows comes from the
    // disk.
    again.load(s.file.string());
    EXPECT_EQ(again.users(), (std::vector<std::pair<std::string, web::role>>{{"alice", web::role::operator_}}));
    EXPECT_TRUE(again.verify_password("alice", "correct horse"));
    EXPECT_FALSE(again.setup_required());
    EXPECT_FALSE(fs::exists(s.code_file));
}

TEST(WebUsersStore, NamePasswordAndRoleRulesComeBeforeAnyHashing) {
    store s;
    s.load();
    const std::string name_rule = "a user name is 1 to 32 letters, digits, '.', '_' or '-'";
    // The row with 33 letters also has a password that is too short, yet expects the name's
    // message, which fixes the order of those two checks. Each later row breaks one rule only.
    const struct {
        std::string name;
        std::string password;
        web::role role;
        std::string answer;
    } refused[] = {
        {std::string(33, 'a'), "short", web::role::viewer, name_rule},  // the name is judged first
        {"", "long enough", web::role::viewer, name_rule},
        {"a b", "long enough", web::role::viewer, name_rule},
        {"a@b", "long enough", web::role::viewer, name_rule},
        {"j\xc3\xb6rg", "long enough", web::role::viewer, name_rule},
        {"bob", "seven77", web::role::viewer, "a password needs at least 8 characters"},
        {"bob", "long enough", web::role::none, "unknown role"},
    };
    // set_user answers with an empty string on success and with the reason otherwise. The refusals
    // together must leave no user behind and setup still open.
    for (const auto& r : refused) EXPECT_EQ(s.auth.set_user(r.name, r.password, r.role), r.answer) << r.name;
    EXPECT_TRUE(s.auth.users().empty());
    EXPECT_TRUE(s.auth.setup_required());

    // A name of 32 characters of every allowed kind; a password of four two-byte letters is eight bytes.
    const std::string longest = "Ab9.-_" + std::string(26, 'z');
    ASSERT_EQ(longest.size(), 32u);
    EXPECT_EQ(s.auth.set_user(longest, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", web::role::operator_), "");
    // Eight characters is the smallest length accepted, while "seven77" above is one short of it.
    EXPECT_EQ(s.auth.set_user("eight", "12345678", web::role::viewer), "");
    EXPECT_EQ(s.auth.users(), (std::vector<std::pair<std::string, web::role>>{{longest, web::role::operator_},
                                                                              {"eight", web::role::viewer}}));
    EXPECT_TRUE(s.auth.verify_password(longest, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"));
    // The password is right for "eight", but an unknown name is refused whatever comes with it.
    EXPECT_FALSE(s.auth.verify_password("nobody", "12345678"));
}

TEST(WebUsersStore, UnusableFilesLoadAsNoUsersAndTheBrokenOnesAreSetAside) {
    const struct {
        const char* what;
        bool present;
        std::string text;
        // This tells whether load must move the file away. A missing or empty file has no content
        // to keep, so neither leaves anything behind.
        bool set_aside;
    } rows[] = {
        {"missing", false, "", false},
        {"empty", true, "", false},
        {"byte-order mark", true, "\xef\xbb\xbf" + users_file({record("a", "operator", "password1")}), true},
        {"invalid JSON", true, "{\"users\":[", true},
        {"trailing comma", true, "{\"users\":[],}", true},
        {"no object", true, "[]", true},
        {"users not an array", true, "{\"users\":{}}", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets its own folder, so a file set aside by one row cannot be counted in the
        // next.
        store s;
        if (r.present) vlx_test::spit(s.file, r.text);
        s.load();
        EXPECT_TRUE(s.auth.users().empty());
        EXPECT_TRUE(code_shape(s.auth.setup_code()));
        EXPECT_EQ(vlx_test::slurp(s.code_file), setup_file_text(s.auth.setup_code()));
        const auto aside = set_aside_files(s.dir.path());
        // This has to be an ASSERT, because aside[0] is read below for the rows that expect a
        // file.
        ASSERT_EQ(aside.size(), r.set_aside ? 1u : 0u);
        if (r.set_aside) {
            // The broken file is renamed, not copied: its bytes are unchanged and its old name is
            // free for the first save.
            EXPECT_EQ(vlx_test::slurp(aside[0]), r.text);
            EXPECT_FALSE(fs::exists(s.file));
        }
        if (!r.set_aside) continue;
        // The first user is saved without touching what was set aside.
        ASSERT_EQ(s.auth.set_user("first", "password1", web::role::operator_), "");
        EXPECT_EQ(vlx_test::slurp(aside[0]), r.text);
    }
}

TEST(WebUsersStore, ElementsAreReadTolerantlyOneByOne) {
    store s;
    const std::string salt = "0f0f";
    const std::string h_viewer = web::auth::hash_hex("pw-viewer", salt, k_cheap);
    // An absent role, salt or iter takes its default, but one that is present with an unusable
    // value drops the whole element. Of the thirteen elements the first nine are dropped and the
    // last four stay.
    s.load(users_file({
        "1",
        "{\"role\":\"operator\",\"hash\":\"00\"}",                     // no name
        "{\"name\":\"nohash\",\"role\":\"operator\"}",                 // no hash
        "{\"name\":7,\"hash\":\"00\"}",                                // name not a string
        "{\"name\":\"admin\",\"role\":\"admin\",\"hash\":\"00\"}",     // unknown role
        "{\"name\":\"blank\",\"role\":\" viewer\",\"hash\":\"00\"}",   // padded role
        "{\"name\":\"upper\",\"role\":\"Operator\",\"hash\":\"00\"}",  // capitalised role
        "{\"name\":\"badsalt\",\"salt\":1,\"hash\":\"00\"}",           // salt not a string
        "{\"name\":\"baditer\",\"iter\":\"9\",\"hash\":\"00\"}",       // iter not an integer
        "{\"name\":\"v\",\"salt\":\"" + salt + "\",\"hash\":\"" + h_viewer + "\",\"iter\":" + std::to_string(k_cheap) +
            ",\"extra\":[1]}",  // no role: a viewer
        "{\"name\":\"nosalt\",\"role\":\"operator\",\"hash\":\"" + web::auth::hash_hex("pw-nosalt", "", 210000) +
            "\"}",  // no salt, no iter
        "{\"name\":\"shout\",\"role\":\"viewer\",\"salt\":\"" + salt + "\",\"hash\":\"" +
            [&] {
                std::string h = web::auth::hash_hex("pw-shout", salt, k_cheap);
                for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return h;
            }() +
            "\",\"iter\":" + std::to_string(k_cheap) + "}",
        record("v", "operator", "second-v"),  // duplicates stay as they are
    }));
    // The order of the file is kept, and both records named "v" are listed even though only the
    // first is used for checking passwords.
    EXPECT_EQ(s.auth.users(), (std::vector<std::pair<std::string, web::role>>{{"v", web::role::viewer},
                                                                              {"nosalt", web::role::operator_},
                                                                              {"shout", web::role::viewer},
                                                                              {"v", web::role::operator_}}));
    EXPECT_TRUE(s.auth.verify_password("v", "pw-viewer"));  // the first of a name counts
    EXPECT_FALSE(s.auth.verify_password("v", "second-v"));
    EXPECT_TRUE(s.auth.verify_password("nosalt", "pw-nosalt"));  // empty salt, 210000 by default
    EXPECT_FALSE(s.auth.verify_password("shout", "pw-shout"));   // an upper-case hash never matches
    // One usable user is enough to keep setup closed, whatever else in the file was skipped.
    EXPECT_FALSE(s.auth.setup_required());
    EXPECT_EQ(s.auth.setup_code(), "");
    // Skipped elements do not make the file a broken one: it parsed and "users" is an array, so it
    // stays where it is.
    EXPECT_TRUE(set_aside_files(s.dir.path()).empty());
}

TEST(WebUsersStore, AValidSetupCodeFileKeepsItsCodeAnyOtherGetsAFreshOne) {
    // The code is what follows the last colon, without the spaces, tabs and carriage return around
    // it. It is kept only if that is exactly twelve lower-case hex digits, so 11 digits, 13 digits
    // or upper case lead to a new one.
    const struct {
        std::string first_line;
        std::string kept;  // empty: replaced
    } rows[] = {
        {"word: 0123456789ab\r", "0123456789ab"},
        {"my own code:\t 00aa11bb22cc  \r", "00aa11bb22cc"},
        {"a: b: c:ffeeddccbbaa", "ffeeddccbbaa"},  // the part after the last colon
        {"word: 0123456789AB", ""},
        {"word: 0123456789a", ""},
        {"word: 0123456789abc", ""},
        {"0123456789ab", ""},  // no colon
        {"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.first_line);
        store s;
        // The second line also ends in twelve valid digits after a colon, so a reader that went
        // past the first line would pick those up and fail.
        vlx_test::spit(s.code_file, r.first_line + "\nsecond line: 999999999999\n");
        s.load();
        const std::string code = s.auth.setup_code();
        EXPECT_TRUE(code_shape(code));
        if (!r.kept.empty()) {
            EXPECT_EQ(code, r.kept);
        } else {
            // A replacement must not be a piece of the rejected line. For "0123456789abc" this
            // would catch a code made by cutting off the thirteenth digit.
            EXPECT_EQ(r.first_line.find(code), std::string::npos);
        }
        // The file is rewritten in its standard form even when its code is kept, and it becomes
        // private as well.
        EXPECT_EQ(vlx_test::slurp(s.code_file), setup_file_text(code));
        EXPECT_EQ(mode_of(s.code_file), 0600u);
    }
    // A code held in the file survives the next start unchanged.
    store s;
    s.load();
    const std::string code = s.auth.setup_code();
    web::auth again;
    // Only the users file's path is passed in, so the code file is found beside it. No users file
    // exists yet, which is why the code is still needed.
    again.load(s.file.string());
    EXPECT_EQ(again.setup_code(), code);
}

TEST(WebUsersStore, TheLastOperatorStaysAnOperator) {
    store s;
    s.load(users_file({record("boss", "operator", "password1"), record("eve", "viewer", "password2")}));
    // There are three ways to lose the last operator: saving the user again with another role,
    // changing the role, and deleting. Each of them must be refused.
    EXPECT_EQ(s.auth.set_user("boss", "new password", web::role::viewer), "the last operator cannot become a viewer");
    EXPECT_EQ(s.auth.set_role("boss", web::role::viewer), "the last operator cannot become a viewer");
    EXPECT_EQ(s.auth.delete_user("boss"), "the last operator cannot be deleted");
    // The refused set_user also carried a new password, and that must not have been taken over
    // either.
    EXPECT_TRUE(s.auth.verify_password("boss", "password1"));
    EXPECT_EQ(s.auth.set_role("ghost", web::role::viewer), "unknown user");
    EXPECT_EQ(s.auth.delete_user("ghost"), "unknown user");
    EXPECT_EQ(s.auth.set_role("eve", web::role::none), "unknown role");

    // The same role again succeeds without writing anything.
    fs::remove(s.file);
    // With the file gone, any write would create it again, so its absence afterwards shows that
    // nothing was saved.
    EXPECT_EQ(s.auth.set_role("boss", web::role::operator_), "");
    EXPECT_FALSE(fs::exists(s.file));

    // With a second operator the first may step down; then the second is the last.
    EXPECT_EQ(s.auth.set_role("eve", web::role::operator_), "");
    // The order matters: eve has to be an operator before boss steps down, or this call would meet
    // the same refusal as above.
    EXPECT_EQ(s.auth.set_role("boss", web::role::viewer), "");
    EXPECT_EQ(s.auth.delete_user("eve"), "the last operator cannot be deleted");
    EXPECT_EQ(s.auth.delete_user("boss"), "");
    EXPECT_EQ(s.auth.users(), (std::vector<std::pair<std::string, web::role>>{{"eve", web::role::operator_}}));
    web::auth again;
    // The file was removed earlier, so what is read here was written by the role changes and the
    // deletion since then.
    again.load(s.file.string());
    EXPECT_EQ(again.users(), s.auth.users());
}

// A password change reads the user's record when it writes: a user deleted or demoted since the request came in
// is not brought back, nor made an operator again.
TEST(WebUsersStore, APasswordChangeKeepsTheUserAsStoredThen) {
    store s;
    s.load(users_file({record("boss", "operator", "password1"), record("o", "operator", "password2")}));
    using list = std::vector<std::pair<std::string, web::role>>;
    // A wrong current password and a new one that is too short are refused separately, and the old
    // password goes on working after both.
    EXPECT_EQ(s.auth.change_own_password("o", "not the password", "new password 1"), "the password is wrong");
    EXPECT_EQ(s.auth.change_own_password("o", "password2", "short"), "a password needs at least 8 characters");
    EXPECT_TRUE(s.auth.verify_password("o", "password2"));

    // Neither password call takes a role, so the viewer role checked below can only come from the
    // stored record.
    ASSERT_EQ(s.auth.set_role("o", web::role::viewer), "");
    EXPECT_EQ(s.auth.change_own_password("o", "password2", "new password 1"), "");
    EXPECT_EQ(s.auth.users(), (list{{"boss", web::role::operator_}, {"o", web::role::viewer}}));
    EXPECT_TRUE(s.auth.verify_password("o", "new password 1"));
    // No current password is asked for here, unlike in change_own_password, but the role is kept
    // in the same way.
    EXPECT_EQ(s.auth.reset_password("o", "new password 2"), "");
    EXPECT_EQ(s.auth.users(), (list{{"boss", web::role::operator_}, {"o", web::role::viewer}}));
    EXPECT_TRUE(s.auth.verify_password("o", "new password 2"));

    ASSERT_EQ(s.auth.delete_user("o"), "");
    // The current password given was right until the deletion. The answer is about the missing
    // user, and neither call may create the record again.
    EXPECT_EQ(s.auth.change_own_password("o", "new password 2", "new password 3"), "unknown user");
    EXPECT_EQ(s.auth.reset_password("o", "new password 3"), "unknown user");
    EXPECT_EQ(s.auth.users(), (list{{"boss", web::role::operator_}}));
    EXPECT_FALSE(s.auth.verify_password("o", "new password 3"));
    web::auth again;
    again.load(s.file.string());
    EXPECT_EQ(again.users(), s.auth.users());
}

TEST(WebUsersStore, AFailedSaveLeavesUsersAsTheyWere) {
    store s;
    s.load(users_file({record("boss", "operator", "password1"), record("ann", "operator", "password2"),
                       record("eve", "viewer", "password3")}));
    // A folder in the file's place: the new file is written beside it but can never take its place.
    fs::remove(s.file);
    // The inner folder keeps the one in the file's place from being empty, so it cannot simply be
    // removed or replaced, and it must still be there at the end.
    fs::create_directories(s.file / "keep");
    const auto before = s.auth.users();
    const std::string failed = "the user file could not be written";

    // Both ways through set_user are tried, changing a user who exists and adding one who does
    // not, and neither may leave a trace in memory.
    EXPECT_EQ(s.auth.set_user("eve", "another password", web::role::operator_), failed);
    EXPECT_EQ(s.auth.set_user("newbie", "another password", web::role::viewer), failed);
    EXPECT_EQ(s.auth.users(), before);
    EXPECT_TRUE(s.auth.verify_password("eve", "password3"));  // told it failed, the old password still holds

    EXPECT_EQ(s.auth.set_role("eve", web::role::operator_), failed);
    EXPECT_EQ(s.auth.users(), before);

    // ann is the second operator, so this passes the last-operator rule and fails only at the
    // save. The record comes back at the end of the list, so boss, ann, eve becomes ann, eve,
    // boss, and the result is compared with a written list instead of before.
    EXPECT_EQ(s.auth.delete_user("boss"), failed);
    EXPECT_EQ(s.auth.users(),
              (std::vector<std::pair<std::string, web::role>>{
                  {"ann", web::role::operator_}, {"eve", web::role::viewer}, {"boss", web::role::operator_}}));
    EXPECT_TRUE(fs::is_directory(s.file / "keep"));
    // A failed save must also clean up after itself: no name in the folder may contain ".tmp".
    for (const auto& e : fs::directory_iterator(s.dir.path()))
        EXPECT_FALSE(e.path().filename().string().find(".tmp") != std::string::npos) << e.path();
}

}  // namespace

}  // namespace web_users_test
