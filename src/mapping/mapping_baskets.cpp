// Baskets: one basket with its legs in order.
#include "liball/std/qv_mutex.h"
#include "src/mapping/mapping_db_impl.h"

namespace mapping {

bool mapping_db::basket_load(int64_t id, basket_row& row) {
    // Header and legs are read while the connection is held, so they belong to one state of the basket.
    std::lock_guard<qv_mutex> g(d->conn);
    basket_row found;
    bool any = false;
    if (!d->query("SELECT id,name,kind,IFNULL(comment,''),IFNULL(hub_from,''),IFNULL(hub_name,'') FROM basket "
                  "WHERE id=?1",
                  {id}, [&](qv_sqlite::sql_statement& st) {
                      found.id = st.int64(0);
                      found.name = st.text(1).str();
                      found.kind = st.int32(2);
                      found.comment = st.text(3).str();
                      found.hub_from = st.text(4).str();
                      found.hub_name = st.text(5).str();
                      any = true;
                  }) ||
        !any)
        return false;
    const bool legs_read = d->query(
        "SELECT id,basket_id,seq,contract_uid,action_is_buy,conv_fac,default_size,IFNULL(order_default_id,0) "
        "FROM basket_leg WHERE basket_id=?1 ORDER BY seq,id",
        {id}, [&](qv_sqlite::sql_statement& st) {
            basket_row::leg l;
            l.id = st.int64(0);
            l.basket_id = st.int64(1);
            l.seq = st.int32(2);
            l.contract_uid = st.int64(3);
            l.action_is_buy = st.int64(4) != 0;
            l.conv_fac = st.dbl(5);
            l.default_size = st.dbl(6);
            l.order_default_id = st.int64(7);
            found.legs.push_back(l);
        });
    // A basket whose legs could not be read is not handed out as a basket without legs.
    if (!legs_read) return false;
    row = std::move(found);
    return true;
}

}  // namespace mapping
