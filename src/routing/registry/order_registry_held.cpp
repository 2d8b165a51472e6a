// Reports for uids that are not booked yet, errors for order ids no row holds yet, and reports of a target about
// another target's row.
#include <iterator>

#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/registry/order_registry_impl.h"

namespace routing {

namespace {

// Uids whose foreign report was logged; forgotten wholesale beyond this, so a long run cannot grow it for ever.
constexpr size_t foreign_noted_limit = 10000;

}  // namespace

// Both bounds are exclusive: with reserved_lo at 1000 and the ceiling at 2000, the uids 1001 to
// 1999 qualify. Until a block is reserved the ceiling is 0 and every uid is refused.
bool order_registry::impl::may_hold(int64_t uid) const {
    if (!handback.get()) return false;
    const int64_t ceiling = reserved_ceiling.load();
    return ceiling > 0 && uid > reserved_lo.load() && uid < ceiling;
}

// On false nothing was kept and `expired` is as it was, so the caller still has to answer for the
// report. On true, reports that had to make room are appended to `expired` for hand_back.
bool order_registry::impl::hold(int64_t uid, held_report report, keep_rule rule, std::vector<held_report>& expired) {
    if (rule != keep_rule::may_keep || !may_hold(uid)) return false;
    auto pushed_out = held.keep(uid, std::move(report), steady_ms(), opt.held_limit);
    expired.insert(expired.end(), std::make_move_iterator(pushed_out.begin()),
                   std::make_move_iterator(pushed_out.end()));
    return true;
}

void order_registry::impl::note_foreign(int64_t uid, int reporting_target, int owner_target, const char* what) {
    // Cleared before the insert, so the set stays within the limit; a uid logged before the clear
    // is logged once more if it comes again.
    if (foreign_noted.size() >= foreign_noted_limit) foreign_noted.clear();
    if (!foreign_noted.insert(uid).second) return;
    zorbex_log::printa(core::main_log(), 2, "order_registry", true,
                       "order database: target %d reported %s for uid %lld, which belongs to target %d - nothing is "
                       "changed",
                       reporting_target, what, static_cast<long long>(uid), owner_target);
}

std::vector<held_report> order_registry::impl::take_expired() {
    if (held.empty() && held_errors.empty()) return {};
    // With the clock at 50000 and a maximum age of 30000 the cutoff is 20000; both stores are
    // measured against the same one.
    const int64_t cutoff = steady_ms() - opt.held_max_age_ms;
    auto out = held.take_older(cutoff);
    if (!held_errors.empty()) {
        auto errors = held_errors.take_older(cutoff);
        out.insert(out.end(), std::make_move_iterator(errors.begin()), std::make_move_iterator(errors.end()));
    }
    return out;
}

void order_registry::impl::take_errors(const order_row& r, std::vector<held_report>& out) {
    if (held_errors.empty() || r.order_id < 1) return;
    for (auto& h : held_errors.take(held_reports::error_key(r.target_id, r.order_id))) {
        // The error came with an order id alone, so the uid is filled in here. std::get throws on
        // any other kind of report: held_errors must hold nothing but error reports.
        std::get<error_report>(h.report).uid = r.uid;
        out.push_back(std::move(h));
    }
}

// Call it with the book lock released, as the functions here do: the hand-back is outside code and
// may ask the registry again. Reports not marked expired are passed on without a log line.
void order_registry::impl::hand_back(std::vector<held_report> reports) {
    if (reports.empty()) return;
    // Fetched once, so the whole batch goes to the same hand-back even if another is installed
    // meanwhile.
    const auto fn = handback.get();
    for (auto& r : reports) {
        if (const auto* e = std::get_if<error_report>(&r.report); e && r.expired)
            zorbex_log::printa(core::main_log(), 2, "order_registry", true,
                               "order database: an error of target %d (code %d) about order id %d came before a row "
                               "held that id, and no row took it in time - it is handed on as not booked",
                               e->target_id, e->code, e->order_id);
        else if (r.expired)
            zorbex_log::printa(core::main_log(), 2, "order_registry", true,
                               "order database: %s of target %d for uid %lld came before its order was booked, and "
                               "the order was not booked in time - it is handed on as not booked",
                               held_reports::kind_of(r), held_reports::target_of(r),
                               static_cast<long long>(held_reports::uid_of(r)));
        if (fn) fn(std::move(r));
    }
}

// `row` is filled only when the outcome is booked. Without a row the error is kept if a hand-back
// is installed; otherwise the outcome is unknown, as for ids below 1.
report_outcome order_registry::on_order_error(const error_report& rep, order_row& row) {
    if (rep.target_id < 1 || rep.order_id < 1) return report_outcome::unknown;
    std::vector<held_report> expired;
    report_outcome outcome = report_outcome::unknown;
    {
        std::lock_guard g(d->book);
        expired = d->take_expired();
        if (const order_row* r = d->row_of_order_id(rep.target_id, rep.order_id)) {
            // Copied under the lock, because the pointer leads into the book and other threads may
            // change the row once the lock is released.
            row = *r;
            outcome = report_outcome::booked;
        } else if (d->handback.get()) {
            auto pushed_out = d->held_errors.keep(held_reports::error_key(rep.target_id, rep.order_id),
                                                  held_report{rep, {}, false}, steady_ms(), d->opt.held_limit);
            expired.insert(expired.end(), std::make_move_iterator(pushed_out.begin()),
                           std::make_move_iterator(pushed_out.end()));
            outcome = report_outcome::kept;
        }
    }
    d->hand_back(std::move(expired));
    return outcome;
}

void order_registry::set_report_handback(std::function<void(held_report)> handback) {
    d->handback.install(std::move(handback));
}

// Lets held reports age out even when no further report arrives to trigger it.
void order_registry::expire_held_reports() {
    std::vector<held_report> expired;
    {
        std::lock_guard g(d->book);
        expired = d->take_expired();
    }
    d->hand_back(std::move(expired));
}

}  // namespace routing

namespace routing {

// Lowered limits do not push anything out at once; they count from the next keep or take_expired.
void order_registry::set_held_limits(size_t max_count, int64_t max_age_ms) {
    std::lock_guard g(d->book);
    d->opt.held_limit = max_count;
    d->opt.held_max_age_ms = max_age_ms;
}

// Exclusive end, and 0 before any reservation. The value is atomic, so the book lock is not
// needed.
int64_t order_registry::uid_block_end() const { return d->reserved_ceiling.load(); }

}  // namespace routing
