#pragma once
// An older order into its source's orders database: the database stores the plain order row, filled here from the
// order object.
#include "src/dbinterface/mt_order_rows.h"

class mt_ib_order;
class zorbex_mt_database;

// The row of the order as the database books it (the order's ticket text, reference and size are built on the way).
mt_order_row order_row_of(mt_ib_order& order);
// Inserts or updates the order's row (queued to the database's writer); with_status also writes status and filled.
bool order2db(zorbex_mt_database& db, mt_ib_order& order, bool with_status);
