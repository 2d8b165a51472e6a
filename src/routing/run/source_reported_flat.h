#pragma once
// Whether a source's own latest position report backs up a flat position book. The book starts empty when the
// source registers; a MetaTrader EA refills it while it boards (it reports its orders again), but nothing refills
// the book of a Signal API client or an IBKR login with what it held before a restart. An empty book of theirs only
// says that what they opened since is gone: flatten on flat needs their own report to show the symbol flat too.
#include "src/routing/events/mt_event.h"
#include "src/routing/links/routed_source.h"

namespace routing {

// True when the source's book can be trusted alone (a MetaTrader or a Client Mode source), or when its latest report
// shows the event's symbol flat: a Signal API client's reported net lists no number for it, an IBKR login's synced
// position lists no net in the event's contract. False without a report, or when the report holds the symbol (a
// value that is no number included: it says nothing).
bool source_reported_flat(routed_source& source, const mt_event& e);

}  // namespace routing
