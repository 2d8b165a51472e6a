#pragma once
// The executor EA of a MetaTrader terminal used as a copy target, as far as the copier's target line protocol goes:
// what it says (hello, heartbeats, account, positions, report end, notes) and how it answers every instruction
// ("place", "close", "sltp", "modify", "cancel", "close_all") from a small book kept by the copier's uid: an "ack"
// (ok, or a refusal with a retcode when told to), then "order" and "deal" lines. Market orders fill at once at the
// symbol's price; pending orders stay working until cancelled. Heartbeats of the copier are counted.
//
// Transport-free: every line it writes goes to the function it was given, so a test can drive it in process
// through a session of functions, and the terminal (sim_ea.h) carries it over a WebSocket.
//
// Thread-safe: every operation takes the executor's lock; the output function is called without it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim_ea {

struct executor_settings {
    std::string token;
    std::string account = "12345678";
    std::string currency = "USD";
    std::string margin_mode = "netting";  // "netting", "hedging", "mt4", or empty (not said)
    std::string server = "Sim-Server";
    std::string client = "VantoluxTarget 1.0";
};

// One copy at the terminal, by the copier's uid.
struct executor_order {
    long long uid = 0;
    std::string symbol;
    std::string side;  // "BUY" or "SELL"
    std::string type;  // "MKT", "LMT", "STP", "STPLMT", "SL", "TP"
    double lots = 0;
    double filled = 0;  // lots filled
    double open = 0;    // lots of the entry still open (0 for a close)
    double price = 0;
    double stop_price = 0;
    std::string state;  // "working", "filled", "cancelled"
};

struct executor_view {
    std::optional<bool> admitted;  // the copier's answer to the hello
    std::string refusal;           // its code when refused
    int target = 0;
    int heartbeats = 0;              // heartbeats received from the copier
    std::vector<std::string> lines;  // every line received, in order
    std::map<long long, executor_order> orders;
};

class executor {
public:
    using output = std::function<void(const std::string& line)>;
    executor(executor_settings settings, output out);

    const executor_settings& settings() const { return settings_; }

    // The lines the terminal sends of its own accord.
    void hello(long long id = 1);
    void heartbeat();
    void account(double balance, double equity, double margin = 0, double free_margin = 0);
    // Every open entry ("position" lines, netted per symbol on a netting account), then "positions_end".
    void positions();
    // Positions, the account, then "report_end".
    void report(double balance = 10000, double equity = 10000);
    void note(const std::string& text);
    void raw(const std::string& line);

    // The price at which market orders in the symbol fill (1.0 until set).
    void set_price(const std::string& symbol, double price);
    // The next instruction is refused with this retcode, code and text.
    void refuse_next(int retcode, const std::string& code, const std::string& text);

    // One line of the copier.
    void take(const std::string& line);

    executor_view view() const;

private:
    std::vector<std::string> answer(const std::string& line);
    std::vector<std::string> execute(const std::string& msg, long long id, long long uid, const std::string& line);
    std::string order_line(const executor_order& o) const;
    std::string deal_line(long long uid, const std::string& symbol, const std::string& side, double lots, double price);
    std::vector<std::string> close_entries(long long uid, const std::string& side, double lots,
                                           const std::vector<long long>& of, const std::string& symbol);
    void emit(const std::vector<std::string>& lines);

    executor_settings settings_;
    output out_;
    mutable std::mutex mtx_;
    executor_view view_;
    std::map<std::string, double> prices_;
    std::optional<int> refuse_retcode_;
    std::string refuse_code_, refuse_text_;
    long long next_deal_ = 1000;
};

}  // namespace sim_ea
