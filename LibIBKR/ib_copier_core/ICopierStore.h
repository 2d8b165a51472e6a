#pragma once
// A store that may receive copies of a connection's orders and executions. Nothing in the service attaches one;
// the connection only calls it when one is attached.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rororudu {

struct StoredOrder {
    std::int64_t uid = 0;
    std::int64_t perm_id = 0;
    std::int32_t order_id = 0;
    std::int32_t client_id = 0;
    std::string account;
    std::string order_ref;
    std::string status;
    double filled = 0;
    double remaining = 0;
    double avg_fill_price = 0;
    std::int64_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string currency;
    std::string action;
    double total_qty = 0;
    std::string note;
};

struct StoredExecution {
    std::string exec_id;
    std::int64_t perm_id = 0;
    std::int32_t order_id = 0;
    std::string account;
    std::string symbol;
    std::string side;
    double shares = 0;
    double price = 0;
    double avg_price = 0;
    std::string time;
    std::string order_ref;
};

class ICopierStore {
public:
    virtual ~ICopierStore() = default;
    virtual void save_order(const StoredOrder& order) = 0;
    virtual void replace_order_ref(std::int64_t uid, const std::string& order_ref) = 0;
    virtual void save_execution(const StoredExecution& execution) = 0;
    virtual std::vector<std::string> exec_ids() = 0;
    virtual std::int64_t highest_uid() = 0;
    virtual std::optional<StoredOrder> find_order(std::int64_t uid) = 0;
};

}  // namespace rororudu
