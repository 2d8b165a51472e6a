#pragma once
// Closing positions at the IB targets and withdrawing one pending order. Operations (on_core.h). Every close passes
// the facade's gate: a target whose login is not verified as its master account closes nothing.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace core::actions {

// One position picked in the positions table.
struct position_ref {
    int32_t uidc = 0;     // the contract id
    std::string account;  // the account that holds it
    std::string symbol;   // for the messages only
};

// The (account, contract) positions one close over several targets has closed so far: targets that trade one account
// each report its positions, and each must not close them again.
using closed_positions = std::set<std::pair<std::string, long long>>;

// The target's positions in the account (empty: every account) of the contract (0: every contract but cash), but
// those `done` holds (when given; those closed are added) and those a close placed earlier, through this or another
// target of the account, still works on; answers the number of closing orders sent, -1 when refused (no facade, no
// target, it cannot place orders, or it is a MetaTrader target, whose positions are closed at its terminal; logged).
int close_positions(int target_id, const std::string& account, int64_t conid, closed_positions* done = nullptr);

struct close_rows_result {
    int closed = 0;     // rows for which a closing order went out
    // Rows not closed here: their account no verified target manages, or a MetaTrader target holds them (closed
    // at its terminal); each is logged.
    int unclaimed = 0;
};

// Each row at the verified target whose login manages its account. Equal rows (contract and account) are closed
// once and counted once: the book a close reads is the one last reported, so a second close of the same row would
// reverse the position; so is one a close placed earlier still works on (logged). A row neither closed nor unclaimed
// (the facade sent nothing: gate, unknown contract, a size that cannot be closed) is logged by the facade.
close_rows_result close_position_rows(const std::vector<position_ref>& rows);

struct close_all_result {
    int held = 0;    // positions the targets reported (not flat), each account's and contract's once
    int closed = 0;  // of them, those a closing order went out for; the others are logged (by the facade, or here
                     // for those of a MetaTrader target)
};

// Every position of every account of every IB target, cash included; a position of an account several targets
// trade once, and none a close placed earlier still works on. A MetaTrader target's positions are left to its
// terminal, named in one log line per target.
close_all_result close_all_positions();

// Whether the target is a MetaTrader terminal's: its positions are closed there, never through these closes.
bool at_terminal(int target_id);

// True when the cancel went out, or when the broker no longer holds the order and its book row was handled.
bool cancel_order(int64_t uid);

}  // namespace core::actions
