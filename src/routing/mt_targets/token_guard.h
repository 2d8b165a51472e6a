#pragma once
// Shuts out a peer that keeps guessing tokens. The remote TLS port admits a Signal API client by its token alone,
// and tokens can be short, so wrong tokens are counted per peer address: after `limit` refusals within a minute the
// peer's hellos and posts are refused for five minutes without looking the token up. Loopback peers are never
// counted. Core thread only.
#include <deque>
#include <map>
#include <string>

namespace routing {

class token_guard {
public:
    static constexpr int limit = 5;
    static constexpr long long window_ms = 60'000;
    static constexpr long long block_ms = 300'000;

    // True while the peer is shut out.
    bool blocked(const std::string& peer, long long now_ms) const;
    // Counts a refused token of the peer; true when this refusal shuts it out.
    bool refused(const std::string& peer, long long now_ms);

private:
    struct record {
        std::deque<long long> refusals;
        long long blocked_until = 0;
    };
    // Forgets peers with nothing left to remember, so that many passing peers do not pile up.
    void prune(long long now_ms);

    std::map<std::string, record> peers_;
};

}  // namespace routing
