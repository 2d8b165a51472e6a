// The web frontend's start and stop, its four workers, the session watcher and the live feed. The endpoint's
// server thread only queues requests and keeps the map of live-feed connections; the workers answer.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "service/console_ui.h"
#include "service/service_host.h"
#include "service/web_api.h"
#include "service/web_http.h"
#include "service/web_server.h"
#include "src/config/platform.h"
#include "src/config/qvpaths.h"
#include "src/config/tls_identity.h"
#include "src/core/zorbex_log.h"
#include "src/session/app.h"

namespace web {

namespace {

constexpr int k_workers = 4;
constexpr size_t k_queue_max = 256;
// The shifts give 128 MiB for the queue, 64 KiB for a normal body and 24 MiB for a large one. 254
// normal bodies and two large ones come to just under 64 MiB, so check this sum when raising any
// of these limits.
constexpr size_t k_queue_bytes_max = 128u << 20;
constexpr uint32_t k_body_default = 64u << 10;
constexpr uint32_t k_body_large = 24u << 20;
// Half of the four workers, so that two large uploads leave two threads for everyone else.
constexpr int k_large_in_flight_max = 2;

struct job {
    net::http_request request;
    net::responder reply;
    // Settled on arrival and kept with the job, so that the worker lowers g_large_in_flight
    // exactly when on_http() has raised it.
    bool large = false;
};

net::endpoint g_ep;
// Guards the queue, its byte count, the large count and the stop flag; both condition variables
// wait on it. g_ws_mtx guards only g_ws. The two are never held together, so there is no lock
// order to keep.
std::mutex g_job_mtx;
std::condition_variable g_job_cv, g_watch_cv;
std::deque<job> g_jobs;
// Bodies still waiting; a worker takes its share off when it picks up the job, not when it has
// answered.
size_t g_job_bytes = 0;
int g_large_in_flight = 0;  // large bodies queued or being answered
bool g_job_stop = false;
std::vector<std::thread> g_workers;
std::thread g_watch;
std::mutex g_ws_mtx;
// Connection id to session token, the token being the tag that on_upgrade() hands over.
std::map<int64_t, std::string> g_ws;

// The API names whose bodies may be large: mapping imports and report images.
bool large_body(const std::string& method, const std::string& path) {
    return method == "POST" && (path == "/api/mapping_import" || path == "/api/mapping_import_legacy" ||
                                path == "/api/reports_publish_image");
}

// Whether the request's cookie names a live session; its idle time is not renewed by this look.
bool signed_in(const net::http_request& request) {
    const std::string token = session_token(request);
    session s;
    return !token.empty() && state().auth.find(token, s, false);
}

void worker() {
    for (;;) {
        job j;
        {
            std::unique_lock<std::mutex> lk(g_job_mtx);
            g_job_cv.wait(lk, [] { return g_job_stop || !g_jobs.empty(); });
            // Tested on the queue, not on the stop flag: jobs still queued when stop() is called
            // are answered before the thread ends.
            if (g_jobs.empty()) return;
            j = std::move(g_jobs.front());
            g_jobs.pop_front();
            g_job_bytes -= j.request.body.size();
        }
        net::http_response answer;
        // An exception that left the thread function would end the whole program. Caught here, it
        // becomes a 500, and the reply and the count below still happen.
        try {
            answer = handle(j.request);
        } catch (const std::exception& e) {
            answer = error_response(500, e.what());
        } catch (...) {
            answer = error_response(500, "unknown error");
        }
        j.reply(std::move(answer));
        if (j.large) {
            // Lowered only after the reply, so a large body counts for as long as it is in memory
            // with a worker.
            std::lock_guard<std::mutex> lk(g_job_mtx);
            --g_large_in_flight;
        }
    }
}

void watch_sessions() {
    std::unique_lock<std::mutex> lk(g_job_mtx);
    while (!g_job_stop) {
        // No predicate is needed: a spurious wake-up only brings the next round forward, and the
        // stop flag is read again right after.
        g_watch_cv.wait_for(lk, std::chrono::seconds(2));
        if (g_job_stop) return;
        lk.unlock();
        std::map<int64_t, std::string> open;
        {
            // Works on a copy so that g_ws_mtx is free during the session lookups and
            // net::close(); on_close() needs it to take the entry out.
            std::lock_guard<std::mutex> ws(g_ws_mtx);
            open = g_ws;
        }
        for (const auto& [id, token] : open) {
            session s;
            // False, so that this look every two seconds does not itself keep the session alive.
            if (!state().auth.find(token, s, false)) net::close(id);
        }
        lk.lock();
    }
}

void on_http(net::http_request&& request, net::responder reply) {
    job j{std::move(request), std::move(reply), false};
    j.large = large_body(j.request.method, j.request.path);
    {
        std::lock_guard<std::mutex> lk(g_job_mtx);
        const size_t bytes = j.request.body.size();
        // With 256 jobs waiting, the next is turned away; so is a third large one while two are
        // queued or being answered, even if the queue is empty.
        const bool full = g_jobs.size() >= k_queue_max || g_job_bytes + bytes > k_queue_bytes_max ||
                          (j.large && g_large_in_flight >= k_large_in_flight_max);
        if (!full) {
            if (j.large) ++g_large_in_flight;
            g_job_bytes += bytes;
            g_jobs.push_back(std::move(j));
            g_job_cv.notify_one();
            return;
        }
    }
    // Reached only when the queue was full. The job has not been moved away then, so its responder
    // is still usable, and it is called after the lock is released.
    j.reply(error_response(503, "the web frontend is busy - try again"));
}

// An upgrade does not pass through api(), so the origin, host and session checks are made here
// again. Unlike there, the origin is checked although the request is a GET.
bool on_upgrade(const net::http_request& request, std::string& tag) {
    if (!same_origin(request)) return false;
    if (state().loopback_bind && !local_host_header(request)) return false;
    const std::string token = session_token(request);
    session s;
    if (token.empty() || !state().auth.find(token, s, false)) return false;
    tag = token;
    return true;
}

void on_open(const net::conn_info& info) {
    {
        // Entered before the greeting is built: an item raised in between is already sent to this
        // page, and one raised earlier is covered by the greeting's seq, from which the page can
        // ask /api/feed for what it lacks. An item may thus arrive ahead of the greeting.
        std::lock_guard<std::mutex> lk(g_ws_mtx);
        g_ws[info.id] = info.tag;
    }
    session s;
    // The session can end between upgrade and open. The greeting then names no user, and
    // watch_sessions() closes the connection on its next round.
    if (!state().auth.find(info.tag, s, false)) s.user.clear();
    service::host* h = state().host.load();
    net::send(info.id, "{\"hello\":" + json_escape(s.user) + ",\"seq\":" + std::to_string(h ? h->last_seq() : 0) + "}");
}

void on_close(int64_t id) {
    std::lock_guard<std::mutex> lk(g_ws_mtx);
    g_ws.erase(id);
}

// "web" next to the program when it holds index.html, else the working folder's "web" when that does, else the
// program's.
std::string choose_web_root() {
    const std::filesystem::path a = std::filesystem::path(qvpaths::program_root().str()) / "web";
    std::error_code ec;
    const std::filesystem::path b = std::filesystem::current_path(ec) / "web";
    if (std::filesystem::is_regular_file(a / "index.html", ec)) return a.string();
    if (std::filesystem::is_regular_file(b / "index.html", ec)) return b.string();
    return a.string();
}

// Adds the slash only where it is missing: "conf" and "conf/" both give "conf/web_users.json". An
// empty folder gives the bare name, relative to the working folder.
std::string folder_file(const gtstring<char>& folder, const char* name) {
    std::string path = folder.str();
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

}  // namespace

module_state& state() {
    // Built on the first call, which C++ makes safe between threads, so it does not depend on the
    // order in which globals are set up.
    static module_state s;
    return s;
}

// Shared by the polled feed and publish(), so that a page gets items in the same form either way.
std::string feed_json(const service::feed_item& item) {
    return "{\"seq\":" + std::to_string(item.seq) + ",\"ms\":" + std::to_string(item.ms) +
           ",\"kind\":" + json_escape(item.kind) + ",\"topic\":" + json_escape(item.topic) +
           ",\"level\":" + std::to_string(item.level) + ",\"title\":" + json_escape(item.title) +
           ",\"text\":" + json_escape(item.text) + "}";
}

bool start(const options& o, service::host& h, std::string& error) {
    module_state& st = state();
    // A second start changes nothing: the new options are ignored until stop() has run.
    if (st.running.load()) return true;
    st.host.store(&h);
    st.auth.load(folder_file(qvpaths::config_root(), "web_users.json"));
    set_audit_file(folder_file(qvpaths::log_root(), "web_audit.log"));
    st.web_root = choose_web_root();
    st.loopback_bind = net::is_loopback(o.bind);
    st.tls = !st.loopback_bind;
    set_serving_tls(st.tls);

    net::endpoint_config c;
    c.name = "web frontend";
    c.bind = o.bind;
    c.port = o.port;
    c.tls = st.tls;
    if (c.tls) {
        const std::string folder = qvpaths::config_root().str();
        // Without a certificate there is no fallback to plain http. No thread runs yet, so
        // clearing the host is all there is to undo.
        if (!tls_identity::ensure(folder)) {
            error = "the TLS certificate could not be created - refusing to serve on " + o.bind;
            st.host.store(nullptr);
            return false;
        }
        c.cert_file = tls_identity::cert_path();
        c.key_file = tls_identity::key_path();
    }
    net::ws_route feed;
    feed.path = "/api/ws";
    feed.binary = false;
    // No handler for incoming messages is set below; the feed only sends, so a small limit is
    // enough.
    feed.max_payload = 1024;
    c.ws_routes = {feed};
    c.http = true;
    c.max_body = k_body_default;
    // Chosen from the header, before any body is kept: the large limit only for a signed-in browser, so that a
    // peer without a session cannot make the frontend take in large bodies. The session gate still decides.
    c.body_limit = [](const net::http_request& head) {
        return large_body(head.method, head.path) && signed_in(head) ? k_body_large : k_body_default;
    };
    net::endpoint_handlers handlers;
    handlers.on_upgrade = on_upgrade;
    handlers.on_open = on_open;
    handlers.on_close = on_close;
    handlers.on_http = on_http;

    {
        std::lock_guard<std::mutex> lk(g_job_mtx);
        // Left true by an earlier stop(). It has to be cleared before the workers start, or they
        // would find an empty queue and end at once.
        g_job_stop = false;
    }
    for (int i = 0; i < k_workers; ++i) g_workers.emplace_back(worker);
    st.auth.set_idle_minutes(o.session_idle_min);
    g_watch = std::thread(watch_sessions);
    // Comes after the threads, so that the first request finds a worker. On failure they are
    // already running, and stop() has to join them.
    if (!g_ep.start(c, std::move(handlers), error)) {
        stop();
        return false;
    }
    // Set last: until then publish() drops its items.
    st.running.store(true);
    const int port = g_ep.config().port;
    zorbex_log::printa(vlx_app::main(), 3, "start", false, "web frontend on %s://%s:%d (files: %s)",
                       st.tls ? "https" : "http", o.bind.c_str(), port, st.web_root.c_str());
    if (st.auth.setup_required()) {
        // The code is a credential: the log says where it waits, the console shows it only to a person at it.
        zorbex_log::printa(vlx_app::main(), 3, "start", false,
                           "web frontend: no user yet - the first-user setup code is in web_setup_code.txt in the "
                           "configuration folder");
        if (platform::console_interactive())
            console_ui::say("web frontend: no user yet - open it and use the setup code " + st.auth.setup_code() + "\n",
                            console_ui::good);
        else
            console_ui::say("web frontend: no user yet - the setup code is in web_setup_code.txt in the configuration "
                            "folder\n",
                            console_ui::good);
    }
    return true;
}

// The order matters. The endpoint stops first so that no new jobs come in, then the workers finish
// the queue and are joined, and the host is cleared last because their answers may still read it.
// It also cleans up a start that failed halfway. Not to be called from a worker, which would have
// to join itself.
void stop() {
    module_state& st = state();
    st.running.store(false);
    g_ep.stop();
    {
        // Set under the mutex so that a thread between its test and its wait cannot miss the
        // notification.
        std::lock_guard<std::mutex> lk(g_job_mtx);
        g_job_stop = true;
    }
    g_job_cv.notify_all();
    g_watch_cv.notify_all();
    for (std::thread& t : g_workers) t.join();
    g_workers.clear();
    if (g_watch.joinable()) g_watch.join();
    {
        std::lock_guard<std::mutex> lk(g_job_mtx);
        g_jobs.clear();
        g_job_bytes = 0;
        g_large_in_flight = 0;
    }
    {
        std::lock_guard<std::mutex> lk(g_ws_mtx);
        g_ws.clear();
    }
    st.host.store(nullptr);
}

void publish(const service::feed_item& item) {
    if (!state().running.load()) return;
    std::vector<int64_t> ids;
    {
        // Only the ids are copied under the lock, so that sending does not hold up pages that
        // connect or leave.
        std::lock_guard<std::mutex> lk(g_ws_mtx);
        for (const auto& [id, token] : g_ws) ids.push_back(id);
    }
    // Raised on the core thread for every status and fill: with no page open the item is not even formatted.
    if (ids.empty()) return;
    const std::string text = feed_json(item);
    for (const int64_t id : ids) net::send(id, text);
}

void set_disclaimer_due(bool due, void (*accepted)()) {
    // Stored before the flag, so that accept_disclaimer(), once it sees the flag set, also finds
    // the callback that belongs to it.
    state().on_disclaimer_accepted.store(accepted);
    state().disclaimer_due.store(due);
}


}  // namespace web
