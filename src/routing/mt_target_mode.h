#pragma once
// The account model a MetaTrader target terminal last reported.
namespace routing {

// 1 hedging, 2 netting, 3 MT4, 0 while the target has reported none. This build has no MetaTrader target backend,
// so no terminal has reported and the answer is 0.
int mt_target_mode(int target_id);

}  // namespace routing
