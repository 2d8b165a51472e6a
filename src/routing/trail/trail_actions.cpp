/*
 * Merges an action's own lines with those of all its legs into one time-ordered list, reading each
 * stamp once into a sort key so that the comparisons parse no text.
 */
#include "src/routing/trail/trail_actions.h"

#include <algorithm>
#include <utility>

namespace routing::trail {

std::vector<line> timeline(const action& a) {
    std::vector<std::pair<int64_t, line>> keyed;
    auto add = [&](const std::vector<line>& lines) {
        for (const auto& l : lines) keyed.emplace_back(stamp_us(l.stamp), l);
    };
    add(a.lines);
    for (const auto& g : a.legs) add(g.lines);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<line> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

}  // namespace routing::trail
