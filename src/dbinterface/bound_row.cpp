#include "src/dbinterface/bound_row.h"

bound_row& bound_row::add(const char* column, qv_sqlite::sql_value value) {
    columns_.push_back({column, {}});
    values_.push_back(std::move(value));
    return *this;
}

bound_row& bound_row::add_expr(const char* column, const char* expression) {
    columns_.push_back({column, expression});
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
        markers += c.expression.empty() ? "?" + std::to_string(++n) : c.expression;
    }
    return gtstring<char>(std::string(verb) + " INTO " + table + " (" + names + ") VALUES(" + markers + ")");
}

gtstring<char> bound_row::update_sql(const char* table, const std::string& where) const {
    std::string set;
    size_t n = 0;
    for (const auto& c : columns_) {
        if (!set.empty()) set += ", ";
        set += c.name + "=" + (c.expression.empty() ? "?" + std::to_string(++n) : c.expression);
    }
    return gtstring<char>(std::string("UPDATE ") + table + " SET " + set + " WHERE " + where);
}
