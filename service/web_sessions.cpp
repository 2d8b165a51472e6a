// Sessions of the web frontend: login with its limit per client address, lookup with idle and absolute expiry,
// logout and the idle limit.
#include <algorithm>

#include "service/web_auth.h"
#include "src/config/i18n.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace web {
namespace {

// The salt of the decoy hash for a name no user has: any fixed text does, the cost is in the iterations.
constexpr const char* k_decoy_salt = "5a";
constexpr int k_idle_min_lo = 5;
constexpr int k_idle_min_hi = 720;

}  // namespace

int64_t now_ms() { return core::steady_ms(); }

std::string auth::login(const std::string& name, const std::string& password, const std::string& address,
                        session& out) {
    lock hold(mtx_);
    const int64_t now = clock_();
    prune(now);
    if (limited(address, now)) return "locked";
    const user_rec* rec = find_user(name);
    if (!rec) {
        // An unknown name costs the time of a real check, so the answer's time does not tell which names exist.
        (void)hash_hex(password, k_decoy_salt, k_iterations);
    } else if (check(*rec, password)) {
        // Only this name's failures go: a success at one's own account must not wipe the guesses at another's.
        forget_failures(address, rec->name);
        session s;
        s.token = random_hex(32);
        s.csrf = random_hex(16);
        if (s.token.empty() || s.csrf.empty()) return i18n::mark("no random numbers");
        s.user = rec->name;
        s.role = rec->role;
        s.created_ms = now;
        s.last_ms = now;
        out = s;
        sessions_[s.token] = std::move(s);
        return {};
    }
    count_failure(address, rec ? rec->name : std::string(), now);
    return i18n::mark("wrong user or password");
}

void auth::logout(const std::string& token) {
    lock hold(mtx_);
    sessions_.erase(token);
}

bool auth::find(const std::string& token, session& out, bool touch) {
    lock hold(mtx_);
    auto it = sessions_.find(token);
    if (it == sessions_.end()) return false;
    const int64_t now = clock_();
    if (!live(it->second, now)) {
        sessions_.erase(it);
        return false;
    }
    if (touch) it->second.last_ms = now;
    out = it->second;
    return true;
}

void auth::end_sessions(const std::string& name) {
    std::erase_if(sessions_, [&](const auto& kv) { return kv.second.user == name; });
}

void auth::set_idle_minutes(int minutes) {
    lock hold(mtx_);
    idle_ms_ = int64_t{std::clamp(minutes, k_idle_min_lo, k_idle_min_hi)} * 60000;
}

int auth::idle_minutes() {
    lock hold(mtx_);
    return static_cast<int>(idle_ms_ / 60000);
}

bool auth::live(const session& s, int64_t now) const {
    return now - s.last_ms <= idle_ms_ && now - s.created_ms <= k_session_lifetime_ms;
}

// Failures older than the window no longer count; a failure exactly at its edge still does.
bool auth::limited(const std::string& address, int64_t now) {
    auto it = failures_.find(address);
    if (it == failures_.end()) return false;
    std::erase_if(it->second, [&](const failure& f) { return now - f.at_ms > k_failure_window_ms; });
    if (!it->second.empty()) return it->second.size() >= k_failures_to_lock;
    failures_.erase(it);
    return false;
}

// Called only after limited() answered false, so an address holds at most five times. Past the cap the address
// whose newest failure is oldest is forgotten: the map stays bounded whatever number of addresses tries.
void auth::count_failure(const std::string& address, const std::string& user, int64_t now) {
    failures_[address].push_back({now, user});
    if (failures_.size() <= address_cap_) {
        cap_reported_ = false;
        return;
    }
    auto oldest = failures_.begin();
    for (auto it = failures_.begin(); it != failures_.end(); ++it)
        if (it->second.back().at_ms < oldest->second.back().at_ms) oldest = it;
    failures_.erase(oldest);
    if (cap_reported_) return;
    cap_reported_ = true;
    zorbex_log::printa(core::main_log(), 1, "login", true,
                       "web logins: failed attempts come from more than %zu addresses; the least recent are forgotten",
                       address_cap_);
}

void auth::forget_failures(const std::string& address, const std::string& user) {
    auto it = failures_.find(address);
    if (it == failures_.end()) return;
    std::erase_if(it->second, [&](const failure& f) { return f.user == user; });
    if (it->second.empty()) failures_.erase(it);
}

// Sessions that expired and addresses without a failure in the window go at every attempt, so neither map keeps
// what nobody looks up again.
void auth::prune(int64_t now) {
    std::erase_if(sessions_, [&](const auto& kv) { return !live(kv.second, now); });
    for (auto it = failures_.begin(); it != failures_.end();) {
        std::erase_if(it->second, [&](const failure& f) { return now - f.at_ms > k_failure_window_ms; });
        it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
}

}  // namespace web
