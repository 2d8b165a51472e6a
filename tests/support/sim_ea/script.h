#pragma once
// The script of the sim_ea program: one command per line, words separated by blanks, a word with blanks in
// double quotes; empty lines and lines starting with "#" are skipped. Commands, in the order a terminal would go:
//
//   identity [mtv=5] [account=12345678] [company="Sim Broker Ltd"] [cpym=-1] [eav=60] [dllv=1] [location=...]
//            [lgfn=...] [role=target]              who the terminal is; before connect
//   frames text|binary                             the frame type of what the EA sends (binary by default)
//   connect ws://HOST:PORT/PATH | wss://HOST:PORT/PATH pin=SHA256   prints "token <ident token>" first
//   register | unregister | end-boarding | report (account info, sync, end of boarding)
//   account [balance=X] [equity=Y] | sync [TEXT] | unknown MSGT | raw TEXT (the rest of the line as it is)
//   mt4-open SYMBOL TYPE LOTS PRICE [sl=] [tp=] [magic=] [comment=]
//   mt4-modify TICKET PRICE SL TP | mt4-fill TICKET PRICE | mt4-close TICKET [LOTS] [PRICE]
//   net-deal SYMBOL buy|sell LOTS PRICE [magic=] [comment=] | net-change SYMBOL SL TP
//   hedge-open SYMBOL buy|sell LOTS PRICE [sl=] [tp=] [magic=] [comment=]
//   hedge-close ID [LOTS] [PRICE] | hedge-close-by ID OPPOSITE | hedge-change ID SL TP
//   pending-add SYMBOL TYPE LOTS PRICE [stoplimit=] [sl=] [tp=] [magic=] [comment=]
//   pending-update TICKET PRICE SL TP | pending-cancel TICKET | pending-delete TICKET | pending-fill TICKET PRICE
//   wait-for CATEGORY[/TAG=VALUE...] [TIMEOUT_MS]  e.g. "wait-for 30/750=1000", "wait-for 29 2000"
//   wait-closed [TIMEOUT_MS] | sleep MS | close
//
// TYPE is buy, sell, buylimit, selllimit, buystop, sellstop, buystoplimit, sellstoplimit or 0..7. TICKET and ID
// may be "last": the ticket the last trading command answered. Time-outs default to 10000 ms.
//
// Output, one line each: "token <token>", "send <json>" for every message written, "recv <text>" for every text
// received, "ticket <n>" after each trading command, "closed <reason>" when the link ends. Errors go to err as
// "line N: <reason>".
#include <iosfwd>

namespace sim_ea {

// Plays the script; 0 when every command succeeded, 1 when a step failed (connect, a write, a refused trade, a
// wait that timed out), 2 when the script itself is wrong.
int play(std::istream& script, std::ostream& out, std::ostream& err);

}  // namespace sim_ea
