#pragma once
// A mapping store over a real mappings.db in a fresh folder, and a second, independent SQLite connection to the
// same file for looking at (or tampering with) what the store wrote.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "src/mapping/mapping_db.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

using table = std::vector<std::vector<std::string>>;

// Runs SQL on its own connection to the file; NULL cells read as "<null>". Fails the test on an SQL error.
inline table raw_sql(const std::string& path, const std::string& sql) {
    table rows;
    sqlite3* h = nullptr;
    if (sqlite3_open(path.c_str(), &h) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(h);
        return rows;
    }
    sqlite3_busy_timeout(h, 5000);
    char* error = nullptr;
    auto collect = [](void* out, int n, char** values, char**) {
        auto* t = static_cast<table*>(out);
        t->emplace_back();
        for (int i = 0; i < n; ++i) t->back().push_back(values[i] ? values[i] : "<null>");
        return 0;
    };
    if (sqlite3_exec(h, sql.c_str(), collect, &rows, &error) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (error ? error : "?");
        sqlite3_free(error);
    }
    sqlite3_close(h);
    return rows;
}

inline std::string raw_one(const std::string& path, const std::string& sql) {
    const table t = raw_sql(path, sql);
    return t.empty() || t[0].empty() ? std::string("<none>") : t[0][0];
}

class mapping_store_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.open(path)) << store.last_error(); }

    table raw(const std::string& sql) { return raw_sql(path, sql); }
    std::string one(const std::string& sql) { return raw_one(path, sql); }

    mapping::contract_row contract(int64_t conid, const std::string& symbol, const std::string& sec_type = "STK") {
        mapping::contract_row c;
        c.conid = conid;
        c.symbol = symbol;
        c.sec_type = sec_type;
        c.exchange = "SMART";
        c.currency = "USD";
        return c;
    }
    int64_t add_contract(int64_t conid, const std::string& symbol) {
        return store.contract_save(contract(conid, symbol));
    }

    mapping::mapping_row row(int64_t set, const std::string& symbol, int kind, int64_t target) {
        mapping::mapping_row r;
        r.set_id = set;
        r.symbol = symbol;
        r.target_kind = kind;
        r.target_ref = target;
        return r;
    }

    // A row of the set mapping a source symbol to a target symbol.
    int64_t symbol_row(int64_t set, const std::string& symbol, const std::string& target, double factor = 1.0) {
        auto r = row(set, symbol, 2, 0);
        r.target_symbol = target;
        r.conv_fac = factor;
        return store.mapping_save(r);
    }

    temp_dir dir;
    std::string path = (dir / "mappings.db").string();
    mapping::mapping_db store;
};

}  // namespace vlx_test
