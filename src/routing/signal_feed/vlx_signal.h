#pragma once
// The signal feed's codec: the one place where the copier's records meet the wire. Each encoder returns the bytes
// of one Envelope with exactly one body; each reader takes the bytes of one received message. Calls keep no state
// and touch only their arguments, so any thread may call them at once. Readers never throw on bad input: whatever
// the bytes, they answer with a refusal and leave nothing half-read in their output.
#include <cstdint>
#include <string>

#include "src/routing/signal_feed/vlx_signal_records.h"

namespace vlx_signal {

// Codes out of range are written as their unknown value: kind 0, entry DEAL_ENTRY_NONE, mode hedging, mt_type
// market, pkind none. The header goes out as the record holds it.
std::string encode(const envelope& e);
std::string encode(const hello& h);
std::string encode(const welcome& w);
std::string encode(const refused& r);
// Header: channel_id = the gap's channel, epoch = `epoch`.
std::string encode(const gap& g, uint64_t epoch);
// An empty presence is still a presence: the body is written even when it holds only zeros.
std::string encode(const presence& p);
// Header: channel_id and origin_install_id from the record, epoch = `epoch`.
std::string encode(const report& r, uint64_t epoch);
std::string encode_mapping_request();
std::string encode(const mapping_sets& m);

// Reads an event message alone; any other body is `no_event`. `out` is reset first and holds a read event only on
// `ok`.
refusal decode(const std::string& bytes, envelope& out);
// Reads any message into a fresh frame. A gap or report without channel still fills the frame but answers
// `no_channel_or_seq`; callers act on the answer alone.
refusal decode_frame(const std::string& bytes, frame& out);

// "ok", "not parsable", "no event", "unknown value", "no channel or sequence"; "?" for any other number.
const char* refusal_name(refusal r);

}  // namespace vlx_signal
