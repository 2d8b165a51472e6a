/*
 * Reads main.csv piece by piece into a journal of actions and boils an action down to the text,
 * state and latency of one table row. refresh() brings data in: it parses the bytes after offset_,
 * feeds the valid lines to journal_ and reloads the ignored rows. actions() then hands out a copy,
 * and summarize() works on such a copy plus ignored_ as of the last completed read. The free
 * functions rank outcomes so that the worst leg decides a row standing for several targets. The
 * public methods take mutex_ themselves and it is not recursive, so call none of them with it
 * held.
 */
#include "src/routing/trail/journal_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "src/config/i18n.h"
#include "src/core/evlog.h"

namespace routing::trail {

namespace {

int outcome_of(const leg& g) { return static_cast<int>(g.outcome); }

}  // namespace

// The strict > keeps the earlier leg on a tie: outcomes 4, 1, 3 rank 0, 3, 3, so the second leg is
// returned. The pointer leads into a.legs and is valid only while that action lives and its vector
// is unchanged.
const leg* worst_leg(const action& a) {
    const leg* worst = nullptr;
    for (const auto& g : a.legs)
        if (!worst || outcome_rank(outcome_of(g)) > outcome_rank(outcome_of(*worst))) worst = &g;
    return worst;
}

// Outcomes 0 and 2 share the default with unknown codes, so an undecided leg outranks a filled or
// working one but yields to a refused or unsent one.
int outcome_rank(int o) {
    switch (o) {
        case 4: return 0;
        case 5: return 1;
        case 1:
        case 3: return 3;
        default: return 2;
    }
}

int outcome_tone(int o) {
    switch (o) {
        case 0:
        case 2: return 2;
        case 1:
        case 3: return 3;
        case 4:
        case 5: return 1;
        default: return 0;
    }
}

std::vector<leg> legs_worst_first(const std::vector<leg>& legs) {
    std::vector<leg> out = legs;
    std::stable_sort(out.begin(), out.end(), [](const leg& x, const leg& y) {
        return outcome_rank(outcome_of(x)) > outcome_rank(outcome_of(y));
    });
    return out;
}

// The outcome code is the array index, so the order of the labels is fixed. The range test runs
// first, which keeps a negative code or one above 5 from indexing the array.
std::string outcome_label(int o) {
    static const char* const labels[] = {i18n::mark("still queued at the source"),
                                         i18n::mark("never left this copier"),
                                         i18n::mark("sent, no answer from the broker yet"),
                                         i18n::mark("the broker refused it"),
                                         i18n::mark("filled"),
                                         i18n::mark("working at the broker")};
    return o >= 0 && o <= 5 ? i18n::tr(labels[o]) : i18n::tr("unknown");
}

// 1234 gives "1.2" and 0 gives "0.0", so a measured zero stays distinct from a stage never
// reached.
std::string latency_ms(long long us) {
    if (us < 0) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(us) / 1000.0);
    return buf;
}

// Outcomes 5, 4, 5, 1 count up as 5 twice, 4 once, 1 once; sorted by rank 3, 1, 0 they read "1
// never left this copier, 2 working at the broker, 1 filled".
std::string result_summary(const action& a, const char* empty_text) {
    if (a.legs.empty()) return empty_text ? empty_text : "";
    std::vector<std::pair<int, int>> counts;  // outcome, count, in order of first appearance
    for (const auto& g : a.legs) {
        const auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == outcome_of(g); });
        if (it == counts.end()) counts.emplace_back(outcome_of(g), 1);
        else ++it->second;
    }
    // When the legs agree the number is dropped: three filled legs read just "filled".
    if (counts.size() == 1) return outcome_label(counts[0].first);
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& x, const auto& y) { return outcome_rank(x.first) > outcome_rank(y.first); });
    std::string out;
    for (const auto& [o, n] : counts) {
        if (!out.empty()) out += ", ";
        out += std::to_string(n) + " " + outcome_label(o);
    }
    return out;
}

// Takes no lock because refresh() calls it with mutex_ held. Journal and offset must go together:
// an old offset with an empty journal would skip lines, and the reverse would feed them twice.
void journal_source::reset() {
    journal_ = journal();
    offset_ = 0;
    line_count_ = 0;
    device_ = inode_ = 0;
}

int64_t journal_source::refresh() {
    std::lock_guard<std::mutex> g(mutex_);
    const std::string root = evlog::trail_root();
    if (root.empty()) return 0;
    const std::string path = root + "/main.csv";
    // Taken before the read and stored only after it, so a line logged meanwhile makes the next
    // call read again. The early returns below leave seq_ as it was, so a missing or unopened file
    // is tried again.
    const auto seq = static_cast<int64_t>(evlog::sequence());
    if (seq == seq_) return 0;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        reset();
        return 0;
    }
    if (static_cast<uint64_t>(st.st_size) < offset_ ||
        (offset_ > 0 && (static_cast<uint64_t>(st.st_dev) != device_ || static_cast<uint64_t>(st.st_ino) != inode_)))
        reset();
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
    in.seekg(static_cast<std::streamoff>(offset_));
    int64_t fed = 0;
    for (std::string raw; in;) {
        if (!std::getline(in, raw)) break;
        if (in.eof()) break;  // a last line without its line feed is still being written: read it whole next time
        // Counted before the carriage return is dropped, plus one for the line feed: "ab\r\n"
        // advances 3 + 1 = 4 bytes. Lines that fail to parse advance it too and are not read
        // again.
        offset_ += raw.size() + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const line l = parse(raw);
        if (!l.ok) continue;
        journal_.feed(l);
        ++line_count_;
        ++fed;
    }
    seq_ = seq;
    std::vector<ignored_row> rows;
    ignored_all(rows);
    ignored_.clear();
    // The key copies ticket and symbol before the assignment moves r. If a pair occurs twice, the
    // last row wins.
    for (auto& r : rows) ignored_[{r.ticket, r.symbol}] = std::move(r);
    return fed;
}

std::vector<action> journal_source::actions() const {
    std::lock_guard<std::mutex> g(mutex_);
    return journal_.actions;
}

int64_t journal_source::lines() const {
    std::lock_guard<std::mutex> g(mutex_);
    return line_count_;
}

// A target without a leg leaves picked null; the row then shows the counts and state of all legs,
// with "-" as latency.
row_summary journal_source::summarize(const action& a, int target) const {
    row_summary s;
    const leg* picked = nullptr;
    if (target != 0) {
        for (const auto& g : a.legs)
            if (g.target == target) {
                picked = &g;
                break;
            }
    } else {
        picked = worst_leg(a);
    }
    if (target != 0 && picked) {
        s.result = outcome_label(outcome_of(*picked));
    } else {
        const bool nothing =
            a.legs.empty() && a.armed && a.context != 0 && a.context != 8 && a.context != 9 && a.context != 10;
        s.result = result_summary(a, nothing ? i18n::tr("nothing to send") : i18n::tr("no order"));
    }
    const leg* worst = worst_leg(a);
    // 6 lies outside the outcome codes, so an armed action without legs gets the neutral tone.
    const int o = picked ? outcome_of(*picked) : worst ? outcome_of(*worst) : 6;
    s.state = a.armed ? outcome_tone(o) : 4;
    if (a.legs.empty()) {
        if (a.armed && (a.context >= 1 && (a.context <= 7 || a.context > 10)))
            s.why = i18n::tr(
                "The copier read this message and planned no order: nothing in it changes an order at a target - "
                "typically a repeated message, or a price or size that did not change.");
        // Only ignored_ is shared here, so the lock is held for this lookup alone. A match
        // overrides the result, reason and state set above, even the dim state of an unarmed
        // action.
        std::lock_guard<std::mutex> g(mutex_);
        if (const auto it = ignored_.find({a.ticket, a.symbol}); it != ignored_.end()) {
            const std::string label = i18n::tr(ignore_reason_label(it->second.reason));
            s.result = i18n::fill(i18n::tr("not copied: #1"), &label, 1);
            s.why = i18n::tr(ignore_reason_help(it->second.reason));
            s.state = 2;
        }
    }
    s.latency = picked ? latency_ms(picked->wire_out_us) + " / " + latency_ms(picked->wire_in_us) + " / " +
                             latency_ms(picked->fill_us)
                       : "-";
    return s;
}

journal_source& shared_journal() {
    static journal_source source;
    return source;
}

}  // namespace routing::trail
