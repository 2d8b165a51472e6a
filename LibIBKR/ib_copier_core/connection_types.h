#pragma once
// The settings, states, channel roles and status of one IB login connection.
#include <cstdint>
#include <string>

#include "LibIBKR/ib_copier_core/OrderBuffer.h"

namespace rororudu {

// Request ids of the login's own subscriptions: the account summary, positions and executions, then a window for
// the per-account ledgers. A message carrying one of them answers a request, never an order. The positions are
// asked anew under the other of their two ids, so that what the cancelled subscription still sends is told apart.
constexpr int kAccountSummaryReq = 9001;
constexpr int kPositionsReq = 9002;
constexpr int kExecutionsReq = 9003;
constexpr int kPositionsAgainReq = 9004;
constexpr int kFirstLedgerReq = 9100;
constexpr int kLedgerWindow = 256;

struct RoRoruduConfig {
    std::string host = "127.0.0.1";
    std::int32_t port = 7496;
    std::int32_t client_id = 100;  // order channel; the account channel uses +1, the positions channel +2
    std::int32_t channels = 1;     // 1 order channel only, 2 plus account channel, 3 plus positions channel
    bool use_fa = true;            // look for FA groups during the bring-up
    std::string fa_group;          // preferred FA group
    std::string summary_group = "All";
    std::int64_t next_valid_id_timeout_ms = 10000;
    std::int64_t fa_timeout_ms = 10000;
    std::uint64_t reader_wait_ms = 500;  // longest quiet wait of a channel's reader thread
    bool observer = false;               // watch every order of the login (IBKR sources)
    BufferingOptions buffering;
    std::int32_t reconnect_interval_ms = 5000;  // base wait before a reconnect; below 1 means 0
    // A channel that has received nothing for liveness_idle_ms asks TWS for its time; when nothing at all arrives
    // within liveness_answer_ms more, the channel is closed as lost. 0 switches the probe off.
    std::int64_t liveness_idle_ms = 10000;
    std::int64_t liveness_answer_ms = 10000;
};

enum class CopierState : std::uint8_t {
    IDLE = 0,
    CONNECTING = 1,
    AWAIT_NEXT_VALID_ID = 2,
    REQUESTING_FA = 3,
    AWAIT_FA_GROUPS = 4,
    OPENING_CHANNELS = 5,
    READY = 6,
    SYNCED = 7,
    RECONNECT_WAIT = 8,
    ERROR = 9,
    STOPPED = 10,
};

const char* to_string(CopierState state);

enum class ChannelRole : std::uint8_t { ORDER = 0, ACCOUNT = 1, POSITIONS = 2 };

// "Order", "Account", "Positions"; "?" for any other value.
const char* role_name(ChannelRole role);

struct ConnectionStatus {
    CopierState state = CopierState::IDLE;
    bool order_up = false;
    bool account_up = false;    // with one channel the order channel's flag
    bool positions_up = false;  // with one channel the order channel's, with two the account channel's flag
    bool open_orders_answered = false;
    bool account_summary_answered = false;
    bool positions_answered = false;
    bool executions_answered = false;
    bool fully_synced = false;
};

}  // namespace rororudu
