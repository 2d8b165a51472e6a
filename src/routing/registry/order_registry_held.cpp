// Reports for uids that are not booked yet, and reports of a target about another target's row.
#include <iterator>

#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/registry/order_registry_impl.h"

namespace routing {

namespace {

// Uids whose foreign report was logged; forgotten wholesale beyond this, so a long run cannot grow it for ever.
constexpr size_t foreign_noted_limit = 10000;

}  // namespace

bool order_registry::impl::may_hold(int64_t uid) const {
    if (!handback.get()) return false;
    const int64_t ceiling = reserved_ceiling.load();
    return ceiling > 0 && uid > reserved_lo.load() && uid < ceiling;
}

bool order_registry::impl::hold(int64_t uid, held_report report, keep_rule rule, std::vector<held_report>& expired) {
    if (rule != keep_rule::may_keep || !may_hold(uid)) return false;
    auto pushed_out = held.keep(uid, std::move(report), steady_ms(), opt.held_limit);
    expired.insert(expired.end(), std::make_move_iterator(pushed_out.begin()),
                   std::make_move_iterator(pushed_out.end()));
    return true;
}

void order_registry::impl::note_foreign(int64_t uid, int reporting_target, int owner_target, const char* what) {
    if (foreign_noted.size() >= foreign_noted_limit) foreign_noted.clear();
    if (!foreign_noted.insert(uid).second) return;
    zorbex_log::printa(core::main_log(), 2, "order_registry", true,
                       "order database: target %d reported %s for uid %lld, which belongs to target %d - nothing is "
                       "changed",
                       reporting_target, what, static_cast<long long>(uid), owner_target);
}

std::vector<held_report> order_registry::impl::take_expired() {
    if (held.empty()) return {};
    return held.take_older(steady_ms() - opt.held_max_age_ms);
}

void order_registry::impl::hand_back(std::vector<held_report> reports) {
    if (reports.empty()) return;
    const auto fn = handback.get();
    for (auto& r : reports) {
        if (r.expired)
            zorbex_log::printa(core::main_log(), 2, "order_registry", true,
                               "order database: %s of target %d for uid %lld came before its order was booked, and "
                               "the order was not booked in time - it is handed on as not booked",
                               held_reports::kind_of(r), held_reports::target_of(r),
                               static_cast<long long>(held_reports::uid_of(r)));
        if (fn) fn(std::move(r));
    }
}

void order_registry::set_report_handback(std::function<void(held_report)> handback) {
    d->handback.install(std::move(handback));
}

void order_registry::expire_held_reports() {
    std::vector<held_report> expired;
    {
        std::lock_guard<std::mutex> g(d->book);
        expired = d->take_expired();
    }
    d->hand_back(std::move(expired));
}

}  // namespace routing

namespace routing {

void order_registry::set_held_limits(size_t max_count, int64_t max_age_ms) {
    std::lock_guard<std::mutex> g(d->book);
    d->opt.held_limit = max_count;
    d->opt.held_max_age_ms = max_age_ms;
}

int64_t order_registry::uid_block_end() const { return d->reserved_ceiling.load(); }

}  // namespace routing
