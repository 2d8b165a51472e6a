// Fuzz target for the Signal API: the input's lines reach the line protocol as the messages of one client
// connection, and a line that starts with "POST " reaches it, without that prefix, as the body of an HTTP post; both
// run through the translation into the signal book of one source (token "T1"), in-process and without sockets.
// Nothing crashes, throws or runs into undefined behaviour, and what comes out keeps the port's promises: every
// message gets exactly one answer, a flat JSON object with "v":1 that is an ack or a heartbeat, and an ack that
// refuses names its code; a post is answered 200, 400 (its ack says "bad_message") or 401. Every routed event belongs
// to the source, with a ticket whose top bit is clear and finite sizes and prices; a position report holds only
// "symbol=value" items. At the end the book file the writer replayed equals the live book.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/temp_folder.h"
#include "service/net/endpoint.h"
#include "src/config/qvpaths.h"
#include "src/routing/signal_api/api_session.h"
#include "src/routing/signal_api/json_flat.h"
#include "src/routing/signal_api/signal_api_links.h"
#include "src/routing/signal_api/signal_books.h"

namespace {

using routing::mt_event;
using routing::signal::json_flat;
using routing::signal::json_value;

// Negative as a signed number, so that both readings of the identity are used.
constexpr uint64_t source_hash = 0x8000000000000011ull;
const char* const peer = "127.0.0.1";  // loopback: never shut out for wrong tokens, so inputs stay independent

class fuzz_source : public routing::signal::api_source {
public:
    bool is_signal_api() const override { return true; }
    bool active() const override { return true; }
    bool being_deleted() const override { return false; }
    uint64_t mtinstance_hash() const override { return source_hash; }
    int64_t mtinstance_hash_signed() const override { return static_cast<int64_t>(source_hash & ~(1ull << 63)); }
    std::shared_ptr<qv_log> logger() const override { return nullptr; }
    std::string log_name() const override { return "fuzz"; }
    std::string fingerprint_short() const override { return "fp"; }
    void routing_run_event(const mt_event& e) override {
        if (e.source != source_hash || e.ticket == 0 || (e.ticket >> 63) != 0) __builtin_trap();
        const double numbers[] = {e.lots, e.position_lots, e.price, e.stop_loss, e.take_profit, e.stop_limit_price};
        for (double n : numbers)
            if (!std::isfinite(n)) __builtin_trap();
    }
    void routing_drain() override {}
    void position_report(const std::string& report) override {
        size_t start = 0;
        for (;;) {
            const size_t end = std::min(report.find('^', start), report.size());
            const std::string item = report.substr(start, end - start);
            const size_t eq = item.find('=');
            if (eq == 0 || eq == std::string::npos || item.find('=', eq + 1) != std::string::npos) __builtin_trap();
            if (end == report.size()) break;
            start = end + 1;
        }
    }
};

// The data folder (the book files) and the links to the one source, set up once.
void set_up() {
    static const bool done = [] {
        const std::filesystem::path root = vlx_fuzz::scratch() / "root";
        if (!qvpaths::set_data_root(root.string()) || !qvpaths::ensure_data_root()) __builtin_trap();
        static const auto source = std::make_shared<fuzz_source>();
        routing::signal::api_links l;
        l.find_by_token = [](const std::string& token) -> std::shared_ptr<routing::signal::api_source> {
            return token == "T1" ? source : nullptr;
        };
        l.find_source = [](uint64_t hash) -> std::shared_ptr<routing::signal::api_source> {
            return hash == source_hash ? source : nullptr;
        };
        routing::signal::set_api_links(std::move(l));
        return true;
    }();
    (void)done;
}

// One answer of the port: a flat JSON object with "v":1, an ack or a heartbeat; a refusing ack names its code.
void check_answer(const std::string& line) {
    json_flat answer;
    std::string error;
    if (!answer.parse(line, error)) __builtin_trap();
    const json_value* v = answer.get("v");
    const json_value* msg = answer.get("msg");
    if (!v || v->type != json_value::kind_number || v->number != 1) __builtin_trap();
    if (!msg || msg->type != json_value::kind_string) __builtin_trap();
    if (msg->text == "heartbeat") return;
    if (msg->text != "ack") __builtin_trap();
    const json_value* ok = answer.get("ok");
    const json_value* code = answer.get("code");
    if (!ok || ok->type != json_value::kind_boolean) __builtin_trap();
    if (ok->boolean != (code == nullptr)) __builtin_trap();
    if (code && (code->type != json_value::kind_string || code->text.empty())) __builtin_trap();
}

void client_line(routing::api_detail::session& s, std::vector<std::string>& answers, const std::string& line) {
    answers.clear();
    try {
        routing::api_detail::handle_line(s, line);
    } catch (...) {
        __builtin_trap();
    }
    if (answers.size() != 1) __builtin_trap();
    check_answer(answers[0]);
}

void http_post(const std::string& body) {
    routing::api_detail::http_post post;
    post.body = body;
    post.peer = peer;
    bool answered = false;
    net::http_response response;
    post.reply = [&](net::http_response&& r) {
        if (answered) __builtin_trap();
        answered = true;
        response = std::move(r);
    };
    routing::api_detail::handle_http(post);
    if (!answered) __builtin_trap();
    if (response.status != 200 && response.status != 400 && response.status != 401) __builtin_trap();
    check_answer(response.body);
    if ((response.status == 400) != (response.body.find("\"code\":\"bad_message\"") != std::string::npos))
        __builtin_trap();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The writer's file holds the live book; then both are forgotten, so the next input starts from an empty book.
void check_book_and_forget() {
    const long long source = static_cast<long long>(source_hash);
    const std::string live = routing::signal::book_of(source).serialize();
    routing::signal::stop_book_writer();
    const std::string path = routing::signal::book_path(source);
    routing::signal::signal_book written;
    if (written.deserialize(slurp(path)) != 0 || written.serialize() != live) __builtin_trap();
    routing::signal::drop_live_books();
    std::filesystem::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    set_up();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> answers;
    routing::api_detail::session client;
    client.id = 1;
    client.peer = peer;
    client.capture = &answers;
    size_t start = 0;
    while (start <= input.size()) {
        const size_t end = std::min(input.find('\n', start), input.size());
        const std::string line = input.substr(start, end - start);
        if (line.rfind("POST ", 0) == 0) http_post(line.substr(5));
        else client_line(client, answers, line);
        start = end + 1;
    }
    check_book_and_forget();
    return 0;
}
