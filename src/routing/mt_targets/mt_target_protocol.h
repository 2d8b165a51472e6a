#pragma once
// The line protocol between the copier and the executor EA of a MetaTrader terminal used as a copy target: every
// line is one flat JSON object with "v" 1 and "msg". This header holds the reader of the EA's lines and the writers
// of the copier's; both are pure functions.
//
// Wire rules the writers keep byte for byte: members in a fixed order, no blanks between tokens, lots and prices as
// "%.10g", ids as plain decimal integers, a copy's uid always as a JSON string of decimal digits (so that readers
// holding numbers as doubles cannot round it), data texts escaped by esc().
#include <string>
#include <vector>

namespace routing::signal {
class json_flat;
}

namespace routing::mtt {

// The account model a terminal declares in its hello.
enum class terminal_mode : int { unknown = 0, hedging = 1, netting = 2, mt4 = 3 };

// Kinds of an inbound line; kind 0 with an error text is a refused line.
enum inbound_kind : int {
    in_invalid = 0,
    in_heartbeat = 1,
    in_hello = 2,
    in_ack = 3,
    in_order = 4,
    in_deal = 5,
    in_position = 6,
    in_positions_end = 7,
    in_account = 8,
    in_report_end = 9,
    in_note = 10,
};

// One parsed line of the EA. A member the line lacks, or sends with the wrong JSON type, keeps its initial value.
struct inbound {
    int kind = in_invalid;
    std::string error;  // why the line was refused
    std::string role;
    std::string token;
    std::string client;
    std::string account;
    std::string server;
    std::string company;
    std::string currency;
    std::string name;
    terminal_mode margin_mode = terminal_mode::unknown;
    long long id = -1;  // -1: absent, not a number, or outside signed 64-bit
    long long uid = 0;
    bool ok = false;
    std::string code;
    int retcode = 0;  // 0 also when outside +-2147483647, so that its negated absolute value is always an int
    std::string text;
    std::string ticket;
    std::string state;
    std::string symbol;
    std::string side;
    std::string type;
    double lots = 0;
    double filled_lots = 0;
    double price = 0;
    double stop_price = 0;
    double stop_loss = 0;    // "sl"
    double take_profit = 0;  // "tp"
    std::string deal;
    std::string position;
    std::string time;
    double balance = 0;
    double equity = 0;
    double margin = 0;
    double free_margin = 0;
};

// Reads one line of the EA. Never throws for bad input: a refused line is kind 0 with one of the texts
// "unsupported protocol version", "uid '<text>' is not a number", "order without uid", "order state '<s>' is
// unknown", "ack without ok", "deal without a deal id", "deal without a side", "deal without a volume", "position
// without a side", "unknown message '<name>'" or the flat JSON reader's own text.
inbound parse(const std::string& line);

// Typed member reads: a member that is absent or of another JSON type gives "", 0 or false.
std::string s_of(const signal::json_flat& obj, const char* key);
double n_of(const signal::json_flat& obj, const char* key);
bool b_of(const signal::json_flat& obj, const char* key);

// A data text as a JSON string body: backslash and double quote escaped, bytes below 0x20 as \u%04x, every other
// byte (0x80 and above included) unchanged.
std::string esc(const std::string& text);
// A lot size or price in "%.10g".
std::string num(double value);
// The opening of an outbound line: {"v":1,"msg":"<msg>","id":<id> and ,"uid":"<uid>" when the uid is above 0. The
// caller appends further members and the closing brace; `msg` is a constant of the program and is not escaped.
std::string head(const char* msg, long long id, long long uid);
// The uids in decimal, in order, joined by "," (a negative uid keeps its minus sign).
std::string uid_list(const std::vector<long long>& uids);
// The complete answer to a hello: "ok", then "code" when not empty, then "target" only when admitted.
std::string hello_ack_line(long long id, bool ok, const std::string& code, int target_id);
// The price and stop_price of a "modify" for a copy of this role and order type (both 0 when not sent).
void modify_prices(const std::string& role, const std::string& order_type, double lmt, double aux, double& price,
                   double& stop_price);
// The complete "modify" line; `quantity` is the copier's quantity (lots times 10000), sent only when above 0.
std::string modify_line(long long id, long long uid, double quantity, double price, double stop_price);
// The execution id under which a deal of the EA is booked: "MT-<account>-<deal>".
std::string exec_id(const std::string& account, const std::string& deal);

}  // namespace routing::mtt
