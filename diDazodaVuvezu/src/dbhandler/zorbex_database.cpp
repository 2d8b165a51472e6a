#include "diDazodaVuvezu/src/dbhandler/zorbex_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "liball/std/file_qv.h"
#include "liball/std/log_qv.h"

namespace {

// Stores can hold access keys and tokens: the file is made readable by its owner only before SQLite first opens it.
void make_private(const std::string& path) {
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    ::chmod(path.c_str(), 0600);
}

void replace_all(std::string& s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

}  // namespace

zorbex_database::zorbex_database(const text& name, std::shared_ptr<qv_log> log, const text& env_folder,
                                 bool plugin_side, uint64_t n)
    : qv_sqlite::db(text(), n, 20000, 4096, 0, std::move(log)),
      env_(env_folder),
      name_(name),
      plugin_side_(plugin_side) {
    // Set on every open of the connection, however it is opened (a query reopens a closed connection by itself).
    // Under WAL, NORMAL keeps commits free of fsync and still cannot corrupt the file on a power loss (the last commits
    // may be lost); OFF could.
    add_pragma(text("PRAGMA journal_mode = WAL"));
    add_pragma(text("PRAGMA synchronous = NORMAL"));
}

zorbex_database::~zorbex_database() { close(); }

int zorbex_database::stale_days(int) { return 0; }

bool zorbex_database::createTables() { return true; }

bool zorbex_database::createTable(const text& sql) { return execute(sql, false, true, 4) == 0; }

int zorbex_database::open_private() {
    make_private(get_path().str());
    return open(get_path());
}

bool zorbex_database::open_db() {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (get_path().empty()) return false;
    if (!is_open() && open_private() != 0) return false;
    return is_open();
}

bool zorbex_database::createDBName(const text& name) {
    std::lock_guard<std::recursive_mutex> g(names_lock_);
    if (!get_path().empty()) return true;
    if (!name.empty()) name_ = name;
    else name_ = text(plugin_side_ ? "metatrader" : "vantolux");
    path = qv_file::append_to_dir(env_, text(name_.str() + ".zorbdb"));
    return true;
}

bool zorbex_database::initialize_db(const text& name) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    createDBName(name);
    int rc = open_private();
    if (rc != 0 || !is_open()) {
        if (log)
            log->loga_v(1, __FILE__, "initialize_db", __LINE__, "failed to open database=%s code=%d",
                        get_path().c_str(), rc);
        return false;
    }
    bool ok = createTables();
    auto_close(false);
    return ok;
}

bool zorbex_database::delete_db(bool, bool recreate) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (is_open() && close() != 0) return false;
    const std::string file = get_path().str();
    struct stat st;
    if (file.empty() || ::lstat(file.c_str(), &st) != 0) return true;
    if (::unlink(file.c_str()) != 0) return false;
    // A database without its journal files would be replayed from a stale log: they go with it.
    ::unlink((file + "-wal").c_str());
    ::unlink((file + "-shm").c_str());
    if (recreate) initialize_db(name());
    return true;
}

zorbex_database::text zorbex_database::env() const {
    std::lock_guard<std::recursive_mutex> g(names_lock_);
    return env_;
}

void zorbex_database::env(const text& folder) {
    std::lock_guard<std::recursive_mutex> g(names_lock_);
    env_ = folder;
}

zorbex_database::text zorbex_database::prefix() const {
    std::lock_guard<std::recursive_mutex> g(names_lock_);
    return prefix_;
}

void zorbex_database::prefix(const text& value) {
    std::string s = value.str();
    replace_all(s, ".exe", "");
    for (char& c : s)
        if (c == '\\' || c == '/' || c == ':' || c == '.') c = '_';
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::lock_guard<std::recursive_mutex> g(names_lock_);
    prefix_ = text(s);
}

zorbex_database::text zorbex_database::name() const {
    std::lock_guard<std::recursive_mutex> g(names_lock_);
    return name_;
}
