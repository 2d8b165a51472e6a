// The registry's maps, lookups, the binding of sources to bridge connections, deletion and the fan-outs.
#include "src/mtinstance_map/zorb_metatrader_map.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/core/token_hint.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/zorb_order_stack.h"

namespace {

// Events about sources are not raised once the session is closing.
bool stopping() {
    // Without a global state the answer is false, so events are still raised then.
    auto state = global_state_link::get();
    return state && state->closing.load();
}

void source_event(const std::shared_ptr<zorb_metatrader>& source) {
    if (!stopping()) core::notify_with(0, source, 0);
}

// Accepts an empty source as well, so callers can log without testing for one.
std::shared_ptr<qv_log> log_of(const std::shared_ptr<zorb_metatrader>& source) {
    auto log = source ? source->logger() : nullptr;
    return log ? log : core::main_log();
}

}  // namespace

zorb_metatrader_map::zorb_metatrader_map(std::shared_ptr<config_handler> config, const text&)
    : qv_type_to_shared_ptr<unsigned long long, zorb_metatrader>("zorb_metatrader_map"), config_(std::move(config)) {
    // Without a log map the pointer stays empty, and common_line then drops its lines.
    if (auto logs = core::log_map())
        common_log_ = logs->create_logger(qv_log_map::id_mti_common, "mti_common.log", text(), -1, -1);
}

zorb_metatrader_map::~zorb_metatrader_map() {
    // The order stacks are released while the sources are still registered: the base container
    // that holds them is destroyed only after this body has run.
    auto_clean();
    common_log_.reset();
    config_.reset();
}

void zorb_metatrader_map::common_line(int level, const char* function, const std::string& line) const {
    // The line is passed as an argument and not as the format, so a percent sign in a location
    // cannot be read as a conversion.
    if (common_log_) common_log_->loga_v(level, "", function, 0, "%s", line.c_str());
}

// Empty when the configuration, its local part or the database is absent, so callers have to test
// the result.
std::shared_ptr<zorbex_config_database> zorb_metatrader_map::config_db() const {
    return config_ && config_->local() ? config_->local()->dbshd() : nullptr;
}

// --- the keyed container ---

void zorb_metatrader_map::auto_clean() {
    // The entries themselves stay in items, so lookups still find every source afterwards.
    qv_lock hold(*this);
    for (auto& entry : items)
        if (entry.second) entry.second->release_order_stack();
}

void zorb_metatrader_map::clear() { auto_clean(); }

// Appends to out, so the returned size includes what the caller already had in it. The cleaning
// takes the registry lock a second time on this thread, which needs a lock that allows re-entry.
size_t zorb_metatrader_map::export_elements(std::vector<pointer>& out, bool clean_after) {
    qv_lock hold(*this);
    for (const auto& entry : items) out.push_back(entry.second);
    if (clean_after) auto_clean();
    return out.size();
}

// The copied shared pointers keep the sources alive while a caller loops over them, even if one is
// removed meanwhile. An entry may be empty, so the loops test each one.
std::vector<zorb_metatrader_map::source_ptr> zorb_metatrader_map::snapshot() const {
    std::vector<source_ptr> all;
    export_elements_const(all);
    return all;
}

// --- lookups ---

zorb_metatrader_map::source_ptr zorb_metatrader_map::find_by_token(const text& token) const {
    // Without this test an empty token would match any source whose own token is empty. Sources
    // marked deleted are passed over below, so an EA cannot be matched to one that delete_mti is
    // still taking apart.
    if (token.empty()) return nullptr;
    qv_lock hold(*this);
    for (const auto& source : snapshot())
        if (source && !source->deleted() && source->source_token().str() == token.str()) return source;
    return nullptr;
}

// On false instance_hash is left as the caller set it.
bool zorb_metatrader_map::find_by_token(const std::string& token, uint64_t& instance_hash) const {
    auto source = find_by_token(text(token));
    if (!source) return false;
    instance_hash = source->mtinstance_hash();
    return true;
}

// Once registerInstance has moved a source to a newer connection, its old connection id no longer
// finds it here.
zorb_metatrader_map::source_ptr zorb_metatrader_map::socket2mti(long connection, bool) const {
    return connections_.get(connection);
}

// The container is keyed by the raw hash and not by this signed id, so every source is compared in
// turn. Unlike find_by_token, this does not skip sources marked deleted.
zorb_metatrader_map::source_ptr zorb_metatrader_map::key2mti(int64_t source_id) const {
    for (const auto& source : snapshot())
        if (source && source->mtinstance_hash_signed() == source_id) return source;
    return nullptr;
}

zorb_metatrader_map::source_ptr zorb_metatrader_map::mtinstance_hash_to_instance(const text& hash) const {
    // Leading digits only: a text without digits is hash 0, which no source has.
    const char* digits = hash.c_str();
    unsigned long long key = 0;
    // Testing the first character keeps out the leading blanks and signs that strtoull would
    // accept: "42abc" gives 42, while "-5" and " 7" give 0. A number too large for the type
    // becomes its largest value.
    if (*digits >= '0' && *digits <= '9') key = std::strtoull(digits, nullptr, 10);
    return get(key);
}

std::string zorb_metatrader_map::name_of_hash(uint64_t hash, bool short_identity) const {
    // The hash goes through its decimal text to use the same lookup as the other raw hashes. An
    // unknown hash gives an empty name.
    const auto source = mtinstance_hash_to_instance(text(std::to_string(hash)));
    if (!source) return {};
    return (short_identity ? source->fingerprint_short() : source->source_label()).str();
}

zorb_metatrader_map::text zorb_metatrader_map::location(long connection) const {
    qv_lock hold(*this);
    auto source = connections_.get(connection);
    return source ? source->location() : text();
}

int zorb_metatrader_map::connected_instance() const {
    // Reads the connection map's items directly, so that map's own lock is needed here and not the
    // registry's.
    qv_lock hold(connections_);
    return static_cast<int>(connections_.items.size());
}

std::shared_ptr<mt_ib_order> zorb_metatrader_map::ticket2order(const text& ticket, const text& source_hash) const {
    // auto_clean takes the same lock, so it cannot release the stack between fetching it and
    // searching it.
    qv_lock hold(*this);
    auto source = mtinstance_hash_to_instance(source_hash);
    auto stack = source ? source->order_stack() : nullptr;
    return stack ? stack->ticket2order(mtorder_links::facade()->current_target(), ticket) : nullptr;
}

std::shared_ptr<mt_ib_order> zorb_metatrader_map::uid2order(long long uid) const {
    qv_lock hold(*this);
    for (const auto& [hash, source] : items) {
        const auto stack = source ? source->order_stack() : nullptr;
        if (auto order = stack ? stack->uid2order(uid) : nullptr) return order;
    }
    return nullptr;
}

int zorb_metatrader_map::get_pending_orders(std::vector<std::shared_ptr<mt_ib_order>>& out) const {
    // Collected apart from out, so the pending filter runs only on the orders gathered here and
    // leaves the caller's earlier entries alone.
    std::vector<std::shared_ptr<mt_ib_order>> all;
    for (const auto& source : snapshot())
        if (const auto stack = source ? source->order_stack() : nullptr) stack->export_orders(all);
    for (const auto& order : all)
        if (order && order->IsPendingAll(false, false)) out.push_back(order);
    return static_cast<int>(out.size());
}

std::vector<registered_source> zorb_metatrader_map::sources() const {
    std::vector<registered_source> out;
    // Each entry is a set of copied values plus the shared logger, so the layers below can use the
    // list without the source type or the registry lock.
    for (const auto& source : snapshot()) {
        if (!source) continue;
        registered_source one;
        one.id = source->mtinstance_hash_signed();
        one.kind = source->source_kind();
        one.display_name = source->display_name();
        one.logger = source->logger();
        out.push_back(std::move(one));
    }
    return out;
}

bool zorb_metatrader_map::loaded() const {
    qv_lock hold(*this);
    return loaded_;
}

std::vector<std::shared_ptr<ea_instance>> zorb_metatrader_map::ea_instances() const {
    std::vector<std::shared_ptr<ea_instance>> out;
    for (const auto& source : snapshot())
        if (source) out.push_back(source);
    return out;
}

// --- bridge connections ---

void zorb_metatrader_map::registerInstance(source_ptr source, long connection, bool) {
    if (source) {
        // Done before the source is filed under the new connection, so a lookup by that connection
        // cannot reach it while the book still holds positions from the earlier session.
        source->position_book_clear();
        source->begin_boarding();
    }
    {
        qv_lock hold(*this);
        // Connection 0 means "not bound" throughout this class, so it can never be registered. The
        // maps stay untouched in this case, but the event at the end is still raised.
        if (connection == 0 || !source) {
            zorbex_log::printa(core::main_log(), 0, "registerInstance", true, "INTERNAL ERROR");
        } else {
            // A source is bound to one connection: an entry it still has under an older one goes, so that a late
            // close of that connection cannot release it from the new one.
            const long previous = source->socket_id();
            // With 12 as the previous connection and 15 as the new one, entry 12 goes only if it
            // still points to this source; another source may hold that id by now. Registering
            // again on the same id skips the removal.
            if (previous != 0 && previous != connection && connections_.get(previous) == source)
                connections_.rem(previous);
            source->socket(connection);
            connections_.add(connection, source);
            uids_.add(source->uid, source);
            add(source->mtinstance_hash(), source);
            // Raised after the source is filed by connection, uid and hash, so whoever handles the
            // event can find it by any of them.
            source_event(source);
            char head[64];
            std::snprintf(head, sizeof head, " version=%d sock=%lu token=", source->version(),
                          static_cast<unsigned long>(connection));
            // The token is passed through token_hint and not written out as it is, because this
            // line goes to two logs.
            const std::string line =
                "MetaTrader instance registered: location=" + std::string(source->location().c_str()) + head +
                core::token_hint(source->source_token().str());
            zorbex_log::printa(log_of(source), 3, "registerInstance", true, "%s", line);
            common_line(3, "registerInstance", line);
            // The thread starts only once the connection is set and the maps are filled. The first
            // messages to the EA follow after it.
            source->start_thread();
            source->b2mt_send_all_information();
            source->b2mt_send_send_loglevel(-1);
            source->log_admin_msg(text("register"), 0);
        }
    }
    // The block above has ended, so the registry lock taken there is released and a handler may
    // take it without waiting for this call.
    core::notify(5, 0, 0);
}

// Covers three cases: no source stops them all, a connection the source has left loses only its
// entry, and otherwise the source is stopped and released. Each ends with the event of kind 5.
void zorb_metatrader_map::unregisterInstance(source_ptr source, long connection, bool) {
    if (!source) {
        {
            qv_lock hold(*this);
            if (!stopping()) core::notify(1, 0, 0);
        }
        // The lock is let go around each stop: a dispatch thread must never wait for it.
        for (const auto& one : snapshot()) {
            if (!one) continue;
            // Stopped before the connection is cleared, so the dispatch thread does not lose its
            // connection while it is still working. This branch itself takes no entry out of the
            // registry's maps.
            one->stop_thread();
            one->socket(0);
        }
        core::notify(5, 0, 0);
        return;
    }
    {
        qv_lock hold(*this);
        const long current = source->socket_id();
        // Example: the source moved from 12 to 15 and the close of 12 arrives late. 15 differs
        // from 12, so the source keeps running on 15. A source with no connection (0) takes the
        // other branch.
        if (current != 0 && connection != current) {
            // A connection the source has already left (it registered again on a newer one): only its entry goes,
            // and only when it is this source's; the source stays bound and running.
            if (connections_.get(connection) == source) connections_.rem(connection);
            zorbex_log::printa(log_of(source), 3, "unregisterInstance", true,
                               "MetaTrader instance stays on its newer connection: location=%s version=%d sock=%lu "
                               "(released the old sock=%lu)",
                               source->location(), source->version(), static_cast<unsigned long>(current),
                               static_cast<unsigned long>(connection));
        } else {
            source->stop_thread();
            // Cleared before the event, so a handler already sees the source as not connected.
            source->socket(0);
            source_event(source);
            source->log_admin_msg(text("unregister"), 0);
            // The entry is removed only if it belongs to this source. When it is absent or
            // another's, the source has still been stopped and unbound, and only the log line
            // differs.
            const bool removed = connections_.get(connection) == source && connections_.rem(connection) != nullptr;
            if (removed)
                zorbex_log::printa(log_of(source), 3, "unregisterInstance", true,
                                   "MetaTrader instance unregistered: location=%s version=%d sock=%lu",
                                   source->location(), source->version(), static_cast<unsigned long>(connection));
            else
                zorbex_log::printa(log_of(source), 2, "unregisterInstance", true,
                                   "MetaTrader instance failed to unregister: location=%s version=%d sock=%lu",
                                   source->location(), source->version(), static_cast<unsigned long>(connection));
        }
    }
    core::notify(5, 0, 0);
}

// The result speaks of the database row alone: the source leaves the registry even when the row
// could not be deleted. The pointer is taken by value, which keeps the object alive after the maps
// have dropped it.
bool zorb_metatrader_map::delete_mti(source_ptr source) {
    qv_lock hold(*this);
    if (!source) return false;
    // Marked first, so find_by_token stops returning the source before its EA is told and may try
    // to register again.
    source->mark_deleted();
    // Kept in a local because unregisterInstance sets the source's own connection to 0.
    const long connection = source->socket_id();
    if (source->running() && connection != 0) {
        // Must come before the unregistering, while the connection is still bound to the source.
        if (auto state = global_state_link::get()) state->messages().client_conn_status_to_socket(-2, connection);
        zorbex_log::printa(log_of(source), 3, "delete_mti", true,
                           "Source is being deleted - its EA was told the source is unknown and is being "
                           "unregistered: company=%s account=%s sock=%lld",
                           source->company(), source->mt_account(), static_cast<long long>(connection));
        unregisterInstance(source, connection, false);
    }
    // The stop keeps what waits for the next start; a deleted source has none.
    if (const size_t dropped = source->discard_waiting_messages(); dropped > 0)
        zorbex_log::printa(log_of(source), 2, "delete_mti", true,
                           "Source is being deleted - %d waiting trade message(s) discarded, nothing of them is "
                           "copied: company=%s account=%s",
                           static_cast<int>(dropped), source->company(), source->mt_account());
    source->mode(0);
    processes_.rem(&source->process_info);
    // Matters for a source that was not running and so skipped the unregistering above while still
    // holding a connection. After an unregistering the id is 0 and nothing happens here.
    if (const long kept = source->socket_id(); kept != 0 && connections_.get(kept) == source) connections_.rem(kept);
    uids_.rem(source->uid);
    rem(source->mtinstance_hash());
    const int64_t id = source->mtinstance_hash_signed();
    auto db = config_db();
    // A missing database gives false as well, so it is reported like a failed deletion.
    const bool gone = db && db->delete_mtinstance(id);
    if (gone)
        zorbex_log::printa(log_of(source), 3, "delete_mti", true,
                           "Source DELETED: company=%s account=%s version=%d token=%s (db row %lld removed and "
                           "verified gone)",
                           source->company(), source->mt_account(), source->version(),
                           core::token_hint(source->source_token().str()), static_cast<long long>(id));
    else
        zorbex_log::printa(log_of(source), 1, "delete_mti", true,
                           "Source NOT deleted from the database - the row is STILL THERE and this source WILL come "
                           "back on the next start and accept its EA: company=%s account=%s version=%d token=%s "
                           "key=%lld",
                           source->company(), source->mt_account(), source->version(),
                           core::token_hint(source->source_token().str()), static_cast<long long>(id));
    if (!stopping()) core::notify(1, 0, 0);
    return gone;
}

// Files a source without binding a connection or starting its thread; registerInstance does that
// when the EA connects.
void zorb_metatrader_map::add_mti(source_ptr source) {
    qv_lock hold(*this);
    if (!source) return;
    // When the hash is already taken, the source registered first stays and the new one is only
    // noted in the common log.
    if (source->valid() && !get(source->mtinstance_hash())) {
        add(source->mtinstance_hash(), source);
        uids_.add(source->uid, source);
        source->process_info.set_path(source->location());
        const text program = source->exename();
        source->process_info.add_name(program);
        // Windows may also give this program by its 8.3 short file name, so that form is added as
        // a second name. The comparison ignores case.
        if (strcasecmp(program.c_str(), "terminal64.exe") == 0) source->process_info.add_name(text("TERMIN~1.exe"));
        // The list holds a plain pointer into the source, so the entry must be taken out before
        // the source is destroyed; delete_mti does this.
        processes_.push_back(&source->process_info);
        return;
    }
    common_line(2, "add_mti",
                "MetaTrader instance " + std::string(source->location().c_str()) +
                    " invalid or double defined by "
                    "location");
}

// For one connection the result is 1 or 0, for connection 0 it is the number of sources. With
// three registered, (0, -1) returns 3 and changes no mode.
int zorb_metatrader_map::setScanMode(long connection, int mode) {
    qv_lock hold(*this);
    if (connection != 0) {
        auto source = connections_.get(connection);
        if (!source) return 0;
        if (mode != -1) source->mode(mode);
        return 1;
    }
    int found = 0;
    for (const auto& entry : items) {
        if (!entry.second) continue;
        if (mode != -1) entry.second->mode(mode);
        ++found;
    }
    return found;
}

// --- fan-outs: the sources are called without the registry lock ---

void zorb_metatrader_map::b2mt_send_all_information() {
    // Works on a copy of the list: a source added during the loop is not reached, and a slow one
    // does not hold up the registry.
    for (const auto& source : snapshot())
        if (source) source->b2mt_send_all_information();
}

void zorb_metatrader_map::b2mt_send_account_data(bool with_positions) {
    for (const auto& source : snapshot())
        if (source) source->b2mt_send_account_data(with_positions);
}

void zorb_metatrader_map::b2mt_send_send_loglevel(int) {
    // The argument is not used; each source gets -1, the same value that registerInstance sends.
    for (const auto& source : snapshot())
        if (source) source->b2mt_send_send_loglevel(-1);
}

bool zorb_metatrader_map::log_admin_msg(const text& line, int n) {
    for (const auto& source : snapshot())
        if (source) source->log_admin_msg(line, n);
    // True even when no source is registered, so it does not show that a line was written.
    return true;
}

void zorb_metatrader_map::set_new_message_event() {
    auto logs = core::log_map();
    auto orders = logs ? logs->get(qv_log_map::id_orders) : nullptr;
    // The two lines enclose the loop in the orders log, so a source that blocks shows as a start
    // without an end. Without that log the sources are still signalled.
    if (orders) orders->loga_v(5, "", "set_new_message_event", 0, "start");
    for (const auto& source : snapshot())
        if (source) source->set_new_message_event();
    if (orders) orders->loga_v(5, "", "set_new_message_event", 0, "end");
}

int zorb_metatrader_map::refresh_allocation(std::shared_ptr<ibapi::fa_allocation_map> map) {
    int asked = 0;
    for (const auto& source : snapshot())
        if (source) {
            // Every source gets the same shared map. The count tells how many were asked, not how
            // many filled something in.
            source->get_allocation(map, true);
            ++asked;
        }
    return asked;
}

void zorb_metatrader_map::reset_allocation() {
    for (const auto& source : snapshot())
        if (source) source->get_allocation(nullptr, true);
}
