/*
 * Sorts planned commands and done actions into groups by target, ticket and kind, then reports
 * each group whose two sides do not match. Both input types are first reduced to the same five
 * values, so one routine can compare them. Within a group, entries are paired by their order in
 * the input lists, and only when both sides hold equally many. The logging variant compares first
 * and then writes, so its caller gets the same result with or without a log.
 */
#include "src/routing/run/plan_compare.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "liball/std/log_qv.h"
#include "src/core/zorbex_log.h"

namespace routing {

namespace {

// The values of one side of a pair, as compared.
struct compared {
    int32_t qty = 0;
    bool is_buy = false;
    double lmt = 0;
    double stp = 0;
    bool transmit = false;
};

// The braces fill the fields by position, so their order must follow compared: lmt and stp swapped
// would still compile.
compared of(const command& c) { return {c.qty, c.is_buy, c.lmt, c.stp, c.transmit}; }
compared of(const actual_action& a) { return {a.qty, a.is_buy, a.lmt, a.stp, a.transmit}; }

// Each list keeps input order, which decides that planned[i] is checked against done[i].
struct both_sides {
    std::vector<compared> planned, done;
};

std::string price(double p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f", p);
    return buf;
}

const char* side(bool buy) { return buy ? "BUY" : "SELL"; }

// The differences of one pair, each as " what a vs b".
void pair_differences(const compared& p, const compared& d, double tolerance, std::vector<std::string>& out) {
    if (p.qty != d.qty) out.push_back(" qty " + std::to_string(p.qty) + " vs " + std::to_string(d.qty));
    if (p.is_buy != d.is_buy) out.push_back(std::string(" side ") + side(p.is_buy) + " vs " + side(d.is_buy));
    // A gap equal to the tolerance still passes: with 0.5, 10.0 against 10.5 agrees and 10.0
    // against 10.75 differs.
    if (std::fabs(p.lmt - d.lmt) > tolerance) out.push_back(" lmt " + price(p.lmt) + " vs " + price(d.lmt));
    if (std::fabs(p.stp - d.stp) > tolerance) out.push_back(" stp " + price(p.stp) + " vs " + price(d.stp));
    if (p.transmit != d.transmit)
        out.push_back(std::string(" transmit ") + (p.transmit ? "1" : "0") + " vs " + (d.transmit ? "1" : "0"));
}

}  // namespace

const char* divergence_kind_text(int32_t kind) {
    switch (kind) {
        case 0: return "NOT DONE by the old path";
        case 1: return "NOT PLANNED by the new path";
        case 2: return "DIFFERENT values";
        default: return "?";
    }
}

namespace detail {
// The kind is part of the key, so a placement and a cancel of one ticket are never compared with
// each other.
std::string action_key(int32_t target, const std::string& ticket, command_kind kind) {
    return std::to_string(target) + "#" + ticket + " " + command_kind_name(kind);
}
}  // namespace detail

std::vector<divergence> compare(const std::vector<command>& planned, const std::vector<actual_action>& done,
                                double tolerance) {
    // With 0, a rounding error in the last bits of a double would count as a difference.
    if (tolerance <= 0) tolerance = 1e-9;
    // Keys sort as text, so target 10 comes before target 9.
    std::map<std::string, both_sides> keys;
    for (const auto& c : planned)
        keys[detail::action_key(c.key.target, c.key.id.str(), c.kind)].planned.push_back(of(c));
    for (const auto& a : done) keys[detail::action_key(a.target, a.ticket, a.kind)].done.push_back(of(a));

    std::vector<divergence> out;
    for (const auto& [key, sides] : keys) {
        const size_t n = sides.planned.size(), m = sides.done.size();
        // A key exists only because one side pushed an entry, so n and m are never both 0.
        if (m == 0) {
            out.push_back({0, key, "planned " + std::to_string(n) + "x, the old path did nothing"});
        } else if (n == 0) {
            out.push_back({1, key, "the old path did this " + std::to_string(m) + "x, the new path planned nothing"});
        } else if (n != m) {
            // Unequal counts leave no sure pairing, so the values are not looked at.
            out.push_back({2, key, "planned " + std::to_string(n) + "x, done " + std::to_string(m) + "x"});
        } else {
            std::vector<std::string> differences;
            for (size_t i = 0; i < n; ++i) pair_differences(sides.planned[i], sides.done[i], tolerance, differences);
            if (differences.empty()) continue;
            std::string detail = "planned vs done:";
            // Each difference brings its own leading blank: quantity 1 against 2 and opposite
            // sides give "planned vs done: qty 1 vs 2; side BUY vs SELL".
            for (size_t i = 0; i < differences.size(); ++i) detail += (i ? ";" : "") + differences[i];
            out.push_back({2, key, detail});
        }
    }
    return out;
}

std::vector<divergence> log_compare(const std::shared_ptr<qv_log>& log, const std::vector<command>& planned,
                                    const std::vector<actual_action>& done, double tolerance) {
    auto found = compare(planned, done, tolerance);
    if (!log || (planned.empty() && done.empty())) return found;
    const int n = static_cast<int>(planned.size()), m = static_cast<int>(done.size());
    if (found.empty()) {
        zorbex_log::printa(log, 3, "routing_compare", false,
                           "[DIVERGENCE] none - the two paths agree (%d planned, %d done)", n, m);
        return found;
    }
    zorbex_log::printa(log, 3, "routing_compare", false,
                       "[DIVERGENCE] %d difference(s) between the new plan and what the old path did (%d planned, "
                       "%d done)",
                       static_cast<int>(found.size()), n, m);
    for (const auto& d : found)
        zorbex_log::printa(log, 3, "routing_compare", false, "[DIVERGENCE]   %s: %s - %s", d.key.c_str(),
                           divergence_kind_text(d.kind), d.detail.c_str());
    return found;
}

}  // namespace routing
