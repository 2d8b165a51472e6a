/*
 * Finds or creates one price record per key under the map's lock, with both price calls going
 * through get.
 */
#include "src/routing/run/price_diff_map.h"

ib_mt_exec_price_diff* ib_mt_exec_price_diff_map::get(unsigned long long key) {
    qv_lock hold(*this);
    if (auto* found = qv_type_to_ptr::get(key, nullptr)) return found;
    auto* record = new ib_mt_exec_price_diff;
    record->key = key;
    add(key, record, false, false);
    return record;
}

double ib_mt_exec_price_diff_map::mt_price(unsigned long long key) {
    qv_lock hold(*this);
    return get(key)->mt_price;
}

double ib_mt_exec_price_diff_map::mt_price(unsigned long long key, double price) {
    qv_lock hold(*this);
    // Refuses NaN too, and returns before get could create a record.
    if (!(price > 0)) return 0.0;
    get(key)->mt_price = price;
    return price;
}
