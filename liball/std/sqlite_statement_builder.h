#pragma once
// Builds the text of one UPDATE, one INSERT and one CREATE TABLE statement from typed column values.
// Text values become standard single-quoted SQL literals with every quote doubled; doubles keep 17 digits.
// Values from outside the program are better bound (db::execute_bound); the builder is for the stores' fixed shapes.
#include <cstdint>
#include <string>

#include "liball/std/date_time_qv.h"
#include "liball/std/gtstring.h"

namespace qv_sqlite {

class statement_builder {
public:
    explicit statement_builder(int n = 500, char quote = '"');

    void reset(int n);

    statement_builder& upd(int32_t value, const gtstring<char>& column);
    statement_builder& upd(int64_t value, const gtstring<char>& column);
    statement_builder& upd(uint64_t value, const gtstring<char>& column);
    statement_builder& upd(double value, const gtstring<char>& column);
    statement_builder& upd(bool value, const gtstring<char>& column);
    statement_builder& upd(const gtstring<char>& value, const gtstring<char>& column);
    statement_builder& upd(const char* value, const gtstring<char>& column);
    statement_builder& upd(const qv_date_time& value, const gtstring<char>& column);
    statement_builder& upd_date_now(const gtstring<char>& column);
    statement_builder& upd_date_now_ms(const gtstring<char>& column);
    gtstring<char> updateString(const gtstring<char>& table) const;

    statement_builder& ins(int32_t value, const gtstring<char>& column);
    statement_builder& ins(int64_t value, const gtstring<char>& column);
    statement_builder& ins(uint64_t value, const gtstring<char>& column);
    statement_builder& ins(double value, const gtstring<char>& column);
    statement_builder& ins(bool value, const gtstring<char>& column);
    statement_builder& ins(const gtstring<char>& value, const gtstring<char>& column);
    statement_builder& ins(const char* value, const gtstring<char>& column);
    statement_builder& ins(const qv_date_time& value, const gtstring<char>& column);
    statement_builder& ins_date_now(const gtstring<char>& column);
    statement_builder& ins_date_now_ms(const gtstring<char>& column);
    gtstring<char> insertString(const gtstring<char>& table) const;

    statement_builder& cte(const gtstring<char>& name, const gtstring<char>& type, bool primary);
    statement_builder& cteDbl(const gtstring<char>& name, bool primary);
    statement_builder& cteInt(const gtstring<char>& name, bool primary, bool autoincrement);
    statement_builder& cteStr(const gtstring<char>& name, int length, bool primary);
    statement_builder& cteDte(const gtstring<char>& name, bool primary);
    statement_builder& cteTme(const gtstring<char>& name, bool primary);
    gtstring<char> createTableString(const gtstring<char>& table) const;

    static gtstring<char> datetime_str(const qv_date_time& date_time);

private:
    static std::string text_literal(const std::string& text);
    static std::string double_literal(double value);
    statement_builder& set(const gtstring<char>& column, const std::string& assignment);
    statement_builder& add(const gtstring<char>& column, const std::string& value);
    statement_builder& define(const gtstring<char>& name, const std::string& rest, bool primary);

    gtstring<char> set_list;
    gtstring<char> insert_columns;
    gtstring<char> insert_values;
    gtstring<char> definitions;
    // Kept for the callers that pass it; text values are always single-quoted SQL literals.
    char quote;
};

}  // namespace qv_sqlite
