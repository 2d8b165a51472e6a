#pragma once
// The account model each MetaTrader target terminal last reported. Noted at every admission of a terminal; an entry
// is never removed. Safe from any thread.
namespace routing {

// 1 hedging, 2 netting, 3 MT4, 0 while the target has reported none.
int mt_target_mode(int target_id);

// What the terminal of the target reported when it was admitted; answers the mode noted before (0 when none).
int mt_target_mode_note(int target_id, int mode);

}  // namespace routing
