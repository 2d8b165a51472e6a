#pragma once
// One observer connection per TWS or IB Gateway login that the copier copies from: it sees every order of the
// login (other API clients and orders typed into TWS), never places one, and delivers orders, fills, errors and
// state changes to its subscribers on the thread that calls poll() (the core thread). Telling the copier's own
// orders from the source's is the caller's work; every report is passed on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LibIBKR/ib_copier_core/source_records.h"
#include "LibIBKR/ib_copier_core/target_records.h"

namespace zorbex {

class source_manager {
public:
    source_manager();
    // Removes every source (their threads joined).
    ~source_manager();
    source_manager(const source_manager&) = delete;
    source_manager& operator=(const source_manager&) = delete;

    // Connects a new source as an observer on one channel. An id of 0, or one already present, does nothing: new
    // settings of a known source take effect through remove_source and add_source.
    void add_source(const source_cfg& cfg);
    // Returns once the source's connection has stopped; what it queued before is still delivered at the next poll.
    void remove_source(long long id);
    void remove_all();
    void set_log_level(const std::string& level);

    // The queued records in order, each guarded (a subscriber that throws costs only its own record); then, per
    // source in ascending id order, its state when it changed and "synced" once each time it became synced. A
    // connection is reported synced only after every record it queued before it turned synced: one that turned
    // synced while this poll's records ran is left to the next poll.
    void poll();

    // Set once, before the first source is added; called on the polling thread only.
    void on_fill(std::function<void(const source_fill&)> fn);
    void on_order(std::function<void(const source_order&)> fn);
    void on_error(std::function<void(const source_error&)> fn);
    void on_synced(std::function<void(long long)> fn);
    void on_state(std::function<void(long long, source_state)> fn);
    // Called (on the reporting thread, no lock held) after each record is queued.
    void on_event_queued(void (*hook)());

    // Disconnected and empty for an unknown id.
    source_state state(long long id) const;
    std::vector<long long> source_ids() const;
    std::vector<std::string> managed_accounts(long long id) const;
    std::vector<position_row> positions(long long id) const;
    // The login's accounts that positions(id) leaves out (RoRoruduApi::accounts_outside_positions); none for an
    // unknown id.
    std::vector<std::string> accounts_outside_positions(long long id) const;

    struct impl;

private:
    std::unique_ptr<impl> impl_;
};

}  // namespace zorbex
