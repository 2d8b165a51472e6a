#pragma once
// Translation of one Signal API order message (place, modify, cancel, close, fill, position) into the routing
// events the engine copies, against the source's signal book.
//
// translate is a pure function of message, book and context: it reads no clock and no setting of its own. The line
// protocol runs it on the live book; the book writer runs it again on its own copy of the book to reproduce the
// change before it writes the file, and gets the same book. A refused message changes nothing in the book.
//
// Symbols: a place's symbol, a position's symbol and any symbol a declared virtual position is stored under are 1 to
// 64 bytes with no byte below 0x20 and neither "^" nor "=" (the position report joins "symbol=value" items with
// "^"); anything else is refused with "bad_message".
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/signal_api/json_flat.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/signal_api/signal_book.h"

namespace routing::signal {

struct context {
    // The source's 64-bit identity hash: every event's source and the start of every hashed ticket text.
    uint64_t source = 0;
    // Seconds since 1970-01-01 UTC when the message is handled.
    int64_t now = 0;
    // The largest age in seconds a market entry may have and still be sent; 0 or less: no age test.
    int32_t stale_entry_s = 45;
};

struct result {
    // Accepted; an accepted message may still produce no event.
    bool ok = false;
    // The refusal code when not ok ("bad_message", "oid_unknown", ...).
    std::string code;
    // Why a message was refused, or a note on an accepted message that sends nothing.
    std::string text;
    // Events to route, in order, with the oid that produced each at the same index.
    std::vector<mt_event> events;
    std::vector<std::string> oids;
    // Events for the performance ledger only, never routed.
    std::vector<mt_event> ledger;
    bool book_changed = false;
    // A market entry accepted but not sent because it was too old.
    bool stale = false;
    // The message declared a virtual position.
    bool has_vpos = false;
    std::string vpos_symbol;
    double vpos = 0;
};

result translate(const json_flat& msg, signal_book& book, const context& ctx);

// The ticket of an order (empty tag) or of one of its follow-up events ("close#N", "fill#N"): 64-bit FNV-1a over
// "<source>|<oid>|<n>|<tag>" from the offset basis 0x14650FB0739D0383, top bit cleared, 0 taken as 1.
uint64_t ticket_of(uint64_t source, const std::string& oid, int n, const char* tag);

// "YYYY-MM-DDTHH:MM:SS", optionally "." and digits (ignored), then exactly "Z", "+00:00" or "+0000"; seconds since
// 1970-01-01 UTC. The day is not checked against the month's length (February 31 is March 2 or 3).
bool parse_iso_utc(const std::string& text, long long& seconds);
// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
long long days_from_civil(long long year, unsigned month, unsigned day);

namespace detail {

// What one key of a message holds, seen as a number.
struct number_field {
    bool present = false;
    bool is_null = false;
    double value = 0;
    // Present as a string or a boolean.
    bool not_number = false;
};

result translate_core(const json_flat& msg, signal_book& book, const context& ctx);
// True with `out` set when the key holds a string; `out` is untouched otherwise.
bool text(const json_flat& msg, const char* key, std::string& out);
number_field num(const json_flat& msg, const char* key);
void refuse(result& r, const char* code, const std::string& why);
// Applies "sl" or "tp": a missing key keeps the level, null clears it, a number above 0 sets it; anything else
// refuses the message and answers false.
bool apply_level(const json_flat& msg, const char* key, double& level, result& r);
// Exactly "MKT", "LMT", "STP" or "STPLMT".
bool parse_type(const std::string& text, otype& out);
mt_event base_event(const context& ctx, const book_entry& e);
mt_event resting_event(const context& ctx, const book_entry& e, event_kind kind);

}  // namespace detail

}  // namespace routing::signal
