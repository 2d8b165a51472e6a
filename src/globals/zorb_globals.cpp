/*
 * Creates and owns the parts of the session's global state: contract map, registry of sources,
 * account buffers, order statistics, messages to the expert advisors and the bridge server. The
 * constructor wires them together, Initialize() loads the settings over the built-in values, and
 * open_com_ports() creates the bridge from a factory set beforehand. DeInitialize() stops the
 * traffic and saves, and the destructor takes the parts down in a fixed order. bridge_lock_ guards
 * the bridge pointer and its factory; methods that send work on a shared pointer taken under it.
 */
#include "src/globals/zorb_globals.h"

#include <algorithm>

#include "liball/std/file_helpers.h"
#include "liball/std/file_qv.h"
#include "liball/std/log_qv.h"
#include "liball/std/slot.h"
#include "src/accountbuffer/qvzorb_account_buffer_map.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/config/zorb_env.h"
#include "src/core/core_events.h"
#include "src/globals/qv_global_order_statistics.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"

const char* const zorb_globals::default_contract_info_url =
    "https://www.interactivebrokers.com/cstools/contract_info/v3.10/index.php"
    "?action=CONTRACT_DETAILS&clt=1&detlev=2&site=IB&sess=1575597675&mid=001&conid=";

namespace {

// The function-local static is created on first use, so set_registry_factory() works even during
// the static initialisation of another file.
slot<zorb_globals::registry_factory>& the_registry_factory() {
    static slot<zorb_globals::registry_factory> factory;
    return factory;
}

// The master login's account buffers as the messages to the expert advisors read them.
class account_view : public ea_account_view {
public:
    explicit account_view(std::shared_ptr<qvzorb_account_buffer_map> accounts) : accounts_(std::move(accounts)) {}
    double SumMoney(bool delta, const gtstring<char>& account) override {
        return accounts_ ? accounts_->SumMoney(delta, account) : 0.0;
    }
    gtstring<char> master_account() override { return accounts_ ? accounts_->master_account() : gtstring<char>(); }

private:
    std::shared_ptr<qvzorb_account_buffer_map> accounts_;
};

// path, "/" unless path is empty or ends in a slash or backslash, then name.
std::string add_folder_to_path(const std::string& path, const std::string& name) {
    // An empty name adds no separator: "docs" and "" give "docs", while "docs" and "de" give
    // "docs/de".
    if (name.empty()) return path;
    if (path.empty() || path.back() == '/' || path.back() == '\\') return path + name;
    return path + "/" + name;
}

// The contract records' configuration: the numbers of the compiled-in defaults.
class defaults_contract_config : public contract_config {
public:
    explicit defaults_contract_config(std::shared_ptr<globals_config> config) : config_(std::move(config)) {}
    double number(const std::string& path, double fallback) const override {
        return config_ ? config_->default_number(path.c_str(), fallback) : fallback;
    }

private:
    std::shared_ptr<globals_config> config_;
};

}  // namespace

// The initialisers pass on log_ and not the parameter, which has been moved from by then.
zorb_globals::zorb_globals(std::shared_ptr<globals_config> configuration, std::shared_ptr<qv_log> log,
                           std::shared_ptr<acc_protection_facade> protection_facade)
    : config_(std::move(configuration)),
      log_(std::move(log)),
      order_status_(std::make_shared<qv_type_to_type<long long, int>>(text("qv_type_to_type"), true)),
      order_statistics_(std::make_shared<qv_global_order_statistics>(log_)),
      opener_([](const std::string& t) { return platform::shell_open(t.c_str()); }) {
    // The contract records (and the registry's sources) find the map through the contract session; the master
    // login's base currency follows once its account buffers exist.
    contract_map_ = std::make_shared<zorb_contract_map>(std::make_shared<defaults_contract_config>(config_));
    contract_session::install_contract_map(contract_map_);
    {
        // Comes after the contract map is installed, which the sources look up. The factory
        // receives an object still under construction: account buffers and messages are not set up
        // yet, so it may keep the reference but must not use those. Without a factory the registry
        // stays empty and registered() answers an empty list.
        const registry_factory make = the_registry_factory().get();
        if (make) registry_ = make(*this);
    }
    contract_info_url = text(default_contract_info_url);
    os_language = text(platform::os_language_iso639());
    working_folder = qv_file::cwd();
    // NetLiquidation (12) is the money of an account.
    acc_protection_setup setup{log_, log_, zorb_config_json::get_working_folder_app(text())};
    account_info_ = std::make_shared<qvzorb_account_buffer_map>(std::move(protection_facade), setup, qv_mfc_str(), 12);
    // A new master login keeps nothing of the old one's books: positions and cash with their exchange rates.
    account_info_->books_reset = [contracts = std::weak_ptr<zorb_contract_map>(contract_map_)] {
        if (const auto map = contracts.lock()) {
            if (map->position_map) map->position_map->auto_clean();
            map->currency_map.cleanup();
        }
    };
    // The callback may still be called after the buffers are gone; it then answers an empty
    // currency.
    contract_session::install_base_currency(
        [buffers = std::weak_ptr<qvzorb_account_buffer_map>(account_info_)]() -> gtstring<char> {
            auto b = buffers.lock();
            return b ? b->base_currency() : gtstring<char>();
        });
    // The callbacks capture this, so messages_ must not be copied to anything that outlives the
    // object. They read the bridge and the registry at call time, because the bridge does not
    // exist yet.
    messages_.bridge = [this] { return bridge(); };
    messages_.accounts = std::make_shared<account_view>(account_info_);
    messages_.contracts = contract_map_;
    messages_.instances = [this] {
        return registry_ ? registry_->ea_instances() : std::vector<ea_messages::instance_ptr>();
    };
}

zorb_globals::~zorb_globals() {
    // The bridge server goes first, so that its ports and message thread end before anything they use.
    {
        // The pointer is moved out under the lock, but this reference is let go only after the
        // inner block has released it. Otherwise a bridge() call made while the server shuts down
        // would wait on the same mutex for good.
        std::shared_ptr<bridge_server> server;
        {
            std::lock_guard<std::mutex> hold(bridge_lock_);
            server = std::move(bridge_);
        }
    }
    registry_.reset();
    order_status_.reset();
    order_statistics_.reset();
    account_info_.reset();
    // Only this object's own installation is removed; another global state may have installed its
    // map in the meantime.
    if (contract_session::contract_map() == contract_map_) {
        contract_session::install_contract_map(nullptr);
        contract_session::install_base_currency(nullptr);
    }
    if (contract_map_) contract_map_->cleanup();
    contract_map_.reset();
}

// Has to be called before the global state is constructed, as the constructor reads the factory
// once.
void zorb_globals::set_registry_factory(registry_factory factory) {
    the_registry_factory().install(std::move(factory));
}

std::shared_ptr<globals_local_config> zorb_globals::local() const { return config_ ? config_->local() : nullptr; }

std::shared_ptr<zorbex_config_database> zorb_globals::config_db() const {
    auto doc = local();
    return doc ? doc->dbshd() : nullptr;
}

std::vector<registered_source> zorb_globals::registered() const {
    return registry_ ? registry_->sources() : std::vector<registered_source>();
}

// The two wait times are copied because messages_ has its own fields; a later load_settings()
// alone does not reach them. Without a local document the built-in values stay and the answer is
// still true.
bool zorb_globals::Initialize(const text&) {
    load_settings();
    messages_.wait_closed_ms = wait_closed_ms;
    messages_.postwait_ms = postwait_ms;
    return true;
}

bool zorb_globals::load_settings() {
    auto doc = local();
    if (!doc) return false;
    // Each read passes the current value as the default, so a missing member changes nothing. The
    // delay has a floor: 50 becomes 100.
    replace_timer_delay_ms = static_cast<uint32_t>(doc->get_int("/mt/replace_timer_delay_ms", replace_timer_delay_ms));
    if (replace_timer_delay_ms < 100) replace_timer_delay_ms = 100;
    default_transmission = static_cast<int32_t>(doc->get_int("/mt/default_transmission", default_transmission));
    contract_info_url = text(doc->get_str("/IB/contract_info_url", contract_info_url.str()));
    twssetup = doc->get_bool("/docsread/twssetup", twssetup);
    // A negative value becomes 0 before the atomic is written, so another thread never sees the
    // raw number.
    stacked_entry_ttl = std::max<int32_t>(
        0, static_cast<int32_t>(doc->get_int("/misc/stacked_entry_ttl", stacked_entry_ttl.load())));
    boarding_timeout = static_cast<int32_t>(doc->get_int("/misc/boarding_timeout", boarding_timeout));
    if (boarding_timeout < 0) boarding_timeout = 0;
    wait_closed_ms = static_cast<int32_t>(doc->get_int("/install/wait_closed_ms", wait_closed_ms));
    postwait_ms = static_cast<uint32_t>(doc->get_int("/install/postwait_ms", postwait_ms));
    return true;
}

// Writes only part of what load_settings() reads: the timer delay, the contract address and the
// two install waits are not written back.
bool zorb_globals::save_settings() {
    auto doc = local();
    if (!doc) return false;
    doc->set_int("/mt/default_transmission", default_transmission);
    doc->set_bool("/docsread/twssetup", twssetup);
    doc->set_int("/misc/stacked_entry_ttl", stacked_entry_ttl.load());
    doc->set_int("/misc/boarding_timeout", boarding_timeout);
    return true;
}

void zorb_globals::DeInitialize(const text&) {
    // The server stops before the sources are unregistered, so that no connection feeds a source
    // that is being shut down. Both objects stay owned until the destructor.
    if (auto server = bridge()) server->stopSocket();
    if (registry_) registry_->unregister_all();
    save_settings();
}

void zorb_globals::set_bridge_factory(std::function<std::shared_ptr<bridge_server>()> factory) {
    std::lock_guard<std::mutex> hold(bridge_lock_);
    bridge_factory_ = std::move(factory);
}

bridge_server* zorb_globals::open_com_ports(bool restart) {
    // Declared before the lock guard and therefore destroyed after it: the old server is let go
    // with the mutex already free.
    std::shared_ptr<bridge_server> old;
    std::lock_guard<std::mutex> hold(bridge_lock_);
    if (restart) old = std::move(bridge_);
    // The factory runs with bridge_lock_ held and must not call bridge(), which would lock the
    // same mutex again. Without `restart` an existing server is kept, so a repeated call changes
    // nothing.
    if (!bridge_ && bridge_factory_) bridge_ = bridge_factory_();
    // The pointer carries no ownership; a later restart can end the server it points to.
    return bridge_.get();
}

std::shared_ptr<bridge_server> zorb_globals::bridge() const {
    std::lock_guard<std::mutex> hold(bridge_lock_);
    return bridge_;
}

int zorb_globals::connected_clients() {
    auto server = bridge();
    return server ? server->clientsConnected() : 0;
}

int zorb_globals::postClientMessageToSocket(const std::string& message, long socket) {
    auto server = bridge();
    // Connection 0 is refused, because the bridge server would take it as every connection.
    if (socket == 0 || !server) return -1;
    return server->postClientMessage(message, socket);
}

int zorb_globals::sendClientMessage(const qv_bridge_protocol::bridge_mt_msg* message, const std::shared_ptr<ea_instance>& instance) {
    auto server = bridge();
    if (!message || !server) return -1;
    // Without an instance, or with one that has no connection, the text goes to every expert
    // advisor.
    return server->sendClientMessage(message->str(), instance ? instance->socket_id() : 0);
}

int zorb_globals::postClientMessage(const qv_bridge_protocol::bridge_mt_msg* message, const std::shared_ptr<ea_instance>& instance) {
    auto server = bridge();
    if (!message || !server) return -1;
    return server->postClientMessage(message->str(), instance ? instance->socket_id() : 0);
}

bool zorb_globals::open_website(const text& address) { return opener_ && opener_(address.str()); }

bool zorb_globals::openWebSite(const text& file, const text&) {
    const std::string base = add_folder_to_path(working_folder.str(), "Documentation");
    const std::string page = add_folder_to_path(base, file.str());
    // With German as the system language the page under Documentation/de is tried first; if it
    // cannot be opened, the general page follows.
    if (os_language.str() == "de" && open_website(text(add_folder_to_path(add_folder_to_path(base, "de"), file.str()))))
        return true;
    return open_website(text(page));
}

zorb_globals::text zorb_globals::getHTMLFile(const text& folder, const text& file) const {
    const text name = file.empty() ? folder : AddFolderToPath(folder, file);
    // Without an environment the joined path is answered unchanged.
    return __pbridge_env ? __pbridge_env->name_document(name) : name;
}

void zorb_globals::warn_contract_expiry_foreground() {
    if (!contract_map_) return;
    qvZORB_warn_contracts& list = contract_map_->warn_contracts;
    core::html_message page;
    {
        // Held from the export to the clear: a warning filed meanwhile is not lost.
        qv_lock hold(list);
        if (list.size() < 1) return;
        page = {i18n::tr("Expired contracts"), list.ExportHTML().str(), ""};
        list.clear();
    }
    // Sent after the block has released the list, so that it is not locked during the
    // notification.
    core::notify_with(20, std::move(page), 0);
}

bool zorb_globals::open_contract_details_site(int conid) {
    text address = contract_info_url;
    text id;
    id.format_v("conid=%d", conid);
    // The configured address has to contain "conid=", which is filled in here: for contract 123
    // the ending "&conid=" becomes "&conid=123".
    address.replace("conid=", id.str(), true);
    return open_website(address);
}

zorb_globals::text zorb_globals::get_ipv4_ip() {
    if (ipv4_.empty())
        for (const auto& a : addresses_)
            if (a.str().find(':') == std::string::npos) {
                // A text without a colon counts as IPv4, since IPv6 addresses contain one. The
                // first match is kept for later calls; with none the answer is empty and the next
                // call searches again.
                ipv4_ = a;
                break;
            }
    return ipv4_;
}

bool zorb_globals::close_application(const text& reason) {
    core::notify(17, 0, 0);
    if (log_) log_->loga_v(3, __FILE__, "close_application", __LINE__, "%s", reason.c_str());
    // Tells whether a host is there to act on the request, not that the application has ended.
    return core::host() != nullptr;
}
