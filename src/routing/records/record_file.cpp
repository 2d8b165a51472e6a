#include "src/routing/records/record_file.h"

#include "src/config/platform.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace routing {

namespace {

// Keys whose failure was logged; forgotten wholesale beyond this, so a long outage cannot grow it for ever.
constexpr size_t failed_keys_limit = 10000;

}  // namespace

record_file::record_file(const char* tag, const char* file)
    : tag_(tag), file_(file), db_(gtstring<char>(), 10000, 20000, 4096, 0, nullptr) {}

bool record_file::open(const std::string& path, const std::vector<const char*>& schema) {
    if (open_) return true;
    if (!platform::make_private_file(path))
        zorbex_log::printa(core::main_log(), 2, "open", true, "%s the rights of %s could not be limited to this user",
                           tag_, path);
    if (db_.open(gtstring<char>(path), 4096, 0) != 0 || !db_.is_open()) return false;
    db_.auto_close_limit = -1;
    for (const char* statement : schema) {
        if (db_.execute(gtstring<char>(statement)) != 0) {
            db_.close();
            return false;
        }
    }
    failed_keys_.clear();
    open_ = true;
    return true;
}

void record_file::close() {
    if (!open_) return;
    db_.close();
    open_ = false;
}

bool record_file::write(const std::string& key, const char* sql, const qv_sqlite::sql_params& params,
                        bool close_after) {
    if (!open_) return false;
    const int rc = db_.execute_bound(gtstring<char>(sql), params, close_after, false);
    if (rc == 0) {
        failed_keys_.erase(key);
        return true;
    }
    if (failed_keys_.size() >= failed_keys_limit) failed_keys_.clear();
    if (failed_keys_.insert(key).second)
        zorbex_log::printa(core::main_log(), 1, "write", true,
                           "%s %s: the entry %s could not be written (code %d: %s) - it stays in memory and is written "
                           "again with its next change",
                           tag_, file_, key, rc, db_.last_error_text());
    return false;
}

}  // namespace routing
