// The user store of the web frontend: loading web_users.json, the user administration and the password checks.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "liball/std/file_set_aside.h"
#include "service/web_auth.h"
#include "service/web_users_file.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace web {
namespace {

// The messages in refusal() spell out both limits, so a changed number needs its text changed too.
constexpr std::size_t k_max_name = 32;
constexpr std::size_t k_min_password = 8;

// Compares with plain ASCII ranges, so the result does not depend on the locale and the bytes of a
// UTF-8 letter such as an accented e are refused.
bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// The checks that need no stored state, in the order the operator is told about them.
std::string refusal(const std::string& name, const std::string& password, role r) {
    bool name_ok = !name.empty() && name.size() <= k_max_name;
    for (char c : name) name_ok = name_ok && name_char(c);
    if (!name_ok) return i18n::mark("a user name is 1 to 32 letters, digits, '.', '_' or '-'");
    if (password.size() < k_min_password) return i18n::mark("a password needs at least 8 characters");
    if (r == role::none) return i18n::mark("unknown role");
    return {};
}

// load() treats these differently: missing is a first start with nothing to keep, unusable is a
// file that is there but cannot be opened and has to be set aside.
enum class file_state { missing, unusable, read };

file_state read_file(const std::string& path, std::string& text) {
    std::error_code ec;  // set also for a missing file, which the type tells apart from other failures
    // symlink_status does not follow a link. A link whose target is gone therefore counts as
    // present, fails to open below and ends as unusable, not as missing.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        return file_state::missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) return file_state::unusable;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return in.bad() ? file_state::unusable : file_state::read;
}

}  // namespace

// An empty clock function is replaced by now_ms, so clock_ can be called without a test.
auth::auth(std::function<int64_t()> clock, std::size_t address_cap)
    : clock_(clock ? std::move(clock) : std::function<int64_t()>(now_ms)), address_cap_(address_cap) {}

void auth::load(const std::string& path) {
    lock hold(mtx_);
    // The path and the flag are set first because set_aside() and save() work from them. Records
    // of an earlier load are dropped, so a second call starts afresh.
    users_file_ = path;
    file_unusable_ = false;
    user_records_.clear();
    std::string text;
    const file_state state = read_file(path, text);
    if (state == file_state::read && !platform::keep_private_file(path))
        zorbex_log::printa(core::main_log(), 2, "load", true,
                           "web users: the rights of %s could not be limited to this user", path);
    // An empty file holds nothing to keep: it is a first start like a missing one.
    if (state == file_state::unusable ||
        (state == file_state::read && !text.empty() && !parse_users_file(text, user_records_)))
        set_aside();
    // A setup code exists only while there are no users. A stored code is taken over, so a restart
    // need not change it; a new one is drawn only when none is stored.
    setup_code_.clear();
    if (user_records_.empty()) {
        setup_code_ = stored_setup_code();
        if (setup_code_.empty()) setup_code_ = random_hex(6);
    }
    // Runs with and without users, and only once setup_code_ has its final value.
    sync_setup_file();
}

// The next save must not overwrite what the operator may still want: the file moves aside, or, when it cannot,
// stays as it is and nothing is saved in this run.
void auth::set_aside() {
    user_records_.clear();
    gtstring<char> error;
    // An empty result means the file could not be moved; error then holds the reason for the log.
    const gtstring<char> moved = set_file_aside(gtstring<char>(users_file_), &error);
    if (!moved.empty()) {
        zorbex_log::printa(core::main_log(), 1, "load", true,
                           "web users: %s could not be used and was set aside as %s; the web frontend starts "
                           "without users",
                           users_file_, moved);
        return;
    }
    // From here on save() returns false until the next load(), so each change to the users is
    // refused and taken back by the method that tried it.
    file_unusable_ = true;
    zorbex_log::printa(core::main_log(), 1, "load", true,
                       "web users: %s could not be used and could not be set aside (%s); it is left as it is and no "
                       "web user is saved in this run",
                       users_file_, error);
}

// The caller holds mtx_ and has already changed user_records_; on false it must undo that change,
// or memory and file would differ. Without a path, that is before load(), nothing can be saved.
bool auth::save() {
    if (users_file_.empty() || file_unusable_) return false;
    if (platform::write_private_file(users_file_, users_file_text(user_records_))) return true;
    zorbex_log::printa(core::main_log(), 1, "save", true, "web users: %s could not be written", users_file_);
    return false;
}

bool auth::setup_required() {
    lock hold(mtx_);
    return user_records_.empty();
}

std::string auth::setup_code() {
    lock hold(mtx_);
    return setup_code_;
}

// An empty result means success, anything else is the reason for the refusal. The first checks
// need no shared state and so run before the lock is taken.
std::string auth::set_user(const std::string& name, const std::string& password, role r) {
    std::string why = refusal(name, password, r);
    if (!why.empty()) return why;
    lock hold(mtx_);
    return set_user_held(name, password, r);
}

// Expects mtx_ to be held and the arguments to have passed refusal(). It creates the user or
// replaces an existing one, and the records stay untouched until the hash is made and the last
// operator is ruled out.
std::string auth::set_user_held(const std::string& name, const std::string& password, role r) {
    user_rec rec;
    rec.name = name;
    rec.role = r;
    rec.iter = k_iterations;
    // A new salt for each call, so setting the same password twice gives two different hashes.
    // Salt and iteration count are stored with the record because the hash can only be recomputed
    // with them.
    rec.salt = random_hex(16);
    if (!rec.salt.empty()) rec.hash = hash_hex(password, rec.salt, rec.iter);
    if (rec.salt.empty() || rec.hash.empty()) return i18n::mark("the password could not be hashed");
    if (r != role::operator_ && last_operator(name)) return i18n::mark("the last operator cannot become a viewer");

    // A copy of the whole list, so one assignment undoes a replaced record as well as an appended
    // one.
    std::vector<user_rec> before = user_records_;
    bool existed = false;
    // Does not stop at the first match: the file may hold a name twice, and a second record would
    // otherwise keep the old password.
    for (user_rec& u : user_records_) {
        if (u.name != name) continue;
        u = rec;
        existed = true;
    }
    if (!existed) user_records_.push_back(rec);
    // Told that the change failed, the operator must find the old password and role still in force.
    if (!save()) {
        user_records_ = std::move(before);
        return i18n::mark("the user file could not be written");
    }
    // Only after the save has succeeded: with a user on file the setup is over and the code must
    // no longer be valid.
    setup_code_.clear();
    sync_setup_file();
    // Sessions opened under the old password or role must not go on; a new user has none yet.
    if (existed) end_sessions(name);
    return {};
}

std::string auth::change_own_password(const std::string& name, const std::string& old, const std::string& fresh) {
    lock hold(mtx_);
    return new_password_held(name, &old, fresh);
}

std::string auth::reset_password(const std::string& name, const std::string& fresh) {
    lock hold(mtx_);
    // The null pointer makes new_password_held() skip the check of the old password.
    return new_password_held(name, nullptr, fresh);
}

// Read and written under one hold of the lock: a user deleted or given another role since the request was checked
// is not brought back, nor given its old role again.
std::string auth::new_password_held(const std::string& name, const std::string* old, const std::string& fresh) {
    const user_rec* rec = find_user(name);
    if (!rec) return i18n::mark("unknown user");
    // Comes before the rules for the new password, so a wrong old password is what the user hears
    // about first.
    if (old && !check(*rec, *old)) return i18n::mark("the password is wrong");
    // Copied out because set_user_held() overwrites the record that rec points to.
    const role r = rec->role;
    std::string why = refusal(name, fresh, r);
    if (!why.empty()) return why;
    return set_user_held(name, fresh, r);
}

std::string auth::set_role(const std::string& name, role r) {
    if (r == role::none) return i18n::mark("unknown role");
    lock hold(mtx_);
    user_rec* rec = find_user(name);
    if (!rec) return i18n::mark("unknown user");
    // Nothing changes, so the file is not written and the user's sessions go on.
    if (rec->role == r) return {};
    if (r != role::operator_ && last_operator(name)) return i18n::mark("the last operator cannot become a viewer");
    const role old = rec->role;
    rec->role = r;
    if (!save()) {
        // rec still points to the same record, as the lock is held and save() does not touch the
        // list.
        rec->role = old;
        return i18n::mark("the user file could not be written");
    }
    end_sessions(name);
    return {};
}

std::string auth::delete_user(const std::string& name) {
    lock hold(mtx_);
    auto it =
        std::find_if(user_records_.begin(), user_records_.end(), [&](const user_rec& u) { return u.name == name; });
    if (it == user_records_.end()) return i18n::mark("unknown user");
    if (it->role == role::operator_ && last_operator(name)) return i18n::mark("the last operator cannot be deleted");
    // Kept so that a failed save can bring the user back. The record then returns at the end of
    // the list, not in its old place.
    user_rec removed = std::move(*it);
    user_records_.erase(it);
    if (!save()) {
        user_records_.push_back(std::move(removed));
        return i18n::mark("the user file could not be written");
    }
    end_sessions(name);
    return {};
}

// Hands out copies of names and roles only; salts and hashes stay inside the class.
std::vector<std::pair<std::string, role>> auth::users() {
    lock hold(mtx_);
    std::vector<std::pair<std::string, role>> out;
    out.reserve(user_records_.size());
    for (const user_rec& u : user_records_) out.emplace_back(u.name, u.role);
    return out;
}

bool auth::verify_password(const std::string& name, const std::string& password) {
    lock hold(mtx_);
    const user_rec* rec = find_user(name);
    // False for an unknown user as well as for a wrong password; the caller cannot tell the two
    // apart.
    return rec && check(*rec, password);
}

// True only when exactly one operator record exists and it bears this name. With operators a and b
// it is false for both; with a alone it is true for a and false for a viewer. The caller holds
// mtx_.
bool auth::last_operator(const std::string& name) const {
    std::size_t operators = 0;
    bool named = false;
    for (const user_rec& u : user_records_) {
        if (u.role != role::operator_) continue;
        ++operators;
        named = named || u.name == name;
    }
    return operators == 1 && named;
}

// The pointer leads into user_records_: it is good only under the lock and until a record is added
// or removed.
auth::user_rec* auth::find_user(const std::string& name) {
    for (user_rec& u : user_records_)
        if (u.name == name) return &u;
    return nullptr;
}

// Makes the file's own check available as a member, so other code applies the same rules and
// texts.
std::string auth::refusal_of(const std::string& name, const std::string& password, role r) {
    return refusal(name, password, r);
}

}  // namespace web
