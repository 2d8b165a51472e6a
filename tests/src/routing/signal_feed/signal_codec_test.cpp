/*
 * Pins the wire format of the signal codec and the answers its readers give to good, damaged and
 * out-of-range input. Outgoing messages go through encode, and incoming ones are either built
 * field by field with the wire_test helpers or taken from encode, then read by decode (events
 * only) or decode_frame (any message kind). Two rules recur: a refusal leaves nothing of the
 * target's earlier content behind, and a field missing on the wire reads as zero, even where the
 * record's own default differs. The tests share no state, but several reuse one frame on purpose,
 * to show that each read starts afresh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "src/routing/signal_feed/vlx_signal.h"
#include "tests/src/routing/signal_feed/wire_bytes.h"

namespace {

using namespace vlx_signal;
using routing::event_kind;
using routing::mt_event;
using wire_test::field_bytes;
using wire_test::field_varint;
using wire_test::hex;

// Takes ints so that values above 0x7F can be listed without a narrowing error; each is cut to one
// byte, and zero bytes are kept because the string grows by push_back.
std::string bytes_of(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// An event envelope's wire form from its header and the fields of the Event body.
std::string event_wire(uint64_t seq, uint64_t channel, const std::string& event_fields) {
    // A seq or channel of 0 is left out altogether, which is how the tests below build an event
    // that lacks one of them. Install id 7 and the epoch are fixed, since no test using this
    // helper varies them.
    std::string env;
    if (seq) env += field_varint(1, seq);
    env += field_varint(2, 7);
    if (channel) env += field_varint(3, channel);
    env += field_varint(4, 1700000000000ull);
    return env + field_bytes(10, event_fields);
}

// The Event body of an encoded envelope.
std::string event_body(const std::string& envelope_bytes) {
    const auto f = wire_test::find_field(envelope_bytes, 10);
    // Without field 10 the text stands in for the body, so a failed comparison prints something
    // readable instead of dereferencing an empty result.
    return f ? f->payload : std::string("(no event)");
}

// Compares representations, since == would fail for NaN against itself and would let -0.0 pass as
// 0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An event filled with values that are easy to damage: a ticket using all 64 bits, a negative
// conid, a two-byte UTF-8 character, NaN, negative zero, infinity and a very small double. Its
// codes sit at the top of what the reader accepts (kind 8, entry 3, mode 2, mt_type 3, pkind 5),
// so a bound that is one too low shows up in the round trip.
mt_event full_event() {
    mt_event e;
    e.source = 0xABCDEF;  // does not travel
    e.ticket = 0xFFFFFFFFFFFFFFFFull;
    e.position_id = 42;
    e.position_id_prev = 41;
    e.position_id_by = 40;
    e.symbol = "EURUSD.\xC3\xA9";
    e.conid = -1;
    e.kind = event_kind::close_by;
    e.entry = 3;
    e.mode = routing::account_mode::mt4;
    e.is_buy = true;
    e.position_is_buy = true;
    e.lots = 0.1;
    e.position_lots = -0.0;
    e.price = std::numeric_limits<double>::quiet_NaN();
    e.stop_loss = 1.0e-300;
    e.take_profit = std::numeric_limits<double>::infinity();
    e.mt_type = 3;
    e.stop_limit_price = 1.23456789012345678;
    e.pkind = 5;
    e.parent_ticket = 77;
    e.has_src_position = true;
    e.src_position = -3.5;
    e.qty_in_contracts = true;
    e.ib_mkt_phase = -2;
    e.order_filled = 4.5;
    e.tif = "GTC";  // members after order_filled do not travel
    e.outside_rth = 1;
    return e;
}

// Literal bytes catch a renumbered field, which a round trip would miss because both directions
// would change together. A tag is field * 8 + wire type: presence is field 15 with type 2, so 15 *
// 8 + 2 = 122 = 7A, then length 02, then field 1 (08) with value 2. The mapping request is field
// 17, giving 138, which no longer fits in 7 bits and becomes 8A 01.
TEST(signal_codec, fixed_bytes_of_small_messages) {
    presence two;
    two.target_accounts = 2;
    EXPECT_EQ(hex(encode(two)), "7A 02 08 02");
    EXPECT_EQ(hex(encode(presence{})), "7A 00");  // the empty body is still written
    EXPECT_EQ(hex(encode_mapping_request()), "8A 01 00");
    // A default event: no header bytes, only the body; mode hedging (1) is the one non-zero code.
    EXPECT_EQ(hex(encode(envelope{})), "52 02 48 01");

    // The same frame takes three messages in a row, and each must set the kind anew. An empty
    // presence body still counts as a presence, with target_accounts 0.
    frame f;
    ASSERT_EQ(decode_frame(bytes_of({0x7A, 0x00}), f), refusal::ok);
    EXPECT_EQ(f.kind, 5);
    EXPECT_EQ(f.presence.target_accounts, 0u);
    ASSERT_EQ(decode_frame(bytes_of({0x7A, 0x02, 0x08, 0x02}), f), refusal::ok);
    EXPECT_EQ(f.presence.target_accounts, 2u);
    ASSERT_EQ(decode_frame(bytes_of({0x8A, 0x01, 0x00}), f), refusal::ok);
    EXPECT_EQ(f.kind, 7);
}

// A negative number is sign-extended to 64 bits before it is written as a varint: nine bytes of 7
// bits cover 63 bits, and the last one goes into a tenth byte, 01. The leading 30 is the tag of
// field 6. A zigzag type would send -1 as a single byte and break peers that expect this form.
TEST(signal_codec, negative_conid_takes_ten_bytes_and_reads_back) {
    envelope e;
    e.seq = 1;
    e.channel_id = 9;
    e.event.conid = -1;
    const std::string bytes = encode(e);
    EXPECT_NE(hex(event_body(bytes)).find("30 FF FF FF FF FF FF FF FF FF 01"), std::string::npos) << hex(bytes);
    envelope back;
    ASSERT_EQ(decode(bytes, back), refusal::ok);
    EXPECT_EQ(back.event.conid, -1);
}

// The header is stretched too: the install id fills 32 bits and the channel id has its top bit
// set, so a signed or narrower type on the way would change them.
TEST(signal_codec, every_carried_member_round_trips_bit_for_bit) {
    envelope e;
    e.seq = 12;
    e.origin_install_id = 0xFFFFFFFFu;
    e.channel_id = 0x8000000000000001ull;
    e.epoch = 1700000000123ull;
    e.event = full_event();
    envelope back;
    ASSERT_EQ(decode(encode(e), back), refusal::ok);
    EXPECT_EQ(back.seq, e.seq);
    EXPECT_EQ(back.origin_install_id, e.origin_install_id);
    EXPECT_EQ(back.channel_id, e.channel_id);
    EXPECT_EQ(back.epoch, e.epoch);
    const mt_event& a = e.event;
    const mt_event& b = back.event;
    // The source was set to 0xABCDEF before encoding, so 0 shows that it stayed behind.
    EXPECT_EQ(b.source, 0u);
    EXPECT_EQ(b.ticket, a.ticket);
    EXPECT_EQ(b.position_id, a.position_id);
    EXPECT_EQ(b.position_id_prev, a.position_id_prev);
    EXPECT_EQ(b.position_id_by, a.position_id_by);
    EXPECT_EQ(b.symbol, a.symbol);
    EXPECT_EQ(b.conid, a.conid);
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.entry, a.entry);
    EXPECT_EQ(b.mode, a.mode);
    EXPECT_EQ(b.is_buy, a.is_buy);
    EXPECT_EQ(b.position_is_buy, a.position_is_buy);
    // The first pair fixes the element type and the braced ones after it follow. These members
    // need the bit comparison because NaN and -0.0 are among them; order_filled is a plain 4.5 and
    // can use EXPECT_EQ.
    for (auto [x, y] : {std::pair{a.lots, b.lots}, {a.position_lots, b.position_lots}, {a.price, b.price},
                        {a.stop_loss, b.stop_loss}, {a.take_profit, b.take_profit},
                        {a.stop_limit_price, b.stop_limit_price}, {a.src_position, b.src_position}})
        EXPECT_TRUE(same_bits(x, y)) << x << " read back as " << y;
    EXPECT_EQ(b.mt_type, a.mt_type);
    EXPECT_EQ(b.pkind, a.pkind);
    EXPECT_EQ(b.parent_ticket, a.parent_ticket);
    EXPECT_EQ(b.has_src_position, a.has_src_position);
    EXPECT_EQ(b.qty_in_contracts, a.qty_in_contracts);
    EXPECT_EQ(b.ib_mkt_phase, a.ib_mkt_phase);
    EXPECT_EQ(b.order_filled, a.order_filled);
    // tif and outside_rth were set to "GTC" and 1 on the way out; a fresh event's "" and -1 come
    // back because the two are not carried.
    EXPECT_EQ(b.tif, "");
    EXPECT_EQ(b.outside_rth, -1);
}

// Codes going out: what the routing event holds and the number the peer sees (0 = not written).
TEST(signal_codec, event_codes_are_clamped_on_write) {
    struct row {
        const char* what;
        std::function<void(mt_event&)> set;
        int field;
        uint64_t wire;
    };
    // Entry is sent shifted by one, so that -1 (none) becomes the unwritten 0: entry 3 goes out as
    // 4, while 4 and -2 fall back to 0. An unknown mode is the odd one out, as it turns into 1
    // (hedging) and not 0, because 0 already means netting. The other codes fall back to 0.
    const std::vector<row> rows = {
        {"kind 9", [](mt_event& e) { e.kind = static_cast<event_kind>(9); }, 7, 0},
        {"kind -1", [](mt_event& e) { e.kind = static_cast<event_kind>(-1); }, 7, 0},
        {"kind 8", [](mt_event& e) { e.kind = event_kind::close_by; }, 7, 8},
        {"entry -1", [](mt_event& e) { e.entry = -1; }, 8, 0},
        {"entry 0", [](mt_event& e) { e.entry = 0; }, 8, 1},
        {"entry 3", [](mt_event& e) { e.entry = 3; }, 8, 4},
        {"entry 4", [](mt_event& e) { e.entry = 4; }, 8, 0},
        {"entry -2", [](mt_event& e) { e.entry = -2; }, 8, 0},
        {"mode 7", [](mt_event& e) { e.mode = static_cast<routing::account_mode>(7); }, 9, 1},
        {"mode -1", [](mt_event& e) { e.mode = static_cast<routing::account_mode>(-1); }, 9, 1},
        {"mode 0", [](mt_event& e) { e.mode = routing::account_mode::netting; }, 9, 0},
        {"mode 2", [](mt_event& e) { e.mode = routing::account_mode::mt4; }, 9, 2},
        {"mt_type 4", [](mt_event& e) { e.mt_type = 4; }, 17, 0},
        {"mt_type -1", [](mt_event& e) { e.mt_type = -1; }, 17, 0},
        {"mt_type 3", [](mt_event& e) { e.mt_type = 3; }, 17, 3},
        {"pkind 6", [](mt_event& e) { e.pkind = 6; }, 19, 0},
        {"pkind -1", [](mt_event& e) { e.pkind = -1; }, 19, 0},
        {"pkind 5", [](mt_event& e) { e.pkind = 5; }, 19, 5},
    };
    for (const row& r : rows) {
        // Seq and channel must be non-zero here, or the decode at the end of the loop would refuse
        // the event for its header and say nothing about the code under test.
        envelope e;
        e.seq = 1;
        e.channel_id = 5;
        r.set(e.event);
        const std::string bytes = encode(e);
        const auto f = wire_test::find_field(event_body(bytes), r.field);
        // An absent field counts as 0, because zero values are not written; the table can
        // therefore expect 0 for both a clamped code and a true zero.
        EXPECT_EQ(f ? f->number : 0, r.wire) << r.what;
        envelope back;
        EXPECT_EQ(decode(bytes, back), refusal::ok) << r.what;  // whatever we write, we can read
    }
}

// Codes coming in: the wire number of one enum field and what it reads as; any number outside the enum refuses the
// whole event, header included.
TEST(signal_codec, event_codes_are_checked_on_read) {
    // The marker has to lie outside what a member can read as; -1 would not do, since entry reads
    // as -1 when the wire holds 0.
    constexpr int refused = -100;
    struct row {
        int field;
        int64_t wire;
        int32_t read;  // the member's value, or `refused`
    };
    // Each upper limit is tried from both sides, such as kind 8 read and kind 9 refused. Entry
    // undoes the shift of the writer: wire 4 reads as 3, and 5 would be 4, which is refused. Where
    // the writer clamps a bad code, the reader turns the event down.
    const std::vector<row> rows = {
        {7, 8, 8},   {7, 9, refused},  {7, -1, refused}, {8, 0, -1},      {8, 1, 0},        {8, 4, 3},
        {8, 5, refused}, {8, -1, refused}, {9, 2, 2}, {9, 3, refused}, {17, 3, 3},     {17, 4, refused},
        {17, -5, refused}, {19, 5, 5}, {19, 6, refused}, {19, -1, refused},
    };
    for (const row& r : rows) {
        // Ticket and symbol are valid and come before the code on the wire, so a reader that
        // filled the event as it went would leave 55 and "XAUUSD" behind on a refusal.
        const std::string fields =
            field_varint(1, 55) + field_bytes(5, "XAUUSD") + field_varint(r.field, static_cast<uint64_t>(r.wire));
        envelope out;
        // A leftover from an earlier read; it has to give way to 0 on a refusal and to the 3 of
        // the message on success.
        out.seq = 99;  // must not survive
        const refusal got = decode(event_wire(3, 4, fields), out);
        const std::string what = "field " + std::to_string(r.field) + " = " + std::to_string(r.wire);
        if (r.read == refused) {
            EXPECT_EQ(got, refusal::unknown_value) << what;
            EXPECT_EQ(out.seq, 0u) << what;
            EXPECT_EQ(out.channel_id, 0u) << what;
            EXPECT_EQ(out.epoch, 0u) << what;
            EXPECT_EQ(out.origin_install_id, 0u) << what;
            EXPECT_EQ(out.event.ticket, 0u) << what;
            EXPECT_EQ(out.event.symbol, "") << what;
            // The cleared event holds its own defaults, so entry goes back to -1 (none) and not to
            // 0, which is a valid entry.
            EXPECT_EQ(out.event.entry, -1) << what;
            frame f;
            EXPECT_EQ(decode_frame(event_wire(3, 4, fields), f), refusal::unknown_value) << what;
            EXPECT_EQ(f.env.seq, 0u) << what;
            continue;
        }
        ASSERT_EQ(got, refusal::ok) << what;
        EXPECT_EQ(out.seq, 3u);
        EXPECT_EQ(out.event.ticket, 55u);
        const mt_event& e = out.event;
        // Brings the five differently typed members to one int32_t, so a single table can serve
        // them. A new field number in the table needs a branch here, or it would be compared with
        // pkind.
        const int32_t member = r.field == 7   ? static_cast<int32_t>(e.kind)
                               : r.field == 8 ? e.entry
                               : r.field == 9 ? static_cast<int32_t>(e.mode)
                               : r.field == 17 ? e.mt_type
                                               : e.pkind;
        EXPECT_EQ(member, r.read) << what;
    }
}

// Runs the same bytes through both readers, which differ on purpose: decode wants an event and
// nothing else, so a presence is no_event there but ok for decode_frame.
TEST(signal_codec, messages_without_what_they_need_are_refused) {
    struct row {
        const char* what;
        std::string bytes;
        refusal decode_answer;
        refusal frame_answer;
        int frame_kind;
    };
    // A complete header with seq 1, channel 2 and epoch 3, so that the missing body is the sole
    // reason for the refusal.
    const std::string header = field_varint(1, 1) + field_varint(3, 2) + field_varint(4, 3);
    // The missing event is reported before a missing channel or seq: empty input lacks all three
    // and answers no_event. The gap row carries channel 6 in the header but none in its own body,
    // and the header's does not count. The kind stays 4 or 6 when a gap or report is refused for
    // its channel, but is 0 for a refused event. The truncated row ends after seven bytes, right
    // behind the tag of field 4, whose value is missing.
    const std::vector<row> rows = {
        {"event without channel", event_wire(1, 0, field_varint(1, 5)), refusal::no_channel_or_seq,
         refusal::no_channel_or_seq, 0},
        {"event without seq", event_wire(0, 8, field_varint(1, 5)), refusal::no_channel_or_seq,
         refusal::no_channel_or_seq, 0},
        {"header only", header, refusal::no_event, refusal::no_event, 0},
        {"nothing at all", "", refusal::no_event, refusal::no_event, 0},
        {"a presence", bytes_of({0x7A, 0x00}), refusal::no_event, refusal::ok, 5},
        {"gap without channel", field_varint(3, 6) + field_bytes(14, field_varint(2, 9)), refusal::no_event,
         refusal::no_channel_or_seq, 4},
        {"report without channel", field_bytes(16, field_bytes(1, "EURUSD=1")), refusal::no_event,
         refusal::no_channel_or_seq, 6},
        {"garbage", bytes_of({0xFF, 0xFF, 0xFF}), refusal::not_parsable, refusal::not_parsable, 0},
        {"truncated", event_wire(1, 2, field_varint(1, 5)).substr(0, 7), refusal::not_parsable,
         refusal::not_parsable, 0},
        {"invalid UTF-8 symbol", event_wire(1, 2, field_bytes(5, "\xC3\x28")), refusal::not_parsable,
         refusal::not_parsable, 0},
    };
    for (const row& r : rows) {
        envelope e;
        e.seq = 5;
        EXPECT_EQ(decode(r.bytes, e), r.decode_answer) << r.what;
        if (r.decode_answer != refusal::ok) {
            EXPECT_EQ(e.seq, 0u) << r.what;
        }
        frame f;
        // Kind and key id are set to values no row brings, so anything left over from before the
        // call would be noticed.
        f.kind = 8;
        f.hello.key_id = 3;
        EXPECT_EQ(decode_frame(r.bytes, f), r.frame_answer) << r.what;
        EXPECT_EQ(f.kind, r.frame_kind) << r.what;
        EXPECT_EQ(f.hello.key_id, 0u) << r.what;
    }
}

TEST(signal_codec, hello_reads_back_and_fails_whole_on_bad_text) {
    hello h;
    h.protocol = 1;
    h.key_id = 1000;
    // The length is given because the text starts with a NUL: 4 raw bytes, 10 characters and the
    // literal's closing NUL make 15. C3 28 is not valid UTF-8, yet the secret must pass, as it
    // travels as bytes and not as text.
    h.secret = std::string("\x00\xFF\xC3\x28 any bytes", 15);
    h.program_version = "1000.697";
    h.install_id = 4;
    // Channel 11 appears twice with different positions; the codec keeps both entries in their
    // order and does not merge them.
    h.resume = {{11, 5, 100}, {12, 0, 0}, {11, 7, 200}};
    h.target_accounts = 3;
    frame f;
    ASSERT_EQ(decode_frame(encode(h), f), refusal::ok);
    ASSERT_EQ(f.kind, 1);
    EXPECT_EQ(f.hello.protocol, 1u);
    EXPECT_EQ(f.hello.key_id, 1000u);
    EXPECT_EQ(f.hello.secret, h.secret);
    EXPECT_EQ(f.hello.program_version, "1000.697");
    EXPECT_EQ(f.hello.install_id, 4u);
    ASSERT_EQ(f.hello.resume.size(), 3u);
    EXPECT_EQ(f.hello.resume[2].channel_id, 11u);
    EXPECT_EQ(f.hello.resume[2].last_seq, 7u);
    EXPECT_EQ(f.hello.resume[2].epoch, 200u);
    EXPECT_EQ(f.hello.target_accounts, 3u);

    // A hello without protocol reads as 0: the record's default does not survive reading.
    ASSERT_EQ(decode_frame(field_bytes(11, field_varint(2, 1000)), f), refusal::ok);
    EXPECT_EQ(f.hello.protocol, 0u);

    // FF can never occur in UTF-8. encode still produces bytes for such a text, so it is the
    // reading side that refuses, and it drops the whole hello, resume list included.
    h.program_version = "1000.\xFF";
    f.hello.key_id = 1;
    EXPECT_EQ(decode_frame(encode(h), f), refusal::not_parsable);
    EXPECT_EQ(f.hello.key_id, 0u);
    EXPECT_TRUE(f.hello.resume.empty());
}

TEST(signal_codec, publisher_bodies_read_back) {
    welcome w;
    w.sender_name = "Provider \xE2\x82\xAC";
    w.sender_install_id = 9;
    w.epoch = 1700000000000ull;
    // The first id is the largest signed 64-bit value. The second channel has an empty name, which
    // is not written at all and must not shift or drop the fields after it.
    w.channels = {{0x7FFFFFFFFFFFFFFFull, "Gold", "MT5", true}, {2, "", "Remote Copier", false}};
    frame f;
    f.hello.key_id = 5;
    ASSERT_EQ(decode_frame(encode(w), f), refusal::ok);
    EXPECT_EQ(f.kind, 2);
    EXPECT_EQ(f.hello.key_id, 0u);  // a frame read afresh holds only what this message brought
    // The welcome above never sets protocol, so the 1 is the record's default, written out by
    // encode.
    EXPECT_EQ(f.welcome.protocol, 1u);
    EXPECT_EQ(f.welcome.sender_name, w.sender_name);
    EXPECT_EQ(f.welcome.epoch, w.epoch);
    ASSERT_EQ(f.welcome.channels.size(), 2u);
    EXPECT_EQ(f.welcome.channels[0].channel_id, 0x7FFFFFFFFFFFFFFFull);
    EXPECT_TRUE(f.welcome.channels[0].live);
    EXPECT_EQ(f.welcome.channels[1].kind, "Remote Copier");

    // The second argument of encode is the epoch for the envelope header; the gap record itself
    // has none, so after reading it is found in f.env.
    gap g{33, 101};
    const std::string gap_bytes = encode(g, 555);
    EXPECT_EQ(wire_test::find_field(gap_bytes, 3)->number, 33u);  // the channel travels twice
    ASSERT_EQ(decode_frame(gap_bytes, f), refusal::ok);
    EXPECT_EQ(f.kind, 4);
    EXPECT_EQ(f.env.epoch, 555u);
    EXPECT_EQ(f.gap.channel_id, 33u);
    EXPECT_EQ(f.gap.next_seq, 101u);

    report r{44, 8, "EURUSD=0.5^XAUUSD=-1", true, "orders"};
    ASSERT_EQ(decode_frame(encode(r, 777), f), refusal::ok);
    EXPECT_EQ(f.kind, 6);
    EXPECT_EQ(f.env.epoch, 777u);
    EXPECT_EQ(f.report.channel_id, 44u);
    EXPECT_EQ(f.report.origin_install_id, 8u);
    EXPECT_EQ(f.report.positions, r.positions);
    EXPECT_TRUE(f.report.has_orders);
    EXPECT_EQ(f.report.orders, "orders");
}

// Unlike an event's codes, an unknown refusal code does not spoil the message: it reads as
// unspecified and the reason text still arrives, so a peer with a longer list of codes can be
// understood.
TEST(signal_codec, refusal_codes_outside_the_enum_read_as_unspecified) {
    struct row {
        int64_t wire;
        refused_code read;
    };
    for (const row& r : std::vector<row>{{0, refused_code::unspecified}, {1, refused_code::bad_key},
                                         {4, refused_code::self}, {5, refused_code::unspecified},
                                         {7, refused_code::unspecified}, {-1, refused_code::unspecified}}) {
        frame f;
        const std::string bytes =
            field_bytes(13, field_varint(1, static_cast<uint64_t>(r.wire)) + field_bytes(2, "unknown access key"));
        ASSERT_EQ(decode_frame(bytes, f), refusal::ok) << r.wire;
        EXPECT_EQ(f.kind, 3);
        EXPECT_EQ(f.refused.code, r.read) << r.wire;
        EXPECT_EQ(f.refused.reason, "unknown access key");
    }
    // The loop above uses handmade bytes; this covers the writing side as well.
    refused out{refused_code::disabled, "this access key is switched off"};
    frame f;
    ASSERT_EQ(decode_frame(encode(out), f), refusal::ok);
    EXPECT_EQ(f.refused.code, refused_code::disabled);
}

TEST(signal_codec, refusal_names) {
    EXPECT_STREQ(refusal_name(refusal::ok), "ok");
    EXPECT_STREQ(refusal_name(refusal::not_parsable), "not parsable");
    EXPECT_STREQ(refusal_name(refusal::no_event), "no event");
    EXPECT_STREQ(refusal_name(refusal::unknown_value), "unknown value");
    EXPECT_STREQ(refusal_name(refusal::no_channel_or_seq), "no channel or sequence");
    // Numbers beyond both ends of the enum give "?" and not a null pointer, so the result can be
    // printed unchecked.
    EXPECT_STREQ(refusal_name(static_cast<refusal>(5)), "?");
    EXPECT_STREQ(refusal_name(static_cast<refusal>(-1)), "?");
}

}  // namespace
