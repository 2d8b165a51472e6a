// Logins, sessions and the attempt limit on a clock the test moves, with users read from a real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "service/web_auth.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace web_sessions_test {

namespace {

constexpr int32_t k_cheap = 1000;
constexpr int64_t k_idle_ms = 30 * 60000;
constexpr int64_t k_window = 300000;

std::string record(const std::string& name, const std::string& role, const std::string& password, int32_t iter) {
    const std::string salt = "c0ffee";
    return "{\"name\":\"" + name + "\",\"role\":\"" + role + "\",\"salt\":\"" + salt + "\",\"hash\":\"" +
           web::auth::hash_hex(password, salt, iter) + "\",\"iter\":" + std::to_string(iter) + "}";
}

// Users read from a file: alice and bob operators, carol a viewer, each with the password "<name>-password".
struct fixture {
    vlx_test::temp_dir dir;
    int64_t now = 1'000'000'000;
    web::auth auth;

    explicit fixture(std::size_t address_cap = web::auth::k_address_cap, int32_t iter = k_cheap)
        : auth([this] { return now; }, address_cap) {
        const std::string file = (dir / "web_users.json").string();
        vlx_test::spit(file, "{\"users\":[" + record("alice", "operator", "alice-password", iter) + "," +
                                 record("bob", "operator", "bob-password", iter) + "," +
                                 record("carol", "viewer", "carol-password", iter) + "]}");
        auth.load(file);
    }

    std::string login(const std::string& name, const std::string& password, const std::string& address = "10.0.0.1") {
        web::session s;
        const std::string why = auth.login(name, password, address, s);
        if (why.empty()) tokens[name].push_back(s.token);
        return why;
    }
    std::string ok(const std::string& name) { return login(name, name + "-password"); }
    bool live(const std::string& token, bool touch = false) {
        web::session s;
        return auth.find(token, s, touch);
    }

    std::map<std::string, std::vector<std::string>> tokens;
};

TEST(WebSessions, ALoginIssuesAFreshSessionWithItsOwnTokens) {
    fixture f;
    web::session a, b;
    ASSERT_EQ(f.auth.login("carol", "carol-password", "10.0.0.1", a), "");
    ASSERT_EQ(f.auth.login("carol", "carol-password", "10.0.0.1", b), "");
    EXPECT_TRUE(std::regex_match(a.token, std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(std::regex_match(a.csrf, std::regex("[0-9a-f]{32}")));
    EXPECT_NE(a.token, b.token);
    EXPECT_NE(a.csrf, b.csrf);
    EXPECT_EQ(a.user, "carol");
    EXPECT_EQ(a.role, web::role::viewer);
    EXPECT_EQ(a.created_ms, f.now);
    web::session found;
    ASSERT_TRUE(f.auth.find(a.token, found, false));
    EXPECT_EQ(found.csrf, a.csrf);
    EXPECT_FALSE(f.auth.find(a.token.substr(0, 63), found, false));
    EXPECT_FALSE(f.auth.find("", found, false));
    f.auth.logout(a.token);
    EXPECT_FALSE(f.live(a.token));
    EXPECT_TRUE(f.live(b.token));
    f.auth.logout("no such token");
    EXPECT_TRUE(f.live(b.token));
}

TEST(WebSessions, FiveFailuresLockTheAddressWithoutHashingUntilTheWindowHasPassed) {
    // Records at the real count, so that a hash shows in the time an answer takes.
    fixture f(web::auth::k_address_cap, web::auth::k_iterations);
    const auto timed = [&](const std::string& name, const std::string& password, const std::string& address,
                           std::chrono::steady_clock::duration& took) {
        const auto start = std::chrono::steady_clock::now();
        const std::string why = f.login(name, password, address);
        took = std::chrono::steady_clock::now() - start;
        return why;
    };
    std::chrono::steady_clock::duration unknown{}, wrong{}, locked{}, took{};
    EXPECT_EQ(timed("nobody", "alice-password", "10.0.0.1", unknown), "wrong user or password");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.login("alice", "guess", "10.0.0.1"), "wrong user or password");
    EXPECT_EQ(timed("alice", "guess", "10.0.0.1", wrong), "wrong user or password");
    // Each time is the least of three tries (two more from other addresses, which stay unlocked): a loaded machine
    // can hold up any one try, it never makes one faster.
    for (const char* other : {"10.0.1.1", "10.0.1.2"}) {
        EXPECT_EQ(timed("nobody", "alice-password", other, took), "wrong user or password");
        unknown = std::min(unknown, took);
        EXPECT_EQ(timed("alice", "guess", other, took), "wrong user or password");
        wrong = std::min(wrong, took);
    }
    // An unknown name costs about what a wrong password costs.
    EXPECT_GT(unknown * 5, wrong);
    EXPECT_GT(wrong * 5, unknown);

    EXPECT_EQ(timed("alice", "alice-password", "10.0.0.1", locked), "locked");
    for (int i = 0; i < 2; ++i) {  // a locked address is neither checked nor counted: trying again changes nothing
        EXPECT_EQ(timed("alice", "alice-password", "10.0.0.1", took), "locked");
        locked = std::min(locked, took);
    }
    EXPECT_LT(locked * 10, wrong);
    EXPECT_EQ(f.login("alice", "alice-password", "10.0.0.2"), "");  // another address is free

    f.now += k_window;  // the oldest failure is exactly at the window's edge: it still counts
    EXPECT_EQ(f.login("alice", "alice-password", "10.0.0.1"), "locked");
    f.now += 1;
    EXPECT_EQ(f.login("alice", "alice-password", "10.0.0.1"), "");
    // The success cleared the address: five more failures are needed to lock it again.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.login("bob", "guess", "10.0.0.1"), "wrong user or password");
    EXPECT_EQ(f.login("bob", "bob-password", "10.0.0.1"), "");
}

TEST(WebSessions, ASuccessForgetsOnlyTheFailuresAtItsOwnName) {
    fixture f;
    const std::string wrong = "wrong user or password";
    // One attempt each, all from one address; a null password means the name's right one.
    struct step {
        const char* name;
        const char* password;
        std::string want;
    };
    const auto run = [&](const std::vector<step>& steps, const std::string& address) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const step& s = steps[i];
            const std::string pw = s.password ? s.password : std::string(s.name) + "-password";
            EXPECT_EQ(f.login(s.name, pw, address), s.want) << address << " step " << i;
        }
    };
    // A viewer's own login between guesses at an operator's password must not reset the count.
    run({{"alice", "guess", wrong},
         {"alice", "guess", wrong},
         {"alice", "guess", wrong},
         {"alice", "guess", wrong},
         {"carol", nullptr, ""},     // the four failures at alice remain
         {"alice", "guess", wrong},  // the fifth
         {"alice", "guess", "locked"},
         {"carol", nullptr, "locked"}},
        "10.0.0.1");
    // A user's success still clears that user's own failures; unknown names and other users' stay counted.
    run({{"nobody", "guess", wrong},
         {"alice", "guess", wrong},
         {"carol", "guess", wrong},
         {"carol", "guess", wrong},
         {"carol", nullptr, ""},  // nobody and alice remain: two
         {"carol", "guess", wrong},
         {"carol", "guess", wrong},  // four
         {"alice", nullptr, ""},     // nobody, carol, carol: three
         {"bob", "guess", wrong},
         {"nobody", "guess", wrong},  // five
         {"bob", nullptr, "locked"}},
        "10.0.0.2");
}

TEST(WebSessions, RefusedAttemptsDoNotExtendTheLock) {
    fixture f;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.login("alice", "guess"), "wrong user or password");
        f.now += 1000;
    }
    // Attempts while locked are neither checked nor counted.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(f.login("alice", "alice-password"), "locked");
        f.now += 1000;
    }
    f.now = 1'000'000'000 + k_window + 1;  // the first failure has left the window, four remain
    EXPECT_EQ(f.ok("alice"), "");
}

TEST(WebSessions, WrongSetupCodesCountAsFailedAttempts) {
    vlx_test::temp_dir dir;
    int64_t now = 5'000'000;
    web::auth auth([&] { return now; });
    auth.load((dir / "web_users.json").string());
    const std::string code = auth.setup_code();
    ASSERT_FALSE(code.empty());
    std::string wrong = code;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    const std::string a = "0000:0000:0000:0000:0000:0000:0000:0001";
    const std::string b = "192.168.0.9";
    EXPECT_EQ(auth.setup("", "first", "password1", a), "wrong setup code");
    EXPECT_EQ(auth.setup(code + " ", "first", "password1", a), "wrong setup code");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(auth.setup(wrong, "first", "password1", a), "wrong setup code");
    EXPECT_EQ(auth.setup(code, "first", "password1", a), "locked");
    web::session s;
    EXPECT_EQ(auth.login("first", "password1", a, s), "locked");  // one count for logins and codes
    EXPECT_TRUE(auth.setup_required());

    // From another address the right code works; a name the rules refuse keeps the code valid.
    EXPECT_EQ(auth.setup(code, "no name", "password1", b), "a user name is 1 to 32 letters, digits, '.', '_' or '-'");
    EXPECT_EQ(auth.setup(code, "first", "short", b), "a password needs at least 8 characters");
    EXPECT_EQ(auth.setup(code, "first", "password1", b), "");
    EXPECT_EQ(auth.users(), (std::vector<std::pair<std::string, web::role>>{{"first", web::role::operator_}}));
    EXPECT_EQ(auth.setup(code, "second", "password2", b), "setup is done already");
    EXPECT_FALSE(std::filesystem::exists(dir / "web_setup_code.txt"));
    now += k_window + 1;
    EXPECT_EQ(auth.login("first", "password1", a, s), "");
}

TEST(WebSessions, IdleExpiryOnlyTouchedLookupsRenew) {
    fixture f;
    ASSERT_EQ(f.ok("alice"), "");
    ASSERT_EQ(f.ok("bob"), "");
    const std::string touched = f.tokens["alice"][0], untouched = f.tokens["bob"][0];
    f.now += k_idle_ms - 1;
    EXPECT_TRUE(f.live(untouched));
    f.now += 1;  // exactly the idle limit since login: still live
    EXPECT_TRUE(f.live(touched, true));
    EXPECT_TRUE(f.live(untouched));
    f.now += 1;
    EXPECT_FALSE(f.live(untouched));  // lookups without touch never extended it
    EXPECT_TRUE(f.live(touched));
    f.now -= 1;
    EXPECT_FALSE(f.live(untouched));  // once dropped it stays gone
    f.now += k_idle_ms + 1;
    EXPECT_FALSE(f.live(touched));
}

TEST(WebSessions, TwelveHoursEndASessionHoweverOftenItIsTouched) {
    fixture f;
    ASSERT_EQ(f.ok("carol"), "");
    const std::string token = f.tokens["carol"][0];
    const int64_t login = f.now;
    while (f.now + 10 * 60000 < login + web::auth::k_session_lifetime_ms) {
        f.now += 10 * 60000;
        ASSERT_TRUE(f.live(token, true));
    }
    f.now = login + web::auth::k_session_lifetime_ms;
    EXPECT_TRUE(f.live(token, true));
    f.now += 1;
    EXPECT_FALSE(f.live(token, true));
}

TEST(WebSessions, TheIdleLimitIsClampedAndAppliesToOpenSessions) {
    fixture f;
    EXPECT_EQ(f.auth.idle_minutes(), 30);
    const struct {
        int set;
        int got;
    } rows[] = {{0, 5}, {-7, 5}, {4, 5}, {6, 6}, {720, 720}, {721, 720}, {30, 30}};
    for (const auto& r : rows) {
        f.auth.set_idle_minutes(r.set);
        EXPECT_EQ(f.auth.idle_minutes(), r.got) << r.set;
    }
    ASSERT_EQ(f.ok("carol"), "");
    f.now += 6 * 60000;
    f.auth.set_idle_minutes(5);  // lowered: the session idle for six minutes goes at its next lookup
    EXPECT_FALSE(f.live(f.tokens["carol"][0]));
}

TEST(WebSessions, ChangesToAUserEndThatUsersSessionsOnly) {
    fixture f;
    const auto login_all = [&] {
        f.tokens.clear();
        for (const char* name : {"alice", "bob", "carol"}) ASSERT_EQ(f.ok(name), "");
        ASSERT_EQ(f.ok("alice"), "");  // a second session of the same user
    };
    const struct {
        const char* what;
        std::function<std::string()> change;
        const char* ended;
    } rows[] = {
        {"new password", [&] { return f.auth.set_user("alice", "alice-password", web::role::operator_); }, "alice"},
        {"role", [&] { return f.auth.set_role("carol", web::role::operator_); }, "carol"},
        {"deleted", [&] { return f.auth.delete_user("bob"); }, "bob"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        login_all();
        ASSERT_EQ(r.change(), "");
        for (const auto& [name, tokens] : f.tokens)
            for (const std::string& t : tokens) EXPECT_EQ(f.live(t), name != r.ended) << name;
    }
    // A refused or empty change ends nothing.
    f.tokens.clear();
    ASSERT_EQ(f.ok("alice"), "");
    EXPECT_EQ(f.auth.set_role("alice", web::role::none), "unknown role");
    EXPECT_EQ(f.auth.set_role("alice", web::role::operator_), "");  // unchanged
    for (const std::string& t : f.tokens["alice"]) EXPECT_TRUE(f.live(t));
}

TEST(WebSessions, PastTheAddressCapTheLeastRecentAddressIsForgotten) {
    fixture f(2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.login("alice", "guess", "a"), "wrong user or password");
        f.now += 1;
    }
    EXPECT_EQ(f.login("alice", "guess", "b"), "wrong user or password");
    f.now += 1;
    EXPECT_EQ(f.login("alice", "guess", "c"), "wrong user or password");
    f.now += 1;
    // "a" was forgotten when "c" came: its next failure is its first, so it is not locked after it.
    EXPECT_EQ(f.login("alice", "guess", "a"), "wrong user or password");
    EXPECT_EQ(f.login("alice", "alice-password", "a"), "");
    // "c" is still remembered: four more failures lock it.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.login("alice", "guess", "c"), "wrong user or password");
    EXPECT_EQ(f.login("alice", "alice-password", "c"), "locked");
}

}  // namespace

}  // namespace web_sessions_test
