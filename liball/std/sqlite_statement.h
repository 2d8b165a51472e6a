#pragma once
// One prepared statement of a connection: bound parameters, stepping, and typed column reads that never throw.
#include <cstdint>
#include <memory>
#include <vector>

#include "liball/std/date_time_qv.h"
#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"
#include "liball/std/sqlite_value.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace qv_sqlite {

class db;
struct owner_link;

class sql_statement : protected qv_mutex {
public:
    explicit sql_statement(db* owner);
    sql_statement(const sql_statement&) = delete;
    sql_statement& operator=(const sql_statement&) = delete;
    ~sql_statement() override;

    void cleanup() override;
    // Finalizes the prepared statement; answers the finalize result (0 when nothing was prepared).
    int finalize();

    int add(const gtstring<char>& sql);
    // 100 for a row, 101 when done; with wait, first waits until no other thread prepares or finalizes.
    int step(bool wait = true);
    void reset();
    int set_error(const char* function, int code, const gtstring<char>& message, const gtstring<char>& sql, bool log);

    // Parameters count from 1. Each answers the SQLite result code; a failure is reported to the connection.
    int param_bind(int index, const sql_value& value);
    int param_bind_all(const sql_params& params);
    int param_count();
    // Back to before the first row, keeping the bound values, so the statement can run again.
    int rewind();
    int clear_params();

    sqlite3_value* value(int col);
    gtstring<char> text(int col, const gtstring<char>& def = gtstring<char>());
    bool text(gtstring<char>& out, int col, const gtstring<char>& def);
    int32_t int32(int col);
    int64_t int64(int col);
    double dbl(int col);
    bool bol(int col);
    int type(int col);
    sql_value::bytes blob(int col);
    // Read as "%Y-%m-%d %H:%M:%S" (format entry 20); not-a-date-time on error.
    qv_date_time ctime(int col);
    gtstring<char> name(int col, const gtstring<char>& def = gtstring<char>());

    // Unchecked reads, without error reports; a null statement means this object's own.
    gtstring<char> column_text(int col, sqlite3_stmt* statement = nullptr);
    bool column_text2(gtstring<char>& out, int col, sqlite3_stmt* statement = nullptr);
    gtstring<char> column_name(int col, sqlite3_stmt* statement = nullptr);

    int32_t columns() const { return column_count; }
    bool prepared() const { return handle != nullptr; }
    int32_t last_result_code() const { return last_result; }

private:
    bool check_read(const char* function, int col);
    int report(const char* function, int code, const gtstring<char>& message, const gtstring<char>& sql);

    int32_t column_count = 0;
    sqlite3_stmt* handle = nullptr;
    std::shared_ptr<owner_link> owner;
    int32_t last_result = 0;
};

}  // namespace qv_sqlite
