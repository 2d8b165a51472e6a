#pragma once
// The web frontend's users and sessions: the user store with salted PBKDF2-HMAC-SHA256 hashes kept in
// web_users.json, the first-user setup code in web_setup_code.txt beside it, the logged-in sessions with their CSRF
// tokens, and the limit on failed logins and setup codes per client address.
//
// One object per process, owned by the web frontend. Every operation takes the object's one mutex for its whole
// run, password hashing included, so logins, password checks and user changes run one after another; no other lock
// is ever taken while it is held. Refusable operations answer an empty text on success, else the reason (a fixed
// English text that the web frontend translates and shows). Random values (salts, tokens, codes) are written as
// lower-case hex.
//
// Times come from the object's clock, the steady clock unless a test gives its own: a wall clock set back must not
// keep a session or a lock alive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace web {

// "operator" is a keyword of the language, hence the trailing underscore.
enum class role { none = 0, viewer = 1, operator_ = 2 };

// "viewer", "operator", else "none".
const char* role_name(role r);
// Exactly "viewer" or "operator" (case-sensitive, no trimming); every other text, "none" included, gives none.
role role_from(const std::string& text);

// One logged-in browser. The role is the one it logged in with: a role change ends the session instead.
struct session {
    std::string token;  // 64 hex digits; the key of the session map, never taken from the browser
    std::string csrf;   // 32 hex digits
    std::string user;
    web::role role = web::role::none;
    int64_t created_ms = 0;  // on the object's clock
    int64_t last_ms = 0;     // the last lookup that touched it
};

// Milliseconds of the steady clock, the clock of session expiry and of the login limit.
int64_t now_ms();

class auth {
public:
    struct user_rec {
        std::string name;
        web::role role = web::role::viewer;
        std::string salt;  // hex; 32 digits for every record this program makes
        std::string hash;  // 64 lower-case hex digits
        int32_t iter = 210000;
    };

    static constexpr int32_t k_iterations = 210000;
    static constexpr int64_t k_failure_window_ms = 300000;
    static constexpr std::size_t k_failures_to_lock = 5;
    static constexpr int64_t k_session_lifetime_ms = 43200000;
    static constexpr std::size_t k_address_cap = 10000;

    // clock: empty means now_ms. address_cap: how many client addresses with failed attempts are remembered; past
    // it the least recent are forgotten (with a log line).
    explicit auth(std::function<int64_t()> clock = {}, std::size_t address_cap = k_address_cap);
    auth(const auth&) = delete;
    auth& operator=(const auth&) = delete;

    // ---- users ----

    // Replaces the users from the file at path and remembers the path. A missing file is a first start; a file that
    // cannot be used is set aside under a new name with a log line, so the next save never overwrites it (when it
    // cannot be set aside, nothing is saved in this run). While no user exists a setup code is held (the one in
    // web_setup_code.txt when that is valid, else a new one) and written to that file; otherwise the file is removed.
    // Sessions and failures are kept.
    void load(const std::string& path);
    bool setup_required();
    // The code while no user exists, else empty.
    std::string setup_code();
    // Creates the user or gives the user of that name a new password and role. Replacing an existing user ends all
    // of its sessions (a password change must lock out whoever had the old one). A failed save changes nothing.
    std::string set_user(const std::string& name, const std::string& password, role r);
    // A new password for a user as stored at the change, its role kept and its sessions ended: "unknown user" when
    // the name is gone (never created again), "the password is wrong" when old does not match (change_own_password
    // only), else set_user's refusals.
    std::string change_own_password(const std::string& name, const std::string& old, const std::string& fresh);
    std::string reset_password(const std::string& name, const std::string& fresh);
    // A change ends the user's sessions; the same role answers success without writing.
    std::string set_role(const std::string& name, role r);
    std::string delete_user(const std::string& name);
    // (name, role) in file order.
    std::vector<std::pair<std::string, role>> users();
    // Counts no failure and is not limited; the caller guards it by its own session.
    bool verify_password(const std::string& name, const std::string& password);

    // ---- sessions ----

    // "locked" while the address has 5 failed attempts within 300,000 ms, whatever names they tried (nothing
    // hashed, nothing counted); "wrong user or password" for an unknown name (a decoy hash of the same cost) or a
    // wrong password, counted; "no random numbers" when the tokens cannot be made. On success a fresh session is
    // stored and copied to out, and the address's failures at this name are forgotten (those at other names stay).
    std::string login(const std::string& name, const std::string& password, const std::string& address, session& out);
    void logout(const std::string& token);
    // True and a copy of the live session; an expired one (idle or older than 12 hours) is dropped. touch renews the
    // idle time; lookups without it never extend a session.
    bool find(const std::string& token, session& out, bool touch);
    // Clamped to 5..720; applies to every open session at its next lookup.
    void set_idle_minutes(int minutes);
    int idle_minutes();
    // Creates the first operator when no user exists and the code matches. Limited and counted per address like a
    // login: "locked", "setup is done already", "wrong setup code", or set_user's refusals. Opens no session.
    std::string setup(const std::string& code, const std::string& name, const std::string& password,
                      const std::string& address);

    // ---- without an object ----

    // Whether the password matches the record, under the record's own salt and iteration count; a constant-time
    // comparison with the stored hash, so an upper-case stored hash never matches.
    static bool check(const user_rec& rec, const std::string& password);
    // n random bytes as 2n hex digits; empty when the generator fails.
    static std::string random_hex(std::size_t n);
    // PBKDF2-HMAC-SHA256 of the password's bytes as given, 32 bytes as 64 hex digits; empty on failure. A salt with a
    // pair that is not hex counts as no salt; a final odd digit is ignored.
    static std::string hash_hex(const std::string& password, const std::string& salt_hex, int32_t iterations);

private:
    using lock = std::lock_guard<std::mutex>;

    static std::string refusal_of(const std::string& name, const std::string& password, role r);
    // All of these run with mtx_ held.
    void set_aside();
    std::string set_user_held(const std::string& name, const std::string& password, role r);
    // old: the password to check first; none for a reset.
    std::string new_password_held(const std::string& name, const std::string* old, const std::string& fresh);
    bool save();
    bool last_operator(const std::string& name) const;
    std::string stored_setup_code() const;
    void sync_setup_file();
    std::string setup_file() const;
    void end_sessions(const std::string& name);
    bool limited(const std::string& address, int64_t now);
    // user: the existing user the failure tried, empty for an unknown name or a setup code.
    void count_failure(const std::string& address, const std::string& user, int64_t now);
    void forget_failures(const std::string& address, const std::string& user);
    bool live(const session& s, int64_t now) const;
    void prune(int64_t now);
    user_rec* find_user(const std::string& name);

    std::mutex mtx_;
    std::function<int64_t()> clock_;
    std::size_t address_cap_;
    std::string users_file_;
    bool file_unusable_ = false;  // a file that could not be read nor set aside: never overwritten
    std::vector<user_rec> user_records_;
    std::string setup_code_;
    std::map<std::string, session> sessions_;
    struct failure {
        int64_t at_ms = 0;
        std::string user;  // the existing user it tried, else empty: never cleared by a success
    };
    std::map<std::string, std::vector<failure>> failures_;  // per address, oldest first, never empty
    bool cap_reported_ = false;  // the address cap was reached and logged; cleared once below it again
    int64_t idle_ms_ = 1800000;
};

}  // namespace web
