// The Signal API line protocol: what a client and the copier say once a line or an HTTP post reached the core
// thread. A client binds its session to a source with a hello carrying the source's token; its order messages are
// then translated against the source's signal book, acknowledged, and only then routed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "service/net/endpoint.h"
#include "src/core/evlog.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/mt_targets/mt_target_protocol.h"
#include "src/routing/mt_targets/token_guard.h"
#include "src/routing/signal_api/api_server.h"
#include "src/routing/signal_api/api_session.h"
#include "src/routing/signal_api/json_flat.h"
#include "src/routing/signal_api/signal_api_links.h"
#include "src/routing/signal_api/signal_books.h"
#include "src/routing/signal_api/signal_translate.h"

namespace routing::api_detail {
namespace {

using signal::api_source;
using signal::json_flat;
using signal::json_value;

// Fixed answer of handle_http for a body that does not parse, and its fallback when nothing was
// captured. It has the shape ack builds, with -1 standing for an unknown request id.
const char* const bad_message_ack = R"({"v":1,"msg":"ack","id":-1,"ok":false,"code":"bad_message"})";

// The client's request id with the fraction dropped; -1 when missing, not a number or beyond signed 64-bit.
long long read_id(const json_flat& msg) {
    const json_value* v = msg.get("id");
    if (!v || v->type != json_value::kind_number) return -1;
    const double d = std::trunc(v->number);
    // The upper bound is exclusive because 2^63 itself does not fit a signed 64-bit value. The
    // negated form also catches NaN, for which both comparisons are false. An id of 7.9 becomes 7.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return -1;
    return static_cast<long long>(d);
}

// A missing key, a value of another type and an empty string all read as empty here; callers
// cannot tell them apart.
std::string text_of(const json_flat& msg, const char* key) {
    const json_value* v = msg.get(key);
    return v && v->type == json_value::kind_string ? v->text : std::string();
}

// Milliseconds of the steady clock, so only differences between two readings have a meaning.
// Setting the system time neither shortens nor stretches a block. A client's timestamp cannot be
// compared with it.
long long wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One guard for the whole process: socket hellos and HTTP posts of a peer count together, as both
// paths use the same instance.
token_guard& guesses() {
    static token_guard g;
    return g;
}

// A peer shut out for guessing tokens gets its refusal without a look-up.
bool shut_out(const std::string& peer) { return guesses().blocked(peer, wall_ms()); }

// Call this only for a refusal that signal_gate gave a reason for. A peer already shut out is not
// counted again, because its reason stays empty.
void count_refusal(const std::string& peer) {
    if (guesses().refused(peer, wall_ms()))
        say_main(2, "signal_gate",
                 format_line("[SIGNAL] %s sent %d wrong tokens within a minute - its hellos and posts are refused "
                             "for %lld s",
                             peer.c_str(), token_guard::limit, token_guard::block_ms / 1000));
}

// Admission of a source token: the reason of a refusal, or empty.
std::string signal_gate(const std::string& token, std::shared_ptr<api_source>& source) {
    // `source` may be set even when a reason is returned, as for a deactivated source, so callers
    // have to test the reason as well as the pointer. A source being deleted is reported like an
    // unknown token.
    const auto l = signal::links();
    source = l->find_by_token ? l->find_by_token(token) : nullptr;
    if (!source || source->being_deleted()) return "no source with this token";
    if (!source->is_signal_api()) return "the token belongs to a source that is not a Signal API source";
    if (!source->active()) return "the source is deactivated";
    return {};
}

// A capturing session belongs to an HTTP post and has no connection to close here; a session no
// longer open is left alone.
void drop_session(const session& s) {
    if (!s.capture && s.open.load()) net::close(s.id);
}

// The source's virtual positions as a position report: "SYMBOL=value" items in symbol order joined by "^".
std::string position_report(const signal::signal_book& book) {
    // With EURUSD at 1.5 and GBPUSD at -2 the result is "EURUSD=1.5^GBPUSD=-2". An empty book
    // gives an empty string.
    std::string out;
    for (const auto& [symbol, vpos] : book.vpos_by_symbol) {
        if (!out.empty()) out += '^';
        char value[40];
        // Ten significant digits hide the noise of binary sums: 0.30000000000000004 is written as
        // 0.3. The longest output, such as -1.234567891e+308, stays well inside the buffer.
        std::snprintf(value, sizeof value, "%.10g", vpos);
        out += symbol + "=" + value;
    }
    return out;
}

// Binds the session to a target instead of a source. A session takes this role only while it is
// bound to neither, and never over HTTP. The raw line is passed in because mtt::parse reads it
// with its own parser.
void target_hello(session& s, long long id, const std::string& line) {
    if (s.source != 0 || s.target != 0 || s.capture) return ack(s, id, false, "bad_message");
    const mtt::inbound hello = mtt::parse(line);
    const auto l = signal::links();
    const auto& backend = l->target_hello;
    // A line that is no target hello leaves the session open for another try; a proper one with no
    // backend installed closes it.
    if (hello.kind != mtt::in_hello || !backend) {
        ack(s, id, false, "bad_message");
        if (hello.kind == mtt::in_hello) drop_session(s);
        return;
    }
    std::string reply;
    const int target = backend(hello, s.id, s.peer, reply);
    // The backend's reply goes out whether it accepted or not, and before a possible close.
    send_line(s, reply);
    if (target > 0) s.target = target;
    else drop_session(s);
}

// Moves the session to the source its token names. On a refusal the session loses an earlier
// binding too.
void source_hello(session& s, long long id, const json_flat& msg) {
    const std::string token = text_of(msg, "token");
    if (const json_value* c = msg.get("client"); c && c->type == json_value::kind_string) s.client = c->text;
    std::shared_ptr<api_source> source;
    // For a shut-out peer the reason stays empty and `source` stays null. The test below then
    // refuses through the null pointer, with neither a log line nor another count.
    const std::string reason = shut_out(s.peer) ? std::string() : signal_gate(token, source);
    if (!source || !reason.empty()) {
        if (!reason.empty()) {
            say_main(
                2, "handle_line",
                format_line("[SIGNAL] session %lld (%s): hello REFUSED - %s", s.id, s.peer.c_str(), reason.c_str()));
            count_refusal(s.peer);
        }
        // The session is closing, but its close lands later: the lines behind this hello must not reach the source
        // it was bound to before.
        unbind(s);
        // With 0 here, order_message answers "bad_token" to any line that still arrives.
        s.source = 0;
        ack(s, id, false, "bad_token");
        drop_session(s);
        return;
    }
    // A second hello may come on a bound session: unbind runs while s.source still names the old
    // source, count_binding once it names the new one.
    unbind(s);
    s.source = static_cast<long long>(source->mtinstance_hash());
    count_binding(s);
    say(source->logger(), 3, "handle_line",
        format_line("[SIGNAL] client connected: session %lld from %s (%s)", s.id, s.peer.c_str(),
                    s.client.empty() ? "-" : s.client.c_str()));
    ack(s, id, true, "");
}

// Runs one order message from translation to routing. The source is looked up again for each
// message, so a deletion or deactivation after the hello takes effect with the next line.
void order_message(session& s, long long id, const std::string& name, const json_flat& msg) {
    if (s.source == 0) return ack(s, id, false, "bad_token");
    const auto l = signal::links();
    const std::shared_ptr<api_source> source =
        l->find_source ? l->find_source(static_cast<uint64_t>(s.source)) : nullptr;
    if (!source || source->being_deleted() || !source->active()) return ack(s, id, false, "source_inactive");

    signal::context ctx;
    ctx.source = source->mtinstance_hash();
    // Calendar time in whole seconds, as translate compares it with the client's UTC timestamp.
    ctx.now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // 45 seconds when no setting is linked. The clamp keeps a huge setting from wrapping in the
    // narrowing cast; 0 or below turns the age check off in translate.
    const int64_t stale = l->setting ? l->setting("/Signal/stale_entry_s", 45) : 45;
    ctx.stale_entry_s = static_cast<int32_t>(std::clamp<int64_t>(stale, INT32_MIN, INT32_MAX));
    signal::signal_book& book = signal::book_of(s.source);
    const signal::result r = signal::translate(msg, book, ctx);
    // The writer gets the very context used here, including `now`, so its replay decides the same
    // about a stale entry however late it runs.
    if (r.book_changed) signal::save_book(s.source, msg, ctx);

    const std::shared_ptr<qv_log> log = source->logger();
    if (!r.ok) {
        say(log, 2, "handle_line",
            format_line("[SIGNAL] %s REFUSED (%s): %s", name.c_str(), r.code.c_str(), r.text.c_str()));
        return ack(s, id, false, r.code);
    }
    // The client hears of the acceptance before anything is routed.
    ack(s, id, true, "");
    // Accepted messages that route nothing still leave a trace: a stale entry as level 2, a
    // recorded fill or a close that found nothing as level 3.
    if (r.stale || (r.events.empty() && !r.text.empty()))
        say(log, r.stale ? 2 : 3, "handle_line", format_line("[SIGNAL] %s: %s", name.c_str(), r.text.c_str()));

    // r.oids runs parallel to r.events, so one index serves both.
    for (size_t i = 0; i < r.events.size(); ++i) {
        if (evlog::enabled()) {
            evlog::ctx where;
            where.source = source->log_name();
            where.ticket = r.events[i].ticket;
            where.posid = r.events[i].position_id;
            evlog::emit(evlog::MT_RECV, where, "handle_line",
                       format_line("signal %s oid=%s wait=%lldus", name.c_str(), r.oids[i].c_str(), api_wait_us()));
        }
        source->routing_run_event(r.events[i]);
    }
    // Drained once per message, after its last event: a close by symbol that ends five positions
    // makes five routing_run_event calls and one drain.
    if (!r.events.empty()) source->routing_drain();

    if (r.has_vpos) {
        // The report lists every symbol of the book, not just the one this message changed.
        const std::string report = position_report(book);
        source->position_report(report);
        say(log, 3, "handle_line",
            format_line("[SIGNAL] virtual position %s = %g (report: %s)", r.vpos_symbol.c_str(), r.vpos,
                        report.c_str()));
        if (evlog::enabled()) {
            evlog::ctx where;
            where.source = source->log_name();
            evlog::emit(evlog::MT_RECV, where, "handle_line",
                       format_line("signal vpos %s=%g", r.vpos_symbol.c_str(), r.vpos));
        }
    }
    // Ledger events, made from fills of resting orders and the end of such fills, are only
    // recorded; they never pass through routing_run_event.
    const std::string fingerprint = source->fingerprint_short();
    for (const mt_event& e : r.ledger)
        perf_record(source->mtinstance_hash_signed(), fingerprint.c_str(), e, e.qty_in_contracts ? "contracts" : "lots",
                    perf_verdict::copied, ignore_none, {});
}

}  // namespace

void send_line(const session& s, const std::string& line) {
    if (s.capture) s.capture->push_back(line);
    else if (s.open.load()) net::send(s.id, line);
}

// `code` is inserted without JSON escaping, so it must hold no quote, backslash or control
// character. An accepted request 7 gives {"v":1,"msg":"ack","id":7,"ok":true}.
void ack(const session& s, long long id, bool ok, const std::string& code) {
    std::string line = "{\"v\":1,\"msg\":\"ack\",\"id\":" + std::to_string(id) + ",\"ok\":" + (ok ? "true" : "false");
    if (!code.empty()) line += ",\"code\":\"" + code + "\"";
    line += "}";
    send_line(s, line);
}

// Sorts a line by the session's role first and its "msg" second. Once a session is a target's, its
// lines go on unparsed to target_line.
void handle_line(session& s, const std::string& line) {
    if (s.target > 0) {
        if (const auto l = signal::links(); l->target_line) l->target_line(s.target, s.id, line);
        return;
    }
    json_flat msg;
    std::string error;
    if (!msg.parse(line, error)) {
        say_main(2, "handle_line",
                 format_line("[SIGNAL] session %lld (%s): malformed message refused - %s", s.id, s.peer.c_str(),
                             error.c_str()));
        return ack(s, -1, false, "bad_message");
    }
    const long long id = read_id(msg);
    // A message without "v" is accepted; one that carries it must say the number 1.
    if (const json_value* v = msg.get("v"); v && (v->type != json_value::kind_number || v->number != 1))
        return ack(s, id, false, "bad_message");
    const std::string name = text_of(msg, "msg");
    if (name == "hello") {
        if (text_of(msg, "role") == "target") return target_hello(s, id, line);
        return source_hello(s, id, msg);
    }
    // Answered before any look at the binding, so a session without a hello gets its heartbeat
    // too.
    if (name == "heartbeat") return send_line(s, R"({"v":1,"msg":"heartbeat"})");
    order_message(s, id, name, msg);
}

// Treats a post as a session that lives for one message: what would go to a socket is captured,
// and the last captured line becomes the response body.
void handle_http(http_post& post) {
    begin_line(post.arrival_us);
    net::http_response response;
    try {
        std::vector<std::string> captured;
        session s;
        s.peer = post.peer;
        s.capture = &captured;
        json_flat msg;
        std::string error;
        std::shared_ptr<api_source> source;
        std::string reason;
        if (!msg.parse(post.body, error)) {
            say_main(
                2, "handle_http",
                format_line("[SIGNAL] HTTP from %s: malformed body refused - %s", post.peer.c_str(), error.c_str()));
            response.status = 400;
            response.body = bad_message_ack;
        } else if (shut_out(post.peer) || !(reason = signal_gate(text_of(msg, "token"), source)).empty()) {
            // An empty reason here means the peer was shut out: the short-circuit skipped
            // signal_gate, and nothing is logged or counted.
            if (!reason.empty()) {
                say_main(2, "handle_http",
                         format_line("[SIGNAL] HTTP from %s: REFUSED - %s", post.peer.c_str(), reason.c_str()));
                count_refusal(post.peer);
            }
            response.status = 401;
            ack(s, read_id(msg), false, "bad_token");
            response.body = captured.back();
        } else {
            // Bound for this one message and never counted: an HTTP client does not make its source connected.
            s.source = static_cast<long long>(source->mtinstance_hash());
            // The token was already checked above, so a hello only needs its ack; source_hello
            // would count a binding.
            if (text_of(msg, "msg") == "hello") ack(s, read_id(msg), true, "");
            else handle_line(s, post.body);
            response.body = captured.empty() ? std::string(bad_message_ack) : captured.back();
            // Only "bad_message" turns into 400. Other refusals, such as "oid_in_use", are 200
            // with "ok":false in the body.
            response.status = response.body.find("\"code\":\"bad_message\"") != std::string::npos ? 400 : 200;
        }
    } catch (const std::exception& e) {
        say_main(1, "handle_http", format_line("[SIGNAL] HTTP from %s: %s", post.peer.c_str(), e.what()));
        response = error_response(500, "internal error");
    }
    // Reached after a caught exception as well, so the poster still gets an answer and
    // begin_line(0) still runs.
    if (post.reply) post.reply(std::move(response));
    begin_line(0);
}

}  // namespace routing::api_detail
