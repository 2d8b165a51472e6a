#pragma once
// One SQLite connection: opened on demand, closed again after a number of uses, the base of every store.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "liball/std/gtstring.h"
#include "liball/std/qv_event.h"
#include "liball/std/qv_uid.h"
#include "liball/std/sqlite_value.h"

struct sqlite3;
class qv_log;

namespace qv_sqlite {

class sql_statement;
class query_result;
struct owner_link;

// The row callback of sqlite3_exec: argument, column count, column texts, column names; non-zero stops.
using exec_callback = int (*)(void*, int, char**, char**);
// Progress of a backup: pages remaining, pages in total.
using backup_progress = void (*)(int, int);

class db : public qv_uid::uidm_<int> {
public:
    explicit db(const gtstring<char>& path = gtstring<char>(), uint64_t n = 10000, int32_t busy_timeout_ms = 20000,
                int32_t m = 4096, int32_t k = 0, std::shared_ptr<qv_log> log = {});
    db(const db&) = delete;
    db& operator=(const db&) = delete;
    ~db() override;

    // Slot order matters to the stores that derive from this class: keep these twelve first and in this order.
    void cleanup() override;
    virtual int auto_close(bool force);
    virtual int select_cb(query_result& result, exec_callback callback, void* argument);
    virtual std::shared_ptr<sql_statement> select(const gtstring<char>& sql);
    virtual bool select_str(query_result& result, const gtstring<char>& column_separator,
                            const gtstring<char>& row_separator, bool force_close, gtstring<char>* out);
    virtual bool select_str(gtstring<char>& out, const gtstring<char>& sql, const gtstring<char>& column_separator,
                            const gtstring<char>& row_separator, bool force_close);
    virtual bool select_data(query_result& result, bool flag, bool force_close);
    virtual bool select_row(std::map<int, gtstring<char>>& row, const gtstring<char>& sql, bool force_close);
    virtual bool select_single_str(const gtstring<char>& sql, gtstring<char>& out, const gtstring<char>& def,
                                   bool force_close);
    virtual gtstring<char> select_single_str(const gtstring<char>& sql, bool force_close);

    // Values that come from outside the program go through these: the statement text holds only "?" markers.
    int execute_bound(const gtstring<char>& sql, const sql_params& params, bool force_close = false,
                      bool log_errors = true, int level = 4);
    std::shared_ptr<sql_statement> select_bound(const gtstring<char>& sql, const sql_params& params);
    bool select_row_bound(std::map<int, gtstring<char>>& row, const gtstring<char>& sql, const sql_params& params,
                          bool force_close = false);
    bool select_single_str_bound(const gtstring<char>& sql, const sql_params& params, gtstring<char>& out,
                                 const gtstring<char>& def = gtstring<char>(), bool force_close = false);

    int open(const gtstring<char>& path, int32_t m = 4096, int32_t k = 0);
    int auto_open();
    int close();
    bool is_open() const;
    void reset();

    int execute(const gtstring<char>& sql, bool force_close = false, bool log_errors = true, int level = 4);
    int execute_final(const gtstring<char>& sql, const char* caller, exec_callback callback, void* callback_arg,
                      bool log_errors, int level);
    int set_error(const char* function, int code, const gtstring<char>& message, const gtstring<char>& sql, bool log);
    std::shared_ptr<sql_statement> request_statement();

    int read_user_version();
    int user_version() const;
    bool update_user_version(int version);

    int add_pragma(const gtstring<char>& statement);
    void clear_pragma();
    int export_pragma(std::vector<gtstring<char>>& list) const;
    int import_pragma(const std::vector<gtstring<char>>& list);
    bool pragma_synchronous(bool on);
    bool pragma_journal_mode(const gtstring<char>& mode);
    bool pragma_page_size(int n);
    bool pragma_cache_size(int n);

    int beginTransaction();
    int commitTransaction();
    int rollbackTransaction();
    // A batch holds the connection lock from start to end on the calling thread; prefer bulk_guard, which cannot
    // leave the lock taken. A failed batch is rolled back and end_bulk_execute answers the failure's code.
    int start_bulk_execute(bool begin);
    int bulk_execute(const gtstring<char>& sql);
    int bulk_execute(const gtstring<char>& sql, const sql_params& params);
    int end_bulk_execute(bool finish);

    int open_memory(const gtstring<char>& source, int page_size);
    int backup(const gtstring<char>& file, backup_progress progress, bool load);
    int attach(const gtstring<char>& file);
    bool move_database(const gtstring<char>& new_path);
    bool clear();
    void periodical_close();
    void stop_periodical_close();
    void auto_close_timeout(int ms);

    int count_threaded_queries_running(bool up);

    // -1 keeps the connection open until closed explicitly, 0 closes it after every use.
    std::atomic<int32_t> auto_close_limit{20};

    int last_result_code() const;
    gtstring<char> last_error_text() const;
    gtstring<char> get_path() const;
    gtstring<char> get_file_name() const;
    bool is_in_memory() const;
    int32_t get_use_count() const;
    int32_t get_transaction_depth() const;
    uint64_t get_statements_run() const;
    // True while SQLite holds a transaction open on this connection, however it was begun.
    bool in_transaction() const;

protected:
    friend class sql_statement;
    friend class query_result;
    friend class bulk_guard;

    int open_on_demand();
    void write_log(int level, const char* function, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool query_open(const char* function);
    bool select_row_impl(std::map<int, gtstring<char>>& row, const gtstring<char>& sql, const sql_params* params,
                         bool force_close);
    bool select_single_impl(const gtstring<char>& sql, const sql_params* params, gtstring<char>& out,
                            const gtstring<char>& def, bool force_close);
    bool prepare_for_query(sql_statement& st, const char* function, const gtstring<char>& sql,
                           const sql_params* params);
    // Binds the values to a prepared statement; false (the error reported) when they do not fit it.
    bool bind_for_query(sql_statement& st, const char* function, const gtstring<char>& sql, const sql_params& params);
    int exec_with(const gtstring<char>& sql, const sql_params* params, const char* caller, exec_callback callback,
                  void* callback_arg, bool log_errors, int level);

    sqlite3* handle = nullptr;
    gtstring<char> path;
    gtstring<char> file_name;
    std::shared_ptr<qv_log> log;
    bool in_memory = false;
    int32_t transaction_depth = 0;
    uint64_t statements_run = 0;
    int32_t busy_timeout_ms;
    int32_t cached_user_version = -1;
    int32_t threaded_queries = 0;
    void* periodic_thread = nullptr;
    bool periodic_stopped = true;
    int32_t periodic_interval_ms = -1;
    qv_event periodic_wake{true};
    bool closing_allowed = true;
    int32_t use_count = 0;
    int32_t last_result = 0;
    gtstring<char> last_error;
    std::vector<gtstring<char>> pragmas;
    std::recursive_mutex query_mutex;

private:
    // Statements reach their connection through this link, which the destructor cuts, and it counts the
    // statements still prepared so that no automatic close pulls the connection from under them.
    std::shared_ptr<owner_link> link;
    // The batch in progress: whether it began a transaction, so that its end rolls back only what it began.
    bool bulk_began = false;
    // Bound single-value queries keep their prepared statement, by text, for the next run of the same query:
    // preparing costs several times what running a small query does. Kept statements are rewound after each run
    // (none holds a read open) and finalized before the connection closes, an automatic close included.
    static constexpr size_t k_kept_limit = 64;
    std::map<std::string, std::unique_ptr<sql_statement>> kept;
    // The kept statement for `sql` with `params` bound, made when there is room; null when there is none, and
    // when it could not be prepared or bound (`failed` is then set, the error reported).
    sql_statement* kept_for(const char* function, const gtstring<char>& sql, const sql_params& params, bool& failed);
    void drop_kept();
};

// Holds a locked batch for one scope: the batch ends (and rolls back when a statement failed) however the scope
// is left, so an exception cannot leave the connection locked.
class bulk_guard {
public:
    bulk_guard(db& database, bool transaction);
    ~bulk_guard();
    bulk_guard(const bulk_guard&) = delete;
    bulk_guard& operator=(const bulk_guard&) = delete;

    int execute(const gtstring<char>& sql);
    int execute(const gtstring<char>& sql, const sql_params& params);
    // Commits (or rolls back after a failure) and releases the lock; answers 0 or the failed statement's code.
    int finish();
    int start_result() const { return start_; }

private:
    db& db_;
    bool transaction_;
    bool open_ = true;
    int start_ = 0;
};

unsigned open_database_count();
gtstring<char> open_database_names();

// The statement as it may appear in a log line: the contents of quoted literals are replaced by "?", so that
// values written into a statement's text never reach a log.
gtstring<char> sql_for_log(const gtstring<char>& sql);

}  // namespace qv_sqlite
