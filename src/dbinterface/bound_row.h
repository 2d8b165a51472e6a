#pragma once
// The columns and values of one INSERT, UPDATE or upsert: the statement text holds only the column names (constants
// of the program) and "?" markers; every value is bound.
#include <string>
#include <vector>

#include "liball/std/gtstring.h"
#include "liball/std/sqlite_value.h"

class bound_row {
public:
    bound_row& add(const char* column, qv_sqlite::sql_value value);
    // A column whose value is an SQL expression of the program (such as qv_sqlite::sql_now_ms).
    bound_row& add_expr(const char* column, const char* expression);
    // The same for a column written only when the row is new: an upsert leaves its stored value alone (the time of
    // creation, what identifies the row's owner).
    bound_row& add_on_insert(const char* column, qv_sqlite::sql_value value);
    bound_row& add_expr_on_insert(const char* column, const char* expression);

    // "INSERT INTO table (a,b) VALUES(?1,?2)".
    gtstring<char> insert_sql(const char* table, const char* verb = "INSERT") const;
    // "UPDATE table SET a=?1, b=?2 WHERE <where>"; the where text numbers its own markers from next_index() on.
    // Insert-only columns are not set.
    gtstring<char> update_sql(const char* table, const std::string& where) const;
    // The one upsert: "INSERT INTO table (k,a,c) VALUES(?1,?2,<expr>) ON CONFLICT(k) DO UPDATE SET a=excluded.a":
    // a new row is inserted whole; the row of the same key (key: the comma-separated columns of a primary key or
    // unique constraint) gets every column that is neither part of the key nor insert-only.
    gtstring<char> upsert_sql(const char* table, const std::string& key) const;
    // The number the next bound value gets.
    size_t next_index() const { return values_.size() + 1; }

    // The bound values; each marker names its value's number, so a column a statement leaves out costs nothing.
    const qv_sqlite::sql_params& values() const { return values_; }
    qv_sqlite::sql_params& values() { return values_; }

private:
    struct column {
        std::string name;
        std::string expression;  // empty: a bound value
        bool insert_only = false;
    };
    std::vector<column> columns_;
    qv_sqlite::sql_params values_;
};
