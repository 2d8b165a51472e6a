#pragma once
// The rows of one query: text cells keyed by row and column, the query's text result, its error and a
// completion event; a query can also run on a thread of its own.
#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <thread>

#include "liball/std/gtstring.h"
#include "liball/std/qv_event.h"
#include "liball/std/qv_type_to_ptr.h"
#include "liball/std/qv_uid.h"
#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_value.h"

namespace qv_sqlite {

struct table_coord {
    int32_t row = 0;
    int32_t col = 0;
    auto operator<=>(const table_coord&) const = default;
};

class data_buffer : public qv_type_to_ptr<table_coord, gtstring<char>>, public qv_uid::uid_<int> {
public:
    data_buffer();
    // A copy takes the counters, not the cells.
    data_buffer(const data_buffer& other);
    data_buffer& operator=(const data_buffer& other);
    ~data_buffer() override = default;

    virtual void reset(const gtstring<char>& name);
    // Stores values[index] of an exec row as the cell (rows, index); a null value is an empty text.
    void set_value(char** values, int index);
    gtstring<char> get_value(int row, int col) const;

    int32_t rows = 0;
    int32_t columns = 0;
};

class query_result : public data_buffer {
public:
    query_result();
    explicit query_result(const gtstring<char>& sql);
    // A query whose "?" markers take these values.
    query_result(const gtstring<char>& sql, const sql_params& params);
    query_result(const query_result& other);
    query_result& operator=(const query_result& other);
    ~query_result() override;

    void reset(const gtstring<char>& sql) override;
    virtual void string_result_thread();
    virtual void data_buffer_result_thread();
    virtual void callback_result_thread();

    query_result& operator+=(const gtstring<char>& more);
    void completed();
    bool wait_completed(uint64_t timeout, bool in_ms);
    void close_thread();

    bool new_string_query_thread(db* database, const gtstring<char>& query);
    bool new_buffer_query_thread(db* database, const gtstring<char>& query);
    bool new_callback_query_thread(db* database, exec_callback callback, const gtstring<char>& query);

    // The row callback that fills a query result's cells; answers 0 so that SQLite goes on.
    static int callback(void* result, int count, char** values, char** names);

    gtstring<char> row_separator{"\n"};
    gtstring<char> column_separator{"\t"};
    int32_t error_code = 0;
    gtstring<char> error_text;
    gtstring<char> sql;
    sql_params params;
    qv_event completion{true};
    std::atomic<bool> running{false};
    db* worker_db = nullptr;
    std::unique_ptr<std::thread> worker;
    gtstring<char> text;
    exec_callback row_callback = nullptr;

private:
    enum class body { string, buffer, callback };
    void copy_fields(const query_result& other);
    bool start_thread(db* database, exec_callback cb, const gtstring<char>& query, body kind);
    bool refuse(const char* message);
    void run_body(body kind);
    template <typename Query>
    void run_query(bool ready, Query query);
};

}  // namespace qv_sqlite
