#pragma once
// What the order-status and execution intakes (mt_ib_order::on_core_order_status / on_core_execution) share and
// what their owner installs: the hand-back of reports that reached the order registry before their send was booked.
// The target manager whose allocator they seed and whose positions they read is the one the facade installs for the
// routing library (routing::set_target_manager); without one no uid is seeded and positions are unknown.
//
// Contract: the intakes run on the core thread. A report the registry holds (its uid is inside this installation's
// reserved blocks but not booked yet) stops the intake at once; when the uid is booked, or the report expires, the
// registry hands it back, the installed poster carries it to the core thread and the intake runs the rest of its
// path once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class mt_ib_order;
class qv_zorb_execution;

namespace zorbex {
struct order_origin;
}  // namespace zorbex

// The older order object that a report belongs to: by uid in any source's order stack, else by the order
// reference's source and ticket. First the uid is made a floor for new uids (see routing::intake::seed_reported_uid).
std::shared_ptr<mt_ib_order> resolve_order_by_origin(int64_t uid, const zorbex::order_origin& origin,
                                                     int reporting_target);

// The category number under the key k of the order reference's category text ({"k":5} and {"k":"5"} give 5);
// 0 when there is none.
int order_ref_category(const std::string& text);

// Appends the record to the executions view and raises the live "executions" event (kind 8) with it. `replaces`:
// the execution id of the older version the record corrects, whose row in the view gives way to it.
void insert_execution_row(std::shared_ptr<qv_zorb_execution> record, const std::string& replaces = {});

namespace routing::intake {

// Makes a reported uid a floor for new uids. An IB or simulated target seeds any uid of the range, so that uids the
// broker saw after a lost ceiling are never handed out again; a MetaTrader target seeds only a uid below the end of
// the block in use (its executor names uids at will, and one high uid would exhaust the range), a higher one is
// logged once per target and ignored.
void seed_reported_uid(int target_id, int64_t uid);

// Installs the registry's hand-back of held reports; each comes back through `post` (the core thread's queue unless
// a test gives its own). remove_report_handback ends it.
void install_report_handback(std::function<void(std::function<void()>)> post = {});
void remove_report_handback();

// The clock (milliseconds, steady) of the settled-order pruning; tests install their own, none restores it. What
// was kept against the previous clock (settled uids, attribution marks, the MetaTrader targets told about high
// uids) is forgotten with it.
void set_clock(std::function<int64_t()> now_ms);
// How long the status code and the attribution mark of a settled order are kept: a day.
constexpr int64_t settled_keep_ms = 24LL * 3600 * 1000;

}  // namespace routing::intake
