/*
 * Collects the outcome of a query, as cells or as one text, and can run the query on a worker
 * thread. start_thread checks the request, counts the worker on the connection and launches
 * run_body, which picks the matching body. That body locks and resets the object and calls the
 * connection's select functions, which fill it and finish with completed. Completion clears
 * running and raises the event that wait_completed waits for. The worker uses this object
 * throughout, so the destructor joins it.
 */
#include "liball/std/sqlite_query_result.h"

#include <exception>

namespace qv_sqlite {

data_buffer::data_buffer()
    : qv_type_to_ptr<table_coord, gtstring<char>>(gtstring<char>("qv_sqlite::data_buffer"), true) {}

data_buffer::data_buffer(const data_buffer& other)
    : qv_type_to_ptr<table_coord, gtstring<char>>(gtstring<char>("qv_sqlite::data_buffer"), true), qv_uid::uid_<int>() {
    qv_lock hold(other);
    rows = other.rows;
    columns = other.columns;
}

data_buffer& data_buffer::operator=(const data_buffer& other) {
    if (this == &other) return *this;
    int32_t r, c;
    {
        // The other buffer's lock is released before this one's is taken. Holding both could
        // deadlock two threads that run a = b and b = a.
        qv_lock hold(other);
        r = other.rows;
        c = other.columns;
    }
    qv_lock hold(*this);
    rows = r;
    columns = c;
    return *this;
}

void data_buffer::reset(const gtstring<char>&) {
    qv_lock hold(*this);
    auto_clean();
    rows = 0;
    columns = 0;
}

void data_buffer::set_value(char** values, int index) {
    if (!values) return;
    qv_lock hold(*this);
    // rows is the row being filled; callback moves it on only after the last column is stored.
    add(table_coord{rows, index}, new gtstring<char>(values[index]), true, true);
}

// A cell that was not stored and a cell with empty text read the same. The result is a copy, so it
// stays valid after a later reset.
gtstring<char> data_buffer::get_value(int row, int col) const {
    qv_lock hold(*this);
    const gtstring<char>* cell = get(table_coord{row, col}, nullptr);
    return cell ? *cell : gtstring<char>();
}

query_result::query_result() { reset(gtstring<char>()); }

query_result::query_result(const gtstring<char>& query) { reset(query); }

query_result::query_result(const gtstring<char>& query, const sql_params& values) : params(values) { reset(query); }

query_result::query_result(const query_result& other) : data_buffer(other) {
    qv_lock hold(other);
    copy_fields(other);
}

// Fields only: the cells, the worker and its connection stay with each object.
void query_result::copy_fields(const query_result& other) {
    error_code = other.error_code;
    error_text = other.error_text;
    sql = other.sql;
    params = other.params;
    text = other.text;
    running = other.running.load();
    row_separator = other.row_separator;
    column_separator = other.column_separator;
    row_callback = other.row_callback;
}

query_result& query_result::operator=(const query_result& other) {
    if (this == &other) return *this;
    // The detour through a local copy means the two objects' locks are not held together during
    // the assignment.
    query_result copy(other);
    data_buffer::operator=(copy);
    qv_lock hold(*this);
    copy_fields(copy);
    return *this;
}

query_result::~query_result() { close_thread(); }

void query_result::reset(const gtstring<char>& query) {
    qv_lock hold(*this);
    data_buffer::reset(gtstring<char>());
    error_code = 0;
    error_text = gtstring<char>();
    // An empty query keeps the stored command. run_query and select_data rely on this to clear the
    // old rows without losing the sql they are about to run.
    if (!query.empty()) sql = query;
    text = gtstring<char>();
    running = false;
}

query_result& query_result::operator+=(const gtstring<char>& more) {
    qv_lock hold(*this);
    text.str() += more.str();
    return *this;
}

// running is cleared before the event is raised, so a thread woken by it no longer finds the
// object marked busy.
void query_result::completed() {
    running = false;
    completion.set_event();
}

bool query_result::wait_completed(uint64_t timeout, bool in_ms) { return completion.wait_event(timeout, in_ms); }

// Waits for the worker to end; with no worker it does nothing. It must not be called on the worker
// itself, because a thread cannot join itself and join would throw.
void query_result::close_thread() {
    if (worker && worker->joinable()) worker->join();
    worker.reset();
}

// A first row of two columns fills cells (0, 0) and (0, 1) and then raises rows to 1. The lock is
// held for the whole row and re-entered by set_value.
int query_result::callback(void* result, int count, char** values, char**) {
    auto* r = static_cast<query_result*>(result);
    if (!r) return 0;
    qv_lock hold(*r);
    r->columns = count;
    for (int i = 0; i < count; ++i) r->set_value(values, i);
    ++r->rows;
    return 0;
}

bool query_result::refuse(const char* message) {
    error_code = 1;
    error_text = gtstring<char>(message);
    // Raising the event lets a caller who waits despite the false return come back at once with
    // the error.
    completion.set_event();
    return false;
}

// True means only that the worker was launched; the query's own success shows in error_code after
// completion. An empty query runs the sql stored before.
bool query_result::start_thread(db* database, exec_callback cb, const gtstring<char>& query, body kind) {
    qv_lock hold(*this);
    // Clears the signal of an earlier query, which would otherwise end the next wait too soon.
    completion.reset_event();
    if (!database) return refuse("no database");
    if (kind == body::callback && !cb) return refuse("no callback");
    if (running) return refuse("busy");
    // A finished worker is joined before its slot is reused.
    close_thread();
    if (!query.empty()) sql = query;
    if (sql.empty()) return refuse("no sql command");
    worker_db = database;
    if (kind == body::callback) row_callback = cb;
    running = true;
    // Counted before the thread starts, so the connection cannot be destroyed before the worker has begun.
    database->count_threaded_queries_running(true);
    // run_query needs the lock held here, so its query cannot begin before this function has
    // stored worker and returned.
    worker = std::make_unique<std::thread>([this, kind] { run_body(kind); });
    return true;
}

bool query_result::new_string_query_thread(db* database, const gtstring<char>& query) {
    return start_thread(database, nullptr, query, body::string);
}

bool query_result::new_buffer_query_thread(db* database, const gtstring<char>& query) {
    return start_thread(database, nullptr, query, body::buffer);
}

bool query_result::new_callback_query_thread(db* database, exec_callback cb, const gtstring<char>& query) {
    return start_thread(database, cb, query, body::callback);
}

void query_result::run_body(body kind) {
    db* database = worker_db;
    try {
        switch (kind) {
            case body::string: string_result_thread(); break;
            case body::buffer: data_buffer_result_thread(); break;
            case body::callback: callback_result_thread(); break;
        }
    } catch (const std::exception& e) {
        // Nothing may escape a thread: the failure becomes the query's result.
        error_code = 1;
        error_text = gtstring<char>(e.what());
        completed();
    } catch (...) {
        error_code = 1;
        error_text = gtstring<char>("query failed");
        completed();
    }
    // The worker's last use of the connection: once the count is given back, nothing here touches
    // it again.
    if (database) database->count_threaded_queries_running(false);
}

// The common frame of the worker bodies: the result stays locked and reset for the whole query.
template <typename Query>
void query_result::run_query(bool ready, Query query) {
    if (!ready) {
        refuse("no database");
        return;
    }
    qv_lock hold(*this);
    // Clears the rows and the error but keeps sql; it also clears running, which is therefore set
    // again.
    reset(gtstring<char>());
    running = true;
    query();
}

void query_result::string_result_thread() {
    run_query(worker_db != nullptr,
              [this] { worker_db->select_str(*this, gtstring<char>("\t"), gtstring<char>("\n"), false, nullptr); });
}

void query_result::data_buffer_result_thread() {
    run_query(worker_db != nullptr, [this] { worker_db->select_cb(*this, &query_result::callback, this); });
}

void query_result::callback_result_thread() {
    // The caller's callback receives a null first argument, and the rows are not stored in this
    // object.
    run_query(worker_db && row_callback, [this] { worker_db->select_cb(*this, row_callback, nullptr); });
}

}  // namespace qv_sqlite
