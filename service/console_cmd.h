#pragma once
// The listings the service console prints: sources, targets, routes (connectors), the positions of every target,
// today's signals and a report of this run. Each command gathers the engine's state in one core::actions::on_core
// (one consistent state: read on the core thread, or before it runs under the lock every frontend takes) and formats
// it on the calling thread; they print nothing themselves.
// Gathering and formatting are apart, so that the formatting can be given its rows. Lengths and widths count bytes
// and no text is cut.
#include <cstdint>
#include <string>
#include <vector>

#include "service/console_ui.h"

namespace console_cmd {

struct line {
    std::string text;
    console_ui::tone tone = console_ui::plain;
};

std::vector<line> sources();
std::vector<line> targets();
std::vector<line> routes();
std::vector<std::vector<console_ui::part>> positions();
std::vector<line> signals();
// Today's signals, the error and warning counts of this run and the copier time.
std::vector<line> report(unsigned long errors, unsigned long warnings);

// What the commands gather, one item per listed row.
struct source_item {
    std::string name;  // the label, else the kind label with the account
    std::string kind;  // "MT4", "MT5", "TWS/Gateway", "Signal API", "Remote Copier", "generic"
    int state = 0;     // the route state of the source (0 inactive .. 4 connected and blocked)
};
struct target_item {
    std::string tag;  // the global state's target tag
    int kind = 0;     // 1 MetaTrader, 2 Client Mode, else TWS
    int state = 0;    // 0 inactive, 1 active, 2 connected
};
struct route_item {
    std::string source;  // the source's name, else its id in decimal
    std::string target;  // the target's tag
    int tile = 0;        // 1 off, 2 on, 3 live
    std::string tile_text;
    bool enabled = false;
};
struct position_item {
    std::string master, account, symbol, position, avgprice, value;
    int sign = 0;  // negative short, positive long, 0 flat
};
struct signal_counts {
    int64_t copied = 0;
    int64_t not_copied = 0;
};

std::vector<line> source_lines(const std::vector<source_item>& items);
std::vector<line> target_lines(const std::vector<target_item>& items);
std::vector<line> route_lines(const std::vector<route_item>& items);
std::vector<std::vector<console_ui::part>> position_lines(const std::vector<position_item>& rows);
std::vector<line> signal_lines(const signal_counts& counts);
std::vector<line> report_lines(const signal_counts& counts, unsigned long errors, unsigned long warnings,
                               const std::string& copier_time);

}  // namespace console_cmd
