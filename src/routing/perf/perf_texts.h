#pragma once
// The ledger's statements: constants of the program with "?" markers; every value is bound.
namespace routing::perf_detail {

inline constexpr const char* insert_sql =
    "INSERT INTO source_events(ts_recv_us,source_id,source,oid,position_id,symbol,conid,kind,entry,is_buy,pos_is_buy,"
    "qty,pos_qty,qty_unit,price,price_kind,sl,tp,mt_type,stop_limit,src_position,verdict,reason,targets) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24)";

// The newest unpriced row of the source, position and kind within the window; it never inserts a row.
inline constexpr const char* price_sql =
    "UPDATE source_events SET price=?1, price_kind='fill' WHERE id=(SELECT id FROM source_events WHERE source_id=?2 "
    "AND position_id=?3 AND kind=?4 AND price_kind='none' AND ts_recv_us>=?5 ORDER BY id DESC LIMIT 1)";

}  // namespace routing::perf_detail
