#pragma once
// The live feed's notice that the routing records changed, raised once for a burst of changes.

namespace routing {

// Has the host's thread raise the routing-records event once for every change made until it runs: each order a send
// thread books changes the records, and a notice per order would make every send build a feed item and hand it to
// the web frontend's clients (waking the frontend's thread) right behind its write. A notice that was posted but not
// raised within a second (a host that went away) no longer holds the next one back.
void notify_records_changed();

}  // namespace routing
