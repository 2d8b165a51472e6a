#pragma once
// The per-source store of older orders, filed by target index and ticket text. No path of the copier files an
// older order in it yet, so a lookup answers none.
#include <memory>

#include "liball/std/qv_mfc_str.h"

class mt_ib_order;

class zorb_order_stack {
public:
    virtual ~zorb_order_stack() = default;

    // The order filed under this target index and ticket text, or none.
    virtual std::shared_ptr<mt_ib_order> ticket2order(int target_index, const qv_mfc_str& ticket) const {
        return {};
    }
    // Cancels the other half of a filled order's stop/target pair; with no order filed there is none.
    virtual void cancel_attachment_pendant(const std::shared_ptr<mt_ib_order>& order) {}
    // Takes a settled order (IB status code) off the stack; with no order filed there is nothing to take.
    virtual void ReleaseOrderToDeleted(const std::shared_ptr<mt_ib_order>& order, int code) {}
};
