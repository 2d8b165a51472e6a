#pragma once
// Remote sources on the setup page: probing an access key another copier handed out, adding the signals it offers
// as remote sources, and asking the sender for its symbol tables. These run on the caller's thread (a web worker),
// not inside core::run_sync: the probe talks to the sender from there, and only the lookups and the operations they
// call reach the core thread.
//
// The signal-feed receiver supplies the probe, the add and the symbol-table request through set_remote_links (the
// session open installs them once the receiver is part of the build). Until then a probe reaches nobody and says
// so, nothing is added, and no table is asked for.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/session/setup_source_form.h"

namespace core::setup {

// One signal a sender offers for a key, in the sender's order.
struct offered_signal {
    uint64_t channel = 0;
    std::string name;
    std::string kind;
    bool live = false;
};

struct remote_offer {
    bool ok = false;     // the key works and offers at least one signal
    std::string key;     // as used, without white space
    std::string sender;  // the sending copier's name as it reports it
    std::string title;
    std::string text;
    std::vector<offered_signal> offered;
};

// A picked channel and the name under which it becomes a source.
using remote_pick = std::pair<uint64_t, std::string>;

struct remote_links {
    // Connects to the sender named in the key within timeout_ms: true with its name and offers, else false with
    // the reason in text.
    std::function<bool(const std::string& key, std::string& sender, std::vector<offered_signal>& offered,
                       std::string& text, int timeout_ms)>
        probe;
    // Adds the picks (the offered channels recorded with the key); the number added, a refusal in error (English)
    // and shown_error (translated).
    std::function<int(const std::string& key, const std::string& sender, const std::vector<remote_pick>& picks,
                      std::string& error, const std::vector<uint64_t>& offered, std::string& shown_error)>
        add_remote_sources;
    // Asks the remote source's sender for its symbol tables, trying again every 200 ms until wait_ms has passed.
    std::function<bool(long long source_id, int wait_ms)> request_remote_mappings;
};

void set_remote_links(remote_links links);

remote_offer remote_probe(const std::string& key_text);
// Adds the offer's signals whose channels are picked; probes nothing. key stays 0.
source_done remote_add(const remote_offer& offer, const std::vector<unsigned long>& picked);
std::string fetch_mappings_question(const std::string& sender);
// Source id 0: the last remote source of that sender in registry order. Empty on success, else the reason.
std::string fetch_mappings(const std::string& sender, long long source_id, int wait_ms);

}  // namespace core::setup
