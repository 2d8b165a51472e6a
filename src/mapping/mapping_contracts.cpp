// The contracts of the mapping store: load by uid, save (the uid decides), list, find by conid, delete when unused.
#include <cmath>

#include "src/mapping/mapping_db_impl.h"

namespace mapping {
namespace {

#define VLX_CONTRACT_COLUMNS                                                                                      \
    "uid,conid,symbol,local_symbol,sec_type,exchange,primary_exchange,currency,expiry,strike,[right],multiplier," \
    "min_tick,trading_class,long_name,trading_hours,time_zone,custom"

void read_contract(qv_sqlite::sql_statement& st, contract_row& c) {
    c.uid = st.int64(0);
    c.conid = st.int64(1);
    c.symbol = st.text(2).str();
    c.local_symbol = st.text(3).str();
    c.sec_type = st.text(4).str();
    c.exchange = st.text(5).str();
    c.primary_exchange = st.text(6).str();
    c.currency = st.text(7).str();
    c.expiry = st.text(8).str();
    c.strike = st.dbl(9);
    c.right = st.text(10).str();
    c.multiplier = st.text(11).str();
    c.min_tick = st.dbl(12);
    c.trading_class = st.text(13).str();
    c.long_name = st.text(14).str();
    c.trading_hours = st.text(15).str();
    c.time_zone = st.text(16).str();
    c.custom = st.text(17).str();
}

// The first row of a contract query into row; row stays as it was when none came or the query failed.
load_state load_one(mapping_db::impl& s, const char* sql, int64_t key, contract_row& row) {
    contract_row found;
    bool any = false;
    if (!s.query(sql, {key}, [&](qv_sqlite::sql_statement& st) {
            if (!any) read_contract(st, found);
            any = true;
        }))
        return load_state::failed;
    if (!any) return load_state::missing;
    row = std::move(found);
    return load_state::found;
}

// The seventeen values from conid to custom, in column order; texts are stored as given, an empty one as ''.
qv_sqlite::sql_params contract_values(const contract_row& c) {
    return {c.conid,         c.symbol,    c.local_symbol,  c.sec_type,  c.exchange,   c.primary_exchange,
            c.currency,      c.expiry,    c.strike,        c.right,     c.multiplier, c.min_tick,
            c.trading_class, c.long_name, c.trading_hours, c.time_zone, c.custom};
}

}  // namespace

load_state load_contract(mapping_db::impl& s, int64_t uid, contract_row& row) {
    if (uid < 1) return load_state::missing;
    return load_one(s, "SELECT " VLX_CONTRACT_COLUMNS " FROM contract WHERE uid=?1", uid, row);
}

bool mapping_db::contract_load(int64_t uid, contract_row& row) {
    return load_contract(*d, uid, row) == load_state::found;
}

int64_t mapping_db::contract_save(const contract_row& row) {
    if (!std::isfinite(row.strike) || !std::isfinite(row.min_tick)) return 0;
    qv_sqlite::sql_params values = contract_values(row);
    int64_t uid;
    if (row.uid != 0) {
        values.emplace_back(row.uid);
        uid = d->write_returning_id(
            "UPDATE contract SET conid=?1,symbol=?2,local_symbol=?3,sec_type=?4,exchange=?5,primary_exchange=?6,"
            "currency=?7,expiry=?8,strike=?9,[right]=?10,multiplier=?11,min_tick=?12,trading_class=?13,"
            "long_name=?14,trading_hours=?15,time_zone=?16,custom=?17 WHERE uid=?18 RETURNING uid",
            values);
    } else {
        uid = d->write_returning_id(
            "INSERT INTO contract(" VLX_CONTRACT_COLUMNS
            ") VALUES(NULL,?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17) RETURNING uid",
            values);
    }
    if (uid != 0) cache_drop(0);
    return uid;
}

std::vector<contract_row> mapping_db::contracts() {
    std::vector<contract_row> out;
    d->query("SELECT " VLX_CONTRACT_COLUMNS " FROM contract ORDER BY symbol,uid", {},
             [&](qv_sqlite::sql_statement& st) {
                 out.emplace_back();
                 read_contract(st, out.back());
             });
    return out;
}

bool mapping_db::contract_by_conid(int64_t conid, contract_row& row) {
    return conid > 0 &&
           load_one(*d, "SELECT " VLX_CONTRACT_COLUMNS " FROM contract WHERE conid=?1 ORDER BY uid LIMIT 1", conid,
                    row) == load_state::found;
}

bool mapping_db::contract_delete_if_unused(int64_t uid) {
    if (uid < 1) return false;
    // The use test and the delete are one statement: a row added in between cannot end up naming a deleted
    // contract.
    const int64_t deleted = d->write_returning_id(
        "DELETE FROM contract WHERE uid=?1 "
        "AND NOT EXISTS (SELECT 1 FROM mapping WHERE (target_kind=0 AND target_ref=?1) OR source_ref=?1) "
        "AND NOT EXISTS (SELECT 1 FROM basket_leg WHERE contract_uid=?1) RETURNING uid",
        {uid});
    if (deleted == 0) return false;
    cache_drop(0);
    return true;
}

}  // namespace mapping
