// The server thread's book-keeping of its connections and the tasks other threads hand it.
#include "service/net/loop_side.h"

#include <vector>

#include "service/net/registry.h"

namespace net {

// Keeps the server thread's maps of sockets, open connections and topic subscribers in step,
// without locks because one thread uses them. A socket is adopted first; when its WebSocket opens
// it is entered by id, and closed undoes that before on_close runs. Tasks from other threads find
// their connection by id and do nothing if it has gone meanwhile. Cutting an open connection runs
// closed before returning, so these maps can change inside any step that cuts.
void loop_side::adopt(const std::shared_ptr<link>& l) { live_[l.get()] = l; }

void loop_side::forget(const link* l) { live_.erase(l); }

void loop_side::opened(const std::shared_ptr<link>& l) {
    const per_socket& d = l->data;
    conns_[d.id] = l;
    registry::add(d.id, &ep, d.peer);
    ep.connection_count.fetch_add(1);
    if (!ep.handlers.on_open) return;
    const conn_info info{d.id, d.peer, d.path, d.tag};
    if (!guarded("on_open", [&] { ep.handlers.on_open(info); })) l->cut();
}

void loop_side::closed(link& l) {
    const int64_t id = l.data.id;
    // The map may hold the last reference; it goes when this step is over.
    std::shared_ptr<link> keep;
    if (auto it = conns_.find(id); it != conns_.end()) {
        keep = std::move(it->second);
        conns_.erase(it);
    }
    registry::remove(id);
    ep.connection_count.fetch_sub(1);
    // Subscriptions are kept on both sides, so l.topics leads straight to the sets that hold this
    // id. A topic without subscribers is dropped, which keeps topics_ from growing with old names.
    for (const std::string& topic : l.topics) {
        auto t = topics_.find(topic);
        if (t == topics_.end()) continue;
        t->second.erase(id);
        if (t->second.empty()) topics_.erase(t);
    }
    l.topics.clear();
    // Runs last, so a send to this id from inside on_close already returns false.
    if (ep.handlers.on_close) guarded("on_close", [&] { ep.handlers.on_close(id); });
}

void loop_side::callback_threw(const char* callback, const char* what) {
    log_line(2, ep.config.name + ": " + callback + " threw: " + what + "; the connection is closed");
}

bool loop_side::deliver(const std::shared_ptr<link>& l, const std::shared_ptr<const std::string>& m, bool binary,
                        bool report) {
    // The limit is tested against what already waits, not counting the new message: with 16777216,
    // exactly that many waiting bytes still let one more message in, and one byte more cuts the
    // connection.
    if (l->waiting() <= ep.config.max_backpressure) {
        l->write(m, binary);
        return true;
    }
    if (report && !l->data.slow_reported) {
        l->data.slow_reported = true;
        log_line(2, ep.config.name + ": connection " + std::to_string(l->data.id) + " (" + l->data.peer +
                        ") does not read - more than " + std::to_string(ep.config.max_backpressure) +
                        " bytes waiting; it is CLOSED, the message was not delivered");
    }
    l->cut();
    return false;
}

void loop_side::send_op(int64_t id, std::string&& message) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    // A reference of its own, since a cut inside deliver erases the map entry.
    std::shared_ptr<link> l = it->second;
    deliver(l, std::make_shared<const std::string>(std::move(message)), l->data.binary, true);
}

void loop_side::close_op(int64_t id) {
    auto it = conns_.find(id);
    if (it != conns_.end()) it->second->close_after_writes();
}

void loop_side::subscription_op(int64_t id, const std::string& topic, bool on) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    link& l = *it->second;
    if (on) {
        // Both sides are sets, so subscribing twice still delivers each message once.
        topics_[topic].insert(id);
        l.topics.insert(topic);
        return;
    }
    l.topics.erase(topic);
    auto t = topics_.find(topic);
    if (t == topics_.end()) return;
    t->second.erase(id);
    if (t->second.empty()) topics_.erase(t);
}

void loop_side::publish_op(const std::string& topic, std::string&& message) {
    auto t = topics_.find(topic);
    if (t == topics_.end()) return;
    // A subscriber cut for its backlog leaves the topic while we go through it.
    const std::vector<int64_t> ids(t->second.begin(), t->second.end());
    // One buffer serves all subscribers instead of a copy for each.
    const auto shared = std::make_shared<const std::string>(std::move(message));
    for (int64_t id : ids) {
        auto it = conns_.find(id);
        if (it == conns_.end()) continue;
        std::shared_ptr<link> l = it->second;
        deliver(l, shared, true, false);
    }
}

void loop_side::unsent_op(int64_t id, const std::function<void(std::size_t)>& answer) {
    auto it = conns_.find(id);
    if (it == conns_.end() || !answer) return;
    guarded("unsent", [&] { answer(it->second->waiting()); });
}

void loop_side::stop_op() {
    // Listeners go first, so no new socket is accepted while the existing ones are cut.
    if (close_listeners) close_listeners();
    std::vector<std::shared_ptr<link>> open;
    open.reserve(conns_.size());
    // Collected before cutting, because each cut erases from conns_ and would invalidate the
    // iteration.
    for (auto& kv : conns_) open.push_back(kv.second);
    for (auto& l : open) l->cut();
    std::vector<std::shared_ptr<link>> rest;
    // Now the sockets that are not open WebSockets, such as plain HTTP ones. live_ holds weak
    // references, so one that has already ended is skipped.
    for (auto& kv : live_)
        if (auto l = kv.second.lock()) rest.push_back(std::move(l));
    for (auto& l : rest) l->cut();
}

}  // namespace net
