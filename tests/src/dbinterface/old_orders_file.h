#pragma once
// The orders file of an older copier, as the upgrade finds it: the tables of the given schema version with two
// orders and an execution (from version 13 on, one order booked at target 4).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace vlx_test {

inline const char* const orders_v12 =
    "CREATE TABLE orders ([ticket] VARCHAR(20) NOT NULL,[ticket_from] VARCHAR(20) NULL,[mt_symbol] VARCHAR(50),"
    "[positionid] VARCHAR(20),[uid] INTEGER,[orderstatus] INTEGER,[action] VARCHAR(10),[ordersize] INTEGER,"
    "[ordertype] VARCHAR(20),[tif] VARCHAR(6),[tifdate] TIMESTAMP,[limitprice] FLOAT,[stopprice] FLOAT,[mt_stop] "
    "FLOAT,[mt_target] FLOAT,[orderrole] INTEGER,[orderref] VARCHAR(256),[mt_version] INTEGER,[mt_magic] INTEGER,"
    "[mt_comment] VARCHAR(256),[mt_location] VARCHAR(256),[updated] TIMESTAMP,[detected] TIMESTAMP,[filled] "
    "INTEGER,[mt_positions] INTEGER,PRIMARY KEY([ticket]));"
    "INSERT INTO orders (ticket, action, filled) VALUES ('100','BUY',3),('101','SELL',1);";

// Builds the file of an older copier at the given schema version.
inline void old_orders_file(const std::string& path, int version) {
    std::string sql;
    if (version <= 7)
        sql =
            "CREATE TABLE executions (ticket VARCHAR(20), shares INTEGER, side INTEGER, pip_diff FLOAT, "
            "pip_diff_weigthed FLOAT, execid VARCHAR(40) PRIMARY KEY);";
    else
        sql =
            "CREATE TABLE executions (ticket VARCHAR(20), shares INTEGER, side INTEGER, price_diff FLOAT, "
            "costs_diff FLOAT, execid VARCHAR(40) PRIMARY KEY);";
    sql += "INSERT INTO executions (ticket, shares, side, execid) VALUES ('100', 3, 1, 'e1');";
    if (version <= 12) {
        sql += orders_v12;
    } else {
        sql =
            "CREATE TABLE executions (ticket VARCHAR(20), shares INTEGER, side INTEGER, price_diff FLOAT, "
            "costs_diff FLOAT, execid VARCHAR(40) PRIMARY KEY, target_id INTEGER NOT NULL DEFAULT 0);";
        sql +=
            "CREATE TABLE orders (ticket VARCHAR(20) NOT NULL, action VARCHAR(10), filled INTEGER, target_id "
            "INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(ticket, target_id));"
            "INSERT INTO orders VALUES ('100','BUY',3,4);";
    }
    sql += "CREATE TABLE mt5_positions (x); CREATE TABLE commands (x); CREATE TABLE ticket_trans (x);";
    sql += "PRAGMA user_version = " + std::to_string(version) + ";";
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
}

}  // namespace vlx_test
