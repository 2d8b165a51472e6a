#pragma once
// The simulated expert advisor (EA): what a MetaTrader terminal running the copier's EA does on the bridge, for
// every test that needs a terminal. It speaks the EA messages over a real WebSocket, keeps a small book of orders
// and positions, reads every text the copier sends and answers as an EA does.
//
// It is written from the EA protocol alone and links none of the copier's EA-message, tag-text or token code:
// its JSON writer, its tag text reader and its ident token are its own (only the product tag is shared), so a
// misreading of the protocol shared by both ends cannot pass unnoticed.
//
// Typical use in a test:
//
//     sim_ea::terminal ea({.mtv = 5, .account = "12345678", .company = "Sim Broker Ltd"});
//     ASSERT_TRUE(ea.connect("ws://127.0.0.1:" + std::to_string(port) + "/"));
//     ea.send_register();                                   // msgt 0
//     ea.wait_until([](const sim_ea::copier_view& v) { return v.blocks >= 1; }, 5s);
//     ea.report_situation();                                // msgt 2, 3, then 6
//     ea.net_deal("EURUSD", sim_ea::buy, 0.10, 1.1000);     // msgt 4, deal added
//     ea.wait_until([](const sim_ea::copier_view& v) { return v.closed; }, 5s);
//
// What it sends (one JSON object per WebSocket message, text or binary frames as chosen; floats always with a
// fraction, so "lots" is 1.0, never 1):
//   msgt 0  register: "mtv", "acc_name", "company", "cpym", "eav", "dllv", "location", "lgfn", and "role" when set
//   msgt 1  unregister ("loc")
//   msgt 2  account info: "bal", "eqt" of the book
//   msgt 3  sync: "sync", and "ords" and "net" of the book (see book.h for their form)
//   msgt 4  trade: every key of the trade table, built by the book's operations (book.h)
//   msgt 6  end of boarding
//   any other msgt (send_unknown) and any raw text (send_raw: malformed JSON, integers in floating fields,
//   oversize texts) for tests of bad input.
//   msgt 20 the executor EA's target lines (role "target", executor.h), or the same lines plain on the Signal API
//   port; every JSON line the copier sends back goes to the executor, which answers it.
//
// How it answers the copier's tag texts (";1=<category>;<tag>=<value>..."), each recorded in order first:
//   30/750=2  the link state (751); 751 -2 (rejected) or -3 (switched off) is recorded as the refusal, and the
//             EA then expects the copier to close the connection
//   30/750=5  a request for a position report: answered at once with msgt 3 carrying the book's "ords" and "net"
//             ("sync" is the request's number); the numbers are kept in position_requests
//   29        close expert: the EA closes its connection
//   31        the EA's log level (750), kept
//   30/750=500 the copier's log level (751), kept
//   30/750=1  the copy mode (751), 30/750=3 the master account (751), 25 the money (350, 351), 26 an IB position
//             (300 local symbol, 301 net, 302 master account): kept
//   30/750=1000 end of an information block: counted in blocks
//
// Threads: the socket runs on the link's own thread; every public operation may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sim_ea/book.h"
#include "tests/support/sim_ea/executor.h"
#include "tests/support/sim_ea/tag_text.h"
#include "tests/support/sim_ea/token.h"
#include "tests/support/sim_ea/ws_link.h"

namespace sim_ea {

inline constexpr int buy = 0;
inline constexpr int sell = 1;

// The terminal as the EA reports it when it registers.
struct identity {
    int mtv = 5;  // 4 MetaTrader 4, 5 MetaTrader 5 netting, 54 MetaTrader 5 hedging
    std::string account = "12345678";
    std::string company = "Sim Broker Ltd";
    int copy_mode = -1;   // "cpym": 0 no, 1 yes, -1 auto
    int ea_version = 60;  // "eav"; 58 or more makes the copier ask for position reports
    int dll_version = 1;  // "dllv"
    std::string location = "C:/Sim/MetaTrader";
    std::string log_file = "sim_ea.log";  // "lgfn"
    std::string role;                     // "target" for the executor EA of a MetaTrader target; empty: a source
    // The executor EA only: its account model ("netting", "hedging", "mt4", or empty: not said), and whether its
    // target lines travel as bridge messages of type 20 (the copy port) or plain (the Signal API port).
    std::string margin_mode = "netting";
    bool bridge_lines = true;
};

// What the EA has learnt from the copier's texts.
struct copier_view {
    std::vector<tag_text> texts;                 // every text received, in order
    std::optional<int> link_state;               // the last 30/750=2
    std::optional<int> refusal;                  // -2 or -3, once the copier refused the EA
    std::optional<int> copy_mode;                // 30/750=1
    std::string master_account;                  // 30/750=3
    std::optional<int> ea_level;                 // 31
    std::optional<int> copier_level;             // 30/750=500
    std::optional<double> money, money_change;   // 25
    std::map<std::string, double> ib_positions;  // 26, by local symbol
    int blocks = 0;                              // 30/750=1000 received
    std::vector<int> position_requests;          // the numbers of the 30/750=5 requests, each answered
    bool close_requested = false;                // category 29 received
    bool closed = false;                         // the connection has ended, whichever side ended it
    std::string close_reason;
};

class terminal {
public:
    explicit terminal(identity who = {});
    // The same terminal after its EA restarted (or the copier did): a new connection, the book it still holds.
    terminal(identity who, book held);
    ~terminal();
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    const identity& who() const { return who_; }
    // The ident token of this terminal, formed on the EA side.
    std::string token() const;

    // Binary frames by default; a real EA may send either.
    void use_text_frames(bool text) { text_frames_ = text; }
    // Connects to "ws://host:port/path" or "wss://host:port/path" (then pin is required). One connection per
    // terminal object. False with a reason in error otherwise.
    bool connect(const std::string& url, const std::string& pin = {}, std::string* error = nullptr);
    bool connected() const;
    // The EA detaches: a normal close of its connection.
    void close();

    // Messages; each answers whether it was written.
    bool send_register();
    bool send_unregister();
    bool send_account();
    bool send_sync(const std::string& sync = "sync");
    bool send_end_boarding();
    // The situation after registering: account info, sync, end of boarding.
    bool report_situation();
    bool send_unknown(int msgt);
    bool send_raw(const std::string& text);
    bool send_trade(const trade& t);

    // Trading: each changes the book and sends the trade messages that report it; the answer is the ticket the
    // book names (book.h), 0 when the book refused the operation or a message could not be written.
    uint64_t mt4_open(const order_request& r);
    uint64_t mt4_modify(uint64_t ticket, double price, double sl, double tp);
    uint64_t mt4_fill(uint64_t ticket, double price);
    uint64_t mt4_close(uint64_t ticket, double lots = 0, double price = 0);
    uint64_t net_deal(const std::string& symbol, int side, double lots, double price, long long magic = 0,
                      const std::string& comment = {});
    uint64_t net_position_change(const std::string& symbol, double sl, double tp);
    uint64_t hedge_open(const order_request& r);
    uint64_t hedge_close(uint64_t position_id, double lots = 0, double price = 0);
    uint64_t hedge_close_by(uint64_t position_id, uint64_t opposite_id);
    uint64_t hedge_position_change(uint64_t position_id, double sl, double tp);
    uint64_t pending_add(const order_request& r);
    uint64_t pending_update(uint64_t ticket, double price, double sl, double tp, bool cancel_requested = false);
    uint64_t pending_delete(uint64_t ticket);
    uint64_t pending_fill(uint64_t ticket, double price);

    // The book, copied under the terminal's lock; balance and equity as msgt 2 reports them.
    book book_copy() const;
    void set_money(double balance, double equity);

    copier_view view() const;
    // Waits until the condition holds on the view (checked at once and after every text and at the end of the
    // link); false on time-out.
    bool wait_until(const std::function<bool(const copier_view&)>& condition, std::chrono::milliseconds timeout) const;
    // Waits for the first text at or after index from that matches; the text, or nothing on time-out.
    std::optional<tag_text> wait_for(const std::function<bool(const tag_text&)>& match,
                                     std::chrono::milliseconds timeout, size_t from = 0) const;

    // The executor EA (role "target"): its target lines, sent and answered through this terminal's link; null for a
    // source EA.
    executor* target() { return executor_.get(); }
    // Waits until the condition holds on the executor's view (checked after every line received); false on
    // time-out or for a source EA.
    bool wait_target(const std::function<bool(const executor_view&)>& condition,
                     std::chrono::milliseconds timeout) const;

    // Called on the link's thread for every text received, after it was recorded and answered.
    void on_text(std::function<void(const tag_text&)> handler);
    // Called for every message the EA writes (the JSON text), before it is written.
    void on_send(std::function<void(const std::string&)> handler);

private:
    bool write(const std::string& json);
    uint64_t send_outcome(outcome done);
    uint64_t trade_on(const std::function<outcome(book&)>& change);
    void received(const std::string& payload);
    void ended(const std::string& reason);

    identity who_;
    bool text_frames_ = false;
    mutable std::mutex mtx_;
    mutable std::condition_variable changed_;
    book book_;
    copier_view view_;
    std::function<void(const tag_text&)> on_text_;
    std::function<void(const std::string&)> on_send_;
    std::unique_ptr<executor> executor_;
    std::unique_ptr<ws_link> link_;
};

}  // namespace sim_ea
