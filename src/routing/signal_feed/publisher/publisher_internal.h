#pragma once
// Internal to the publisher: the steps its files share. Core thread unless said otherwise.
#include <cstddef>
#include <cstdint>

#include "src/routing/signal_feed/publisher/publisher_state.h"
#include "src/routing/signal_feed/vlx_signal_records.h"

namespace routing::signal_output {

// Refuses every connected receiver that holds the key: "this access key is switched off".
void drop_key_receivers(uint64_t key_id);
// Checks a Hello and welcomes or refuses the receiver of this connection.
void greet(state& s, int64_t conn, receiver& r, const vlx_signal::hello& h);

// Sends what the receiver's pending replay still owes, in seq order, at most about `budget` bytes, subscribing each
// channel right after its last frame. Call with s.mutex held. True when nothing is left.
bool advance_replay(state& s, int64_t conn, receiver& r, std::size_t budget);
// The bytes one portion of a replay may take: half of what the endpoint lets wait unsent on a connection, so that a
// portion never comes near the point where the endpoint cuts the connection. Call with s.mutex held.
std::size_t replay_budget(const state& s);
// Asks the connection's server thread how much still waits unsent; the answer lands in the replay and wakes the
// core thread.
void ask_unsent(int64_t conn, receiver& r, std::size_t budget);
// Continues every replay whose last portion has been written.
void continue_replays(state& s);

}  // namespace routing::signal_output
