#pragma once
// What the simulated TWS pretends to be: its accounts, its version range, its first order id.
#include <string>
#include <vector>

namespace simtws {

struct SimGroup {
    std::string name;
    std::vector<std::string> accounts;
};

struct SimConfig {
    std::string host = "127.0.0.1";
    int port = 0;                  // 0: any free port
    int min_server_version = 166;  // the versions this TWS speaks
    int max_server_version = 193;
    long first_order_id = 1;
    // The API client that hears every client's orders and fills live, as TWS's "master API client ID" setting
    // does; -1: none.
    int master_client_id = -1;
    std::vector<std::string> accounts{"DU1234567"};
    std::vector<SimGroup> groups;  // non-empty: an FA login that answers requestFA with these groups
    double net_liquidation = 100000.0;
    std::string base_currency = "USD";
    // Further account values sent with every account's summary, the text as it stands (also texts that are no
    // numbers); an empty currency means the base currency.
    struct ExtraValue {
        std::string tag;
        std::string value;
        std::string currency;
    };
    std::vector<ExtraValue> extra_account_values;

    bool is_fa() const { return !groups.empty(); }
    // An FA login: advisor code F…, two client accounts, two groups.
    static SimConfig fa_login();
};

}  // namespace simtws
