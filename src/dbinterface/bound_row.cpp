/*
 * Collects columns in the order they are added and writes INSERT, UPDATE and upsert statements
 * from them. Bound values sit in a second list, and a column's marker number is its place among
 * the bound columns, so the statements and values() agree without further bookkeeping.
 */
#include "src/dbinterface/bound_row.h"

#include <algorithm>
#include <sstream>

bound_row& bound_row::add(const char* column, qv_sqlite::sql_value value) {
    columns_.push_back({column, {}, false});
    values_.push_back(std::move(value));
    return *this;
}

// Adds no value, so next_index() stays the same. The expression must not be empty, since an empty
// one marks a bound column.
bound_row& bound_row::add_expr(const char* column, const char* expression) {
    columns_.push_back({column, expression, false});
    return *this;
}

bound_row& bound_row::add_on_insert(const char* column, qv_sqlite::sql_value value) {
    add(column, std::move(value));
    // The flag goes on the column that add has just appended.
    columns_.back().insert_only = true;
    return *this;
}

bound_row& bound_row::add_expr_on_insert(const char* column, const char* expression) {
    add_expr(column, expression);
    columns_.back().insert_only = true;
    return *this;
}

gtstring<char> bound_row::insert_sql(const char* table, const char* verb) const {
    std::string names, markers;
    size_t n = 0;
    for (const auto& c : columns_) {
        if (!names.empty()) {
            names += ',';
            markers += ',';
        }
        names += c.name;
        // Only bound columns advance the number: a bound, b an expression, c bound gives
        // "?1,<expression>,?2".
        markers += c.expression.empty() ? "?" + std::to_string(++n) : c.expression;
    }
    return gtstring<char>(std::string(verb) + " INTO " + table + " (" + names + ") VALUES(" + markers + ")");
}

gtstring<char> bound_row::update_sql(const char* table, const std::string& where) const {
    std::string set;
    size_t n = 0;
    for (const auto& c : columns_) {
        // The number is taken before insert-only columns are skipped, so later markers still match
        // their values: with b insert-only, a, b, c gives "a=?1, c=?3".
        const std::string value = c.expression.empty() ? "?" + std::to_string(++n) : c.expression;
        if (c.insert_only) continue;
        if (!set.empty()) set += ", ";
        set += c.name + "=" + value;
    }
    return gtstring<char>(std::string("UPDATE ") + table + " SET " + set + " WHERE " + where);
}

gtstring<char> bound_row::upsert_sql(const char* table, const std::string& key) const {
    std::vector<std::string> keys;
    std::istringstream in(key);
    // Names are split at commas and not trimmed, so key must be written without blanks: "a, b"
    // would yield " b", which matches no column.
    for (std::string k; std::getline(in, k, ',');) keys.push_back(k);
    std::string set;
    for (const auto& c : columns_) {
        if (c.insert_only || std::find(keys.begin(), keys.end(), c.name) != keys.end()) continue;
        if (!set.empty()) set += ",";
        set += c.name + "=excluded." + c.name;
    }
    // With nothing left to set, an existing row is kept as it is.
    return gtstring<char>(insert_sql(table).str() + " ON CONFLICT(" + key + ") " +
                          (set.empty() ? "DO NOTHING" : "DO UPDATE SET " + set));
}
