#pragma once
// Inside the MetaTrader target module (not for use outside src/routing/mt_targets): the backend of one MetaTrader
// target. The target manager drives it as an external target; the bound terminal's lines turn into the state its
// queries read and into the sink's events.
//
// The copier's uid is the only key between the copier and the terminal. A line is acted on only for a uid this
// backend placed (its origins) or that the order registry books for this target: a terminal can never book fills
// or states against copies at other targets. Quantities are lots times 10000, whole numbers; a converted quantity
// that is not below 2^31 is dropped with its line, since the books keep quantities as 32-bit numbers.
//
// Locks: `mtx_` guards every field but `next_id_`. The sink, the session's functions, the order registry, the
// routing records and the log are always called without it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "src/routing/mt_targets/mt_target.h"

namespace routing::mt_detail {

// Entries kept from the terminal at most: pending instructions, unanswered orders of an ended session and buffered
// position lines.
inline constexpr size_t k_peer_cap = 10000;

// Where one copy came from.
struct uid_origin {
    int64_t source_id = 0;
    int64_t ticket = 0;
    int64_t position_id = 0;
    std::string role;
    std::string symbol;
    std::string action;
    std::string custom;
};

class mt_backend : public zorbex::ext_backend, public std::enable_shared_from_this<mt_backend> {
public:
    // An instruction sent and not yet acknowledged.
    struct pending {
        long long uid = 0;
        bool expects_order = false;  // a place, close or sltp, whose acceptance is reported as an order
        double quantity = 0;
        double lmt_price = 0;
        double aux_price = 0;
        bool rests = false;      // an order that may rest at the terminal: a limit, a stop, a protective level
        bool close_all = false;  // the close of everything in the account (uid 0)
        bool reported = false;   // an "order" line for its uid came: the ack no longer raises "Submitted"
    };

    explicit mt_backend(int target_id);

    // --- the external-target interface ---
    void bind(int target_id, zorbex::ext_sink* sink) override;
    zorbex::target_state state() const override;
    void connect() override;
    void disconnect() override;
    // 0 sent, -2 refused before sending, -3 not sent (no terminal bound).
    int place(long long uid, const zorbex::order_request& request) override;
    // 0 sent, -3 not sent.
    int modify(long long uid, const zorbex::order_request& request) override;
    int cancel(long long uid) override;
    // 1 sent, -1 no terminal bound or not sent.
    int flatten_all() override;
    std::vector<zorbex::position_row> positions() const override;
    std::vector<zorbex::acct_value> account_values() const override;
    std::vector<zorbex::order_event> open_orders() const override;
    std::vector<std::string> accounts() const override;
    double net_liquidation() const override;

    // --- the sessions' side ---
    long long session_id() const;
    bool is_connected() const;
    // Binds an admitted terminal: its session, mode, account and currency; forgets what belonged to the last one,
    // except the orders it sent that no line answered: the new session's report settles them (synced).
    void admit(const mt_session& session, mtt::terminal_mode mode, const std::string& account,
               const std::string& currency);
    // Ends the binding of that session; false when another (or none) is bound.
    bool release(long long session_id);
    // One line of the bound session (core thread).
    void on_line(const std::string& line);
    // Writes one line to the bound terminal; false when none is bound, or when its connection took no line (the
    // target is then no longer synced; the binding ends with the connection's close).
    bool send(const std::string& line);

private:
    void on_ack(const mtt::inbound& in);
    void on_order(const mtt::inbound& in, const std::string& line);
    void on_deal(const mtt::inbound& in, const std::string& line);
    void on_position(const mtt::inbound& in, const std::string& line);
    void on_positions_end();
    void on_account(const mtt::inbound& in);
    void on_report_end();
    // The bound terminal names an account (non-empty) other than the one it was admitted for: its session is let
    // go and its transport closed, so that nothing of this target reaches the other account; the terminal must be
    // admitted again. True then.
    bool left_admitted_account(const std::string& account);
    // The session's report has reached the book: the target is synced, unless another session is bound by now.
    // The orders an earlier session sent that no line has named since are settled then (settle_unanswered).
    void synced(long long session_id);
    // A line of the terminal names the uid: the terminal knows that copy, so it is no longer unanswered.
    void named(long long uid);
    // The orders of an ended session that the next session's report did not name: the terminal may never have had
    // them. Each is logged at level 1 and recorded as refused; one that cannot rest at the terminal is settled as
    // "Cancelled". One that can (a limit, a stop, a protective level) stays as it is, since the report lists no
    // working orders: it may be working there, and a later cancel must still reach it. Nothing is sent again.
    void settle_unanswered(std::map<long long, pending> unanswered);
    // The terminal's refusal of the instruction for `uid`: recorded; one whose acceptance is reported as an order
    // (`settles`) is raised as "Cancelled" with the refusal's message.
    void refused(long long uid, bool settles, int code, const std::string& message);
    // An order event of this target's for the copy `uid`, its account, symbol and side filled in.
    zorbex::order_event order_event_of(long long uid, const uid_origin& origin);
    // The answer to a close of everything: a refusal is logged at level 1 and recorded.
    void close_all_answered(const mtt::inbound& in);

    // The uid is this backend's copy (placed here, or booked for this target by the registry).
    bool owns(long long uid) const;
    // False (after a level-1 line) for a uid this target must not act on.
    bool acted_on(long long uid, const char* what) const;
    // False (after a level-1 line) when the quantity of lots is beyond what the books keep.
    bool in_range(double lots, const char* what, const std::string& line) const;
    bool origin_of(long long uid, uid_origin& out) const;
    void stamp(long long uid, zorbex::order_origin& out) const;
    // Keeps the entry under its request id; at the cap the oldest entry goes (with one line per cap reached).
    void add_pending(long long id, const pending& entry);
    // 0 when the terminal took the line of request `id`, else ext_not_taken, with what was kept for its answer
    // dropped (the request's pending entry, and the origin of `placed_uid` when it placed one): a command no terminal
    // took goes again under another uid.
    int sent_or(const std::string& line, long long id, long long placed_uid = 0);
    zorbex::ext_sink* sink() const;

    mutable std::mutex mtx_;
    int target_id_ = 0;
    zorbex::ext_sink* sink_ = nullptr;
    bool connected_ = false;
    bool synced_ = false;
    // The bound terminal sent its "report_end": a deal after it is a live one. The target is synced only once the
    // reports before it reached the book (synced_).
    bool reported_ = false;
    mt_session session_;
    mtt::terminal_mode mode_ = mtt::terminal_mode::unknown;
    std::string account_;
    std::string currency_;
    double net_liq_ = 0;
    std::vector<zorbex::acct_value> values_;
    std::map<std::string, zorbex::position_row> positions_;
    std::vector<mtt::inbound> position_lines_;
    bool position_lines_capped_ = false;
    std::map<long long, zorbex::order_event> orders_;
    std::map<long long, pending> pending_;
    bool pending_capped_ = false;
    // By uid: orders sent to an earlier session that no line answered (at most k_peer_cap).
    std::map<long long, pending> unanswered_;
    std::map<long long, uid_origin> origins_;
    std::atomic<long long> next_id_{0};
};

// Quantities at a MetaTrader target: sign(lots) * floor(|lots| * 10000 + 0.5).
double mt_qty(double lots);
// The name of an account mode in log lines: "hedging", "netting", "mt4", else "unknown".
const char* mode_name(int mode);

}  // namespace routing::mt_detail
