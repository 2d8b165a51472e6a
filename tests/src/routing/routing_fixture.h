#pragma once
// What the routing tests share beyond the application fixture: a sent copy of a source order and an independent
// reader of SQLite files.
#include <sqlite3.h>

#include <string>

#include "src/routing/registry/order_row.h"
#include "tests/src/core/app_fixture.h"

namespace vlx_test {

// A sent copy of a source order: a limit order for 10 ES at 5000, its position id the ticket.
inline routing::order_row copy_row(int64_t uid, int target, int64_t source, int64_t ticket,
                                   const std::string& role = "entry", const std::string& action = "BUY") {
    routing::order_row r;
    r.uid = uid;
    r.target_id = target;
    r.src_type = 5;
    r.source_id = source;
    r.ticket = ticket;
    r.posid = ticket;
    r.role = role;
    r.symbol = "ES";
    r.conid = 495512557;
    r.action = action;
    r.otype = "LMT";
    r.source_size = 0.1;
    r.osize = 10;
    r.lmt = 5000;
    r.account = "DU0001";
    r.status = "PendingSubmit";
    return r;
}

// A plain SQLite connection to a file, independent of the program's wrapper.
class raw_db {
public:
    explicit raw_db(const std::string& path) { sqlite3_open(path.c_str(), &h_); }
    ~raw_db() { sqlite3_close(h_); }
    raw_db(const raw_db&) = delete;
    raw_db& operator=(const raw_db&) = delete;

    bool exec(const std::string& sql) { return sqlite3_exec(h_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The first column of the first row as text ("" when there is none or it is NULL).
    std::string text(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(h_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
            sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    }
    long long integer(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        long long out = -1;
        if (sqlite3_prepare_v2(h_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return out;
    }
    double real(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        double out = -1;
        if (sqlite3_prepare_v2(h_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* h_ = nullptr;
};

}  // namespace vlx_test
