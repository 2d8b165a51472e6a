/*
 * Translates between the feed's plain records and protobuf bytes. Outgoing, an encoder fills one
 * Envelope, selects the body by touching its mutable accessor and ends in serialise. Incoming,
 * decode and decode_frame reset their output, parse the bytes, branch on the body that is set and
 * hand events to the shared read_event, so an event meets the same checks either way. The writer
 * replaces codes out of range, while the reader refuses them.
 */
#include "src/routing/signal_feed/vlx_signal.h"

#include <cmath>
#include <utility>

#include "src/routing/signal_feed/vlx_signal.pb.h"
#include "src/routing/signal_feed/vlx_signal_mapping_wire.h"

namespace vlx_signal {

namespace {

namespace v1 = vlx::signal::v1;
using routing::mt_event;

// Codes are compared as unsigned, so that a negative code counts as out of range like any other.
uint32_t code_of(int32_t v) { return static_cast<uint32_t>(v); }

// Shared last step of the encoders. Protobuf bytes carry no length or end mark of their own, so
// whatever transports them has to keep one message apart from the next.
std::string serialise(const v1::Envelope& env) {
    std::string bytes;
    env.SerializeToString(&bytes);
    return bytes;
}

// The wire's codes: kind 1..8, entry one higher than the routing event's (-1 none becomes 0), mode 0..2, mt_type
// 1..3, pkind 1..5; anything else goes out as the field's unknown value, so a peer never sees a number outside its
// enum from us.
void write_event(const mt_event& e, v1::Event& w) {
    const uint32_t kind = code_of(static_cast<int32_t>(e.kind));
    const uint32_t entry = code_of(e.entry);
    const uint32_t mode = code_of(static_cast<int32_t>(e.mode));
    const uint32_t mt_type = code_of(e.mt_type);
    const uint32_t pkind = code_of(e.pkind);
    w.set_ticket(e.ticket);
    w.set_position_id(e.position_id);
    w.set_position_id_prev(e.position_id_prev);
    w.set_position_id_by(e.position_id_by);
    w.set_symbol(e.symbol);
    w.set_conid(e.conid);
    w.set_kind(static_cast<v1::EventKind>(kind >= 1 && kind <= 8 ? kind : 0));
    // An entry of -1 is 4294967295 as unsigned, fails the test and goes out as 0; read_event
    // subtracts 1 and gets -1 back. An entry of 3 travels as 4 and returns as 3. The shift here
    // and the one in read_event must change together.
    w.set_entry(static_cast<v1::DealEntry>(entry <= 3 ? entry + 1 : 0));
    // The fallback differs from the other codes: a mode above 2 becomes 1, not 0.
    w.set_mode(static_cast<v1::AccountMode>(mode <= 2 ? mode : 1));
    w.set_is_buy(e.is_buy);
    w.set_position_is_buy(e.position_is_buy);
    w.set_lots(e.lots);
    w.set_position_lots(e.position_lots);
    w.set_price(e.price);
    w.set_stop_loss(e.stop_loss);
    w.set_take_profit(e.take_profit);
    w.set_mt_type(static_cast<v1::PendingType>(mt_type <= 3 ? mt_type : 0));
    w.set_stop_limit_price(e.stop_limit_price);
    w.set_pkind(static_cast<v1::PriceKind>(pkind <= 5 ? pkind : 0));
    w.set_parent_ticket(e.parent_ticket);
    // The flag travels beside the number, so a source position of 0 stays distinct from one that
    // was not given.
    w.set_has_src_position(e.has_src_position);
    w.set_src_position(e.src_position);
    w.set_qty_in_contracts(e.qty_in_contracts);
    w.set_ib_mkt_phase(e.ib_mkt_phase);
    w.set_order_filled(e.order_filled);
}

// Reads the event of a parsed envelope into `out`. Nothing half-read is ever left: a refused event leaves `out` all
// defaults, header included, so a caller that ignored the answer would still route nothing.
refusal read_event(const v1::Envelope& env, envelope& out) {
    out = envelope{};
    // An absent number reads as 0 from protobuf, so 0 stands for missing here; that works because
    // seq counts from 1. An epoch or install id of 0 passes unchecked.
    if (env.channel_id() == 0 || env.seq() == 0) return refusal::no_channel_or_seq;
    const v1::Event& w = env.event();
    const uint32_t kind = code_of(w.kind());
    const uint32_t entry = code_of(w.entry());
    const uint32_t mode = code_of(w.mode());
    const uint32_t mt_type = code_of(w.mt_type());
    const uint32_t pkind = code_of(w.pkind());
    // All five codes are tested before the first member of `out` is set, which is what keeps a
    // refused event at its defaults. Kind 0 passes, since it is what write_event sends for an
    // unknown kind, but a kind of 9 refuses the whole event. A new code needs its bound raised
    // here and in write_event.
    if (kind > 8 || entry > 4 || mode > 2 || mt_type > 3 || pkind > 5) return refusal::unknown_value;

    out.seq = env.seq();
    out.origin_install_id = env.origin_install_id();
    out.channel_id = env.channel_id();
    out.epoch = env.epoch();
    mt_event& e = out.event;
    // The source does not travel, so it is set outright instead of resting on the event's own
    // default.
    e.source = 0;
    e.ticket = w.ticket();
    e.position_id = w.position_id();
    e.position_id_prev = w.position_id_prev();
    e.position_id_by = w.position_id_by();
    e.symbol = w.symbol();
    e.conid = w.conid();
    e.kind = static_cast<routing::event_kind>(kind);
    e.entry = static_cast<int32_t>(entry) - 1;
    e.mode = static_cast<routing::account_mode>(mode);
    e.is_buy = w.is_buy();
    e.position_is_buy = w.position_is_buy();
    e.lots = w.lots();
    e.position_lots = w.position_lots();
    e.price = w.price();
    e.stop_loss = w.stop_loss();
    e.take_profit = w.take_profit();
    e.mt_type = static_cast<int32_t>(mt_type);
    e.stop_limit_price = w.stop_limit_price();
    e.pkind = static_cast<int32_t>(pkind);
    e.parent_ticket = w.parent_ticket();
    e.has_src_position = w.has_src_position();
    e.src_position = w.src_position();
    e.qty_in_contracts = w.qty_in_contracts();
    e.ib_mkt_phase = w.ib_mkt_phase();
    // NaN or an infinity becomes 0 and the event is still accepted, so one bad fill figure does
    // not cost the whole event.
    e.order_filled = std::isfinite(w.order_filled()) ? w.order_filled() : 0;
    return refusal::ok;
}

// Copies without judging: protocol, key and secret are left for the caller to check. Resume points
// are appended, so `h` has to be fresh, which decode_frame ensures by resetting the frame first.
void read_hello(const v1::Hello& w, hello& h) {
    h.protocol = w.protocol();
    h.key_id = w.key_id();
    h.secret = w.secret();
    h.program_version = w.program_version();
    h.install_id = w.install_id();
    for (const v1::Resume& r : w.resume()) h.resume.push_back(resume_point{r.channel_id(), r.last_seq(), r.epoch()});
    h.target_accounts = w.target_accounts();
}

// Channels are appended in wire order to a fresh record, as in read_hello; a welcome without
// channels is valid and leaves the list empty.
void read_welcome(const v1::Welcome& w, welcome& out) {
    out.protocol = w.protocol();
    out.sender_name = w.sender_name();
    out.sender_install_id = w.sender_install_id();
    out.epoch = w.epoch();
    for (const v1::Channel& c : w.channels())
        out.channels.push_back(channel_info{c.channel_id(), c.name(), c.kind(), c.live()});
}

}  // namespace

// The header is not checked here: a record with seq or channel_id 0 is still encoded, and the
// reader then answers no_channel_or_seq.
std::string encode(const envelope& e) {
    v1::Envelope env;
    env.set_seq(e.seq);
    env.set_origin_install_id(e.origin_install_id);
    env.set_channel_id(e.channel_id);
    env.set_epoch(e.epoch);
    write_event(e.event, *env.mutable_event());
    return serialise(env);
}

// Resume points go out in the order of the record, one wire entry each; duplicates are neither
// merged nor refused.
std::string encode(const hello& h) {
    v1::Envelope env;
    v1::Hello& w = *env.mutable_hello();
    w.set_protocol(h.protocol);
    w.set_key_id(h.key_id);
    w.set_secret(h.secret);
    w.set_program_version(h.program_version);
    w.set_install_id(h.install_id);
    for (const resume_point& r : h.resume) {
        v1::Resume& wr = *w.add_resume();
        wr.set_channel_id(r.channel_id);
        wr.set_last_seq(r.last_seq);
        wr.set_epoch(r.epoch);
    }
    w.set_target_accounts(h.target_accounts);
    return serialise(env);
}

std::string encode(const welcome& in) {
    v1::Envelope env;
    v1::Welcome& w = *env.mutable_welcome();
    w.set_protocol(in.protocol);
    w.set_sender_name(in.sender_name);
    w.set_sender_install_id(in.sender_install_id);
    w.set_epoch(in.epoch);
    for (const channel_info& c : in.channels) {
        v1::Channel& wc = *w.add_channels();
        wc.set_channel_id(c.channel_id);
        wc.set_name(c.name);
        wc.set_kind(c.kind);
        wc.set_live(c.live);
    }
    return serialise(env);
}

// The code is cast without a range check; the guard sits on the reading side, in decode_frame.
std::string encode(const refused& r) {
    v1::Envelope env;
    v1::Refused& w = *env.mutable_refused();
    w.set_code(static_cast<v1::Refused_Code>(r.code));
    w.set_reason(r.reason);
    return serialise(env);
}

// The channel goes into both header and body. decode_frame takes it from the body and only the
// epoch from the header, so both must be written.
std::string encode(const gap& g, uint64_t epoch) {
    v1::Envelope env;
    env.set_channel_id(g.channel_id);
    env.set_epoch(epoch);
    v1::Gap& w = *env.mutable_gap();
    w.set_channel_id(g.channel_id);
    w.set_next_seq(g.next_seq);
    return serialise(env);
}

// The mutable accessor selects the body even when the count is 0, and the header stays at its
// zeros because a presence belongs to no channel.
std::string encode(const presence& p) {
    v1::Envelope env;
    env.mutable_presence()->set_target_accounts(p.target_accounts);
    return serialise(env);
}

// Unlike a gap, a report has its channel only in the header. has_orders is written beside the
// text, so an empty orders text can be told from a report without orders.
std::string encode(const report& r, uint64_t epoch) {
    v1::Envelope env;
    env.set_origin_install_id(r.origin_install_id);
    env.set_channel_id(r.channel_id);
    env.set_epoch(epoch);
    v1::Report& w = *env.mutable_report();
    w.set_positions(r.positions);
    w.set_has_orders(r.has_orders);
    w.set_orders(r.orders);
    return serialise(env);
}

// The request has no content, so the accessor call is its whole encoding, though its result is
// unused. Without it no body would be set and the receiver would answer no_event.
std::string encode_mapping_request() {
    v1::Envelope env;
    env.mutable_mapping_request();
    return serialise(env);
}

std::string encode(const mapping_sets& m) {
    v1::Envelope env;
    wire::write_mapping_sets(m, *env.mutable_mapping_sets());
    return serialise(env);
}

// The output is reset before parsing, so bytes that fail to parse cannot leave an earlier event in
// a reused envelope.
refusal decode(const std::string& bytes, envelope& out) {
    out = envelope{};
    v1::Envelope env;
    if (!env.ParseFromString(bytes)) return refusal::not_parsable;
    if (env.body_case() != v1::Envelope::kEvent) return refusal::no_event;
    return read_event(env, out);
}

// Fills the one member that matches the body and sets `kind` to its number. Because the frame is
// replaced first, the read helpers may append to their lists, and a reused frame carries nothing
// over from the message before.
refusal decode_frame(const std::string& bytes, frame& out) {
    out = frame{};
    v1::Envelope env;
    if (!env.ParseFromString(bytes)) return refusal::not_parsable;
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // out a body added to the schema but not read here.
    switch (env.body_case()) {
        case v1::Envelope::kEvent:
            // 0 is also the kind of a freshly reset frame, so an unparsable message and an event
            // look alike by kind alone; the answer has to be looked at first.
            out.kind = 0;
            return read_event(env, out.env);
        case v1::Envelope::kHello:
            out.kind = 1;
            read_hello(env.hello(), out.hello);
            return refusal::ok;
        case v1::Envelope::kWelcome:
            out.kind = 2;
            read_welcome(env.welcome(), out.welcome);
            return refusal::ok;
        case v1::Envelope::kRefused: {
            out.kind = 3;
            const uint32_t code = code_of(env.refused().code());
            // A code of 5, or a negative one seen as unsigned, becomes unspecified instead of
            // refusing the message, so the reason text still reaches the caller.
            out.refused.code = code <= 4 ? static_cast<refused_code>(code) : refused_code::unspecified;
            out.refused.reason = env.refused().reason();
            return refusal::ok;
        }
        case v1::Envelope::kGap:
            out.kind = 4;
            // The gap record has no epoch member, so the header's epoch is handed over in `env`;
            // the rest of `env` stays at its defaults.
            out.env.epoch = env.epoch();
            out.gap.channel_id = env.gap().channel_id();
            out.gap.next_seq = env.gap().next_seq();
            return out.gap.channel_id == 0 ? refusal::no_channel_or_seq : refusal::ok;
        case v1::Envelope::kPresence:
            out.kind = 5;
            out.presence.target_accounts = env.presence().target_accounts();
            return refusal::ok;
        case v1::Envelope::kReport:
            out.kind = 6;
            out.env.epoch = env.epoch();
            // Both ids come from the envelope header, where encode puts them; the report body has
            // only positions and orders.
            out.report.channel_id = env.channel_id();
            out.report.origin_install_id = env.origin_install_id();
            out.report.positions = env.report().positions();
            out.report.has_orders = env.report().has_orders();
            out.report.orders = env.report().orders();
            return out.report.channel_id == 0 ? refusal::no_channel_or_seq : refusal::ok;
        case v1::Envelope::kMappingRequest:
            out.kind = 7;
            return refusal::ok;
        case v1::Envelope::kMappingSets:
            out.kind = 8;
            wire::read_mapping_sets(env.mapping_sets(), out.mapping_sets);
            return refusal::ok;
        // Empty input ends here too: zero bytes are a valid protobuf message with no field set, so
        // they give no_event and not not_parsable.
        case v1::Envelope::BODY_NOT_SET:
            break;
    }
    return refusal::no_event;
}

// Returns string literals, so the pointer stays valid and must not be freed. The line after the
// switch catches a number cast to refusal that has no enumerator.
const char* refusal_name(refusal r) {
    switch (r) {
        case refusal::ok: return "ok";
        case refusal::not_parsable: return "not parsable";
        case refusal::no_event: return "no event";
        case refusal::unknown_value: return "unknown value";
        case refusal::no_channel_or_seq: return "no channel or sequence";
    }
    return "?";
}

}  // namespace vlx_signal
