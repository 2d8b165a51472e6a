// The store object: opening (schema, added columns, indexes, built-in order defaults), closing, the meta table
// and the IB key.
#include "src/mapping/mapping_db.h"

#include <charconv>
#include <string>

#include "liball/std/qv_mutex.h"
#include "src/mapping/mapping_db_impl.h"
#include "src/mapping/mapping_schema.h"

namespace mapping {
namespace {

std::string head60(const char* statement) { return std::string(statement).substr(0, 60); }

// The strike as the IB key writes it: general notation, at most 10 significant digits, no locale.
std::string key_number(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 10);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

bool has_column(mapping_db::impl& s, const schema::added_column& c) {
    int64_t count = 0;
    s.query_raw("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name=?2", {c.table, c.column},
                [&](qv_sqlite::sql_statement& st) { count = st.int64(0); });
    return count > 0;
}

}  // namespace

mapping_db::mapping_db() : d(std::make_unique<impl>()) {}

mapping_db::~mapping_db() { close(); }

mapping_db& db() {
    static mapping_db store;
    return store;
}

bool mapping_db::open(const std::string& path) {
    impl& s = *d;
    // Held for the whole open, so no operation of another thread sees a half-made file.
    std::lock_guard<qv_mutex> g(s.conn);
    if (s.opened) {
        cache_drop(0);
        s.close_connection();
    }
    if (path.empty() || s.conn.open(gtstring<char>(path)) != 0 || !s.conn.is_open()) {
        s.conn.close();
        s.set_last_error("cannot open " + path);
        return false;
    }
    s.conn.auto_close_limit = -1;
    s.run_raw(("PRAGMA busy_timeout=" + std::to_string(s.busy_timeout_ms.load())).c_str(), {});
    auto fail = [&](std::string text) {
        s.set_last_error(std::move(text));
        s.run_raw("ROLLBACK", {});
        s.close_connection();
        return false;
    };
    // One transaction: an upgrade that fails half-way leaves the file as it was.
    if (!s.run_raw("BEGIN", {})) return fail("cannot open " + path);

    for (size_t i = 0; i < schema::statements.size(); ++i) {
        const char* statement = schema::statements[i];
        if (schema::is_index_statement(statement)) continue;
        if (!s.run_raw(statement, {}))
            return fail("schema failed at statement " + std::to_string(i) + ": " + head60(statement));
    }
    for (const auto& c : schema::added_columns) {
        if (has_column(s, c)) continue;
        // Table, column and type are constants of the program.
        s.run_raw((std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " + c.type).c_str(), {});
        if (!has_column(s, c)) return fail(std::string("cannot add column ") + c.table + "." + c.column);
    }
    for (const char* statement : schema::statements)
        if (schema::is_index_statement(statement) && !s.run_raw(statement, {}))
            s.set_last_error("index not created: " + head60(statement));

    // The tables are complete: from here on the store's own operations may run (this thread holds the connection).
    s.opened = true;
    s.run("INSERT OR REPLACE INTO meta(key,value) VALUES('schema_version',?1)", {std::to_string(schema::version)});
    // A built-in row that exists for its security type keeps what the operator made of it; a missing one returns.
    for (const auto& b : schema::builtin_defaults)
        s.run(
            "INSERT INTO order_default(name,sec_type,builtin,tif,outside_rth,order_type) "
            "SELECT ?1,?2,1,?3,0,'MKT' WHERE NOT EXISTS "
            "(SELECT 1 FROM order_default WHERE builtin=1 AND sec_type=?2)",
            {b.name, b.sec_type, b.tif});

    if (!s.run_raw("COMMIT", {})) return fail("cannot open " + path);

    s.builtin_defaults.clear();
    s.fallback_default = order_defaults();
    for (const auto& od : order_default_list()) {
        if (!od.builtin) continue;
        if (od.sec_type.empty()) s.fallback_default = od;
        else s.builtin_defaults[od.sec_type] = od;
    }
    return true;
}

void mapping_db::close() {
    impl& s = *d;
    std::lock_guard<qv_mutex> g(s.conn);
    if (!s.opened) return;
    cache_drop(0);
    s.close_connection();
}

bool mapping_db::is_open() const { return d->opened; }

std::string mapping_db::last_error() const {
    std::lock_guard g(d->lock);
    return d->last_error;
}

void mapping_db::set_busy_timeout(int milliseconds) {
    impl& s = *d;
    std::lock_guard<qv_mutex> g(s.conn);
    s.busy_timeout_ms = milliseconds < 0 ? 0 : milliseconds;
    if (s.opened) s.run_raw(("PRAGMA busy_timeout=" + std::to_string(s.busy_timeout_ms.load())).c_str(), {});
}

std::string mapping_db::ib_key_of(const contract_row& c) {
    if (c.conid > 0) return "conid:" + std::to_string(c.conid);
    return c.symbol + "|" + c.sec_type + "|" + c.exchange + "|" + c.currency + "|" + c.expiry + "|" +
           key_number(c.strike) + "|" + c.right + "|" + c.multiplier;
}

std::string mapping_db::meta_get(const std::string& key) {
    std::string value;
    d->query("SELECT IFNULL(value,'') FROM meta WHERE key=?1", {key},
             [&](qv_sqlite::sql_statement& st) { value = st.text(0).str(); });
    return value;
}

bool mapping_db::meta_set(const std::string& key, const std::string& value) {
    return d->run("INSERT OR REPLACE INTO meta(key,value) VALUES(?1,?2)", {key, value});
}

}  // namespace mapping
