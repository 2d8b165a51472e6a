#pragma once
// What the start-up cleanup may remove: leftover files, files that are never touched, order statuses that end an
// order, and the order rows of finished, flat positions. Pure rules: no files, no databases.
#include <cstdint>
#include <string>
#include <vector>

namespace routing::cleanup {

// One row of the order book as the cleanup reads it.
struct order_rec {
    int64_t uid = 0;
    int32_t target_id = 0;
    int64_t source_id = 0;
    int64_t ticket = 0;
    int64_t posid = 0;
    int64_t parent_uid = 0;
    int64_t conid = 0;
    std::string action;
    double filled = 0;
    std::string status;
    int64_t created_ms = 0;
    int64_t updated_ms = 0;
    bool keep = false;  // set by the caller: never delete this row
};

// `folder` is relative to the working folder, "/"-separated, empty for the working folder itself.
bool is_leftover_file(const std::string& folder, const std::string& name);
bool is_protected(const std::string& name);
bool status_is_dead(const std::string& status);
// The uids of every finished, flat position whose rows are all older than the cutoff, ascending.
std::vector<int64_t> stale_orders(const std::vector<order_rec>& rows, long long cutoff_ms);

}  // namespace routing::cleanup
