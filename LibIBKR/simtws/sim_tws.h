#pragma once
// A simulated TWS on a loopback port: the handshake, the accounts, orders with fills, account values, positions,
// P&L and contract details, enough for clients to run their whole bring-up and order path against it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LibIBKR/simtws/sim_book.h"
#include "LibIBKR/simtws/sim_config.h"

namespace simtws {

struct SimSession;

class SimTws {
public:
    explicit SimTws(SimConfig config = {});
    ~SimTws();
    SimTws(const SimTws&) = delete;
    SimTws& operator=(const SimTws&) = delete;

    // Listens on the configured host and port; false with the reason when that fails.
    bool start(std::string& error);
    void stop();
    int port() const { return port_; }

    // Fills a working order, completely or by `quantity`, at the given price or else its limit price (market
    // price for others). Its client hears of it only while connected; the executions stay for later snapshots.
    // Order ids are per client: a client id of -1 takes the first order of that id of any client.
    bool fill_order(long order_id, std::optional<double> price = std::nullopt,
                    std::optional<double> quantity = std::nullopt, int client_id = -1);
    // An order typed into TWS by hand: client 0, order id 0, a perm id of its own. While a client 0 that asked for
    // auto-binding (reqAutoOpenOrders(true)) is connected, it is bound to the next negative order id and reported
    // to that client live. Returns its perm id, 0 for an unknown contract.
    long long enter_manual_order(const tws::Contract& contract, const tws::Order& order);
    // fill_order and cancel_by_broker for an order named by its perm id (a manual one, say).
    bool fill_by_perm(long long perm_id, std::optional<double> price = std::nullopt,
                      std::optional<double> quantity = std::nullopt);
    bool cancel_by_perm(long long perm_id);
    // While holding, market orders stay working until fill_order or fill_by_perm fills them (an order that
    // cannot fill at once, as in a halted or thin market).
    void set_hold_market_orders(bool hold);
    // With a fill, send the order's status before its execution (TWS does either).
    void set_status_before_exec(bool first);
    // While holding, cancel requests get no answer; ending the hold answers them in the order they came.
    void set_hold_cancels(bool hold);
    // While set, a cancel request finds its order filled just before it (the fill is reported, the cancel
    // refused with 10148), as when a stop triggers while its cancel travels.
    void set_fill_on_cancel(bool fill);
    // While withholding, fills change the positions but no position update is pushed; a new positions request
    // still answers the positions as they are.
    void set_withhold_position_updates(bool withhold);
    // Sends every client subscribed to the account's positions this figure for the contract, whatever the book
    // holds: a report that left before a later fill and arrives after it. The book does not change.
    void send_position_report(const std::string& account, const tws::Contract& contract, double position);
    // Corrects the newest execution of an order to `shares`, as a broker corrects a bust or a wrong size: the
    // correction comes under the execution's id with the number after its final period raised by one, replaces it in
    // later snapshots' lists beside the first version, and moves the order's filled size and the position by the
    // difference. Its client hears of it only while connected. False for an order without executions.
    bool correct_execution(long order_id, double shares, int client_id = -1);
    // Cancels a working order on the broker's side, also while its client is away.
    bool cancel_by_broker(long order_id, int client_id = -1);
    // While unreporting, a new order is taken and works, but its client hears nothing of it (as if the report were
    // still on its way); later reports of it, and open-orders answers, are sent as usual.
    void set_unreported_placements(bool unreported);
    // While a reason is set, new orders are refused with error 201 and reported Inactive.
    void set_refusal(std::string reason);
    // While holding, contract-details requests get no answer.
    void set_hold_contract_details(bool hold);
    // While repeating, every matching contract of a contract-details answer is sent twice in a row.
    void set_repeat_contract_details(bool repeat);
    // The next order id a client is told at connect; ids a client used are never told again.
    void set_next_valid_id(int client_id, long id);
    // Closes every client connection, as a TWS restart or a network cut would.
    void drop_connections();
    // Closes the connections of one client id only.
    void drop_client(int client_id);
    // The accounts of the login from the next connection on, as after TWS restarted under another user.
    void set_accounts(std::vector<std::string> accounts);
    // While refusing, new connections are closed right after they are accepted.
    void set_refusing(bool refusing);
    // While silent, sockets stay open but nothing is read or answered, as with a hung TWS or a host that vanished
    // without closing; what clients sent meanwhile is read once the silence ends.
    void set_silent(bool silent);
    // While withholding, a client that starts gets its accounts but no nextValidId.
    void set_withhold_next_valid_id(bool withhold);
    // Sends an error message about one order to the client that placed it (a broker note or refusal of TWS).
    bool send_order_message(long order_id, int code, const std::string& text, int client_id = -1);
    // Sends a notice to every started client, as TWS does for its own link to IB: 1100 lost, 1101 restored with
    // data lost, 1102 restored with data kept.
    void send_notice(int code);
    // The next open-orders answer carries that notice between its orders and its end, as when TWS's link to IB comes
    // back while it answers.
    void send_notice_inside_open_orders(int code);

    struct SeenRequest {
        int client_id = -1;  // -1 before the start request
        int message_id = 0;
        std::string detail;  // the group, account or filter of some requests, else empty
    };
    std::vector<SeenRequest> request_log() const;

    std::vector<SimOrder> orders() const;
    size_t order_count() const;  // the orders placed, without copying them (for long runs)
    std::vector<SimPosition> positions() const;
    int connected_clients() const;  // sessions that completed the start request
    int started_sessions() const;   // start requests accepted since the server started, closed sessions included
    long requests_seen(int message_id) const;

    // Waits until the predicate holds (checked after every change of state); false on time-out.
    bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const;

    void set_log(std::function<void(const std::string&)> log);
    // Called on a session's thread with each request's message id as soon as its frame is read, before it is
    // handled (for timing the way to the simulator). Set before start.
    void set_on_frame_read(std::function<void(int message_id)> fn);

private:
    friend struct SimSession;
    void accept_loop();
    void serve(std::shared_ptr<SimSession> s);
    // The session thread: serve, and an exception ends the session (logged) instead of the process.
    void serve_guarded(std::shared_ptr<SimSession> s);
    void end_session(SimSession& s);
    // False, and nothing done, while the simulator is silent: the frame waits for the silence to end.
    bool handle(SimSession& s, const std::string& frame);
    void changed();
    void log(const std::string& text) const;
    // One turn of the accepting thread: waits up to 100 ms for a connection and starts its session.
    void accept_one();

    // request handlers; the state mutex is held
    void on_start_api(SimSession& s, int client_id);
    void on_place_order(SimSession& s, const std::string& frame);
    void on_cancel_order(SimSession& s, long id);
    void send_open_orders(SimSession& s, bool all_clients);
    static const char* notice_text(int code);
    void fill_locked(SimOrder& o, double price, double quantity);
    // Fills a working order at the given price, else its limit or the market price.
    bool fill_found(SimOrder* o, std::optional<double> price, std::optional<double> quantity);
    bool cancel_found(SimOrder* o);
    // Whether the session hears of the order live: its own client (an unbound manual order: nobody), or the master.
    bool sees(const SimSession& s, const SimOrder& o) const;
    // The order a client placed under that id (any client's for -1); null when there is none.
    SimOrder* find_order(int client_id, long order_id);
    // Stores a new order and indexes it by id.
    SimOrder& store_order(const SimOrder& o);
    long next_id_for(int client_id) const;
    void send_order(SimOrder& o);
    // To every session that sees the order.
    void report_order(const SimOrder& o, const std::string& frame);
    std::vector<std::string> accounts_in(const std::string& account_or_group) const;
    std::string fa_xml() const;
    std::string trading_account_for(const tws::Order& o) const;

    SimConfig config_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> refusing_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> withhold_next_valid_id_{false};
    int notice_in_open_orders_ = 0;  // under the state mutex
    bool status_before_exec_ = false;
    bool hold_market_orders_ = false;
    bool unreported_placements_ = false;
    bool hold_cancels_ = false;
    bool fill_on_cancel_ = false;
    bool withhold_position_updates_ = false;
    std::vector<std::pair<int, long>> held_cancels_;  // client id, order id
    bool hold_contract_details_ = false;
    bool repeat_contract_details_ = false;
    std::string refusal_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_cv_;
    std::vector<std::shared_ptr<SimSession>> sessions_;
    int started_sessions_ = 0;
    std::map<long long, SimOrder> orders_;                          // by perm id: the order they were placed in
    std::map<long, long long> first_by_id_;                         // order id -> perm id of its first order
    std::map<std::pair<int, long>, long long> first_by_client_id_;  // (client id, order id) -> perm id
    std::vector<SimExecution> executions_;
    std::vector<SimPosition> positions_;
    std::map<int, long> request_counts_;
    std::vector<SeenRequest> request_log_;
    std::map<int, long> next_id_by_client_;  // one past the highest order id each client used
    long long next_perm_id_ = 1000000001LL;
    long next_manual_id_ = -1;  // the next bound id of an order typed into TWS
    std::function<void(const std::string&)> log_;
    std::function<void(int)> on_frame_read_;
};

}  // namespace simtws
