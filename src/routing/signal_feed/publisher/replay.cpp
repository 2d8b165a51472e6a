// A greeting's replay in portions: up to a whole journal per channel can be more than the endpoint lets wait
// unsent on one connection (past that it cuts the connection), so the frames go out a portion at a time, the next
// once the previous is written. Frames journaled meanwhile follow in seq order, and each channel is subscribed
// under the state mutex right after its last replayed frame, so that no frame is sent twice or never.
#include "service/net/endpoint.h"
#include "src/core/core_thread.h"
#include "src/routing/signal_feed/publisher/publisher_internal.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_output {
namespace {

// Without an endpoint (none installed yet) the remote port's own limit applies.
constexpr std::size_t k_default_limit = 16u * 1024u * 1024u;

void send_gap(state& s, int64_t conn, int64_t channel, uint64_t next_seq) {
    vlx_signal::gap g;
    g.channel_id = static_cast<uint64_t>(channel);
    g.next_seq = next_seq;
    net::send(conn, vlx_signal::encode(g, s.epoch));
}

// The report and where the replay of one channel starts.
void start_entry(state& s, int64_t conn, replay_entry& e, const signal_seq::channel_journal& j, std::size_t& sent) {
    e.started = true;
    if (auto rep = s.last_reports.find(e.channel); rep != s.last_reports.end()) {
        net::send(conn, rep->second);
        sent += rep->second.size();
    }
    std::vector<std::string> frames;
    const int code = j.resume(e.epoch, s.epoch, e.last_seq, frames);
    if (code == 1) {
        e.next_seq = j.next_seq - frames.size();
    } else {
        if (code == 2) send_gap(s, conn, e.channel, j.next_seq);
        e.next_seq = j.next_seq;
    }
}

}  // namespace

std::size_t replay_budget(const state& s) {
    const std::size_t limit = s.endpoint ? s.endpoint->config().max_backpressure : k_default_limit;
    return limit / 2;
}

bool advance_replay(state& s, int64_t conn, receiver& r, std::size_t budget) {
    if (!r.replay) return true;
    std::size_t sent = 0;
    auto& entries = r.replay->entries;
    while (!entries.empty()) {
        replay_entry& e = entries.front();
        const signal_seq::channel_journal& j = s.journals[{r.target_id, e.channel}];
        if (!e.started) start_entry(s, conn, e, j, sent);
        const uint64_t first = j.next_seq - j.frames.size();
        // The journal moved past what was still owed while the earlier portions were written.
        if (e.next_seq < first) {
            send_gap(s, conn, e.channel, j.next_seq);
            e.next_seq = j.next_seq;
        }
        for (; e.next_seq < j.next_seq; ++e.next_seq) {
            const std::string& f = j.frames[e.next_seq - first];
            if (sent > 0 && sent + f.size() > budget) return false;
            net::send(conn, f);
            sent += f.size();
        }
        net::subscribe(conn, topic_of(r.target_id, e.channel));
        entries.pop_front();
    }
    return true;
}

// The core thread is woken only once there is room for a portion; a connection still draining is asked again on
// the next tick, so a slow receiver costs one question per tick, not a busy exchange between the two threads.
void ask_unsent(int64_t conn, receiver& r, std::size_t budget) {
    std::shared_ptr<std::atomic<int64_t>> answer = r.replay->unsent;
    answer->store(-1);
    // A connection that is gone never answers; its closed record drops the replay.
    net::unsent(conn, [answer, budget](std::size_t n) {
        answer->store(static_cast<int64_t>(n));
        if (n < budget) core::wake();
    });
}

void continue_replays(state& s) {
    for (auto& [conn, r] : s.receivers) {
        if (!r.replay || !r.connected) continue;
        const int64_t unsent = r.replay->unsent->load();
        if (unsent < 0) continue;
        // Frames of channels already subscribed keep arriving, so the next portion fills what room there is
        // rather than waiting for the connection to be empty.
        const std::size_t budget = replay_budget(s);
        if (static_cast<std::size_t>(unsent) >= budget) {
            ask_unsent(conn, r, budget);
            continue;
        }
        bool done = false;
        {
            std::lock_guard<std::mutex> hold(s.mutex);
            done = advance_replay(s, conn, r, budget - static_cast<std::size_t>(unsent));
        }
        if (done) r.replay.reset();
        else ask_unsent(conn, r, budget);
    }
}

}  // namespace routing::signal_output
