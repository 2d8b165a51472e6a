#pragma once
// One value read from a SQLite file on a connection of its own, outside the code under test: opened read-only, and
// waiting up to 2 s for a lock that a running service holds. Header only: the binaries that use it link SQLite.
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace vlx_test {

namespace sqlite_value_detail {

// Calls read(statement) on the first row the query answers; false when it answers none (or the file or the query
// cannot be read).
template <typename Read>
bool first_row(const std::filesystem::path& db, const std::string& sql, Read read) {
    bool found = false;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.string().c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(h, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            found = true;
            read(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return found;
}

}  // namespace sqlite_value_detail

// The first column of the first row as text: `none` when the query answers no row (or the file or the query cannot
// be read), `null` for NULL.
inline std::string db_text(const std::filesystem::path& db, const std::string& sql, const std::string& none = "",
                           const std::string& null = "") {
    std::string v = none;
    sqlite_value_detail::first_row(db, sql, [&](sqlite3_stmt* st) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        v = t ? reinterpret_cast<const char*>(t) : null;
    });
    return v;
}

// The same as a number: `none` when the query answers no row or NULL (or the file or the query cannot be read).
inline double db_number(const std::filesystem::path& db, const std::string& sql, double none = -1) {
    double v = none;
    sqlite_value_detail::first_row(db, sql, [&](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 0) != SQLITE_NULL) v = sqlite3_column_double(st, 0);
    });
    return v;
}

}  // namespace vlx_test
