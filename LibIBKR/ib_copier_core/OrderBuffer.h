#pragma once
// Order actions that wait while a connection's order channel is down. The dispatch offers a ready-made send; the
// replay after a bring-up runs the waiting sends oldest first until none is left, also those offered while it
// runs, so that order ids reach TWS in the order they were taken. Every decision is written to the core log.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "LibIBKR/ib_copier_core/OrderRef.h"

namespace rororudu {

enum class ActionKind : std::uint8_t { PLACE = 0, MODIFY = 1, CANCEL = 2 };

// "PLACE", "MODIFY", "CANCEL"; "?" for any other value.
const char* to_string(ActionKind kind);

struct RolePolicy {
    bool buffer = true;       // false: actions of this role are never buffered
    std::int32_t ttl_s = -1;  // below 0: the options' TTL
};

struct BufferingOptions {
    bool enabled = true;
    std::int32_t ttl_s = 300;                       // how long an action may wait when its role has no TTL of its own
    std::int32_t max_pending = 1000;                // the buffer never holds more actions
    std::map<OrderRole, RolePolicy> role_policies;  // a role without an entry is buffered with the default TTL
};

class OrderBuffer {
public:
    // A pending send. True when it was sent (or settled otherwise); false when its channel is down, so that it
    // waits for the next replay.
    using Action = std::function<bool()>;

    struct Item {
        ActionKind kind = ActionKind::PLACE;
        long long order_id = 0;  // the TWS order id the action uses
        long long uid = 0;       // the copier's uid of the order, 0 when there is none
        OrderRole role = OrderRole::UNKNOWN;
        long long enqueued_at = 0;  // second of the buffer's clock when it was taken
        std::int32_t ttl_s = 0;
        Action action;
    };

    enum class Lost { expired, failed };
    // Hears every action that leaves the buffer unsent, on the replaying thread, with no lock held.
    using LostHook =
        std::function<void(ActionKind kind, long long order_id, long long uid, Lost why, const std::string& detail)>;

    enum class Offer { taken, refused, nothing_waits };

    void configure(const BufferingOptions& options);
    BufferingOptions options() const;

    // Takes the action unless buffering is off, its role's policy forbids it or the buffer is full (each with its
    // log line).
    bool offer(ActionKind kind, long order_id, long long uid, OrderRole role, Action action);
    // The same, but only while actions wait or a replay runs (tested and taken under the one lock); otherwise
    // nothing_waits, and the caller may send at once without overtaking anything.
    Offer offer_behind(ActionKind kind, long order_id, long long uid, OrderRole role, Action action);
    // Whether an action waits or a replay runs.
    bool waiting() const;

    // Runs the waiting actions oldest first until none is left. An action older than its TTL is dropped as
    // expired; a PLACE whose uid the filter reports at the broker is dropped as a duplicate (MODIFY and CANCEL
    // always run); an action that reports "not sent" goes back to the front and the replay stops, keeping the
    // rest; an exception (the filter's too) drops that one action as failed and the next one runs. Returns the
    // number of actions sent. A replay asked for while one runs returns 0 at once.
    std::uint64_t replay_all(const std::function<bool(long long)>& filter);

    // Takes every waiting action out unsent, each reported lost (failed, with `detail`). Returns how many.
    std::size_t drop_all(const std::string& detail);
    // The same for the waiting actions `which` picks (asked under the buffer's lock); the others keep their order.
    std::size_t drop_if(const std::function<bool(const Item&)>& which, const std::string& detail);
    std::size_t size() const;
    void clear();
    long now() const;
    void set_clock(std::function<long()> clock);
    void set_lost_hook(LostHook hook);

private:
    bool refuse_locked(ActionKind kind, long order_id, long long uid, OrderRole role) const;
    void take_locked(ActionKind kind, long order_id, long long uid, OrderRole role, Action action);
    long now_locked() const;
    void lost(const Item& item, Lost why, const std::string& detail) const;

    mutable std::mutex mutex_;
    BufferingOptions options_;
    std::deque<Item> queue_;
    std::function<long()> clock_;
    LostHook lost_hook_;
    bool replaying_ = false;
};

}  // namespace rororudu
