/*
 * Plays the server side of the API over TCP and keeps one shared state of orders, executions and
 * positions. The acceptor thread starts one thread per connection; that thread does the handshake
 * in serve and passes its frames to handle, which answers under mutex_. Placements, fills and
 * cancels change the state there and queue reports to the sessions that see the order. Public
 * methods that steer the simulator from outside mostly take the same lock, while helpers such as
 * fill_locked and find_order expect it to be held already. Frames queued under the lock leave
 * after its release.
 */
#include "LibIBKR/simtws/sim_tws.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "LibIBKR/client/field_reader.h"
#include "LibIBKR/client/frame_splitter.h"
#include "LibIBKR/client/tcp_socket.h"
#include "LibIBKR/simtws/sim_contracts.h"
#include "LibIBKR/simtws/sim_messages.h"
#include "LibIBKR/simtws/sim_requests.h"
#include "LibIBKR/simtws/sim_session.h"

namespace simtws {

using tws::wire::DecodeError;
using tws::wire::FieldReader;

namespace {

// The current UTC time in TWS's forms: "%Y%m%d %H:%M:%S UTC" at connect, "%Y%m%d-%H:%M:%S" in executions.
std::string utc_text(bool at_connect) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    if (at_connect) std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S UTC", &tm);
    else std::strftime(buf, sizeof buf, "%Y%m%d-%H:%M:%S", &tm);
    return buf;
}

std::string money(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// True for codes starting with F or DF. When trading_account_for has to choose a default it passes
// over such an account as long as another exists, and accounts_in leaves it out of the
// all-accounts list.
bool is_advisor(const std::string& a) {
    return !a.empty() && (a[0] == 'F' || (a.size() > 1 && a[0] == 'D' && a[1] == 'F'));
}

// Reads exactly n bytes within the time-out; false on close or time-out.
bool read_exact(int fd, char* out, std::size_t n, int timeout_ms) {
    // recv may return fewer bytes than asked for, so out and n move on until nothing is missing;
    // each wait gets the full timeout_ms again.
    while (n > 0) {
        if (tws::net::wait_readable(fd, timeout_ms) != 1) return false;
        ssize_t k = ::recv(fd, out, n, 0);
        if (k <= 0) return false;
        out += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

SimTws::SimTws(SimConfig config) : config_(std::move(config)) {}

SimTws::~SimTws() { stop(); }

// The callback is often run with mutex_ held, for instance from handle, so it must not call
// methods of this class that take the lock.
void SimTws::set_log(std::function<void(const std::string&)> log) {
    state_lock lock(mutex_);
    log_ = std::move(log);
}

// Takes no lock, and serve reads the callback without one, so it has to be set before clients
// connect.
void SimTws::set_on_frame_read(std::function<void(int message_id)> fn) { on_frame_read_ = std::move(fn); }

void SimTws::log(const std::string& text) const {
    if (log_) log_(text);
}

// Wakes wait_until, which then asks its predicate again. To be called after a change that such a
// predicate could watch.
void SimTws::changed() { changed_cv_.notify_all(); }

bool SimTws::start(std::string& error) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(config_.port));
    if (::inet_pton(AF_INET, config_.host.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + config_.host;
        ::close(fd);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // With port 0 the system picks a free port, so the real number has to be asked for after bind.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen_fd_ = fd;
    stopping_ = false;
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void SimTws::stop() {
    // The exchange lets only one call do the work, so the destructor's call after an explicit stop
    // returns here.
    if (stopping_.exchange(true)) return;
    // The acceptor is joined before its socket is closed, so that it never waits on a closed
    // descriptor, and before the sessions are collected, so that none is added afterwards.
    if (acceptor_.joinable()) acceptor_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    drop_connections();
    std::vector<std::shared_ptr<SimSession>> all;
    {
        // The list is taken out under the lock but the threads are joined outside it, because each
        // takes mutex_ in end_session before it ends.
        state_lock lock(mutex_);
        all.swap(sessions_);
    }
    for (auto& s : all)
        if (s->thread.joinable()) s->thread.join();
}

void SimTws::accept_loop() {
    while (!stopping_) {
        try {
            accept_one();
        } catch (const std::exception& e) {
            log(std::string("accepting a connection failed: ") + e.what());
        }
    }
}

void SimTws::accept_one() {
    // Waits 100 ms at most, so that accept_loop notices stopping_ soon.
    if (tws::net::wait_readable(listen_fd_, 100) != 1) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // The connection is accepted first and then closed, so the client sees it opened and ended at
    // once rather than refused by the system.
    if (refusing_) {
        ::close(fd);
        return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{2, 0};  // a client that stops reading must not stall the simulator for long
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    auto s = std::make_shared<SimSession>();
    s->fd = fd;
    state_lock lock(mutex_);
    // Reap sessions that ended.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    // The session is listed before its thread starts, and the lock is held over both steps, so a
    // request handled on the new thread already finds it in sessions_.
    sessions_.push_back(s);
    s->thread = std::thread([this, s] { serve_guarded(s); });
}

// Runs on the session's own thread, at the end of serve or after an exception. Other threads only
// shut the socket down, so the descriptor stays valid for the reads in serve until this point.
void SimTws::end_session(SimSession& s) {
    {
        // Released before the state lock is taken: drop_connections takes the two in the order
        // state, then write, and nesting them the other way round here could deadlock.
        std::lock_guard wl(s.write_mutex);
        if (s.fd >= 0) ::close(s.fd);
        s.fd = -1;
    }
    state_lock lock(mutex_);
    s.started = false;
    s.done = true;
    changed();
}

// An exception leaving a thread function would end the process, so it is caught here, and the
// session is still closed and marked done.
void SimTws::serve_guarded(std::shared_ptr<SimSession> s) {
    try {
        serve(s);
    } catch (const std::exception& e) {
        log(std::string("session ended: ") + e.what());
        end_session(*s);
    }
}

void SimTws::serve(std::shared_ptr<SimSession> s) {
    // Polls every 10 ms while the simulator is set silent; stopping_ ends the wait as well, so
    // that stop can join this thread.
    auto wait_while_silent = [this] {
        while (silent_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    auto finish = [&] { end_session(*s); };
    // Handshake: "API\0", then the client's version range as one length-prefixed text.
    wait_while_silent();
    char prefix[4];
    char lenbuf[4];
    if (!read_exact(s->fd, prefix, 4, 5000) || std::memcmp(prefix, "API", 4) != 0 ||
        !read_exact(s->fd, lenbuf, 4, 5000)) {
        log("handshake refused: no API prefix");
        return finish();
    }
    // Big-endian length: bytes 0, 0, 0, 9 announce nine characters, such as "v166..193". The step
    // through uint8_t keeps bytes from 0x80 up from being sign-extended.
    unsigned len = (unsigned(uint8_t(lenbuf[0])) << 24) | (unsigned(uint8_t(lenbuf[1])) << 16) |
                   (unsigned(uint8_t(lenbuf[2])) << 8) | unsigned(uint8_t(lenbuf[3]));
    // A length above 1024 is refused below, so no buffer of that size is made here.
    std::string range(len > 1024 ? 0 : len, '\0');
    int lo = 0, hi = 0;
    if (len > 1024 || !read_exact(s->fd, range.data(), len, 5000) || !req::parse_version_range(range, lo, hi)) {
        log("handshake refused: bad version range");
        return finish();
    }
    // Like TWS, answer with the best version both can speak, or with our own newest when the client's range
    // starts above it: the client then refuses us with its own message.
    int sv = std::min(hi, config_.max_server_version);
    // With the default range 166 to 193, a client offering up to 176 gets 176 and one starting at
    // 200 gets 193, while one ending at 150 is refused.
    if (sv < config_.min_server_version) {
        log("handshake refused: client speaks " + range + ", simulator " + std::to_string(config_.min_server_version) +
            ".." + std::to_string(config_.max_server_version));
        return finish();
    }
    s->sv = sv;
    s->send(msg::server_hello(sv, utc_text(true)));

    // Kept across reads, because one recv can end in the middle of a frame.
    tws::wire::FrameSplitter splitter;
    std::vector<std::string> frames;
    char buf[65536];
    while (!stopping_) {
        wait_while_silent();
        int ready = tws::net::wait_readable(s->fd, 100);
        if (ready < 0) break;
        if (ready == 0) continue;
        ssize_t n = ::recv(s->fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        frames.clear();
        if (!splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)), frames)) {
            log("oversized frame from client; connection closed");
            break;
        }
        for (const auto& f : frames) {
            // Called before handle and without the lock, so the callback sees a frame even if the
            // simulator has just gone silent and answers it later.
            if (on_frame_read_) {
                try {
                    FieldReader r(f);
                    on_frame_read_(r.readInt());
                } catch (const DecodeError&) {
                }
            }
            // handle returns false only while silent; the same frame is then offered again after
            // the silence, so it is delayed and not lost unless the simulator stops.
            try {
                while (!handle(*s, f) && !stopping_) wait_while_silent();
            } catch (const std::exception& e) {
                log(std::string("request not handled: ") + e.what());
            }
        }
        if (s->done) break;
    }
    finish();
}

bool SimTws::handle(SimSession& s, const std::string& frame) {
    state_lock lock(mutex_);
    if (silent_) return false;  // checked under the lock that set_silent takes: nothing slips past it
    FieldReader r(frame);
    int id = 0;
    std::string detail;
    // Declared last, so its destructor runs while id, detail and the lock still exist, on every
    // way out from here. The silent return comes earlier and leaves no entry, so a frame offered
    // twice is logged once.
    struct Record {  // logs the request once it is handled, with the client id a start request gives
        SimTws& sim;
        SimSession& s;
        int& id;
        std::string& detail;
        ~Record() { sim.request_log_.push_back({s.started ? s.client_id : -1, id, detail}); }
    } record{*this, s, id, detail};
    try {
        id = r.readInt();
        request_counts_[id]++;
        // Before the start request the session has no client id, which placing and looking up
        // orders need.
        if (id != 71 && !s.started) {
            log("request " + std::to_string(id) + " before the start request ignored");
            return true;
        }
        switch (id) {
            case 71: {  // start API
                r.readInt();
                on_start_api(s, r.readInt());
                break;
            }
            // Only the order id is read here, for the log; on_place_order gets the whole frame and
            // starts its own reader.
            case 3: {
                detail = std::to_string(r.readInt());
                on_place_order(s, frame);
                break;
            }
            case 4: {
                const long cancel_id = req::read_cancel_order(r, s.sv).id;
                detail = std::to_string(cancel_id);
                on_cancel_order(s, cancel_id);
                break;
            }
            case 5: send_open_orders(s, false); break;
            case 16: send_open_orders(s, true); break;
            case 15: {  // auto open orders: only client 0 may bind the orders typed into TWS
                r.readInt();
                const bool bind = r.readInt() != 0;
                detail = bind ? "1" : "0";
                if (s.client_id == 0) s.auto_bind = bind;
                break;
            }
            // An empty account, symbol, type or side, or a client id of 0, does not narrow the
            // answer. The end message is sent also when nothing matched.
            case 7: {
                auto q = req::read_executions(r);
                detail = std::to_string(q.filter.clientId);
                for (const auto& e : executions_) {
                    const auto& f = q.filter;
                    if (f.clientId != 0 && e.exec.clientId != f.clientId) continue;
                    if (!f.acctCode.empty() && e.exec.acctNumber != f.acctCode) continue;
                    if (!f.symbol.empty() && e.contract.symbol != f.symbol) continue;
                    if (!f.secType.empty() && e.contract.secType != f.secType) continue;
                    if (!f.side.empty() && e.exec.side != f.side) continue;
                    s.send(msg::exec_details(s.sv, q.req_id, e));
                }
                s.send(msg::exec_details_end(q.req_id));
                break;
            }
            case 18: {  // request FA
                r.readInt();
                int kind = r.readInt();
                if (!config_.is_fa())
                    s.send(msg::error(-1, 321,
                                      "Error validating request.-'bA' : cause - FA data operations ignored for non FA "
                                      "customers."));
                else if (kind != 1)
                    s.send(msg::error(-1, 321, "Error validating request.-'bA' : cause - FA data type not supported"));
                else s.send(msg::receive_fa(1, fa_xml()));
                break;
            }
            case 62: {  // account summary
                r.readInt();
                int req_id = r.readInt();
                std::string group = r.readString();
                detail = group;
                // The added commas make whole-tag matches possible: in
                // ",NetLiquidationByCurrency," a search for ",NetLiquidation," finds nothing,
                // where the bare word would match.
                std::string tags = "," + r.readString() + ",";
                auto want = [&](const char* tag) {
                    return tags.find(std::string(",") + tag + ",") != std::string::npos;
                };
                // "All" is turned into the empty scope, which accounts_in reads as every
                // non-advisor account.
                auto accounts = accounts_in(group == "All" ? std::string() : group);
                for (const auto& a : accounts) {
                    double nlv = config_.net_liquidation;
                    const char* tag_list[] = {"NetLiquidation", "MaintMarginReq", "EquityWithLoanValue",
                                              "TotalCashValue", "AvailableFunds"};
                    // With the default 100000 the five values are 100000.00, 10000.00, 100000.00,
                    // 50000.00 and 90000.00.
                    double values[] = {nlv, nlv * 0.1, nlv, nlv * 0.5, nlv * 0.9};
                    for (int i = 0; i < 5; ++i)
                        if (want(tag_list[i]))
                            s.send(
                                msg::account_summary(req_id, a, tag_list[i], money(values[i]), config_.base_currency));
                    if (want("$LEDGER:ALL") || want("$LEDGER")) {
                        for (const char* cur : {"BASE", "USD"}) {
                            s.send(msg::account_summary(req_id, a, "CashBalance", money(nlv * 0.5), cur));
                            s.send(msg::account_summary(req_id, a, "NetLiquidationByCurrency", money(nlv), cur));
                            s.send(msg::account_summary(req_id, a, "ExchangeRate", "1.00", cur));
                        }
                    }
                    for (const auto& x : config_.extra_account_values)
                        s.send(msg::account_summary(req_id, a, x.tag, x.value,
                                                    x.currency.empty() ? config_.base_currency : x.currency));
                }
                // An FA login also reports the group's own total under the group's name.
                if (config_.is_fa() && want("NetLiquidation") && !accounts.empty())
                    s.send(msg::account_summary(req_id, group, "NetLiquidation",
                                                money(config_.net_liquidation * static_cast<double>(accounts.size())),
                                                config_.base_currency));
                s.send(msg::account_summary_end(req_id));
                break;
            }
            case 74: {  // positions multi
                r.readInt();
                int req_id = r.readInt();
                std::string scope = r.readString();
                std::string model = r.readString();
                detail = scope;
                // Kept after the answer: fill_locked and send_position_report push to this request
                // id until request 75 erases it. A request reusing the id replaces its scope.
                s.position_subs[req_id] = scope;
                auto accounts = accounts_in(scope);
                for (const auto& p : positions_)
                    for (const auto& a : accounts)
                        if (p.account == a) s.send(msg::position_multi(req_id, p, model));
                s.send(msg::position_multi_end(req_id));
                break;
            }
            case 75: {  // cancel positions multi
                r.readInt();
                s.position_subs.erase(r.readInt());
                break;
            }
            case 76: {  // account updates multi
                r.readInt();
                int req_id = r.readInt();
                std::string account = r.readString();
                std::string model = r.readString();
                detail = account;
                for (const auto& a : accounts_in(account)) {
                    double nlv = config_.net_liquidation;
                    s.send(msg::account_update_multi(req_id, a, model, "NetLiquidation", money(nlv),
                                                     config_.base_currency));
                    s.send(msg::account_update_multi(req_id, a, model, "TotalCashValue", money(nlv * 0.5),
                                                     config_.base_currency));
                    s.send(msg::account_update_multi(req_id, a, model, "CashBalance", money(nlv * 0.5), "BASE"));
                    s.send(msg::account_update_multi(req_id, a, model, "ExchangeRate", "1.00", "USD"));
                }
                s.send(msg::account_update_multi_end(req_id));
                break;
            }
            case 77: break;  // cancel account updates multi: nothing is pushed after the first answer
            case 94: {       // P&L of one position
                int req_id = r.readInt();
                std::string account = r.readString();
                r.readString();
                long long con_id = r.readLong();
                // Everything stays 0 for an account that does not hold the contract. With 100
                // shares bought at 189.25 and a table price of 190.25, unrealized is 100 and the
                // value 19025.
                double pos = 0, avg = 0, price = 0;
                for (const auto& p : positions_)
                    if (p.account == account && p.contract.conId == con_id) {
                        pos = p.position;
                        avg = p.avg_cost;
                    }
                for (const auto& i : instruments())
                    if (i.details.contract.conId == con_id) price = i.price;
                s.send(msg::pnl_single(req_id, pos, 0.0, (price - avg) * pos, 0.0, price * pos));
                break;
            }
            case 95: break;  // cancel P&L
            case 9: {        // contract details
                auto q = req::read_contract_details(r, s.sv);
                if (hold_contract_details_) break;
                const auto found = find_instruments(q.contract);
                if (found.empty()) {
                    s.send(msg::error(q.req_id, 200, "No security definition has been found for the request"));
                } else {
                    // All matches are sent, each twice in repeat mode, under a single end message.
                    for (const auto& f : found)
                        for (int n = repeat_contract_details_ ? 2 : 1; n > 0; --n)
                            s.send(msg::contract_data(s.sv, q.req_id, f.details));
                    s.send(msg::contract_data_end(q.req_id));
                }
                break;
            }
            case 49: s.send(msg::current_time(static_cast<long long>(std::time(nullptr)))); break;
            default: log("request " + std::to_string(id) + " not simulated"); break;
        }
    } catch (const DecodeError& e) {
        log("request " + std::to_string(id) + " unreadable: " + e.what());
    }
    changed();
    return true;
}

// Gives the session its client id. Only started sessions block an id, so one that was dropped can
// be taken over by a reconnecting client even before the old thread has ended.
void SimTws::on_start_api(SimSession& s, int client_id) {
    for (const auto& other : sessions_) {
        if (other.get() != &s && other->started && other->client_id == client_id) {
            s.send(msg::error(-1, 326,
                              "Unable to connect as the client id is already in use. Retry with a unique client id."));
            s.done = true;
            return;
        }
    }
    s.client_id = client_id;
    s.started = true;
    ++started_sessions_;
    std::string list;
    for (const auto& a : config_.accounts) list += (list.empty() ? "" : ",") + a;
    s.send(msg::managed_accounts(list));
    if (!withhold_next_valid_id_) s.send(msg::next_valid_id(next_id_for(client_id)));
    log("client " + std::to_string(client_id) + " connected");
}

// The first match wins: the order's own account, the first member of its FA group, the first
// non-advisor account, then whatever is listed first. With none of these the result is empty.
std::string SimTws::trading_account_for(const tws::Order& o) const {
    if (!o.account.empty()) return o.account;
    if (!o.faGroup.empty())
        for (const auto& g : config_.groups)
            if (g.name == o.faGroup && !g.accounts.empty()) return g.accounts.front();
    for (const auto& a : config_.accounts)
        if (!is_advisor(a)) return a;
    return config_.accounts.empty() ? std::string() : config_.accounts.front();
}

void SimTws::on_place_order(SimSession& s, const std::string& frame) {
    FieldReader r(frame);
    r.readInt();
    req::PlaceOrder p;
    try {
        p = req::read_place_order(r, s.sv);
    } catch (const DecodeError& e) {
        log(std::string("placeOrder unreadable: ") + e.what());
        return;
    }
    if (SimOrder* existing = find_order(s.client_id, p.id)) {
        SimOrder& o = *existing;
        if (o.is_final()) {
            s.send(msg::error(static_cast<int>(p.id), 104, "Can't modify a filled order."));
            return;
        }
        // Modify: TWS keeps the contract and takes the new order fields.
        double qty = tws::DecimalFunctions::decimalToDouble(p.order.totalQuantity);
        o.order = p.order;
        o.remaining = qty - o.filled;
        send_order(o);
        // The look-up cannot come back empty: o.contract was copied from the table, so its
        // contract id matches a row.
        if (o.order.orderType == "MKT" && !hold_market_orders_)
            fill_locked(o, find_instrument(o.contract)->price, o.remaining);
        return;
    }
    // Like TWS, a client's new order must carry an id above every id that client used before.
    if (p.id < next_id_for(s.client_id)) {
        s.send(msg::error(static_cast<int>(p.id), 103, "Duplicate order id"));
        return;
    }
    // An unknown contract returns before the id is marked as used, so the client may send the same
    // id again.
    auto instrument = find_instrument(p.contract);
    if (!instrument) {
        s.send(msg::error(static_cast<int>(p.id), 200, "No security definition has been found for the request"));
        return;
    }
    std::string reason;
    // An unset quantity counts as 0 and is rejected below; !(qty > 0) also catches NaN.
    double qty = p.order.totalQuantity.isSet() ? p.order.totalQuantity.value() : 0;
    if (p.order.action != "BUY" && p.order.action != "SELL" && p.order.action != "SSHORT")
        reason = "Invalid action " + p.order.action;
    else if (!(qty > 0)) reason = "The order quantity must be positive";
    else if (p.order.orderType == "LMT" && p.order.lmtPrice == tws::UNSET_DOUBLE)
        reason = "A limit order needs a limit price";
    else if (!p.order.account.empty()) {
        bool known = false;
        for (const auto& a : config_.accounts) known |= a == p.order.account;
        if (!known) reason = "Account " + p.order.account + " is not managed by this login";
    }
    SimOrder o;
    o.order_id = p.id;
    o.client_id = s.client_id;
    o.perm_id = next_perm_id_++;
    o.contract = instrument->details.contract;
    o.order = p.order;
    o.order.account = trading_account_for(p.order);
    o.remaining = qty;
    // From here on the id is used up, even if the order is rejected: after order 12 the next one
    // must be at least 13.
    next_id_by_client_[s.client_id] = std::max(next_id_for(s.client_id), p.id + 1);
    // The configured refusal applies only to orders that passed the checks above.
    if (reason.empty() && !refusal_.empty()) reason = refusal_;
    if (!reason.empty()) {
        o.status = "Inactive";
        // A rejected order is stored as well, so it appears in orders() and its id is found again;
        // only the sending client hears of it.
        store_order(o);
        s.send(msg::error(static_cast<int>(p.id), 201, "Order rejected - reason:" + reason));
        s.send(msg::order_status(o));
        return;
    }
    o.status = "Submitted";
    // store_order returns the stored record; fills have to change that one and not the local copy.
    auto& stored = store_order(o);
    // An unreported placement is still stored, and a market order's fill below is still sent by
    // fill_locked.
    if (!unreported_placements_) send_order(stored);
    if (stored.order.orderType == "MKT" && !hold_market_orders_)
        fill_locked(stored, instrument->price, stored.remaining);
}

void SimTws::on_cancel_order(SimSession& s, long id) {
    // Held cancels get no answer at all until set_hold_cancels(false) plays them back through this
    // method.
    if (hold_cancels_) {
        held_cancels_.emplace_back(s.client_id, id);
        return;
    }
    SimOrder* found = find_order(s.client_id, id);
    // Plays a fill that overtakes the cancel: what remains is filled at the limit price, else at
    // the table price, and the final check below then answers with 10148 and state Filled.
    if (found && !found->is_final() && fill_on_cancel_) {
        const auto instrument = find_instrument(found->contract);
        const double px = found->order.lmtPrice != tws::UNSET_DOUBLE ? found->order.lmtPrice
                          : instrument                               ? instrument->price
                                                                     : 1.0;
        fill_locked(*found, px, found->remaining);
    }
    if (!found) {
        s.send(msg::error(static_cast<int>(id), 10147,
                          "OrderId " + std::to_string(id) + " that needs to be cancelled is not found."));
        return;
    }
    SimOrder& o = *found;
    if (o.is_final()) {
        s.send(msg::error(static_cast<int>(id), 10148,
                          "OrderId " + std::to_string(id) +
                              " that needs to be cancelled cannot be cancelled, state: " + o.status + "."));
        return;
    }
    o.status = "Cancelled";
    // The confirmation goes to the client that asked, the new status to every session that sees
    // the order.
    s.send(msg::error(static_cast<int>(id), 202, "Order Canceled - reason:"));
    report_order(o, msg::order_status(o).frame());
}

// Lists orders that are not final. This compares client ids rather than calling sees, so client 0
// also gets manual orders that were never bound.
void SimTws::send_open_orders(SimSession& s, bool all_clients) {
    for (const auto& [id, o] : orders_) {
        if (o.is_final()) continue;
        if (!all_clients && o.client_id != s.client_id) continue;
        s.send(msg::open_order(s.sv, o));
        s.send(msg::order_status(o));
    }
    // The armed notice fires once: exchange resets it to 0, so only the next listing carries it,
    // just before the end message.
    if (const int code = std::exchange(notice_in_open_orders_, 0); code != 0)
        s.send(msg::error(-1, code, notice_text(code)));
    s.send(msg::open_order_end());
}

// Decides who hears of an order live: the master client hears of all, others of their own. Order
// id 0 with client 0 marks a manual order that was not bound, which client 0 is not told about
// unless it is the master.
bool SimTws::sees(const SimSession& s, const SimOrder& o) const {
    if (!s.started) return false;
    if (config_.master_client_id >= 0 && s.client_id == config_.master_client_id) return true;
    return s.client_id == o.client_id && (o.order_id != 0 || o.client_id != 0);
}

// Sends one ready frame to several sessions, so only messages whose layout does not depend on sv
// may go through here.
void SimTws::report_order(const SimOrder& o, const std::string& frame) {
    for (auto& s : sessions_)
        if (sees(*s, o)) s->send(frame);
}

void SimTws::send_order(SimOrder& o) {
    for (auto& s : sessions_) {
        if (!sees(*s, o)) continue;
        s->send(msg::open_order(s->sv, o));
        s->send(msg::order_status(o));
    }
}

// Books one fill in the order, the execution list and the positions, then reports it. The caller
// holds mutex_. A quantity above what remains is cut down; 0 or less does nothing.
void SimTws::fill_locked(SimOrder& o, double price, double quantity) {
    double qty = std::min(quantity, o.remaining);
    if (qty <= 0) return;
    // Weighted by quantity, and computed before filled changes: 40 at 10.00 and then 60 at 11.00
    // give (400 + 660) / 100 = 10.60.
    o.avg_fill_price = (o.avg_fill_price * o.filled + price * qty) / (o.filled + qty);
    o.filled += qty;
    o.remaining -= qty;
    o.last_fill_price = price;
    if (o.remaining <= 0) o.status = "Filled";

    SimExecution e;
    e.contract = o.contract;
    char exec_id[64];
    // Unique across every simulated TWS of the process, as a broker's execution ids are: a copier that talks to
    // several keeps one set of the ids it booked.
    static std::atomic<long> exec_counter{0};
    // The last group is the correction number, which correct_execution raises from 01 to 02.
    std::snprintf(exec_id, sizeof exec_id, "0000e0d5.%08lx.01.01", ++exec_counter);
    e.exec.execId = exec_id;
    e.exec.time = utc_text(false);
    e.exec.acctNumber = o.order.account;
    // A fill names an actual venue: SMART is replaced by the primary exchange, NASDAQ for AAPL.
    e.exec.exchange = o.contract.exchange == "SMART" ? o.contract.primaryExchange : o.contract.exchange;
    e.exec.side = o.order.action == "BUY" ? "BOT" : "SLD";
    e.exec.shares = tws::Decimal(qty);
    e.exec.price = price;
    e.exec.permId = o.perm_id;
    e.exec.clientId = o.client_id;
    e.exec.orderId = o.order_id;
    e.exec.cumQty = tws::Decimal(o.filled);
    e.exec.avgPrice = o.avg_fill_price;
    e.exec.orderRef = o.order.orderRef;
    e.exec.lastLiquidity = 2;
    executions_.push_back(e);

    double signed_qty = o.order.action == "BUY" ? qty : -qty;
    SimPosition* pos = nullptr;
    for (auto& p : positions_)
        if (p.account == o.order.account && p.contract.conId == o.contract.conId) pos = &p;
    // The first fill in an account and contract opens a flat row. pos is set only after push_back,
    // which may move the vector's elements.
    if (!pos) {
        positions_.push_back(SimPosition{o.order.account, o.contract, 0, 0});
        pos = &positions_.back();
    }
    double before = pos->position;
    pos->position += signed_qty;
    // A fill that adds to the position moves the average: 100 at 10 plus 100 at 12 give 11. A
    // partial close keeps it, and a flat position resets it to 0.
    if (pos->position == 0) pos->avg_cost = 0;
    else if ((before >= 0 && signed_qty > 0) || (before <= 0 && signed_qty < 0))
        pos->avg_cost = (pos->avg_cost * std::abs(before) + price * qty) / std::abs(pos->position);

    for (auto& s : sessions_) {
        if (!s->started) continue;
        if (sees(*s, o)) {
            // Execution first is the usual order; status_before_exec_ puts it behind the status
            // instead. The request id -1 marks it as unrequested.
            if (!status_before_exec_) s->send(msg::exec_details(s->sv, -1, e));
            s->send(msg::open_order(s->sv, o));
            s->send(msg::order_status(o));
            if (status_before_exec_) s->send(msg::exec_details(s->sv, -1, e));
        }
        // Position pushes follow the subscriptions and not sees, so a session can get them for
        // orders of other clients.
        if (withhold_position_updates_) continue;
        for (const auto& [req_id, scope] : s->position_subs)
            for (const auto& a : accounts_in(scope))
                if (a == pos->account) s->send(msg::position_multi(req_id, *pos, ""));
    }
    log("order " + std::to_string(o.order_id) + " filled " + std::to_string(qty) + " @ " + std::to_string(price));
}

// A negative client_id means whichever client: it finds the first order stored under that id.
// Returns a pointer into orders_, null when there is none.
SimOrder* SimTws::find_order(int client_id, long order_id) {
    long long perm = 0;
    if (client_id < 0) {
        const auto it = first_by_id_.find(order_id);
        if (it == first_by_id_.end()) return nullptr;
        perm = it->second;
    } else {
        const auto it = first_by_client_id_.find({client_id, order_id});
        if (it == first_by_client_id_.end()) return nullptr;
        perm = it->second;
    }
    const auto o = orders_.find(perm);
    return o == orders_.end() ? nullptr : &o->second;
}

SimOrder& SimTws::store_order(const SimOrder& o) {
    // Perm ids only grow, so the first order stored under an id is the one a look-up by id finds.
    first_by_id_.emplace(o.order_id, o.perm_id);
    first_by_client_id_.emplace(std::make_pair(o.client_id, o.order_id), o.perm_id);
    return orders_[o.perm_id] = o;
}

bool SimTws::fill_order(long order_id, std::optional<double> price, std::optional<double> quantity, int client_id) {
    state_lock lock(mutex_);
    return fill_found(find_order(client_id, order_id), price, quantity);
}

// The way to fill a particular manual order that was not bound, as all of those share order id 0.
bool SimTws::fill_by_perm(long long perm_id, std::optional<double> price, std::optional<double> quantity) {
    state_lock lock(mutex_);
    auto it = orders_.find(perm_id);
    return fill_found(it == orders_.end() ? nullptr : &it->second, price, quantity);
}

// Without a price the fill takes the limit price, else the table price; without a quantity, all
// that remains. False for an unknown or final order.
bool SimTws::fill_found(SimOrder* found, std::optional<double> price, std::optional<double> quantity) {
    if (!found || found->is_final()) return false;
    SimOrder& o = *found;
    double px = price ? *price
                      : (o.order.lmtPrice != tws::UNSET_DOUBLE ? o.order.lmtPrice : find_instrument(o.contract)->price);
    fill_locked(o, px, quantity ? *quantity : o.remaining);
    changed();
    return true;
}

// Plays an order typed into TWS itself. Returns its perm id, or 0 for an unknown contract; the
// checks on_place_order makes on the order are not applied.
long long SimTws::enter_manual_order(const tws::Contract& contract, const tws::Order& order) {
    state_lock lock(mutex_);
    auto instrument = find_instrument(contract);
    if (!instrument) return 0;
    bool bound = false;
    for (const auto& s : sessions_) bound |= s->started && s->client_id == 0 && s->auto_bind;
    SimOrder o;
    // With a started client 0 that asked for auto binding, the order gets an id from a counter
    // that runs downwards; otherwise it keeps 0, which sees treats as not bound.
    o.order_id = bound ? next_manual_id_-- : 0;
    o.client_id = 0;
    o.perm_id = next_perm_id_++;
    o.contract = instrument->details.contract;
    o.order = order;
    o.order.account = trading_account_for(order);
    o.remaining = order.totalQuantity.isSet() ? order.totalQuantity.value() : 0;
    o.status = "Submitted";
    auto& stored = store_order(o);
    if (!unreported_placements_) send_order(stored);
    if (stored.order.orderType == "MKT" && !hold_market_orders_)
        fill_locked(stored, instrument->price, stored.remaining);
    changed();
    return stored.perm_id;
}

void SimTws::set_hold_market_orders(bool hold) {
    state_lock lock(mutex_);
    hold_market_orders_ = hold;
}

void SimTws::set_unreported_placements(bool unreported) {
    state_lock lock(mutex_);
    unreported_placements_ = unreported;
}

void SimTws::set_hold_cancels(bool hold) {
    state_lock lock(mutex_);
    hold_cancels_ = hold;
    // hold_cancels_ is already false past this point, otherwise on_cancel_order would put each
    // cancel back on the list. A cancel whose client is no longer connected is dropped below.
    if (hold) return;
    auto held = std::move(held_cancels_);
    held_cancels_.clear();
    for (const auto& [client_id, order_id] : held)
        for (auto& s : sessions_)
            if (s->started && s->client_id == client_id) {
                on_cancel_order(*s, order_id);
                break;
            }
    changed();
}

void SimTws::set_fill_on_cancel(bool fill) {
    state_lock lock(mutex_);
    fill_on_cancel_ = fill;
}

void SimTws::set_withhold_position_updates(bool withhold) {
    state_lock lock(mutex_);
    withhold_position_updates_ = withhold;
}

// Pushes a position to subscribers without changing positions_, with an average cost of 0. If the
// account has a row for the contract id, that row's contract is sent instead of the one given.
void SimTws::send_position_report(const std::string& account, const tws::Contract& contract, double position) {
    state_lock lock(mutex_);
    SimPosition report{account, contract, position, 0};
    for (const auto& p : positions_)
        if (p.account == account && p.contract.conId == contract.conId) report.contract = p.contract;
    for (auto& s : sessions_) {
        if (!s->started) continue;
        for (const auto& [req_id, scope] : s->position_subs)
            for (const auto& a : accounts_in(scope))
                if (a == account) s->send(msg::position_multi(req_id, report, ""));
    }
}

void SimTws::set_status_before_exec(bool first) {
    state_lock lock(mutex_);
    status_before_exec_ = first;
}

// Changes the share count of the order's latest execution by booking a new one with the next
// correction number; the old entry stays in the list. False when the order is unknown or has no
// execution.
bool SimTws::correct_execution(long order_id, double shares, int client_id) {
    state_lock lock(mutex_);
    SimOrder* o = find_order(client_id, order_id);
    if (!o) return false;
    const SimExecution* last = nullptr;
    for (const auto& e : executions_)
        if (e.exec.permId == o->perm_id) last = &e;
    if (!last) return false;
    // Copied, because push_back below may move the vector that last points into.
    SimExecution e = *last;
    const std::string& id = e.exec.execId;
    const size_t dot = id.rfind('.');
    char version[16];
    std::snprintf(version, sizeof version, "%02d", std::atoi(id.c_str() + dot + 1) + 1);
    e.exec.execId = id.substr(0, dot + 1) + version;
    // Only the difference is booked: 40 shares corrected to 60 add 20 to filled, take 20 from
    // remaining and move a bought position up by 20.
    const double delta = shares - e.exec.shares.value();
    e.exec.shares = tws::Decimal(shares);
    o->filled += delta;
    o->remaining -= delta;
    if (o->remaining <= 0) o->status = "Filled";
    e.exec.cumQty = tws::Decimal(o->filled);
    executions_.push_back(e);
    for (auto& p : positions_)
        if (p.account == o->order.account && p.contract.conId == o->contract.conId)
            p.position += o->order.action == "BUY" ? delta : -delta;
    for (auto& s : sessions_)
        if (s->started && sees(*s, *o)) {
            s->send(msg::exec_details(s->sv, -1, e));
            s->send(msg::order_status(*o));
        }
    log("order " + std::to_string(o->order_id) + " execution corrected to " + std::to_string(shares));
    changed();
    return true;
}

bool SimTws::cancel_by_broker(long order_id, int client_id) {
    state_lock lock(mutex_);
    return cancel_found(find_order(client_id, order_id));
}

bool SimTws::cancel_by_perm(long long perm_id) {
    state_lock lock(mutex_);
    auto it = orders_.find(perm_id);
    return cancel_found(it == orders_.end() ? nullptr : &it->second);
}

// A cancel that no client asked for: sessions that see the order get the status only, without
// error 202, and the hold and fill-on-cancel switches do not apply.
bool SimTws::cancel_found(SimOrder* found) {
    if (!found || found->is_final()) return false;
    found->status = "Cancelled";
    report_order(*found, msg::order_status(*found).frame());
    changed();
    return true;
}

void SimTws::set_refusal(std::string reason) {
    state_lock lock(mutex_);
    refusal_ = std::move(reason);
}

void SimTws::set_hold_contract_details(bool hold) {
    state_lock lock(mutex_);
    hold_contract_details_ = hold;
}

void SimTws::set_repeat_contract_details(bool repeat) {
    state_lock lock(mutex_);
    repeat_contract_details_ = repeat;
}

void SimTws::set_next_valid_id(int client_id, long id) {
    state_lock lock(mutex_);
    next_id_by_client_[client_id] = id;
}

// The lowest id a new order of this client may have. A value from set_next_valid_id counts only
// when it is above first_order_id.
long SimTws::next_id_for(int client_id) const {
    auto it = next_id_by_client_.find(client_id);
    return std::max(config_.first_order_id, it == next_id_by_client_.end() ? 0L : it->second);
}

// started is cleared at once, so the clients no longer count as connected; the shutdown makes recv
// in serve return, and that thread then closes the descriptor.
void SimTws::drop_connections() {
    state_lock lock(mutex_);
    for (auto& s : sessions_) {
        std::lock_guard wl(s->write_mutex);
        s->write_queued_locked();
        if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
        s->started = false;
    }
    changed();
}

void SimTws::drop_client(int client_id) {
    state_lock lock(mutex_);
    for (auto& s : sessions_) {
        if (!s->started || s->client_id != client_id) continue;
        std::lock_guard wl(s->write_mutex);
        s->write_queued_locked();
        if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
        s->started = false;
    }
    changed();
}

void SimTws::set_refusing(bool refusing) { refusing_ = refusing; }

// Connected clients are not told; they got their list at the start request. Requests from now on
// use the new one.
void SimTws::set_accounts(std::vector<std::string> accounts) {
    state_lock lock(mutex_);
    config_.accounts = std::move(accounts);
}

void SimTws::set_silent(bool silent) {
    state_lock lock(mutex_);
    silent_ = silent;
}

void SimTws::set_withhold_next_valid_id(bool withhold) { withhold_next_valid_id_ = withhold; }

bool SimTws::send_order_message(long order_id, int code, const std::string& text, int client_id) {
    state_lock lock(mutex_);
    const SimOrder* found = find_order(client_id, order_id);
    if (!found) return false;
    report_order(*found, msg::error(static_cast<int>(order_id), code, text).frame());
    changed();
    return true;
}

const char* SimTws::notice_text(int code) {
    return code == 1100   ? "Connectivity between IB and Trader Workstation has been lost."
           : code == 1101 ? "Connectivity between IB and Trader Workstation has been restored - data lost."
           : code == 1102 ? "Connectivity between IB and Trader Workstation has been restored - data maintained."
                          : "Notice";
}

void SimTws::send_notice(int code) {
    state_lock lock(mutex_);
    for (auto& s : sessions_)
        if (s->started) s->send(msg::error(-1, code, notice_text(code)));
    changed();
}

// Arms one notice for the next open-orders answer, whichever client asks; 0 disarms it.
void SimTws::send_notice_inside_open_orders(int code) {
    state_lock lock(mutex_);
    notice_in_open_orders_ = code;
}

std::vector<SimTws::SeenRequest> SimTws::request_log() const {
    state_lock lock(mutex_);
    return request_log_;
}

std::vector<SimOrder> SimTws::orders() const {
    state_lock lock(mutex_);
    std::vector<SimOrder> out;
    for (const auto& [id, o] : orders_) out.push_back(o);
    return out;
}

std::vector<SimPosition> SimTws::positions() const {
    state_lock lock(mutex_);
    return positions_;
}

int SimTws::connected_clients() const {
    state_lock lock(mutex_);
    int n = 0;
    for (const auto& s : sessions_) n += s->started ? 1 : 0;
    return n;
}

int SimTws::started_sessions() const {
    state_lock lock(mutex_);
    return started_sessions_;
}

size_t SimTws::order_count() const {
    state_lock lock(mutex_);
    return orders_.size();
}

long SimTws::requests_seen(int message_id) const {
    state_lock lock(mutex_);
    auto it = request_counts_.find(message_id);
    return it == request_counts_.end() ? 0 : it->second;
}

// The predicate runs without mutex_, since accessors such as orders() take it and would deadlock
// otherwise. After the deadline it is asked a last time, and that answer is returned.
bool SimTws::wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        lock.unlock();
        bool ok = predicate();
        lock.lock();
        if (ok) return true;
        if (changed_cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return predicate();
        }
    }
}

// Resolves a scope in this order: empty means all non-advisor accounts, then a group's members,
// then a single managed account. An unknown name gives an empty list.
std::vector<std::string> SimTws::accounts_in(const std::string& scope) const {
    std::vector<std::string> out;
    if (scope.empty()) {
        for (const auto& a : config_.accounts)
            if (!is_advisor(a)) out.push_back(a);
        return out;
    }
    for (const auto& g : config_.groups)
        if (g.name == scope) return g.accounts;
    for (const auto& a : config_.accounts)
        if (a == scope) out.push_back(a);
    return out;
}

std::string SimTws::fa_xml() const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListOfGroups>";
    for (const auto& g : config_.groups) {
        xml += "<Group><name>" + g.name + "</name><ListOfAccts varName=\"list\">";
        for (const auto& a : g.accounts) xml += "<String>" + a + "</String>";
        xml += "</ListOfAccts><defaultMethod>NetLiq</defaultMethod></Group>";
    }
    return xml + "</ListOfGroups>";
}

}  // namespace simtws
