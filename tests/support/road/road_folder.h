#pragma once
// The copier's data folder for the main road: one MetaTrader source (the simulated EA's terminal), IB targets
// logged into one simulated TWS, and a connector from the source to each target that maps the EA's "AAPL" to
// simtws's AAPL at 100 shares a lot, times the connector's factor. Written into config.json, config.zorbdb and
// mappings.db before the service starts; the folder goes with the object.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

inline constexpr long long k_road_conid = 265598;  // simtws's AAPL
inline constexpr double k_road_shares_per_lot = 100;

// One IB target: its id in the copier, the account it trades and its TWS API client id.
struct road_target {
    int id = 1;
    std::string account;
    int client_id = 0;
    int port = 0;  // the target's TWS; 0: the setup's tws_port
};

// Maps `symbol` in table `set` of the open mapping store (mapping::db()) to simtws's stock `ticker` of that conid
// (SMART, NASDAQ, USD) at `per_lot` shares a lot; the mapping row's id, 0 when it was not saved.
int64_t map_stock(int64_t set, const std::string& symbol, long long conid, const std::string& ticker, double per_lot);

// Writes the mapping table "to IB" (symbol to contract) into the mapping store at `file`, with "AAPL" mapped to
// simtws's AAPL at `per_lot` shares a lot: the road's table. Its id; 0 with the reason in error.
int64_t write_mapping(const std::filesystem::path& file, double per_lot, std::string& error);

// The copier's key of a terminal as a MetaTrader source: the source key of its identity (the plugin folder's name).
int64_t mt_source_id(const sim_ea::identity& who);

struct road_setup {
    int tws_port = 0;
    sim_ea::identity who;
    std::vector<road_target> targets;
    double route_factor = 1;  // every connector's size factor
    int loglevel = 3;         // the copier's log level in config.json
    std::string source_label;  // the source's label as its user named it (empty: none)
};

class road_folder {
public:
    explicit road_folder(road_setup setup);

    // False, with the reason in error(), when a store could not be written.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    const sim_ea::identity& who() const { return setup_.who; }
    const std::vector<road_target>& targets() const { return setup_.targets; }
    int copy_port() const { return copy_port_; }
    int64_t source_id() const { return source_id_; }  // the connectors' source id
    int64_t raw_hash() const { return raw_hash_; }    // the source's instance hash as the order reference carries it
    const std::filesystem::path& path() const { return dir_.path(); }

    // The service's command line for this folder (program name first).
    std::vector<std::string> args(const std::string& program) const;
    std::string url() const;  // the bridge's copy port
    std::filesystem::path orders_db() const { return dir_ / "data/orders.db"; }
    std::string logs() const;  // every log file, read now

    // The EA connects to the copy port, registers, waits for the copier's first information block and reports its
    // situation (the end of its boarding). False with the reason in why.
    bool board(sim_ea::terminal& ea, std::string& why) const;

private:
    bool write_stores();

    road_setup setup_;
    temp_dir dir_;
    int copy_port_ = 0;
    int64_t source_id_ = 0;
    int64_t raw_hash_ = 0;
    std::string error_;
};

}  // namespace vlx_test
