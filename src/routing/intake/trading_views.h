#pragma once
// The trading views that the order intakes feed: the pending-orders view (one row per routed order, from its
// order-registry row) and the executions view. The views themselves belong to the trading pages, which install
// them here; until they do, a row handed over is kept nowhere.
#include <memory>

#include "src/routing/registry/order_row.h"

class qv_zorb_execution;

namespace core::trading {

class views {
public:
    virtual ~views() = default;
    // Adds or updates the pending-orders row of a routed order.
    virtual void pending_upsert(const routing::order_row& row) = 0;
    // Appends an execution record to the executions view.
    virtual void exec_append(std::shared_ptr<qv_zorb_execution> record) = 0;
};

// Installs the views (none: rows are kept nowhere). Safe while other threads hand rows over.
void set_views(std::shared_ptr<views> v);

void pending_upsert(const routing::order_row& row);
void exec_append(std::shared_ptr<qv_zorb_execution> record);

}  // namespace core::trading
