#pragma once
// The message bodies of the signal feed as plain values, and what a reader makes of one received message. Only the
// codec (vlx_signal.h) turns them into wire bytes and back; everything else in the copier speaks these records.
// Strings are byte strings; text members must hold UTF-8 for a peer to read the message (hello.secret may hold any
// bytes).
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/events/mt_event.h"
#include "src/routing/signal_feed/vlx_signal_mapping.h"

namespace vlx_signal {

// One published event with the header that orders it: seq counts from 1 per (group, channel) within one publisher
// epoch; channel_id names the published source. The event's `source` member does not travel and reads back as 0,
// nor do its members after ib_mkt_phase (time in force, outside-RTH flag, algorithm).
struct envelope {
    uint64_t seq = 0;
    uint32_t origin_install_id = 0;
    uint64_t channel_id = 0;
    uint64_t epoch = 0;
    routing::mt_event event;
};

// A channel the receiver wants continued after last_seq, which belongs to the publisher epoch `epoch`.
struct resume_point {
    uint64_t channel_id = 0;
    uint64_t last_seq = 0;
    uint64_t epoch = 0;
};

struct hello {
    uint32_t protocol = 1;  // a hello read from the wire without it holds 0
    uint64_t key_id = 0;
    std::string secret;  // the access key's secret text, any bytes
    std::string program_version;
    uint32_t install_id = 0;
    std::vector<resume_point> resume;
    uint32_t target_accounts = 0;
};

struct channel_info {
    uint64_t channel_id = 0;
    std::string name;
    std::string kind;
    bool live = false;
};

struct welcome {
    uint32_t protocol = 1;
    std::string sender_name;
    uint32_t sender_install_id = 0;
    uint64_t epoch = 0;
    std::vector<channel_info> channels;
};

// The numbers of the wire's refusal codes; a code above `self` reads as `unspecified`.
enum class refused_code : int32_t { unspecified = 0, bad_key = 1, disabled = 2, protocol = 3, self = 4 };

struct refused {
    refused_code code = refused_code::unspecified;
    std::string reason;
};

struct gap {
    uint64_t channel_id = 0;
    uint64_t next_seq = 0;  // the sequence the next event published on the channel will carry
};

struct presence {
    uint32_t target_accounts = 0;
};

// The latest account report of a published source; channel_id and origin_install_id travel in the envelope header.
struct report {
    uint64_t channel_id = 0;
    uint32_t origin_install_id = 0;
    std::string positions;
    bool has_orders = false;
    std::string orders;
};

// Whatever one received message held. Every member exists at once; `kind` says which one the last decode_frame
// filled (0 event, 1 hello, 2 welcome, 3 refused, 4 gap, 5 presence, 6 report, 7 mapping request, 8 mapping sets)
// and all others are at their defaults. `env.epoch` is also filled for a gap and a report.
struct frame {
    int32_t kind = 0;
    envelope env;
    vlx_signal::hello hello;
    vlx_signal::welcome welcome;
    vlx_signal::refused refused;
    vlx_signal::gap gap;
    vlx_signal::presence presence;
    vlx_signal::report report;
    vlx_signal::mapping_sets mapping_sets;
};

// What a reader made of the bytes. Every caller drops a message that was not read with `ok`.
enum class refusal : int32_t {
    ok = 0,
    not_parsable = 1,       // not an Envelope: bad wire data, truncated, invalid UTF-8 in a text field
    no_event = 2,           // no body at all; for decode also any body other than an event
    unknown_value = 3,      // an event code outside its range; the output is then all defaults, header included
    no_channel_or_seq = 4,  // an event without channel or seq, a gap or report without channel
};

}  // namespace vlx_signal
