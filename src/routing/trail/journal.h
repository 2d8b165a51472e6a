#pragma once
// The order trail regrouped: each source message becomes an action with its own lines and, per target, a leg with
// that target's lines, latencies and outcome. A journal is a plain value that belongs to one caller (the trace pages
// run their own); the shared reader of main.csv is journal_source (journal_source.h).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/routing/trail/trail_actions.h"

namespace routing::trail {

struct journal {
    std::vector<action> actions;      // oldest first; an index never changes
    std::map<int64_t, size_t> by_uid;  // uid -> action index
    std::vector<line> recent;          // the last 64 valid lines fed

    // Adds one parsed line: INGEST and DROP open an action (with the message's MT_RECV/MT_POP lines just before),
    // a reconcile send opens one of context 9, any other line joins an action by uid, else by ticket and target.
    void feed(const line& l);
    // Outcome and error text of a leg from its lines: an error outweighs a fill, a fill an answer, an answer a send.
    static void settle(leg& g);
};

// Readers of a line's text (which still carries its enclosing double quotes).
std::string first_word(const std::string& text);
// "open" 1 ... "close-by" 8, "refused" 10, else 0.
int context_of(const std::string& word);
// The value of a tag that stands at the start or after a blank or a double quote ("buy=" is not inside "posbuy=").
std::string tag_str(const std::string& text, const char* tag);

namespace detail {
bool is_reconcile_send(const line& l);
}  // namespace detail

// A fresh journal fed every line in order; its actions.
std::vector<action> build_actions(const std::vector<line>& lines);

}  // namespace routing::trail
