#pragma once
// The records the journal groups trail lines into: an action is one source message and everything that followed
// from it, a leg what became of it at one target. Plain values: a copy shares nothing with its source.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/trail/trail_line.h"

namespace routing::trail {

// What became of one order at one target.
enum class outcome : int32_t {
    queued_at_source = 0,  // still queued at the source
    never_left = 1,        // never left this copier
    no_answer = 2,         // sent, no answer from the broker yet
    refused = 3,           // the broker refused it
    filled = 4,
    working = 5,           // working at the broker
    unsettled = 6,         // before the leg's first settling
};

struct leg {
    int32_t target = 0;
    int64_t uid = 0;      // the last positive uid seen on the leg's lines
    int64_t orderid = 0;  // the last positive broker order id seen
    routing::trail::outcome outcome = routing::trail::outcome::unsettled;
    std::string error_text;  // the text of the leg's last ERROR line
    // Microseconds from the action's start to the leg's first WIRE_OUT, WIRE_IN and FILL line; -1 while the step was
    // not seen or a stamp cannot be read.
    int64_t wire_out_us = -1;
    int64_t wire_in_us = -1;
    int64_t fill_us = -1;
    std::string fill_text;    // the text of the first FILL line
    std::vector<line> lines;  // in the order received
};

struct action {
    // A process-wide number given when a journal opens the action; it never repeats, also across a reset of the
    // shared reader, so a page's key from before a reset finds nothing rather than another message.
    uint64_t key = 0;
    std::string stamp;  // of the earliest line
    int64_t start_us = 0;
    std::string source;
    int64_t ticket = 0;
    int64_t posid = 0;
    std::string symbol;
    // 1 open, 2 modify pending, 3 cancel pending, 4 modify bracket, 5 modify position, 6 switch, 7 close,
    // 8 close-by, 9 reconcile, 10 refused, 0 not recognised.
    int32_t context = 0;
    int32_t side = 0;  // 0 none, 1 buy, 2 sell
    std::string type;
    int32_t ot = -1;
    double lots = 0;
    bool armed = true;
    std::vector<line> lines;  // the lines that concern no single target, in the order received
    std::vector<leg> legs;    // one per target, in the order the targets first appeared
};

// Every line of the action, its own and its legs', sorted stably by time: lines of equal time keep that order, and
// lines whose stamp cannot be read come first.
std::vector<line> timeline(const action& a);

}  // namespace routing::trail
