/*
 * Keeps the broker's latest reports in memory, one snapshot per target, under two levels of
 * locking: g_mtx guards the registry map and each snapshot's own mutex guards its fields. Report
 * setters replace or append rows, and the getters return copies, so a caller can walk a result
 * while new reports arrive. Callers get a snapshot through of(), which lets go of the registry
 * lock before the snapshot's own lock is taken. Two getter calls are two separate lockings, so
 * their results may come from different moments.
 */
#include "src/contracts/target_snapshot.h"

#include <algorithm>
#include <chrono>

namespace qvsnap {

std::map<int32_t, std::unique_ptr<snapshot>> g_snap;
std::mutex g_mtx;

std::string key_of(const std::string& account, const std::string& key) { return account + "|" + key; }

void snapshot::set_account_value(const acct_row& row) {
    std::lock_guard<std::mutex> hold(mtx_);
    // A later row with the same account and key replaces the earlier one, even when its currency
    // differs.
    values_[key_of(row.account, row.key)] = row;
    // Accounts are listed in order of first appearance. A row without an account is stored and
    // counted by total(), but not listed.
    if (!row.account.empty() &&
        std::find(account_list_.begin(), account_list_.end(), row.account) == account_list_.end())
        account_list_.push_back(row.account);
}

void snapshot::set_positions(const std::vector<position_row>& rows) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::lock_guard<std::mutex> hold(mtx_);
    positions_ = rows;
    positions_ms_ = now;
}

int64_t snapshot::positions_ms() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return positions_ms_;
}

void snapshot::set_orders(const std::vector<order_row>& rows) {
    std::lock_guard<std::mutex> hold(mtx_);
    orders_ = rows;
}

void snapshot::add_execution(const exec_row& row) {
    std::lock_guard<std::mutex> hold(mtx_);
    if (!row.exec_id.empty()) {
        // The insert fails for an id already seen, so a repeated report leaves the first row as it
        // was.
        if (!known_exec_ids_.insert(row.exec_id).second) return;
    }
    executions_.push_back(row);
}

std::vector<acct_row> snapshot::accounts() const {
    std::lock_guard<std::mutex> hold(mtx_);
    std::vector<acct_row> out;
    out.reserve(values_.size());
    for (const auto& entry : values_) out.push_back(entry.second);
    return out;
}

std::vector<position_row> snapshot::positions() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return positions_;
}

std::vector<order_row> snapshot::orders() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return orders_;
}

std::vector<exec_row> snapshot::executions() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return executions_;
}

std::vector<std::string> snapshot::account_list() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return account_list_;
}

double snapshot::total(const std::string& key) const {
    std::lock_guard<std::mutex> hold(mtx_);
    double sum = 0;
    for (const auto& entry : values_)
        if (entry.second.key == key) sum += entry.second.value;
    return sum;
}

double snapshot::value_of(const std::string& account, const std::string& key) const {
    std::lock_guard<std::mutex> hold(mtx_);
    auto found = values_.find(key_of(account, key));
    // A missing row and a reported value of 0 look the same to the caller.
    return found == values_.end() ? 0 : found->second.value;
}

double snapshot::prev_close() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return prev_close_;
}

void snapshot::prev_close(double value) {
    std::lock_guard<std::mutex> hold(mtx_);
    prev_close_ = value;
}

// The previous close of a day is the last value above 0 of an earlier day; without one (the first day after a
// start) it is the first value above 0 of the day itself, marked as a same-day reference.
void snapshot::roll_day(int32_t day, double value) {
    std::lock_guard<std::mutex> hold(mtx_);
    if (day <= 0) return;
    if (day_ == 0) {
        day_ = day;
    } else if (day != day_) {
        // Any change of day rolls, not only a later one. Example: values 100 and 110 on day 1,
        // then 108 on day 2, give a previous close of 100 (same-day) on day 1 and 110 on day 2. If
        // day 1 had no value above 0, this sets 0 and the check below falls back to the new day's
        // first value.
        prev_close_ = last_value_;
        same_day_ = false;
        day_ = day;
    }
    if (value > 0) {
        if (prev_close_ <= 0) {
            prev_close_ = value;
            same_day_ = true;
        }
        last_value_ = value;
    }
}

bool snapshot::same_day_reference() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return same_day_;
}

double snapshot::last_value() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return last_value_;
}

int32_t snapshot::day() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return day_;
}

void snapshot::clear_positions() {
    std::lock_guard<std::mutex> hold(mtx_);
    positions_.clear();
}

void snapshot::clear_orders() {
    std::lock_guard<std::mutex> hold(mtx_);
    orders_.clear();
}

void snapshot::reset() {
    std::lock_guard<std::mutex> hold(mtx_);
    values_.clear();
    account_list_.clear();
    positions_.clear();
    positions_ms_ = 0;
    orders_.clear();
    executions_.clear();
    // Must go together with the executions: an id left here would make add_execution drop that
    // execution when it is reported again.
    known_exec_ids_.clear();
    prev_close_ = 0;
    same_day_ = false;
    last_value_ = 0;
    day_ = 0;
}

snapshot& of(int32_t target_id) {
    std::lock_guard<std::mutex> hold(g_mtx);
    auto& slot = g_snap[target_id];
    // The slot is filled once and the snapshot lives on the heap, so adding other targets does not
    // move it.
    if (!slot) slot = std::make_unique<snapshot>();
    return *slot;
}

void clear(int32_t target_id) {
    snapshot& s = of(target_id);
    // Two separate lockings: a reader in between can see no positions but still the old orders.
    // The time of the last position report is left as it was.
    s.clear_positions();
    s.clear_orders();
}

std::vector<int32_t> targets() {
    std::lock_guard<std::mutex> hold(g_mtx);
    std::vector<int32_t> out;
    for (const auto& entry : g_snap) out.push_back(entry.first);
    return out;
}

void shutdown_all() {
    std::lock_guard<std::mutex> hold(g_mtx);
    g_snap.clear();
}

}  // namespace qvsnap
