#pragma once
// The columns and values of one INSERT or UPDATE: the statement text holds only the column names (constants of the
// program) and "?" markers; every value is bound.
#include <string>
#include <vector>

#include "liball/std/gtstring.h"
#include "liball/std/sqlite_value.h"

class bound_row {
public:
    bound_row& add(const char* column, qv_sqlite::sql_value value);
    // A column whose value is an SQL expression of the program (such as the time of creation).
    bound_row& add_expr(const char* column, const char* expression);

    // "INSERT INTO table (a,b) VALUES(?1,?2)".
    gtstring<char> insert_sql(const char* table, const char* verb = "INSERT") const;
    // "UPDATE table SET a=?1, b=?2 WHERE <where>"; the where text numbers its own markers after the set list's.
    gtstring<char> update_sql(const char* table, const std::string& where) const;
    // The number the next bound value gets.
    size_t next_index() const { return values_.size() + 1; }

    const qv_sqlite::sql_params& values() const { return values_; }
    qv_sqlite::sql_params& values() { return values_; }

private:
    struct column {
        std::string name;
        std::string expression;  // empty: a bound value
    };
    std::vector<column> columns_;
    qv_sqlite::sql_params values_;
};

// SQLite's UTC date and time with milliseconds, evaluated when the statement runs.
inline constexpr const char* sql_now_ms = "strftime('%Y-%m-%d %H:%M:%f', 'now')";
