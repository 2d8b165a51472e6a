/*
 * Keeps order actions that cannot be sent yet and later runs them in the order they came. offer
 * and offer_behind append to the queue, replay_all takes from its front, and drop_if removes by
 * choice. One mutex guards queue, options, clock, hook and the replaying flag, and the methods
 * ending in _locked expect it to be held. Actions and the lost hook run with the mutex released.
 * The hook hears of items that expired, failed or were dropped, but not of refused offers,
 * duplicates or a clear.
 */
#include "LibIBKR/ib_copier_core/OrderBuffer.h"

#include <chrono>
#include <exception>

#include "LibIBKR/ib_copier_core/Log.h"

namespace rororudu {

namespace {

const std::shared_ptr<spdlog::logger>& core() { return logging::get(); }

}  // namespace

const char* to_string(ActionKind kind) {
    switch (kind) {
        case ActionKind::PLACE: return "PLACE";
        case ActionKind::MODIFY: return "MODIFY";
        case ActionKind::CANCEL: return "CANCEL";
    }
    return "?";
}

// Applies to later offers only: queued items keep the lifetime they were given, and a lower limit
// removes nothing.
void OrderBuffer::configure(const BufferingOptions& options) {
    std::lock_guard lock(mutex_);
    options_ = options;
}

BufferingOptions OrderBuffer::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

// Whole seconds of the steady clock, so a change of the system time does not age the items. A
// clock that was set is called with the mutex held.
long OrderBuffer::now_locked() const {
    if (clock_) return clock_();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

long OrderBuffer::now() const {
    std::lock_guard lock(mutex_);
    return now_locked();
}

void OrderBuffer::set_clock(std::function<long()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void OrderBuffer::set_lost_hook(LostHook hook) {
    std::lock_guard lock(mutex_);
    lost_hook_ = std::move(hook);
}

std::size_t OrderBuffer::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// During a replay the item being sent has already left the queue, so an empty queue alone does not
// mean that everything is out.
bool OrderBuffer::waiting() const {
    std::lock_guard lock(mutex_);
    return replaying_ || !queue_.empty();
}

std::size_t OrderBuffer::drop_all(const std::string& detail) {
    return drop_if([](const Item&) { return true; }, detail);
}

// Splits the queue in one pass, and both parts keep their order. `which` runs with the mutex held,
// the reports come after its release. An item that a running replay has already taken out is not
// seen here.
std::size_t OrderBuffer::drop_if(const std::function<bool(const Item&)>& which, const std::string& detail) {
    std::deque<Item> dropped;
    {
        std::lock_guard lock(mutex_);
        std::deque<Item> kept;
        for (Item& item : queue_) (which(item) ? dropped : kept).push_back(std::move(item));
        queue_.swap(kept);
    }
    for (const Item& item : dropped) {
        RORO_LOG(core(), spdlog::level::warn, "DROP {} orderId={} ticket={}: {}", to_string(item.kind), item.order_id,
                 item.uid, detail);
        lost(item, Lost::failed, detail);
    }
    return dropped.size();
}

// Unlike drop_all this reports nothing to the lost hook.
void OrderBuffer::clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

// True when the action must not be queued. The lost hook is not called, so the caller learns of it
// only from the return value.
bool OrderBuffer::refuse_locked(ActionKind kind, long order_id, long long uid, OrderRole role) const {
    if (!options_.enabled) {
        RORO_LOG(core(), spdlog::level::warn, "buffering disabled — DROPPING {} orderId={} ticket={}", to_string(kind),
                 order_id, uid);
        return true;
    }
    // A role without a policy of its own is buffered.
    auto policy = options_.role_policies.find(role);
    if (policy != options_.role_policies.end() && !policy->second.buffer) {
        RORO_LOG(core(), spdlog::level::info, "policy: role '{}' not buffered — DROPPING {} orderId={} ticket={}",
                 to_string(role), to_string(kind), order_id, uid);
        return true;
    }
    // With a limit of 100 the 101st action is refused. The signed comparison makes a limit of 0 or
    // less refuse everything.
    if (static_cast<long long>(queue_.size()) >= options_.max_pending) {
        RORO_LOG(core(), spdlog::level::warn, "buffer FULL ({}) — DROPPING {} orderId={} ticket={}",
                 options_.max_pending, to_string(kind), order_id, uid);
        return true;
    }
    return false;
}

void OrderBuffer::take_locked(ActionKind kind, long order_id, long long uid, OrderRole role, Action action) {
    // The role's lifetime wins unless it is negative: with a general 60, a role value of 5 gives
    // 5, 0 gives 0 and -1 gives 60.
    std::int32_t ttl = options_.ttl_s;
    auto policy = options_.role_policies.find(role);
    if (policy != options_.role_policies.end() && policy->second.ttl_s >= 0) ttl = policy->second.ttl_s;
    queue_.push_back(Item{kind, order_id, uid, role, now_locked(), ttl, std::move(action)});
    RORO_LOG(core(), spdlog::level::info, "BUFFERED {} orderId={} ticket={} role={} ttl={}s (pending={})",
             to_string(kind), order_id, uid, to_string(role), ttl, queue_.size());
}

bool OrderBuffer::offer(ActionKind kind, long order_id, long long uid, OrderRole role, Action action) {
    std::lock_guard lock(mutex_);
    if (refuse_locked(kind, order_id, uid, role)) return false;
    take_locked(kind, order_id, uid, role, std::move(action));
    return true;
}

// Queues an action only if older ones are still waiting or being replayed, so that it cannot
// overtake them. Test and append share one lock, so a replay cannot end between the two. On
// nothing_waits the action was neither stored nor run.
OrderBuffer::Offer OrderBuffer::offer_behind(ActionKind kind, long order_id, long long uid, OrderRole role,
                                             Action action) {
    std::lock_guard lock(mutex_);
    if (!replaying_ && queue_.empty()) return Offer::nothing_waits;
    if (refuse_locked(kind, order_id, uid, role)) return Offer::refused;
    take_locked(kind, order_id, uid, role, std::move(action));
    return Offer::taken;
}

// The hook is copied under the lock and called outside it, so it may use the buffer again. Its
// exceptions end here, otherwise one bad report would break off the replay or drop loop that made
// it.
void OrderBuffer::lost(const Item& item, Lost why, const std::string& detail) const {
    LostHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = lost_hook_;
    }
    if (!hook) return;
    try {
        hook(item.kind, item.order_id, item.uid, why, detail);
    } catch (const std::exception& e) {
        RORO_LOG(core(), spdlog::level::err, "lost-action report for {} orderId={} ticket={} threw: {}",
                 to_string(item.kind), item.order_id, item.uid, e.what());
    } catch (...) {
        RORO_LOG(core(), spdlog::level::err, "lost-action report for {} orderId={} ticket={} threw",
                 to_string(item.kind), item.order_id, item.uid);
    }
}

// Runs the queue from the front until it is empty or a send fails, and returns how many actions
// were executed. A call during a running replay returns 0 at once.
std::uint64_t OrderBuffer::replay_all(const std::function<bool(long long)>& filter) {
    long now = 0;
    std::size_t pending = 0;
    {
        std::lock_guard lock(mutex_);
        if (replaying_) return 0;
        replaying_ = true;
        // Read once, so slow sends at the front do not make the items behind them expire. An
        // action offered during the replay has an age of 0 or less.
        now = now_locked();
        pending = queue_.size();
    }
    RORO_LOG(core(), spdlog::level::info, "replaying {} buffered action(s)", pending);
    std::uint64_t executed = 0, expired = 0, duplicate = 0, failed = 0;
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                replaying_ = false;  // with the queue seen empty, so that no offer can slip in behind the end
                break;
            }
            // One item is taken per round, which leaves the mutex free while the action runs and
            // lets new offers line up behind.
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        const char* kind = to_string(item.kind);
        const long long age = now - item.enqueued_at;
        // With a lifetime of 30, an item queued at 100 is still sent when now is 130 and dropped
        // when it is 131.
        if (age > item.ttl_s) {
            ++expired;
            RORO_LOG(core(), spdlog::level::warn, "DROP EXPIRED {} orderId={} ticket={} age={}s ttl={}s", kind,
                     item.order_id, item.uid, age, item.ttl_s);
            lost(item, Lost::expired,
                 "expired after " + std::to_string(age) + "s (ttl " + std::to_string(item.ttl_s) + "s)");
            continue;
        }
        std::string failure;
        try {
            // Only a PLACE with a ticket can be a duplicate; changes and cancels are meant for an
            // order that exists. If the filter throws, the item counts as failed.
            if (item.kind == ActionKind::PLACE && item.uid != 0 && filter && filter(item.uid)) {
                ++duplicate;
                RORO_LOG(core(), spdlog::level::warn, "DROP DUPLICATE {} orderId={} ticket={} (already at broker)",
                         kind, item.order_id, item.uid);
                continue;
            }
            // False means not sent and stops the replay. An empty action counts as sent.
            const bool sent = item.action ? item.action() : true;
            if (!sent) {
                // Copied for the log line, because the item is moved back into the queue before it
                // is written.
                const long long order_id = item.order_id, uid = item.uid;
                std::size_t kept = 0;
                {
                    std::lock_guard lock(mutex_);
                    // Goes back to the front to keep the order. It keeps its old queueing time, so
                    // its lifetime runs on while it waits for the next replay.
                    queue_.push_front(std::move(item));
                    kept = queue_.size();
                    replaying_ = false;
                }
                RORO_LOG(core(), spdlog::level::warn,
                         "REPLAY STOPPED {} orderId={} ticket={}: not sent, the channel is down again - {} action(s) "
                         "kept for the next replay",
                         kind, order_id, uid, kept);
                break;
            }
            ++executed;
            RORO_LOG(core(), spdlog::level::info, "REPLAYED {} orderId={} ticket={}", kind, item.order_id, item.uid);
            continue;
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        // Reached only after an exception. The item is not queued again, so one failing action
        // does not hold up those behind it.
        ++failed;
        RORO_LOG(core(), spdlog::level::err, "REPLAY FAILED {} orderId={} ticket={}: {}", kind, item.order_id, item.uid,
                 failure);
        lost(item, Lost::failed, failure);
    }
    RORO_LOG(core(), spdlog::level::info, "replay complete: {} executed, {} expired, {} duplicate, {} failed", executed,
             expired, duplicate, failed);
    return executed;
}

}  // namespace rororudu
