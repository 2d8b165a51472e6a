/*
 * Turns an older order into the plain row its source's orders database keeps and passes that row
 * on. order2db goes through order_row_of, where asking for the row's texts can also fill the
 * order's own caches, its location among them, so storing an order may change the object.
 */
#include "src/routing/older_model/mtorder_db.h"

#include "src/dbinterface/zorbex_mt_database.h"
#include "src/routing/older_model/mtorder.h"

mt_order_row order_row_of(mt_ib_order& order) {
    mt_order_row row;
    row.ticket = order.ticket_str(false);
    row.ticket_from = static_cast<int64_t>(order.ticket_from);
    row.positionid = static_cast<int64_t>(order.position_id);
    row.uid = order.uid;
    // Unrefreshed: the status the order already holds is stored, like filled_qty below, and the
    // facade is not asked for either.
    row.orderstatus = order.order_status(false);
    row.action = order.action;
    row.ordersize = order.ordersize();
    row.filled = order.filled_qty;
    row.ordertype = order.order_type;
    row.tif = order.tif;
    row.tifdate = order.expiry;
    row.mt_symbol = order.mt_symbol;
    row.limitprice = order.lmt_price;
    row.stopprice = order.aux_price;
    row.mt_stop = order.mt_stop_level;
    row.mt_target = order.mt_target_level;
    row.orderrole = order.category;
    row.orderref = order.orderref();
    row.mt_version = order.mt_version();
    row.mt_magic = order.magic;
    row.mt_comment = order.comment;
    row.mt_location = order.mt_location();
    row.target_id = order.target_index;
    return row;
}

bool order2db(zorbex_mt_database& db, mt_ib_order& order, bool with_status) {
    const mt_order_row row = order_row_of(order);
    return db.order2db(&row, with_status);
}
