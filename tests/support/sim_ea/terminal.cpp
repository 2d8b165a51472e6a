/*
 * Runs the terminal's side of the conversation: it builds JSON messages from the identity and the
 * book, writes them to the link, and records and answers what comes back. Trading calls change the
 * book under mtx_ and then write the resulting messages with the lock released. Incoming payloads
 * arrive in received on the link's thread, go to the executor or into view_, and wake the waiting
 * calls through changed_. The mutex is not recursive, so a method that locks it must let go before
 * it calls write, which locks it again. connect has to come before a message can leave.
 */
#include "tests/support/sim_ea/json_writer.h"
#include "tests/support/sim_ea/sim_ea.h"

namespace sim_ea {

// book_ takes its mode from who_.mtv, which works because who_ is declared before book_ and so is
// initialised first.
terminal::terminal(identity who) : who_(std::move(who)), book_(who_.mtv) {
    if (who_.role != "target") return;
    executor_settings settings;
    settings.token = token();
    settings.account = who_.account;
    settings.margin_mode = who_.margin_mode;
    // Lines are queued behind each other on the link, whichever thread writes them, so they leave in order.
    executor_ = std::make_unique<executor>(settings, [this](const std::string& line) {
        // substr(1) drops the line's opening brace so that the type becomes the first key: {"a":1}
        // leaves as {"msgt":20,"a":1}. The line must therefore begin with "{".
        const std::string out = who_.bridge_lines ? "{\"msgt\":20," + line.substr(1) : line;
        {
            std::lock_guard<std::mutex> hold(mtx_);
            // Unlike in write, the handler runs here with mtx_ held, so it must not call a method
            // of the terminal that locks.
            if (on_send_) on_send_(out);
        }
        if (link_) link_->post(out, !text_frames_);
    });
}

// The held book is taken as it stands; who.mtv is not applied to it.
terminal::terminal(identity who, book held) : who_(std::move(who)), book_(std::move(held)) {}

terminal::~terminal() {
    // Close first: once the link has ended no handler of it runs, and only then may it go.
    close();
    link_.reset();
}

std::string terminal::token() const { return ident_token(who_.mtv, who_.account, who_.company); }

// link_ stays set when open fails, so a failed attempt uses up the one connection too. A URL that
// does not parse creates no link, and connect may be called again.
bool terminal::connect(const std::string& url, const std::string& pin, std::string* error) {
    std::string why;
    address where;
    where.pin = pin;
    if (link_) {
        why = "this terminal was already connected once";
    } else if (address::parse(url, where, why)) {
        // link_ is assigned before open is called, because received uses it to answer and runs on
        // the link's own thread.
        link_ = std::make_unique<ws_link>([this](const std::string& payload) { received(payload); },
                                          [this](const std::string& reason) { ended(reason); });
        if (link_->open(where, std::chrono::seconds(10), why)) return true;
    }
    if (error) *error = why;
    return false;
}

bool terminal::connected() const { return link_ && link_->is_open(); }

// Does nothing before connect, so the destructor can call it on a terminal that never had a link.
void terminal::close() {
    if (link_) link_->close();
}

// The handler is copied under the lock and called outside it, so it may itself use the terminal.
// It sees the message even when there is no link and the answer is false.
bool terminal::write(const std::string& json) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> hold(mtx_);
        hook = on_send_;
    }
    if (hook) hook(json);
    return link_ && link_->send(json, !text_frames_);
}

bool terminal::send_register() {
    json_object m;
    m.integer("msgt", 0)
        .integer("mtv", who_.mtv)
        .text("acc_name", who_.account)
        .text("company", who_.company)
        .integer("cpym", who_.copy_mode)
        .integer("eav", who_.ea_version)
        .integer("dllv", who_.dll_version)
        .text("location", who_.location)
        .text("lgfn", who_.log_file);
    if (!who_.role.empty()) m.text("role", who_.role);
    return write(m.str());
}

bool terminal::send_unregister() { return write(json_object().integer("msgt", 1).text("loc", who_.location).str()); }

bool terminal::send_account() {
    double balance = 0, equity = 0;
    {
        std::lock_guard<std::mutex> hold(mtx_);
        balance = book_.balance;
        equity = book_.equity;
    }
    return write(json_object().integer("msgt", 2).number("bal", balance).number("eqt", equity).str());
}

namespace {

// Reads the book without locking: the caller must hold mtx_, so that "ords" and "net" describe the
// same moment.
std::string sync_message(const book& b, const std::string& sync) {
    return json_object().integer("msgt", 3).text("sync", sync).text("ords", b.ords()).text("net", b.net()).str();
}

}  // namespace

bool terminal::send_sync(const std::string& sync) {
    std::string json;
    {
        std::lock_guard<std::mutex> hold(mtx_);
        json = sync_message(book_, sync);
    }
    return write(json);
}

bool terminal::send_end_boarding() { return write(json_object().integer("msgt", 6).str()); }

// Stops at the first message that could not be written; the later ones are then not tried.
bool terminal::report_situation() { return send_account() && send_sync() && send_end_boarding(); }

bool terminal::send_unknown(int msgt) { return write(json_object().integer("msgt", msgt).str()); }

bool terminal::send_raw(const std::string& text) { return write(text); }

// The copy mode belongs to the identity, so it is stamped on a copy just before writing and
// replaces whatever the trade carried.
bool terminal::send_trade(const trade& t) {
    trade stamped = t;
    stamped.copy_mode = who_.copy_mode;
    return write(stamped.json());
}

// A failed write answers 0 but does not undo the book: with two trades, the first may have gone
// out and the change stays.
uint64_t terminal::send_outcome(outcome done) {
    if (!done.ok()) return 0;
    for (const trade& t : done.trades)
        if (!send_trade(t)) return 0;
    return done.ticket;
}

uint64_t terminal::trade_on(const std::function<outcome(book&)>& change) {
    // The book changes under the lock; the messages are written after it is released.
    outcome done;
    {
        std::lock_guard<std::mutex> hold(mtx_);
        done = change(book_);
    }
    return send_outcome(std::move(done));
}

// Capturing by reference is sound here and in the operations below, because trade_on runs the
// change before it returns.
uint64_t terminal::mt4_open(const order_request& r) {
    return trade_on([&](book& b) { return b.mt4_open(r); });
}
uint64_t terminal::mt4_modify(uint64_t ticket, double price, double sl, double tp) {
    return trade_on([&](book& b) { return b.mt4_modify(ticket, price, sl, tp); });
}
uint64_t terminal::mt4_fill(uint64_t ticket, double price) {
    return trade_on([&](book& b) { return b.mt4_fill(ticket, price); });
}
uint64_t terminal::mt4_close(uint64_t ticket, double lots, double price) {
    return trade_on([&](book& b) { return b.mt4_close(ticket, lots, price); });
}
uint64_t terminal::net_deal(const std::string& symbol, int side, double lots, double price, long long magic,
                            const std::string& comment) {
    return trade_on([&](book& b) { return b.net_deal(symbol, side, lots, price, magic, comment); });
}
uint64_t terminal::net_position_change(const std::string& symbol, double sl, double tp) {
    return trade_on([&](book& b) { return b.net_position_change(symbol, sl, tp); });
}
uint64_t terminal::hedge_open(const order_request& r) {
    return trade_on([&](book& b) { return b.hedge_open(r); });
}
uint64_t terminal::hedge_close(uint64_t position_id, double lots, double price) {
    return trade_on([&](book& b) { return b.hedge_close(position_id, lots, price); });
}
uint64_t terminal::hedge_close_by(uint64_t position_id, uint64_t opposite_id) {
    return trade_on([&](book& b) { return b.hedge_close_by(position_id, opposite_id); });
}
uint64_t terminal::hedge_position_change(uint64_t position_id, double sl, double tp) {
    return trade_on([&](book& b) { return b.hedge_position_change(position_id, sl, tp); });
}
uint64_t terminal::pending_add(const order_request& r) {
    return trade_on([&](book& b) { return b.pending_add(r); });
}
uint64_t terminal::pending_update(uint64_t ticket, double price, double sl, double tp, bool cancel_requested) {
    return trade_on([&](book& b) { return b.pending_update(ticket, price, sl, tp, cancel_requested); });
}
uint64_t terminal::pending_delete(uint64_t ticket) {
    return trade_on([&](book& b) { return b.pending_delete(ticket); });
}
uint64_t terminal::pending_fill(uint64_t ticket, double price) {
    return trade_on([&](book& b) { return b.pending_fill(ticket, price); });
}

book terminal::book_copy() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return book_;
}

// Changes the book without telling the copier; send_account reports the new figures.
void terminal::set_money(double balance, double equity) {
    std::lock_guard<std::mutex> hold(mtx_);
    book_.balance = balance;
    book_.equity = equity;
}

copier_view terminal::view() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return view_;
}

// The condition runs with mtx_ held, so it must look at the view it is given and not call view()
// or another locking method. The wait itself releases the mutex, which lets received record texts
// meanwhile.
bool terminal::wait_until(const std::function<bool(const copier_view&)>& condition,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(mtx_);
    return changed_.wait_for(hold, timeout, [&] { return condition(view_); });
}

// To wait for a text that follows an action, take view().texts.size() before the action and pass
// it as from; with 3 texts recorded, the search starts at index 3. The end of the link does not
// cut the wait short, since the condition looks at texts alone.
std::optional<tag_text> terminal::wait_for(const std::function<bool(const tag_text&)>& match,
                                           std::chrono::milliseconds timeout, size_t from) const {
    std::optional<tag_text> found;
    wait_until(
        [&](const copier_view& v) {
            for (size_t i = from; i < v.texts.size(); ++i) {
                if (match(v.texts[i])) {
                    found = v.texts[i];
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

void terminal::on_text(std::function<void(const tag_text&)> handler) {
    std::lock_guard<std::mutex> hold(mtx_);
    on_text_ = std::move(handler);
}

void terminal::on_send(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> hold(mtx_);
    on_send_ = std::move(handler);
}

namespace {

// The whole value must be used up: "1.5" gives 1.5, while "1.5x" gives nothing. std::stod throws
// on text without a number or out of range, and that gives nothing as well.
std::optional<double> decimal(const tag_text& t, int tag) {
    const auto v = t.value(tag);
    if (!v) return std::nullopt;
    try {
        size_t used = 0;
        const double d = std::stod(*v, &used);
        if (used == v->size()) return d;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

bool terminal::wait_target(const std::function<bool(const executor_view&)>& condition,
                           std::chrono::milliseconds timeout) const {
    if (!executor_) return false;
    std::unique_lock<std::mutex> hold(mtx_);
    return changed_.wait_for(hold, timeout, [&] { return condition(executor_->view()); });
}

void terminal::received(const std::string& payload) {
    if (executor_ && !payload.empty() && payload.front() == '{') {
        // Called without mtx_, because the executor's answers go through the line callback, which
        // locks it. These lines are not added to view_.texts and do not reach the on_text handler.
        executor_->take(payload);
        {
            // Taken and released so that a waiter cannot miss the change between its check and its wait.
            std::lock_guard<std::mutex> hold(mtx_);
        }
        changed_.notify_all();
        return;
    }
    const tag_text text = tag_text::parse(payload);
    std::string answer;
    bool detach = false;
    std::function<void(const tag_text&)> hook;
    {
        std::lock_guard<std::mutex> hold(mtx_);
        view_.texts.push_back(text);
        // Without tag 750 the kind is -1, which matches none of the status kinds below; without
        // 751 the value is 0.
        const int kind = static_cast<int>(text.number(750, -1));
        const auto value = text.number(751, 0);
        switch (text.category) {
            case 25:
                // Both figures are replaced each time, so a missing or unreadable one clears what
                // was known.
                view_.money = decimal(text, 350);
                view_.money_change = decimal(text, 351);
                break;
            case 26:
                // An unreadable net leaves the earlier position of that symbol in place.
                if (const auto net = decimal(text, 301)) view_.ib_positions[text.value(300).value_or("")] = *net;
                break;
            case 29:
                view_.close_requested = true;
                detach = true;
                break;
            case 31: view_.ea_level = kind; break;
            case 30:
                if (kind == 1) view_.copy_mode = static_cast<int>(value);
                if (kind == 2) {
                    view_.link_state = static_cast<int>(value);
                    // The refusal outlasts later link states: after -2 and then 1, link_state is 1
                    // and refusal still -2.
                    if (value == -2 || value == -3) view_.refusal = static_cast<int>(value);
                }
                if (kind == 3) view_.master_account = text.value(751).value_or("");
                if (kind == 5) {
                    view_.position_requests.push_back(static_cast<int>(value));
                    // Built while the lock is held, so the report shows the book at the moment the
                    // request is recorded. ";1=30;750=5;751=7" is answered with "sync" set to "7".
                    answer = sync_message(book_, std::to_string(value));
                }
                if (kind == 500) view_.copier_level = static_cast<int>(value);
                if (kind == 1000) ++view_.blocks;
                break;
            default: break;
        }
        hook = on_text_;
        if (!answer.empty() && on_send_) on_send_(answer);
    }
    // On the link's thread: queue, never wait.
    if (!answer.empty()) link_->post(answer, !text_frames_);
    if (detach) link_->begin_close();
    changed_.notify_all();
    // Runs last and without the lock, so the handler finds the text in view(); a long wait in it
    // would hold up the link's thread.
    if (hook) hook(text);
}

// Both fields are set under the lock before the wake-up, so a waiter that sees closed also sees
// the reason.
void terminal::ended(const std::string& reason) {
    {
        std::lock_guard<std::mutex> hold(mtx_);
        view_.closed = true;
        view_.close_reason = reason;
    }
    changed_.notify_all();
}

}  // namespace sim_ea
