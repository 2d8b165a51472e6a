#pragma once
// A filter for refused connections, so that a peer that keeps refusing is logged once, then quietly, then again
// every quiet interval, and its recovery with the length of the outage. Peer keys are "t<target id>" for an IB
// target's TWS link and "s<source id>" for an IBKR source's link. One mutex guards the whole map.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace routing {

// A span of milliseconds as "%lld s", "%lld min %02lld s" or "%lld h %lld min".
std::string conn_duration(int64_t ms);

class conn_noise {
public:
    struct link {
        bool refusing = false;  // in an outage: refused and not back since
        bool was_up = false;    // up at least once since the start
        int64_t since_ms = 0;   // first refusal of the current outage
        int64_t last_logged_ms = 0;
        int32_t refusals = 0;
        bool noted = false;  // a user noted the down state once in this outage
    };
    // verdict 0: first refusal of an outage; 1: keep quiet; 2: report again.
    struct refusal {
        int32_t verdict = 0;
        bool was_up = false;
        int64_t since_ms = 0;
        int32_t refusals = 0;
    };
    struct recovery {
        bool ended = false;
        int64_t length_ms = 0;
        int32_t refusals = 0;
    };

    explicit conn_noise(int64_t quiet_ms) : quiet_ms_(quiet_ms) {}

    refusal refused(const std::string& key, int64_t now_ms);
    recovery connected(const std::string& key, int64_t now_ms);
    // Marks the down state noted; true only when it was not noted yet in this outage.
    bool mark_noted(const std::string& key);
    // Clears the mark without taking the link as up.
    void clear_noted(const std::string& key);

private:
    std::mutex m_;
    std::map<std::string, link> links_;
    const int64_t quiet_ms_;
};

// The process-wide filter of the TWS links, with a quiet interval of 15 minutes.
conn_noise& link_noise();

}  // namespace routing
