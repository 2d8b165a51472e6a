// The source object: construction from its stored row, the refreshes from the row and from an EA's registration,
// the per-instance orders database, money, FA allocation and the connector size factor.
#include "src/mtinstance/zorb_metatrader.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "diDazodaVuvezu/src/protocol_new.h"
#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/contracts/fa_allocation_map.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/core/core_events.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/older_model/zorb_order_stack.h"

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

// The copy mode every new source starts with: the global state's default, 1 without a global state.
int default_copy_mode() {
    auto state = global_state_link::get();
    return state ? state->default_transmission : 1;
}

// The targets of the global state as the orders database sees them, and the IB facade's current target (0 while
// the session has no facade).
mt_target_view target_view() {
    // Both members are callbacks, so the database sees the targets as they are when it asks, not
    // as they were when it was created.
    mt_target_view view;
    view.configured_targets = [] {
        std::vector<int> ids;
        if (auto state = global_state_link::get())
            for (const auto& target : state->targets())
                if (target) ids.push_back(target->target_id);
        return ids;
    };
    view.current_target = [] { return mtorder_links::facade()->current_target(); };
    return view;
}

}  // namespace

// Copies the row into the fields first and sets up the loggers and the database last:
// create_database builds the database name from the version, company and account and takes
// location_ as its prefix.
zorb_metatrader::zorb_metatrader(const mt_instance_record& row, std::shared_ptr<config_handler> config,
                                 std::shared_ptr<order_status_map> shared_map)
    : qv_uid::uidm_<int>("zorb_metatrader"),
      config_(std::move(config)),
      shared_map_(std::move(shared_map)),
      order_stack_(std::make_shared<zorb_order_stack>()),
      copy_mode_(default_copy_mode()) {
    location(row.location);
    {
        guard hold(identity_mutex_);
        company_ = row.company;
        fingerprint_short_cache_ = text();
        account_ = row.account;
    }
    version_.store(row.version);
    visible_.store(row.visible);
    {
        guard hold(identity_mutex_);
        source_token_ = row.source_token;
        label_ = row.label;
        remote_key_ = row.remote_key;
    }
    active_.store(row.active);
    copy_address(row);
    // A remote source is not published, whatever its row says.
    published_.store(row.published && row.source_kind != kind_remote);
    read_magic_lists(row);
    set_allocation(row.type, row.name, nullptr);
    fingerprint_short();
    create_instance_loggers();
    create_database();
}

// The thread is stopped before the order stack, the database and the stacked commands are
// released, so it cannot be working on them while they go.
zorb_metatrader::~zorb_metatrader() {
    stop_thread();
    order_stack_.reset();
    database_.reset();
    std::lock_guard<std::mutex> hold(stack_mutex_);
    stacked_commands_.clear();
}

// The kind is stored under the same lock as the IB address, so a reader holding the lock sees a
// kind and an address from the same row.
void zorb_metatrader::copy_address(const mt_instance_record& row) {
    guard hold(identity_mutex_);
    source_kind_.store(row.source_kind);
    ib_host_ = row.ib_host;
    ib_port_ = row.ib_port;
    ib_client_id_ = row.ib_client_id;
    ib_account_ = row.ib_account;
}

void zorb_metatrader::read_magic_lists(const mt_instance_record& row) {
    positive_magic(row.pos_magic);
    negative_magic(row.neg_magic);
}

// Takes over only the magic lists, the allocation and the kind with its IB address. The company,
// account, label, version and the active, visible and published flags keep their values.
void zorb_metatrader::update_from_db_record(const mt_instance_record& row) {
    read_magic_lists(row);
    // A multiplier of 1.0 with mode 0 is the neutral setting and passes silently; other values are
    // only reported in the log.
    if ((row.multiplier != 1.0 || row.ratio_mode != 0) && logger())
        logger()->loga_v(2, __FILE__, "update_from_db_record", __LINE__,
                         "source multiplier %.4f (mode %d) is no longer applied - set the size on the connector "
                         "instead",
                         row.multiplier, row.ratio_mode);
    set_allocation(row.type, row.name, nullptr);
    copy_address(row);
}

// Takes over what an EA reports when it registers. A null message or a refusal by the registry
// answers false before any field is touched.
bool zorb_metatrader::update_from_parser(std::shared_ptr<qv_mt_protocol> message) {
    if (!message) return false;
    // The registry is asked before the identity lock is taken: it walks the sources under its own lock, and the
    // registry's lock always comes before a source's.
    auto state = global_state_link::get();
    auto registry = state ? state->registry() : nullptr;
    if (registry && !registry->can_create_instance(message->copy_mode(), true)) return false;
    // A unique_lock instead of a guard, because it has to be released before the notification at
    // the end.
    std::unique_lock<std::recursive_mutex> hold(identity_mutex_);
    const int reported = message->mt_version();
    if (reported != version_.load()) {
        version_.store(reported);
        if (instance_log_) create_instance_loggers();
    }
    ea_copy_mode_.store(message->copy_mode());
    ea_version_.store(message->get_int("/eav", 0));
    dll_version_.store(message->get_int("/dllv", 0));
    company_ = message->company();
    account_ = message->account();
    create_instance_loggers();
    // Does nothing when a database is open already; otherwise it needs the version, company and
    // account stored above.
    create_database();
    // Released first, so that whatever the event sets off does not run under the identity lock.
    hold.unlock();
    // shared_from_this requires the source to be owned by a shared_ptr, so this method must not be
    // called from the constructor.
    core::notify_with(0, shared_from_this(), 0);
    return true;
}

void zorb_metatrader::set_source_token(const text& token) {
    guard hold(identity_mutex_);
    source_token_ = token;
}

// Splits a terminal path into program name and folder: "C:\MT5\terminal64.exe" leaves
// "terminal64.exe" in exename_ and "c:\mt5" in location_.
void zorb_metatrader::location(const text& folder) {
    guard hold(identity_mutex_);
    // Also protects exename_: passing the stored "c:\mt5" back in would otherwise turn the program
    // name into "mt5".
    if (folder.str() == location_.str()) return;
    std::string value = folder.str();
    // Only the ASCII letters are lowered, so the result does not depend on the locale and the
    // bytes of other characters stay intact.
    for (char& c : value)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    text lowered(value);
    lowered.trim();
    // The terminals are Windows programs: either separator ends a folder.
    const size_t cut = lowered.str().find_last_of("/\\");
    exename_ = text(cut == std::string::npos ? lowered.str() : lowered.str().substr(cut + 1));
    std::string stored = lowered.str();
    // Every occurrence is removed, not just one at the end. The search restarts at the beginning
    // after each erase, so a name formed by joining the two remaining parts is caught too.
    for (const char* program : {"/terminal64.exe", "/terminal.exe", "\\terminal64.exe", "\\terminal.exe"})
        for (size_t at = stored.find(program); at != std::string::npos; at = stored.find(program))
            stored.erase(at, std::strlen(program));
    location_ = text(stored);
}

bool zorb_metatrader::create_database() {
    guard hold(identity_mutex_);
    // Makes repeated calls harmless: the constructor and each registration call this, and an
    // existing database is kept.
    if (database_) return true;
    auto db = std::make_shared<zorbex_mt_database>(db_log_, zorb_config_json::get_working_folder_app(text()), 1000);
    db->prefix(location_);
    db->targets(target_view());
    db->initialize_db(zorbex_mt_database::database_name(version_.load(), company_, account_));
    db->mt_version(version_.load());
    // Assigned last, so an exception during the setup leaves database_ empty and a later call
    // starts afresh.
    database_ = std::move(db);
    return true;
}

std::shared_ptr<zorbex_mt_database> zorb_metatrader::dbhandler() const {
    guard hold(identity_mutex_);
    // The caller gets a shared_ptr of its own, which keeps the database alive after this source
    // has released it.
    return database_;
}

std::shared_ptr<zorb_order_stack> zorb_metatrader::order_stack() const {
    guard hold(identity_mutex_);
    return order_stack_;
}

// Drops only this object's reference. A stack already handed out lives until its holder lets go,
// while later calls of order_stack answer null, which callers must expect.
void zorb_metatrader::release_order_stack() {
    guard hold(identity_mutex_);
    order_stack_.reset();
}

// --- guarded copies ---

zorb_metatrader::text zorb_metatrader::location() const {
    // This getter and those below return by value under the lock, so a caller never reads a field
    // while an update is writing it. The mutex is recursive, so methods that already hold it can
    // call them. Two calls in a row may still straddle an update.
    guard hold(identity_mutex_);
    return location_;
}
zorb_metatrader::text zorb_metatrader::exename() const {
    guard hold(identity_mutex_);
    return exename_;
}
zorb_metatrader::text zorb_metatrader::company() const {
    guard hold(identity_mutex_);
    return company_;
}
zorb_metatrader::text zorb_metatrader::mt_account() const {
    guard hold(identity_mutex_);
    return account_;
}
zorb_metatrader::text zorb_metatrader::source_token() const {
    guard hold(identity_mutex_);
    return source_token_;
}
zorb_metatrader::text zorb_metatrader::remote_key() const {
    guard hold(identity_mutex_);
    return remote_key_;
}
zorb_metatrader::text zorb_metatrader::label() const {
    guard hold(identity_mutex_);
    return label_;
}
void zorb_metatrader::set_label(const text& name) {
    guard hold(identity_mutex_);
    label_ = name;
}
zorb_metatrader::text zorb_metatrader::peer_ip() const {
    guard hold(identity_mutex_);
    return peer_ip_;
}
void zorb_metatrader::set_peer_ip(const text& address) {
    guard hold(identity_mutex_);
    peer_ip_ = address;
}
zorb_metatrader::text zorb_metatrader::ib_host() const {
    guard hold(identity_mutex_);
    return ib_host_;
}
int zorb_metatrader::ib_port() const {
    guard hold(identity_mutex_);
    return ib_port_;
}
int zorb_metatrader::ib_client_id() const {
    guard hold(identity_mutex_);
    return ib_client_id_;
}
zorb_metatrader::text zorb_metatrader::ib_account() const {
    guard hold(identity_mutex_);
    return ib_account_;
}
void zorb_metatrader::set_ib_account(const text& account) {
    guard hold(identity_mutex_);
    ib_account_ = account;
}
// Guarded by state_mutex_, not by the identity lock. The mode an EA reports goes into
// ea_copy_mode_ and does not change this one.
int zorb_metatrader::copy_mode() const {
    guard hold(state_mutex_);
    return copy_mode_;
}

// --- money ---

double zorb_metatrader::balance() const {
    guard hold(money_mutex_);
    return balance_;
}

double zorb_metatrader::equity() const {
    guard hold(money_mutex_);
    return equity_;
}

// Converts lots into target units, with 0 meaning no order. The contract's factor applies unless
// the mapping supplies one. A factor of 100 with 0.25 lots and a lot multiplier of 1 gives 25. The
// result carries no side: -0.25 lots gives 25 as well.
int32_t zorb_metatrader::LotsToShares(const std::shared_ptr<zorb_contract>& contract, const text& symbol,
                                      double lots) {
    if (lots == 0 || !contract) return 0;
    double factor = 0;
    {
        // The contract is locked just for reading spl, and released before the mapping lookup and
        // its logging.
        qv_lock hold(*contract);
        factor = contract->spl;
    }
    if (!symbol.empty() && mapping::sizing_authoritative(this)) {
        double mapped = 0;
        if (mapping::route_conv_factor(this, symbol.c_str(), mtorder_links::facade()->current_target(), mapped, 0,
                                       false))
            factor = mapped;
    }
    // Infinity and not-a-number are stopped here, before they reach the arithmetic and the integer
    // cast.
    if (factor == 0 || !std::isfinite(factor)) return 0;
    // A negative factor is a fixed size, cut to whole units and untouched by the lots or the
    // multiplier: -5.9 gives 5. A positive one is rounded half up: 0.25 lots times 10 is 2.5, plus
    // 0.5 is 3.
    const double units = factor < 0 ? std::trunc(-factor) : std::trunc(std::fabs(lots * factor * lot_multiplier()) + 0.5);
    // Tested before the cast, since converting a double outside the range of int32_t is undefined.
    if (units > INT32_MAX) return 0;  // no order rather than a wrong one
    // A scaled order is at least 1 unit: 0.01 lots times 10 is 0.1, which rounds to 0 and is
    // raised to 1. A fixed size has no such minimum, so -0.5 gives 0.
    return factor < 0 ? static_cast<int32_t>(units) : std::max<int32_t>(1, static_cast<int32_t>(units));
}

// Scales the connector's multiplier by target money over source balance when the balance factor is
// armed. Multiplier 2, target 50000 and source 10000 give 2 * 50000 / 10000 = 10. A multiplier of
// 0 or less counts as 1.
double zorb_metatrader::route_size_factor(const zorbex_route& route) const {
    const double m = route.multiplier > 0 ? route.multiplier : 1.0;
    if (!route.bal_armed) return m;
    const double source_balance = balance();
    auto facade = ib_contract_facade::installed();
    // The money of what the connector trades at the target: the account or FA group it names, else the login's.
    const double nlv = facade ? facade->allocation_nlv(route.target_id, route.alloc_type, route.alloc_name) : 0.0;
    // Both amounts must be positive: a zero balance would divide by zero, and a negative amount
    // would turn the sign of the size. Otherwise the plain multiplier is used and the log says so.
    if (source_balance > 0 && nlv > 0) return m * nlv / source_balance;
    if (auto log = logger())
        log->loga_v(2, __FILE__, "route_size_factor", __LINE__,
                    "route %lld->%d: balance factor armed but NLV/balance unknown (target=%.2f source=%.2f) - factor "
                    "not applied",
                    static_cast<long long>(route.source_uid), route.target_id, nlv, source_balance);
    return m;
}

// --- FA allocation ---

std::shared_ptr<ibapi::fa_allocation> zorb_metatrader::set_allocation(int type, const text& name,
                                                                      std::shared_ptr<ibapi::fa_allocation_map> map) {
    {
        guard hold(identity_mutex_);
        alloc_type_ = type;
        alloc_name_ = name;
    }
    // The refresh is needed because the cached allocation belongs to the former type and name.
    return get_allocation(std::move(map), true);
}

// Answers the cached allocation, or looks it up in the given map, or in the facade's map when none
// is given. The map is ignored when a cached allocation exists and no refresh is asked for.
std::shared_ptr<ibapi::fa_allocation> zorb_metatrader::get_allocation(std::shared_ptr<ibapi::fa_allocation_map> map,
                                                                      bool refresh) {
    guard hold(identity_mutex_);
    if (refresh) allocation_.reset();
    if (allocation_) return allocation_;
    if (!map)
        if (auto facade = ib_contract_facade::installed()) map = facade->allocation_map();
    // Nothing is cached here, so a later call tries again once a facade is installed.
    if (!map) return nullptr;
    allocation_ = map->find_allocation(alloc_type_, alloc_name_);
    // The default is cached like a real match, so an allocation added to the map later under this
    // name is found only after a refresh.
    if (!allocation_) allocation_ = map->default_allocation;
    return allocation_;
}

int zorb_metatrader::alloc_type() const {
    guard hold(identity_mutex_);
    return alloc_type_;
}

zorb_metatrader::text zorb_metatrader::alloc_name() const {
    guard hold(identity_mutex_);
    return alloc_name_;
}

void zorb_metatrader::addPosidClosed(uint64_t position_id) {
    std::lock_guard<std::recursive_mutex> hold(state_mutex_);
    // posid_closed tests this set under the same mutex; adding an id a second time does not change
    // its answer.
    closed_position_ids_.insert(position_id);
}

bool zorb_metatrader::posid_closed(uint64_t position_id) const {
    std::lock_guard<std::recursive_mutex> hold(state_mutex_);
    return closed_position_ids_.count(position_id) > 0;
}
