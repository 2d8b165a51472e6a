#pragma once
// The process-wide order journal over the order trail: the trail's lines grouped into actions (trail_actions.h),
// brought up to date on request, and a summary of an action for one target. The journal itself is not part of
// this build yet: shared_journal() answers none, and the pages that show it stay empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/routing/trail/trail_actions.h"

namespace routing::trail {

struct summary {
    std::string result;
    int32_t state = 0;  // 0 neutral, 1 good, 2 warn, 3 bad, 4 dim
    std::string why;
    std::string latency;
};

// Guards itself: any thread may call it.
class journal_source {
public:
    virtual ~journal_source() = default;
    // Reads the trail from the last position on and updates the actions.
    virtual void refresh() = 0;
    // Oldest first.
    virtual std::vector<action> actions() const = 0;
    // For one target; 0 for all.
    virtual summary summarize(const action& a, int32_t target) const = 0;
};

// None until the order journal is built.
std::shared_ptr<journal_source> shared_journal();
// A duration in milliseconds as display text; empty for a step not seen (below 0).
std::string latency_ms(int64_t ms);

}  // namespace routing::trail
