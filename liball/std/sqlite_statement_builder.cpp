/*
 * Collects the parts of three independent SQL statements as text and joins them on request. The
 * upd calls turn a value into SQL text and pass it through set to one list; the ins calls go
 * through add to two parallel lists, one of columns and one of values; the cte calls go through
 * define to the column definitions. The functions that answer a whole statement only read these
 * lists, so they can be called again, and the collected parts stay until reset. Nothing here runs
 * a statement.
 */
#include "liball/std/sqlite_statement_builder.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "liball/std/sqlite_value.h"

namespace qv_sqlite {

statement_builder::statement_builder(int, char q) : quote(q) { reset(500); }

// Needed between two statements of the same kind, since otherwise the second would also carry the
// columns of the first. It empties all four lists, so a half-built INSERT goes too when only the
// UPDATE was meant. A positive n is a capacity for each list, not a limit.
void statement_builder::reset(int n) {
    for (auto* t : {&set_list, &insert_columns, &insert_values, &definitions}) {
        t->str().clear();
        if (n > 0) t->str().reserve(static_cast<size_t>(n));
    }
}

// Doubling each quote keeps it inside the literal: it's becomes 'it''s', and an empty text becomes
// '', which is not NULL.
std::string statement_builder::text_literal(const std::string& text) {
    // A value is never read as a column name or cut short by a quote of its own; the text ends at a NUL as the
    // statement text does.
    std::string out = "'";
    for (char c : text) {
        if (c == '\0') break;
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string statement_builder::double_literal(double value) {
    // SQL has no literal for NaN, and SQLite itself stores a bound NaN as NULL.
    if (std::isnan(value)) return "NULL";
    // SQLite reads an out-of-range literal as infinity.
    if (std::isinf(value)) return value > 0 ? "9e999" : "-9e999";
    // Seventeen significant digits are enough to read the same double back: 0.1 is written as
    // 0.10000000000000001, while 1.0 comes out as plain 1. The decimal mark is a point whatever
    // the locale. to_chars writes no terminating zero, so the string must end at r.ptr; the
    // longest result has 24 characters.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    return std::string(buf, r.ptr);
}

// The assignment brings its own equals sign. The first one opens the list with the keyword and
// later ones follow a comma, so a=1 and then b=2 give " set a=1, b=2". An empty column name drops
// the value without an error. A column set twice is listed twice.
statement_builder& statement_builder::set(const gtstring<char>& column, const std::string& assignment) {
    if (column.empty()) return *this;
    std::string& s = set_list.str();
    s += s.empty() ? " set " : ", ";
    s += column.str();
    s += assignment;
    return *this;
}

statement_builder& statement_builder::upd(int32_t v, const gtstring<char>& c) {
    return set(c, "=" + std::to_string(v));
}
statement_builder& statement_builder::upd(int64_t v, const gtstring<char>& c) {
    return set(c, "=" + std::to_string(v));
}
statement_builder& statement_builder::upd(uint64_t v, const gtstring<char>& c) {
    return set(c, "=" + std::to_string(v));
}
statement_builder& statement_builder::upd(double v, const gtstring<char>& c) { return set(c, "=" + double_literal(v)); }
statement_builder& statement_builder::upd(bool v, const gtstring<char>& c) { return set(c, v ? "=1" : "=0"); }
statement_builder& statement_builder::upd(const gtstring<char>& v, const gtstring<char>& c) {
    return set(c, "=" + text_literal(v.str()));
}
statement_builder& statement_builder::upd(const char* v, const gtstring<char>& c) {
    // A null pointer is written as the empty text here, unlike in sql_value, where it means SQL
    // NULL.
    return set(c, "=" + text_literal(v ? v : ""));
}
statement_builder& statement_builder::upd(const qv_date_time& v, const gtstring<char>& c) {
    return set(c, "='" + v.format_idx_a(22).str() + "'");
}
statement_builder& statement_builder::upd_date_now(const gtstring<char>& c) {
    // An unquoted expression, which SQLite evaluates when the statement runs: local time in whole
    // seconds, while sql_now_ms gives UTC with milliseconds.
    return set(c, "=datetime('now','localtime')");
}
statement_builder& statement_builder::upd_date_now_ms(const gtstring<char>& c) {
    return set(c, std::string("=") + sql_now_ms);
}

// The text has no WHERE clause, so run as it stands it changes every row of the table; a caller
// that means certain rows must append the condition. With no assignment or no table name the
// answer is empty, which callers have to check before running it.
gtstring<char> statement_builder::updateString(const gtstring<char>& table) const {
    if (set_list.empty() || table.empty()) return gtstring<char>();
    return gtstring<char>("update " + table.str() + " " + set_list.str());
}

// Both lists grow in the same call, which keeps the nth value under the nth column. The comma
// tests rely on a value never being empty text: even an empty string arrives here as two quotes.
statement_builder& statement_builder::add(const gtstring<char>& column, const std::string& value) {
    if (column.empty()) return *this;
    if (!insert_values.empty()) insert_values.str() += ',';
    insert_values.str() += value;
    if (!insert_columns.empty()) insert_columns.str() += ',';
    insert_columns.str() += column.str();
    return *this;
}

statement_builder& statement_builder::ins(int32_t v, const gtstring<char>& c) { return add(c, std::to_string(v)); }
statement_builder& statement_builder::ins(int64_t v, const gtstring<char>& c) { return add(c, std::to_string(v)); }
statement_builder& statement_builder::ins(uint64_t v, const gtstring<char>& c) { return add(c, std::to_string(v)); }
statement_builder& statement_builder::ins(double v, const gtstring<char>& c) { return add(c, double_literal(v)); }
statement_builder& statement_builder::ins(bool v, const gtstring<char>& c) { return add(c, v ? "1" : "0"); }
statement_builder& statement_builder::ins(const gtstring<char>& v, const gtstring<char>& c) {
    return add(c, text_literal(v.str()));
}
statement_builder& statement_builder::ins(const char* v, const gtstring<char>& c) {
    return add(c, text_literal(v ? v : ""));
}
statement_builder& statement_builder::ins(const qv_date_time& v, const gtstring<char>& c) {
    return add(c, "'" + v.format_idx_a(22).str() + "'");
}
statement_builder& statement_builder::ins_date_now(const gtstring<char>& c) { return add(c, sql_now_ms); }
statement_builder& statement_builder::ins_date_now_ms(const gtstring<char>& c) { return add(c, sql_now_ms); }

gtstring<char> statement_builder::insertString(const gtstring<char>& table) const {
    if (insert_columns.empty() || insert_values.empty() || table.empty()) return gtstring<char>();
    return gtstring<char>("insert into " + table.str() + " (" + insert_columns.str() + ") values(" +
                          insert_values.str() + ") ");
}

// The primary flag puts the key clause on the column itself, and SQLite accepts only one such
// clause in a table, so at most one definition may set it.
statement_builder& statement_builder::define(const gtstring<char>& name, const std::string& rest, bool primary) {
    std::string& d = definitions.str();
    if (!d.empty()) d += ',';
    d += name.str();
    d += rest;
    if (primary) d += " PRIMARY KEY";
    return *this;
}

statement_builder& statement_builder::cte(const gtstring<char>& name, const gtstring<char>& type, bool primary) {
    return define(name, " " + type.str(), primary);
}
statement_builder& statement_builder::cteDbl(const gtstring<char>& name, bool primary) {
    return define(name, " FLOAT", primary);
}
statement_builder& statement_builder::cteInt(const gtstring<char>& name, bool primary, bool autoincrement) {
    define(name, " INTEGER", primary);
    // SQLite takes AUTOINCREMENT only directly after PRIMARY KEY. Appending works because define
    // has just ended the list with that clause, as in "id INTEGER PRIMARY KEY AUTOINCREMENT";
    // without primary the flag is ignored.
    if (primary && autoincrement) definitions.str() += " AUTOINCREMENT";
    return *this;
}
statement_builder& statement_builder::cteStr(const gtstring<char>& name, int length, bool primary) {
    // SQLite does not enforce the length, so longer texts are stored whole.
    return define(name, " VARCHAR(" + std::to_string(length) + ")", primary);
}
statement_builder& statement_builder::cteDte(const gtstring<char>& name, bool primary) {
    return define(name, " DATE", primary);
}
statement_builder& statement_builder::cteTme(const gtstring<char>& name, bool primary) {
    return define(name, " TIME", primary);
}

// A table that already exists is left as it is, even when its columns differ from the definitions
// collected here.
gtstring<char> statement_builder::createTableString(const gtstring<char>& table) const {
    if (definitions.empty() || table.empty()) return gtstring<char>();
    return gtstring<char>("CREATE TABLE IF NOT EXISTS " + table.str() + " (" + definitions.str() + ") ");
}

// Uses the same format entry that sql_statement::ctime reads, so a column written this way can be
// read back there.
gtstring<char> statement_builder::datetime_str(const qv_date_time& date_time) { return date_time.format_idx_a(20); }

}  // namespace qv_sqlite
