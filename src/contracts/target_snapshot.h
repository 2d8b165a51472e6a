#pragma once
// What Interactive Brokers last reported for one IB target: account values, open positions, open orders,
// executions and the day reference of the net liquidation. One snapshot per target id, in a process-wide
// registry; nothing of it is stored, the broker's reports fill it again after a start.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace qvsnap {

struct acct_row {
    std::string account;
    std::string key;  // the broker's account tag, e.g. "NetLiquidation"
    std::string currency;
    double value = 0;
};

struct position_row {
    std::string account;
    int64_t contract_id = 0;
    std::string symbol;  // local symbol, else the symbol
    std::string security_type;
    std::string currency;
    double position = 0;
    double average_cost = 0;
};

struct exec_row {
    std::string account;
    std::string exec_id;  // keeps an execution from being added twice
    double reserved = 0;  // written as 0 by the execution callback; nobody reads it
    std::string symbol;
    std::string side;  // "BOT" or "SLD"
    double shares = 0;
    double price = 0;
    std::string time;
};

struct order_row {
    std::string account;
    int64_t order_id = 0;
    int64_t contract_id = 0;
    std::string symbol;
    std::string action;
    std::string order_type;
    std::string status;
    double quantity = 0;
    double limit_price = 0;
    double filled = 0;
};

// "DU123|NetLiquidation": the currency is not part of the key.
std::string key_of(const std::string& account, const std::string& key);

class snapshot {
public:
    void set_account_value(const acct_row& row);
    void set_positions(const std::vector<position_row>& rows);
    void set_orders(const std::vector<order_row>& rows);
    // An execution id already seen is not added again; rows without id are always added.
    void add_execution(const exec_row& row);

    std::vector<acct_row> accounts() const;
    std::vector<position_row> positions() const;
    // When the positions were last set (Unix ms, system clock); 0 before the first report.
    int64_t positions_ms() const;
    std::vector<order_row> orders() const;
    std::vector<exec_row> executions() const;
    std::vector<std::string> account_list() const;
    // Sum over the accounts of the rows with exactly this key; 0 when there is none.
    double total(const std::string& key) const;
    double value_of(const std::string& account, const std::string& key) const;

    double prev_close() const;
    void prev_close(double value);
    // day as YYYYMMDD; see the day roll in target_snapshot.cpp.
    void roll_day(int32_t day, double value);
    bool same_day_reference() const;
    double last_value() const;
    int32_t day() const;

    void clear_positions();
    void clear_orders();
    // Forgets everything the login reported, the day reference too: the snapshot is as new, and references to it
    // stay valid. For a target given to another login; a reconnect of the same login keeps what it had.
    void reset();

private:
    mutable std::mutex mtx_;
    std::map<std::string, acct_row> values_;
    std::vector<std::string> account_list_;
    std::vector<position_row> positions_;
    int64_t positions_ms_ = 0;
    std::vector<order_row> orders_;
    std::vector<exec_row> executions_;
    std::unordered_set<std::string> known_exec_ids_;
    double prev_close_ = 0;
    bool same_day_ = false;
    double last_value_ = 0;
    int32_t day_ = 0;
};

extern std::map<int32_t, std::unique_ptr<snapshot>> g_snap;
extern std::mutex g_mtx;

// The target's snapshot, created empty on first request; valid until shutdown_all.
snapshot& of(int32_t target_id);
// Empties the target's positions, then its orders; account values, executions and the day reference stay.
void clear(int32_t target_id);
std::vector<int32_t> targets();
// Must not run while another thread still uses a reference from of().
void shutdown_all();

}  // namespace qvsnap
