#pragma once
// The routing matrix of the setup page: one column per source, one row per target. These operations give it its
// headings and detail texts, the mapping-set names its connector summaries use, the text of a cell to a Client
// Mode group and whether any connector is on. They read the registry of sources, the global state's target and
// connector snapshots and the IB target facade, and run on the core thread (the frontends call them inside
// core::run_sync). Peer texts (labels, companies, accounts) enter as they are: the page writers escape them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class zorb_metatrader;
class zorbex_target;

namespace core::setup {

// One source column.
struct source_head {
    int64_t source_id = 0;  // the signed source id
    std::string title;
    std::string text;  // lines separated by "\n"
};

// One target row.
struct target_head {
    int target_id = 0;
    std::string title;
    std::string text;
};

// An empty pointer gives id 0 and empty texts.
source_head source_header(const std::shared_ptr<zorb_metatrader>& source);
target_head target_header(const std::shared_ptr<zorbex_target>& target);

// Every registered source, ordered by title (case-blind bytes; equal titles keep registry order).
std::vector<source_head> matrix_sources();
// Every configured target, ordered by title A to Z or Z to A (equal titles keep list order both ways).
std::vector<target_head> matrix_targets(bool ascending);

// The detail text of a target row: base, then the address, the net liquidation value and the protection's stop
// line of a connected target, or the number of receivers of a Client Mode group. target_state as
// core::route_state::target_state gives it.
std::string target_row_text(const std::shared_ptr<zorbex_target>& target, const std::string& base, int target_state);

// Mapping-set id to its name; empty while the mapping store is closed.
std::map<long long, std::string> mapping_names();

// The cell between a source and a Client Mode group; on = the connector exists and is enabled.
std::string group_tile_text(long long source_id, bool on);
// 0 not published to a Client Mode group, 1 published, 2 published with its new entries stopped.
int source_group_state(long long source_id);
bool any_route_on();

}  // namespace core::setup
