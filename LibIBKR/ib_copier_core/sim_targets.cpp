// Simulated targets: no connection at all; every order, modify and cancel is answered by the target itself after
// its reply delay, in the same records an IB target reports, on the polling thread. The load harness drives the
// whole copy road with them.
#include <chrono>

#include "LibIBKR/ib_copier_core/target_manager_impl.h"

namespace zorbex {

namespace {

// The steady clock does not jump when the wall clock is set, so a due time stays comparable with a
// later reading.
std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

order_origin origin_of(const order_request& r) {
    return order_origin{r.source_id, r.ticket, r.position_id, r.role, r.custom};
}

}  // namespace

// Without a name, id 7 becomes "SIM7", and the name serves as the target's one account too. Adding
// an id again replaces its entry, order number counter included.
void target_manager::impl::add_sim(const target_cfg& cfg) {
    sim_target t;
    t.name = cfg.name.empty() ? "SIM" + std::to_string(cfg.id) : cfg.name;
    t.accounts = {t.name};
    t.reply_delay_ms = cfg.sim_reply_delay_ms;
    std::lock_guard lock(sim_mutex);
    sims[cfg.id] = std::move(t);
}

bool target_manager::impl::is_sim(int target_id) const {
    std::lock_guard lock(sim_mutex);
    return sims.count(target_id) > 0;
}

// Takes sim_mutex itself, so the caller must have let go of it.
void target_manager::impl::sim_reply(int target_id, std::int64_t due_ms, std::function<void()> reply) {
    std::lock_guard lock(sim_mutex);
    pending.push_back(sim_pending{due_ms, target_id, std::move(reply)});
}

// A reply queued at 1000 with a delay of 50 stays pending at 1049 and runs at 1050. Replies run
// after sim_mutex is released, so a subscriber may place or cancel from within one; what that adds
// waits for the next call, even with a delay of 0.
void target_manager::impl::run_due_sim_replies() {
    std::vector<sim_pending> due;
    {
        const std::int64_t now = steady_ms();
        std::lock_guard lock(sim_mutex);
        if (pending.empty()) return;
        std::deque<sim_pending> later;
        // Both lists keep the order of pending, so replies due together run in the order they were
        // queued.
        for (auto& p : pending) (p.due_ms <= now ? due.emplace_back(std::move(p)) : later.emplace_back(std::move(p)));
        pending.swap(later);
    }
    for (auto& p : due) run_guarded("simulated reply", p.target_id, p.reply);
}

// Returns nullopt when the id is no simulated target, -1 when no uid could be had, otherwise the
// order's uid. The first two queue no reply.
std::optional<long long> target_manager::impl::sim_place(int target_id, const order_request& r) {
    std::string name;
    int delay = 0;
    std::int64_t number = 0;
    {
        std::lock_guard lock(sim_mutex);
        auto it = sims.find(target_id);
        if (it == sims.end()) return std::nullopt;
        name = it->second.name;
        delay = it->second.reply_delay_ms;
        number = it->second.next_order_id++;
    }
    // Like the external and IB paths: no uid, no order. A simulated copy under uid 0 would be booked as one.
    const long long uid = r.uid > 0 ? r.uid : uids->take();
    if (uid <= 0) return -1;
    order_event e;
    e.target_id = target_id;
    e.uid = uid;
    e.origin = origin_of(r);
    e.order_id = static_cast<std::int32_t>(number);
    e.status = "Submitted";
    e.remaining = r.quantity;
    e.account = name;
    e.lmt_price = r.lmt_price;
    e.aux_price = r.aux_price;
    // The status and the fill of one placement are due at the same moment: one poll delivers both.
    const std::int64_t due = steady_ms() + delay;
    sim_reply(target_id, due, [this, e] {
        if (order_sub) order_sub(e);
    });
    // These are filled in full. The fill is queued behind the status, so the subscriber hears of
    // the order first.
    if (r.order_type == "MKT" || r.role == "exit") {
        execution_event x;
        x.target_id = target_id;
        x.uid = uid;
        x.origin = e.origin;
        x.exec_id = "SIM-" + std::to_string(uid);
        x.order_id = e.order_id;
        x.account = name;
        x.symbol = r.symbol;
        x.side = r.action == "BUY" ? "BOT" : "SLD";
        x.shares = r.quantity;
        // With a limit of 0 and an aux price of 101.5 the fill is reported at 101.5.
        x.price = x.avg_price = r.lmt_price > 0 ? r.lmt_price : r.aux_price;
        sim_reply(target_id, due, [this, x] {
            if (execution_sub) execution_sub(x);
        });
    }
    return uid;
}

// A null r is a cancel, anything else a modify. No placed order is looked up, so the answer goes
// out for whatever uid is passed. nullopt means the id is not simulated.
std::optional<int> target_manager::impl::sim_answer(int target_id, long long uid, const order_request* r) {
    order_event e;
    int delay = 0;
    {
        std::lock_guard lock(sim_mutex);
        auto it = sims.find(target_id);
        if (it == sims.end()) return std::nullopt;
        e.account = it->second.name;
        delay = it->second.reply_delay_ms;
    }
    e.target_id = target_id;
    e.uid = uid;
    if (r) {
        e.origin = origin_of(*r);
        e.status = "Submitted";
        e.remaining = r->quantity;
        e.lmt_price = r->lmt_price;
        e.aux_price = r->aux_price;
    } else {
        e.status = "Cancelled";
    }
    sim_reply(target_id, steady_ms() + delay, [this, e] {
        if (order_sub) order_sub(e);
    });
    return 0;
}

// Replies still pending go with the target; those a running poll has already taken out are
// delivered all the same.
void target_manager::remove_sim_target(int target_id) {
    std::lock_guard lock(impl_->sim_mutex);
    impl_->sims.erase(target_id);
    std::erase_if(impl_->pending, [&](const impl::sim_pending& p) { return p.target_id == target_id; });
}

void target_manager::remove_all_sim_targets() {
    std::lock_guard lock(impl_->sim_mutex);
    impl_->sims.clear();
    impl_->pending.clear();
}

// A reply already pending keeps its due time; the new delay counts for later answers.
void target_manager::set_sim_reply_delay(int ms) {
    std::lock_guard lock(impl_->sim_mutex);
    for (auto& [id, t] : impl_->sims) t.reply_delay_ms = ms < 1 ? 0 : ms;
}

int target_manager::sim_target_count() const {
    std::lock_guard lock(impl_->sim_mutex);
    return static_cast<int>(impl_->sims.size());
}

}  // namespace zorbex
