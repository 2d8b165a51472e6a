/*
 * Condenses repeated connection failures into a few reports per peer. A refusal opens an outage in
 * the peer's entry or adds to it, a connect closes it and hands back its length and count, and the
 * noted mark lives in the same entry. The caller supplies the clock, so times must come from one
 * source.
 */
#include "src/routing/conn_noise.h"

#include <cstdio>

namespace routing {

std::string conn_duration(int64_t ms) {
    const long long s = ms < 0 ? 0 : ms / 1000;
    char buf[64];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%lld h %lld min", s / 3600, (s % 3600) / 60);
    else if (s >= 60) std::snprintf(buf, sizeof buf, "%lld min %02lld s", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lld s", s);
    return buf;
}

conn_noise::refusal conn_noise::refused(const std::string& key, int64_t now_ms) {
    std::lock_guard<std::mutex> g(m_);
    link& l = links_[key];
    int32_t verdict = 1;
    if (!l.refusing) {
        l.refusing = true;
        l.since_ms = now_ms;
        l.last_logged_ms = now_ms;
        l.refusals = 1;
        verdict = 0;
    } else {
        ++l.refusals;
        // Quiet time runs from the last report, not from the start: with 900000 ms, refusals at 0,
        // 600000 and 900000 give verdicts 0, 1 and 2.
        if (quiet_ms_ > 0 && now_ms - l.last_logged_ms >= quiet_ms_) {
            l.last_logged_ms = now_ms;
            verdict = 2;
        }
    }
    return {verdict, l.was_up, l.since_ms, l.refusals};
}

conn_noise::recovery conn_noise::connected(const std::string& key, int64_t now_ms) {
    std::lock_guard<std::mutex> g(m_);
    link& l = links_[key];
    l.was_up = true;
    l.noted = false;
    if (!l.refusing) return {};
    // The start and count stay readable for the return below; the next refusal resets them.
    l.refusing = false;
    return {true, now_ms - l.since_ms, l.refusals};
}

bool conn_noise::mark_noted(const std::string& key) {
    std::lock_guard<std::mutex> g(m_);
    link& l = links_[key];
    const bool first = !l.noted;
    l.noted = true;
    return first;
}

void conn_noise::clear_noted(const std::string& key) {
    std::lock_guard<std::mutex> g(m_);
    links_[key].noted = false;
}

conn_noise& link_noise() {
    static conn_noise noise(900000);
    return noise;
}

}  // namespace routing
