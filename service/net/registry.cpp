// The process-wide connection registry and the operations other threads use to reach a connection by its id.
#include "service/net/registry.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "service/net/loop_side.h"

namespace net {
namespace {

// Maps each open connection's id to its endpoint and peer text, and turns calls such as send into
// tasks for the right server thread. An operation looks the id up under the one mutex, builds its
// task and gives it to the endpoint's defer, which can still refuse it. Entries come and go as
// connections open and close; stopping an endpoint clears what is left of it.
struct reg_entry {
    endpoint::impl* ep = nullptr;
    std::string peer;
};

struct registry_record {
    std::mutex m;
    std::unordered_map<int64_t, reg_entry> map;
};

registry_record& REG() {
    static registry_record r;
    return r;
}

// Starting at 1 leaves 0, the default in conn_info and per_socket, naming no connection.
std::atomic<int64_t> g_next_id{1};

// Finds the connection's endpoint and, holding the registry mutex, hands it the task that make_task builds for it.
template <typename MakeTask>
bool hand_over(int64_t id, MakeTask&& make_task) {
    registry_record& reg = REG();
    std::lock_guard<std::mutex> g(reg.m);
    auto it = reg.map.find(id);
    if (it == reg.map.end()) return false;
    endpoint::impl* ep = it->second.ep;
    // The mutex stays held through defer: stop needs it in remove_all_of before the endpoint can
    // be destroyed, so ep stays valid here.
    return ep->defer(make_task(ep));
}

}  // namespace

namespace registry {

int64_t next_id() { return g_next_id.fetch_add(1); }

void add(int64_t id, endpoint::impl* ep, const std::string& peer) {
    registry_record& reg = REG();
    std::lock_guard<std::mutex> g(reg.m);
    reg.map[id] = reg_entry{ep, peer};
}

void remove(int64_t id) {
    registry_record& reg = REG();
    std::lock_guard<std::mutex> g(reg.m);
    // Erasing an absent id does nothing.
    reg.map.erase(id);
}

void remove_all_of(const endpoint::impl* ep) {
    registry_record& reg = REG();
    std::lock_guard<std::mutex> g(reg.m);
    std::erase_if(reg.map, [ep](const auto& kv) { return kv.second.ep == ep; });
}

}  // namespace registry

bool send(int64_t id, std::string message) {
    return hand_over(id, [&](endpoint::impl* ep) {
        // ep->loop is read when the task runs, on the server thread. send_op looks the id up
        // again, as the connection may have closed by then.
        return [ep, id, m = std::move(message)]() mutable { ep->loop->send_op(id, std::move(m)); };
    });
}

void close(int64_t id) {
    hand_over(id, [&](endpoint::impl* ep) { return [ep, id] { ep->loop->close_op(id); }; });
}

bool set_subscription(int64_t id, const std::string& topic, bool on) {
    // topic is captured by copy because the caller's string may be gone when the task runs.
    return hand_over(
        id, [&](endpoint::impl* ep) { return [ep, id, topic, on] { ep->loop->subscription_op(id, topic, on); }; });
}

bool subscribe(int64_t id, const std::string& topic) { return set_subscription(id, topic, true); }
bool unsubscribe(int64_t id, const std::string& topic) { return set_subscription(id, topic, false); }

bool unsent(int64_t id, std::function<void(std::size_t)> answer) {
    return hand_over(id, [&](endpoint::impl* ep) {
        return [ep, id, a = std::move(answer)] { ep->loop->unsent_op(id, a); };
    });
}

std::string peer(int64_t id) {
    registry_record& reg = REG();
    std::lock_guard<std::mutex> g(reg.m);
    auto it = reg.map.find(id);
    // Copied out under the lock, as the entry may be erased right after.
    return it == reg.map.end() ? std::string() : it->second.peer;
}

}  // namespace net
