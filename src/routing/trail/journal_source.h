#pragma once
// The process-wide journal of main.csv: each refresh reads only what the trail gained since the last one (nothing at
// all while the trail's sequence is unchanged) and starts over when main.csv is missing, shorter than what was read,
// or another file than the one read (a rotation). Callers refresh, copy the actions, then summarise the rows they
// show. Safe from any thread: one mutex guards the reader, and callers get copies.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/routing/records/ignored.h"
#include "src/routing/trail/journal.h"

namespace routing::trail {

// One action as a table row shows it.
struct row_summary {
    std::string result;  // translated
    int32_t state = 0;   // 0 neutral, 1 good, 2 warn, 3 bad, 4 dim
    std::string why;     // translated, or empty
    std::string latency;  // "wire / answer / executed" in ms of the picked leg, or "-"
};

class journal_source {
public:
    // The number of lines fed by this call.
    int64_t refresh();
    std::vector<action> actions() const;
    // Valid lines fed since the last reset.
    int64_t lines() const;
    // For one target when target is not 0, else for the action as a whole.
    row_summary summarize(const action& a, int target) const;

private:
    void reset();

    mutable std::mutex mutex_;
    journal journal_;
    uint64_t offset_ = 0;
    int64_t seq_ = -1;
    int64_t line_count_ = 0;
    // The file read: a rotated main.csv is another file even when it has grown past the old offset.
    uint64_t device_ = 0, inode_ = 0;
    std::map<std::pair<int64_t, std::string>, ignored_row> ignored_;
};

journal_source& shared_journal();

// The outcome counts of the action's legs ("1 the broker refused it, 2 filled"), or empty_text without legs.
std::string result_summary(const action& a, const char* empty_text);
// "-" below 0, else milliseconds with one decimal.
std::string latency_ms(long long us);
// The translated label of an outcome ("unknown" above 5).
std::string outcome_label(int outcome);
// How bad an outcome is when legs are compared: filled 0, working 1, never left and refused 3, any other 2. The worst
// of several legs is the first of the highest rank.
int outcome_rank(int outcome);
// The display state of an outcome: 1 good (filled, working), 2 warn (queued, no answer), 3 bad (never left,
// refused), 0 neutral (any other).
int outcome_tone(int outcome);
// The first of the action's legs with the highest rank; null without legs.
const leg* worst_leg(const action& a);
// The legs sorted stably by rank, worst first.
std::vector<leg> legs_worst_first(const std::vector<leg>& legs);

}  // namespace routing::trail
