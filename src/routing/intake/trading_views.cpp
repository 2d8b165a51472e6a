#include "src/routing/intake/trading_views.h"

#include <mutex>

namespace core::trading {

namespace {

std::mutex g_lock;
std::shared_ptr<views> g_views;

std::shared_ptr<views> installed() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_views;
}

}  // namespace

void set_views(std::shared_ptr<views> v) {
    std::lock_guard<std::mutex> g(g_lock);
    g_views = std::move(v);
}

void pending_upsert(const routing::order_row& row) {
    if (const auto v = installed()) v->pending_upsert(row);
}

void exec_append(std::shared_ptr<qv_zorb_execution> record) {
    if (const auto v = installed()) v->exec_append(std::move(record));
}

}  // namespace core::trading
