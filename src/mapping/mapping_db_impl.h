#pragma once
// Inside the mapping store (not for callers outside src/mapping): the connection with its open flag, the caches
// behind their lock, and the three ways every operation reaches the file - one query, one statement, one
// transaction - each of which holds the connection for its whole run and refuses to run on a closed store.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "liball/std/sqlite_db.h"
#include "liball/std/sqlite_statement.h"
#include "liball/std/sqlite_value.h"
#include "src/mapping/mapping_db.h"

namespace mapping {

struct mapping_db::impl {
    // Opened only by open(); never reopened on demand, since every access checks the open flag under the
    // connection's lock first.
    qv_sqlite::db conn{gtstring<char>(), 10000, 20000, 4096, 0, nullptr};
    std::atomic<bool> opened{false};
    std::atomic<int> busy_timeout_ms{20000};

    // Guards the caches below and last_error, never held while a statement runs: shared by lookups, exclusive for
    // every change.
    mutable std::shared_mutex lock;
    std::string last_error;
    // Keyed by what the expert advisors send, so it is bounded: when full it is emptied and fills again.
    // Shared, so a hit copies the answer after the lock is released.
    std::map<std::pair<int64_t, std::string>, std::shared_ptr<const resolved>> resolution;
    size_t resolution_limit = 50000;
    std::map<std::pair<int64_t, int32_t>, int64_t> route_sets;
    std::map<int64_t, order_defaults> defaults_by_id;
    // Every drop is counted. A lookup that missed reads the count before its query and stores its answer only
    // when no drop that touches that answer came since: an answer read before a change never outlives it.
    uint64_t drops = 0;
    uint64_t all_dropped_at = 0;
    uint64_t routes_dropped_at = 0;
    std::map<int64_t, uint64_t> set_dropped_at;

    // Under the lock: a cached answer, or none (false) and the drop count to store a fill under.
    std::shared_ptr<const resolved> cached_resolution(const std::pair<int64_t, std::string>& key, uint64_t& since);
    void store_resolution(const std::pair<int64_t, std::string>& key, std::shared_ptr<const resolved> entry,
                          uint64_t since);
    bool cached_route_set(const std::pair<int64_t, int32_t>& key, int64_t& out, uint64_t& since);
    void store_route_set(const std::pair<int64_t, int32_t>& key, int64_t set, uint64_t since);
    bool cached_defaults(int64_t id, order_defaults& out, uint64_t& since);
    void store_defaults(const order_defaults& od, uint64_t since);

    // Written only by open, read without the lock.
    std::map<std::string, order_defaults> builtin_defaults;
    order_defaults fallback_default;

    using row_reader = std::function<void(qv_sqlite::sql_statement&)>;

    // One query; each row is handed to the reader. True when the store is open and the query ran to its end.
    bool query(const char* sql, const qv_sqlite::sql_params& params, const row_reader& each);
    // One statement; true when the store is open and it succeeded.
    bool run(const char* sql, const qv_sqlite::sql_params& params);
    // The steps inside one transaction that holds the connection: committed when the steps answer true, else
    // rolled back. Inside another transaction of this store the steps join it and their answer decides it.
    bool transaction(const std::function<bool()>& steps);
    // An INSERT or UPDATE ending in "RETURNING <id>": the id of the row it wrote, 0 when it wrote none or failed.
    // The id comes from the statement itself, so a concurrent insert can never hand over its id.
    int64_t write_returning_id(const char* sql, const qv_sqlite::sql_params& params);
    // The first column of the first row as an integer; false when no row came or the query failed.
    bool single_int(const char* sql, const qv_sqlite::sql_params& params, int64_t& out);

    // The same on the connection alone, for open() before the store counts as open.
    bool query_raw(const char* sql, const qv_sqlite::sql_params& params, const row_reader& each);
    bool run_raw(const char* sql, const qv_sqlite::sql_params& params);

    // The first column of the first row as text; false when no row came or the query failed.
    bool single_text(const char* sql, const qv_sqlite::sql_params& params, std::string& out);

    void set_last_error(std::string text);
    // Forgets which set each connector uses (the route-set cache) and nothing else.
    void drop_route_sets();
    void close_connection();
};

// A NULL for an empty text, else the text.
qv_sqlite::sql_value text_or_null(const std::string& text);
// A NULL for 0, else the number.
qv_sqlite::sql_value id_or_null(int64_t id);

// What a load found: the row, no row, or nothing it can tell (the query did not run to its end).
enum class load_state { found, missing, failed };
load_state load_contract(mapping_db::impl& s, int64_t uid, contract_row& row);
load_state load_basket(mapping_db::impl& s, int64_t id, basket_row& row);

// The rows of one set, by symbol; false (and an empty list) when the store is closed or the query failed.
bool read_mappings(mapping_db::impl& s, int64_t set, std::vector<mapping_row>& out);

// The order default of that id; false when there is none or it cannot be read.
bool load_order_default(mapping_db::impl& s, int64_t id, order_defaults& out);

}  // namespace mapping
