#pragma once
// The receiving side of the signal feed: a copier that holds access keys of other copiers keeps one link per key
// (a thread holding a TLS WebSocket connection to the sender, checked by the key's pin), takes the received events
// in order on the core thread and routes them as the events of its remote sources. Signals newly offered by a
// sender become remote sources without a connector; a key can be tested first (probe).
//
// Threads: poll, request_mappings and note_offered run on the core thread; stop at shutdown, after the core thread
// has ended; link_of and probe on any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace routing::signal_input {

// What link_of reports for a remote source.
struct link_view {
    bool connected = false;
    std::string text;  // the reason of the last failure; empty while connected
};

// One channel a sender offers, as a probe reports it.
struct offered {
    uint64_t channel_id = 0;
    std::string name;
    std::string kind;
    bool live = false;
};

// Core thread, fast tick: keeps the links in step with the remote sources (at most every second), then handles
// every received message.
void poll();
// Shutdown: stops every link, joins the retiring threads, closes the stand store.
void stop();
// The state of the link of a remote source (signed source key); not connected and empty for a source without one.
link_view link_of(long long source_key);
// Queues a request for the sender's symbol tables on the link of a remote source; false when it is not connected.
bool request_mappings(long long source_key);
// Records the channels a probe saw for the key, so that its link's first Welcome does not announce them as new.
void note_offered(const std::string& key_text, const std::vector<uint64_t>& channels);
// Greets the sender of the key once: true with its name and channels when it welcomes the key, else false with the
// reason in `error` (in the calling thread's interface language). A text that is no key fails before any network
// use.
bool probe(const std::string& key_text, std::string& sender_name, std::vector<offered>& offered, std::string& error,
           int timeout_ms);

}  // namespace routing::signal_input
