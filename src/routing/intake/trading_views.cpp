/*
 * Passes rows from the order intakes to whichever views are installed at that moment, and drops
 * them when there are none.
 */
#include "src/routing/intake/trading_views.h"

#include "liball/std/slot.h"

namespace core::trading {

namespace {

slot<std::shared_ptr<views>> g_views;

std::shared_ptr<views> installed() { return g_views.get(); }

}  // namespace

void set_views(std::shared_ptr<views> v) { g_views.install(std::move(v)); }

void pending_upsert(const routing::order_row& row) {
    // The local shared pointer keeps the views alive through the call, even if set_views replaces
    // them.
    if (const auto v = installed()) v->pending_upsert(row);
}

void exec_append(std::shared_ptr<qv_zorb_execution> record) {
    if (const auto v = installed()) v->exec_append(std::move(record));
}

}  // namespace core::trading
