// A trade message's way into the copier up to the routing run, over N MetaTrader sources (real registry, sources,
// logs, config.zorbdb and mappings.db in a temporary folder; each source has a connector to one IB target whose
// mapping set maps the symbol; the facade reports the target ready). Messages go out at a fixed total rate, turn
// by turn over the sources, and the time is taken when the source's dispatch thread hands the event to the routing
// run (the routing run itself is left out).
//
//   direct: from the call of push_message (as the bridge's message thread makes it) to the hand-over.
//   bridge: from an EA's send on loopback (one WebSocket client per source on the copy port) to the hand-over.
//
//   bench_source_intake [direct|bridge] [messages_per_second=200] [seconds=10] [sources=20]
#include <time.h>
#include <unistd.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "diDazodaVuvezu/src/ident_token.h"
#include "diDazodaVuvezu/src/protocol_new.h"
#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "src/bridgeservercomm/mt_comm_server.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/core/main_log.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/config_handler_view.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/events/mt_event.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now().time_since_epoch()).count();
}

// When each message's event (by ticket - 1) reached the routing run.
std::vector<std::atomic<int64_t>>* g_handed = nullptr;
// When push_message took each message: it reads the routing clock once per message, and over the bridge the
// messages reach it in the order they were sent (one sender, one message thread), so the n-th reading is message n.
std::vector<std::atomic<int64_t>>* g_pushed = nullptr;
std::atomic<size_t> g_readings{0};
int64_t noting_clock() {
    const int64_t at = now_us();
    const size_t n = g_readings++;
    if (n < g_pushed->size()) (*g_pushed)[n].store(at);
    return at;
}

// The calling thread's CPU time: what the copier itself spends, apart from waiting for a CPU on a busy machine.
int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A source whose routing run only notes the time of the hand-over, and the dispatch thread's CPU time between its
// first and its last hand-over.
class timed_source : public zorb_metatrader {
public:
    using zorb_metatrader::zorb_metatrader;
    bool routing_run_event(const routing::mt_event& e, int, std::vector<routing::command>*) override {
        const int64_t at = now_us();
        if (e.ticket >= 1 && e.ticket <= g_handed->size()) (*g_handed)[e.ticket - 1].store(at);
        const int64_t cpu = thread_cpu_ns();
        if (handed_++ == 0) first_cpu_ns_ = cpu;
        last_cpu_ns_ = cpu;
        return true;
    }
    // Messages after the first, and the dispatch thread's CPU time they took (read after the thread stopped).
    int64_t later_messages() const { return handed_ > 1 ? handed_ - 1 : 0; }
    int64_t later_cpu_ns() const { return handed_ > 1 ? last_cpu_ns_ - first_cpu_ns_ : 0; }

private:
    int64_t handed_ = 0;
    int64_t first_cpu_ns_ = 0;
    int64_t last_cpu_ns_ = 0;
};

// The IB facade with one target that can trade.
class ready_facade : public ib_contract_facade {
public:
    int connected() const override { return 1; }
    std::shared_ptr<qv_ib_contract> LOAD_CONTRACT(int32_t) override { return nullptr; }
    bool UPDATE_CONTRACT(std::shared_ptr<qv_ib_contract>) override { return false; }
    bool UPDATE_CONTRACT_CUSTOM_FIELD(int32_t, const text&) override { return false; }
    std::shared_ptr<qv_ib_contract> ROLL_FUTURE(int32_t) override { return nullptr; }
    double exchange_rate(const text&, const text&) override { return 1.0; }
    text CLOSE_POSITION(int32_t, const text&, const text&, int) override { return {}; }
    int any_synced_target() override { return 1; }
    int TARGET_STATE(int) const override { return 3; }
    int REFLECT_CONTRACTS_VEC(const text&) override { return 0; }
    double TARGET_NLV(int) const override { return 100000; }
    bool can_place_orders() const override { return true; }
    bool any_target_ready() const override { return true; }
};

std::shared_ptr<qv_log_map> g_logs;
std::shared_ptr<qv_log> g_main;
std::shared_ptr<qv_log_map> logs_source() { return g_logs; }
std::shared_ptr<qv_log> main_source() { return g_main; }

const char* const k_company = "Bench Broker";

std::string account_of(int i) { return std::to_string(500100 + i); }

std::string trade_json(uint64_t ticket) {
    return "{\"msgt\":4,\"trans\":6,\"det\":0,\"sbl\":\"EURUSD\",\"tck\":" + std::to_string(ticket) +
           ",\"pid\":" + std::to_string(ticket) + ",\"dt\":0,\"ot\":0,\"lots\":0.1,\"price\":1.1,\"mgc\":0}";
}

std::string register_json(int i) {
    return "{\"msgt\":0,\"mtv\":5,\"acc_name\":\"" + account_of(i) + "\",\"company\":\"" + k_company +
           "\",\"cpym\":-1,\"eav\":61,\"dllv\":3,\"location\":\"C:/Bench/" + std::to_string(i) + "\"}";
}

void report(const char* what, std::vector<int64_t> v, size_t sent) {
    if (v.empty()) {
        std::printf("%s: nothing reached the routing run (%zu sent)\n", what, sent);
        return;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    std::printf("%-28s n=%zu of %zu  p50=%lld us  p99=%lld us  max=%lld us\n", what, v.size(), sent,
                static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)), static_cast<long long>(v.back()));
}

// A port of 127.0.0.1 that was free a moment ago.
int free_port() {
    boost::asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}

// The machine's own share: as many bare threads as sources, woken in turn through a condition variable at the same
// rate with nothing else done; what the copier adds is the difference to this.
std::vector<int64_t> bare_handoffs(int rate, size_t total, int threads) {
    struct sleeper {
        std::mutex lock;
        std::condition_variable wake;
        int64_t stamp = 0;
        bool stop = false;
    };
    std::vector<std::unique_ptr<sleeper>> all;
    std::mutex took_lock;
    std::vector<int64_t> took;
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) all.push_back(std::make_unique<sleeper>());
    for (auto& one : all)
        running.emplace_back([&took_lock, &took, s = one.get()] {
            std::unique_lock<std::mutex> hold(s->lock);
            while (!s->stop) {
                s->wake.wait_for(hold, std::chrono::milliseconds(200), [s] { return s->stamp != 0 || s->stop; });
                if (s->stamp == 0) continue;
                const int64_t d = now_us() - std::exchange(s->stamp, 0);
                std::lock_guard<std::mutex> keep(took_lock);
                took.push_back(d);
            }
        });
    auto next = clock_type::now();
    for (size_t i = 0; i < total; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::nanoseconds(1000000000LL / rate);
        sleeper& s = *all[i % all.size()];
        {
            std::lock_guard<std::mutex> hold(s.lock);
            s.stamp = now_us();
        }
        s.wake.notify_one();
    }
    for (auto& s : all) {
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->stop = true;
        }
        s->wake.notify_one();
    }
    for (auto& t : running) t.join();
    return took;
}

bool wait_for(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    const bool over_bridge = argc > 1 && std::strcmp(argv[1], "bridge") == 0;
    const int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const int count = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
    const size_t total = static_cast<size_t>(rate) * static_cast<size_t>(seconds);

    const auto root = std::filesystem::temp_directory_path() / ("vlx_bench_intake_" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "data");
    qvpaths::set_data_root(root.string());
    qvpaths::ensure_data_root();
    qv_log::set_async(true);
    g_logs = std::make_shared<qv_log_map>((root / "logs").string(), 5, false, false, true, 20);
    g_main = g_logs->create_logger(qv_log_map::id_main, "main.log", gtstring<char>(), 5, 0);
    g_logs->loglevel(0, 2);
    core::set_main_log_source(&main_source);
    core::set_log_map_source(&logs_source);

    auto db = std::make_shared<zorbex_config_database>(nullptr);
    db->initialize_db(gtstring<char>((root / "config.zorbdb").string()));
    auto handler = std::make_shared<config_handler>(true, nullptr, gtstring<char>());
    handler->local()->set_database(db);
    mapping::db().open((root / "mappings.db").string());
    auto facade = std::make_shared<ready_facade>();
    ib_contract_facade::install(facade);

    zorb_globals::set_registry_factory(
        [handler](zorb_globals&) { return std::make_shared<zorb_metatrader_map>(handler, gtstring<char>()); });
    auto state = std::make_shared<zorb_globals>(config_handler_view(handler), g_main);
    global_state_link::install(state);
    state->Initialize(gtstring<char>("xml/"));
    auto registry = std::dynamic_pointer_cast<zorb_metatrader_map>(state->registry());

    // One IB target, a mapping set that maps EURUSD, and a connector from every source.
    auto target = std::make_shared<zorbex_target>();
    target->target_id = 1;
    target->kind = zorbex_target::ib_login;
    target->master_account = gtstring<char>("U1");
    target->enabled = true;
    db->save_target(target);
    state->load_targets();
    const int64_t set = mapping::db().set_create("bench", "", 0);
    mapping::contract_row contract;
    contract.conid = 12087792;
    contract.symbol = "EUR";
    contract.sec_type = "CASH";
    contract.currency = "USD";
    mapping::mapping_row row;
    row.set_id = set;
    row.symbol = "EURUSD";
    row.target_kind = 0;
    row.target_ref = mapping::db().contract_save(contract);
    mapping::db().mapping_save(row);

    std::vector<std::shared_ptr<timed_source>> sources;
    for (int i = 0; i < count; ++i) {
        mt_instance_record r;
        r.company = k_company;
        r.account = account_of(i);
        r.version = 5;
        r.location = "C:/Bench/" + std::to_string(i);
        r.source_token = ident_token::make(5, r.account, r.company);
        auto source = std::make_shared<timed_source>(r, handler, state->order_status());
        registry->add_mti(source);
        zorbex_route c;
        c.source_uid = source->mtinstance_hash_signed();
        c.target_id = 1;
        c.enabled = true;
        c.mapping_set_id = set;
        db->save_route(c);
        sources.push_back(source);
    }
    state->load_routes();

    std::vector<std::atomic<int64_t>> sent(total), handed(total);
    g_handed = &handed;
    std::vector<std::atomic<int64_t>> pushed(total);
    g_pushed = &pushed;
    const auto step = std::chrono::nanoseconds(1000000000LL / rate);

    std::shared_ptr<mt_comm_server> server;
    boost::asio::io_context io;
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> eas;
    if (over_bridge) {
        handler->local()->set_int("/MTConnection/CommPort", free_port(), true);
        state->set_bridge_factory([&server, handler] {
            server = std::make_shared<mt_comm_server>(nullptr, handler);
            return server;
        });
        state->open_com_ports(true);
        if (!server->startSocket()) {
            std::fprintf(stderr, "the copy port did not open\n");
            return 1;
        }
        const auto address = boost::asio::ip::make_address("127.0.0.1");
        for (int i = 0; i < count; ++i) {
            auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
            ws->next_layer().connect(tcp::endpoint(address, static_cast<unsigned short>(server->copy_port())));
            ws->next_layer().set_option(tcp::no_delay(true));
            ws->handshake("127.0.0.1", "/");
            ws->text(true);
            ws->write(boost::asio::buffer(register_json(i)));
            eas.push_back(std::move(ws));
        }
        if (!wait_for(
                [&] { return std::all_of(sources.begin(), sources.end(), [](auto& s) { return s->registered(); }); },
                10000)) {
            std::fprintf(stderr, "not every EA registered\n");
            return 1;
        }
        for (auto& ws : eas) ws->write(boost::asio::buffer(std::string("{\"msgt\":6}")));
    } else {
        for (auto& s : sources) s->start_thread();
    }
    wait_for([&] { return std::none_of(sources.begin(), sources.end(), [](auto& s) { return s->boarding_active(); }); },
             10000);

    if (over_bridge) routing::loadtest_set_clock(&noting_clock);
    std::vector<int64_t> push_cpu;
    auto next = clock_type::now();
    for (size_t i = 0; i < total; ++i) {
        std::this_thread::sleep_until(next);
        next += step;
        const uint64_t ticket = i + 1;
        const std::string text = trade_json(ticket);
        const size_t who = i % sources.size();
        if (over_bridge) {
            sent[i].store(now_us());
            eas[who]->write(boost::asio::buffer(text));
        } else {
            auto msg = std::make_shared<qv_mt_protocol>(qv_mfc_str(text));
            sent[i].store(now_us());
            const int64_t cpu = thread_cpu_ns();
            sources[who]->push_message(msg, false);
            push_cpu.push_back((thread_cpu_ns() - cpu) / 1000);
        }
    }
    wait_for([&] { return handed[total - 1].load() != 0; }, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::vector<int64_t> took;
    for (size_t i = 0; i < total; ++i)
        if (handed[i].load() != 0) took.push_back(handed[i].load() - sent[i].load());
    std::printf("%d messages/s over %d sources for %d s\n", rate, count, seconds);
    routing::loadtest_set_clock(nullptr);
    report(over_bridge ? "EA send -> routing run" : "push_message -> routing run", took, total);
    if (over_bridge) {
        std::vector<int64_t> to_push, from_push;
        for (size_t i = 0; i < total; ++i)
            if (pushed[i].load() != 0 && handed[i].load() != 0) {
                to_push.push_back(pushed[i].load() - sent[i].load());
                from_push.push_back(handed[i].load() - pushed[i].load());
            }
        report("  EA send -> push_message", to_push, total);
        report("  push_message -> routing run", from_push, total);
    }
    report("bare thread wake (machine)", bare_handoffs(rate, total, count), total);
    if (!push_cpu.empty()) report("push_message CPU", push_cpu, total);

    for (auto& ws : eas) {
        beast::error_code ignored;
        ws->next_layer().close(ignored);
    }
    if (server) server->stopSocket();
    for (auto& s : sources) s->stop_thread();
    int64_t messages = 0, cpu_ns = 0;
    for (auto& s : sources) {
        messages += s->later_messages();
        cpu_ns += s->later_cpu_ns();
    }
    if (messages > 0)
        std::printf("dispatch thread CPU per message (mean, its wait system calls included) %lld us\n",
                    static_cast<long long>(cpu_ns / messages / 1000));
    registry->unregister_all();
    server.reset();
    global_state_link::install({});
    registry.reset();
    sources.clear();
    state.reset();
    zorb_globals::set_registry_factory(nullptr);
    ib_contract_facade::install(nullptr);
    mapping::db().close();
    core::clear_log_map_source(&logs_source);
    core::clear_main_log_source(&main_source);
    g_main.reset();
    g_logs.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
