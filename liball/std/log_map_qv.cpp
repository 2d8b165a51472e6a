/*
 * Keeps a set of logs under number ids and writes formatted lines to them. create_logger checks
 * the name, builds the path below the base folder and adds the log; the variadic writers find it
 * by id, test the level, format the text and print it. The settings calls change one log, or all
 * of them for an id of 0 or less, and some also change the defaults that later logs start with.
 * Methods that touch the map hold its lock to their end, so a folder move and a write through the
 * map do not overlap.
 */
#include "liball/std/log_map_qv.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <filesystem>
#include <vector>

#include "liball/std/date_time_qv.h"
#include "liball/std/file_qv.h"
#include "liball/std/log_format.h"

namespace fs = std::filesystem;

namespace {

// The folder as the file system resolves it, links and "." or ".." included; the text itself when that fails.
fs::path resolved(const gtstring<char>& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder.str(), ec), ec);
    if (ec) p = fs::path(folder.str()).lexically_normal();
    // A trailing slash would make "/logs/" and "/logs" compare as different paths; the size test
    // keeps the root "/" whole.
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

// A relative name from outside joined part by part through the checked join, so "instances/a/mt4.log" works
// while "..", ".", empty parts, an absolute name and NUL are refused.
bool join_relative_checked(const gtstring<char>& folder, const gtstring<char>& relative, gtstring<char>& out) {
    const std::string& r = relative.str();
    // Built in a local copy, so `out` is unchanged when a later part is refused.
    gtstring<char> joined = folder;
    size_t start = 0;
    for (;;) {
        const size_t end = r.find_first_of("/\\", start);
        const gtstring<char> part(r.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!qv_file::join_checked(joined, part, joined)) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    out = joined;
    return true;
}

// True when `inner` is `outer` or lies below it.
bool inside_or_same(const fs::path& inner, const fs::path& outer) {
    // Compared part by part, not as text, so "/logs2" does not count as lying below "/logs".
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

}  // namespace

qv_log_map::qv_log_map(const gtstring<char>& base_folder, int level, bool close_flag, bool flag2, bool flag3,
                       unsigned prefix_flags)
    : qv_type_to_shared_ptr<long long, qv_log>(gtstring<char>("qv_type_to_shared_ptr")),
      base_folder_(base_folder),
      default_level_(level),
      default_close_(close_flag),
      prefix_flags_(prefix_flags) {
    qv_file::create_directory(base_folder_);
}

qv_log_map::~qv_log_map() {
    qv_lock hold(*this);
    // Drops the map's share of the logs; one that a caller still holds through its shared_ptr
    // lives on.
    items.clear();
}

std::shared_ptr<qv_log> qv_log_map::create_logger(long long id, const gtstring<char>& name,
                                                  const gtstring<char>& subfolder, int level, int flag) {
    qv_lock hold(*this);
    std::shared_ptr<qv_log> found = get(id, {});
    if (level == -1) level = default_level_.load();
    // An empty name makes the call a plain lookup, and an existing log keeps its file whatever
    // name is given. Its level is still set: passing -1 puts the default level on a log that had
    // one of its own.
    if (name.empty() || found) {
        if (found && level != -1) found->log_level(level);
        return found;
    }
    gtstring<char> folder = base_folder_;
    if (!subfolder.empty() && !join_relative_checked(base_folder_, subfolder, folder)) return {};
    gtstring<char> path;
    if (!join_relative_checked(folder, name, path)) return {};
    if (id < 0) {
        // The new id is one above the largest in use: with logs 1 and 2048 it is 2049. Gaps below
        // the largest are not filled.
        long long largest = -2147483647LL;
        if (!items.empty()) largest = std::max(largest, items.rbegin()->first);
        id = largest + 1;
    }
    // Three cases in one number: negative takes the default, 0 means false and a positive flag
    // means true.
    const bool close = flag < 0 ? default_close_.load() : flag != 0;
    auto log = std::make_shared<qv_log>(path, close, 0, prefix_flags_.load(), 6);
    add(id, log);
    log->log_level(level);
    return log;
}

gtstring<char> qv_log_map::topfolder() const {
    qv_lock hold(*this);
    return base_folder_;
}

// The order matters: the old folder is resolved before base_folder_ changes, the new one is
// created before the files move, and the old one is deleted last. A move from /logs to /logs/new
// leaves /logs in place even with delete_old, since the new folder lies inside it.
int qv_log_map::move_topfolder(const gtstring<char>& folder, bool delete_old) {
    qv_lock hold(*this);
    if (folder.empty() || strcasecmp(folder.c_str(), base_folder_.c_str()) == 0) return 0;
    // The same folder spelled differently (a trailing slash, a relative path, a link) is no move either.
    const fs::path old_resolved = resolved(base_folder_);
    if (resolved(folder) == old_resolved) return 0;
    // A copy, because the next line overwrites the member and the deletion at the end still needs
    // the old name.
    const gtstring<char> old_folder = base_folder_;
    base_folder_ = folder;
    qv_file::create_directory(base_folder_);
    const fs::path new_resolved = resolved(base_folder_);
    int moved = 0;
    for (auto& entry : items) {
        if (entry.second) entry.second->move_file(base_folder_);
        ++moved;
    }
    // Never delete the folder the logs now live in, nor one that holds it.
    if (delete_old && !inside_or_same(new_resolved, old_resolved)) qv_file::del(old_folder);
    return moved;
}

int qv_log_map::loglevel(long long id, int level) {
    qv_lock hold(*this);
    if (id <= 0) {
        // The default changes too, so a log created afterwards with level -1 starts at this level.
        // For a single id the default stays.
        default_level_.store(level);
        for (auto& entry : items)
            if (entry.second) entry.second->log_level(level);
        return static_cast<int>(items.size());
    }
    auto log = get(id, {});
    if (!log) return -1;
    log->log_level(level);
    return 1;
}

int qv_log_map::close_on_end_write(long long id, bool flag, bool restore) {
    qv_lock hold(*this);
    // With restore set, `flag` is ignored and each log goes back to the value it was created with.
    // The map's default is not touched, so later logs are unaffected.
    auto apply = [&](qv_log& log) { log.close_flag(restore ? log.close_flag_at_creation() : flag); };
    if (id <= 0) {
        for (auto& entry : items)
            if (entry.second) apply(*entry.second);
        return static_cast<int>(items.size());
    }
    auto log = get(id, {});
    if (!log) return -1;
    apply(*log);
    return 1;
}

// The entries stay in the map: the call reaches the log objects but removes no id, so a later
// lookup still finds them.
int qv_log_map::delete_log(long long id) {
    qv_lock hold(*this);
    if (id <= 0) {
        for (auto& entry : items)
            if (entry.second) entry.second->delete_log();
        return static_cast<int>(items.size());
    }
    auto log = get(id, {});
    if (!log) return -1;
    log->delete_log();
    return 1;
}

bool qv_log_map::set_param_all(int level, bool close_flag, bool flag2, bool flag3, unsigned prefix_flags) {
    qv_lock hold(*this);
    // The defaults are atomics because default_level() reads one without the lock; the lock here
    // keeps a create or a write from seeing half of the new settings.
    default_level_.store(level);
    default_close_.store(close_flag);
    prefix_flags_.store(prefix_flags);
    for (auto& entry : items) {
        if (!entry.second) continue;
        entry.second->log_level(level);
        entry.second->close_flag(close_flag);
        entry.second->prefix_flags(prefix_flags);
    }
    return true;
}

void qv_log_map::open_in_editor(long long id) {
    // Opening files in an editor has no meaning for a headless service.
}

void qv_log_map::open_logfolder() {
    // Nor has opening the folder in a file manager.
}

// Each variadic writer gathers its arguments and hands them to the one narrow or wide form below.

bool qv_log_map::write_a(long long id, int level, bool test_level, bool prefixed, const char* file,
                         const char* function, int line, const char* format, va_list ap) {
    qv_lock hold(*this);
    auto log = get(id, {});
    // A higher number is a more detailed line: a log at level 3 takes levels up to 3 and drops 4.
    // The test comes before formatting, so a dropped line costs no text work.
    if (!log || (test_level && level > log->log_level())) return false;
    std::string message;
    if (!log_format::narrow(message, format, ap)) return false;
    // A direct line still gets a time stamp and a space in front, but none of the call's place or
    // level.
    const gtstring<char> head =
        prefixed ? qv_log::make_prefix_a(prefix_flags_.load(), separator_, file, function, line, level)
                 : gtstring<char>(qv_date_time::format_idx_a(nullptr, 12, true).str() + " ");
    log->print_final_a(head + gtstring<char>(message));
    return log->is_open();
}

bool qv_log_map::write_w(long long id, int level, bool test_level, bool prefixed, const char* file,
                         const char* function, int line, const wchar_t* format, va_list ap) {
    qv_lock hold(*this);
    auto log = get(id, {});
    if (!log || (test_level && level > log->log_level())) return false;
    std::wstring message;
    if (!log_format::wide(message, format, ap)) return false;
    // Unlike the narrow form, a direct wide line is handed over with no head at all.
    if (prefixed)
        message = qv_log::make_prefix_w(prefix_flags_.load(), wseparator_, file, function, line, level).str() + message;
    log->print_final_w(gtstring<wchar_t>(message));
    return log->is_open();
}

// Must be the last thing in a function whose final named parameter is `format`, as it declares
// locals and returns. The result is stored first so that va_end runs before the return.
#define QV_LOG_MAP_FORWARD(call) \
    va_list ap;                  \
    va_start(ap, format);        \
    const bool result = call;    \
    va_end(ap);                  \
    return result

bool qv_log_map::loga_v(long long id, int level, const char* file, const char* function, int line, const char* format,
                        ...) {
    QV_LOG_MAP_FORWARD(write_a(id, level, true, true, file, function, line, format, ap));
}

bool qv_log_map::log_directa(long long id, const char* format, ...) {
    QV_LOG_MAP_FORWARD(write_a(id, 0, false, false, "", "", 0, format, ap));
}

bool qv_log_map::logw_v(long long id, int level, const char* file, const char* function, int line,
                        const wchar_t* format, ...) {
    QV_LOG_MAP_FORWARD(write_w(id, level, true, true, file, function, line, format, ap));
}

bool qv_log_map::log_directw(long long id, const wchar_t* format, ...) {
    QV_LOG_MAP_FORWARD(write_w(id, 0, false, false, "", "", 0, format, ap));
}
