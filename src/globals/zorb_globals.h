#pragma once
// The global state of one session: the published target and connector lists, the order-status table, the house
// settings read from config.json and the closing flag, with the registry of sources and the bridge server it reaches
// through their interfaces, and the connectors' mapping sets in the mapping store (mapping::db()). It has no lock of
// its own: each shared member locks itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diDazodaVuvezu/src/protocol.h"
#include "liball/std/gtstring.h"
#include "liball/std/qv_type_to_type.h"
#include "src/core/cow_list.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/dbinterface/zorbex_target.h"
#include "src/globals/ea_messages.h"
#include "src/globals/globals_config.h"
#include "src/globals/globals_neighbours.h"

class qv_global_order_statistics;
class qv_log;
class acc_protection_facade;
class qvzorb_account_buffer_map;
class zorbex_config_database;
class zorb_contract_map;

class zorb_globals {
public:
    using text = gtstring<char>;
    using target_ptr = std::shared_ptr<zorbex_target>;
    using target_list = cow_list<target_ptr>;
    using route_list = cow_list<zorbex_route>;

    // The facade is what the master login's equity stop acts through (none: it can act on nothing).
    zorb_globals(std::shared_ptr<globals_config> configuration, std::shared_ptr<qv_log> log,
                 std::shared_ptr<acc_protection_facade> protection_facade = nullptr);
    virtual ~zorb_globals();
    zorb_globals(const zorb_globals&) = delete;
    zorb_globals& operator=(const zorb_globals&) = delete;

    // --- construction, settings and teardown ---
    void CleanUp() {}
    bool Initialize(const text& folder);
    bool load_settings();
    bool save_settings();
    void DeInitialize(const text& folder);

    // --- neighbours, installed by the application as they come up ---
    // How the registry of sources is made: the global state creates it in its constructor with this factory, which
    // the session open installs first; without one there is no registry.
    using registry_factory = std::function<std::shared_ptr<source_registry>(zorb_globals& state)>;
    static void set_registry_factory(registry_factory factory);
    // How the bridge server is made on first use; without it there is no bridge server.
    void set_bridge_factory(std::function<std::shared_ptr<bridge_server>()> factory);
    // How a file or address is opened in the desktop browser.
    void set_opener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }

    std::shared_ptr<qv_type_to_type<long long, int>> order_status() const { return order_status_; }
    // The execution ids handled and the execution records of this run.
    std::shared_ptr<qv_global_order_statistics> order_statistics() const { return order_statistics_; }
    std::shared_ptr<source_registry> registry() const { return registry_; }
    // The account value buffers of the master login, with its equity stop.
    std::shared_ptr<qvzorb_account_buffer_map> account_info() const { return account_info_; }
    // The session's contract map (installed for the contract records while this global state lives).
    std::shared_ptr<zorb_contract_map> contract_map() const { return contract_map_; }

    // --- bridge server and the messages to the expert advisors ---
    bridge_server* open_com_ports(bool restart);
    // The bridge server as it is now; none before open_com_ports made one.
    std::shared_ptr<bridge_server> bridge() const;
    int connected_clients();
    int postClientMessageToSocket(const std::string& text, long socket);
    // One bridge message to the EA of the instance, or to every connected EA when the instance is empty: what the
    // bridge server answers (1 or -1 for one connection, the number written for all); -1 for no message or no
    // bridge server. Both deliver at once.
    int sendClientMessage(const qv_bridge_protocol::bridge_mt_msg* message, const std::shared_ptr<ea_instance>& instance);
    int postClientMessage(const qv_bridge_protocol::bridge_mt_msg* message, const std::shared_ptr<ea_instance>& instance);
    // The status texts to the expert advisors (money, positions, link state, log level, status codes).
    ea_messages& messages() { return messages_; }

    // --- operator services ---
    bool openWebSite(const text& file, const text& = text());
    bool open_website(const text& address);
    bool open_contract_details_site(int conid);
    // The path of folder/file (folder alone for an empty file) in the documentation folder; without the
    // environment folders the joined name alone.
    text getHTMLFile(const text& folder, const text& file) const;
    // Shows the contract map's expiry warnings to the operator as one page item, then empties the list; nothing
    // while the list is empty.
    void warn_contract_expiry_foreground();
    text get_ipv4_ip();
    void set_addresses(std::vector<text> addresses) { addresses_ = std::move(addresses); }
    bool close_application(const text& reason);
    int sound(int) { return 0; }
    int PostDlgMessage(int, unsigned int, unsigned long, long) { return 0; }

    // --- targets ---
    int load_targets();
    bool save_target(target_ptr target);
    bool delete_target(int target_id);
    target_ptr target(int target_id) const;
    text target_tag(int target_id) const;
    int next_target_id() const;
    target_list::snapshot_type targets() const { return targets_.snapshot(); }
    // Changes the published target list in memory only (copy, change, publish under the writer lock).
    void change_targets(const std::function<void(std::vector<target_ptr>&)>& fn) { targets_.change(fn); }

    // --- connectors ---
    int load_routes();
    void adopt_orphaned_mapping_sets();
    void link_routes_to_mapping_sets();
    void preload_mapping_sets();
    // Replaces or adds the connector and stores it; false when it cannot be stored (also without a database): then
    // the former record is back in the list (a new one is not added), except that a connector switched off stays
    // off in memory.
    bool save_route(const zorbex_route& route);
    int delete_routes_of_source(long long source_uid);
    int delete_routes_of_target(int target_id);
    std::shared_ptr<const zorbex_route> route(long long source_uid, int target_id) const;
    bool is_routed(long long source_uid, int target_id) const;
    int routes_using_mapping_set(long long set_id) const;
    route_list::snapshot_type routes() const { return routes_.snapshot(); }
    // Changes the published connector list in memory only, as change_targets does.
    void change_routes(const std::function<void(std::vector<zorbex_route>&)>& fn) { routes_.change(fn); }

    // --- house settings (plain values: written before the threads start, later only on the core thread) ---
    uint32_t replace_timer_delay_ms = 1000;
    int32_t default_transmission = 1;
    // Set by the operator on the core thread while the sources' dispatch threads read it.
    std::atomic<int32_t> stacked_entry_ttl{45};
    int32_t boarding_timeout = 10;
    int32_t wait_closed_ms = 20000;
    uint32_t postwait_ms = 1500;
    bool twssetup = false;
    text contract_info_url;
    text working_folder;
    text os_language;
    std::atomic<bool> closing{false};

    static const char* const default_contract_info_url;

    // config.json as the global state reads it (none when no configuration is loaded); the frontends' layout flags
    // are read and written there.
    std::shared_ptr<globals_local_config> local() const;

private:
    std::shared_ptr<zorbex_config_database> config_db() const;
    std::vector<registered_source> registered() const;

    std::shared_ptr<globals_config> config_;
    std::shared_ptr<qv_log> log_;
    std::shared_ptr<source_registry> registry_;
    std::shared_ptr<qv_type_to_type<long long, int>> order_status_;
    std::shared_ptr<qv_global_order_statistics> order_statistics_;
    std::shared_ptr<qvzorb_account_buffer_map> account_info_;
    std::shared_ptr<zorb_contract_map> contract_map_;
    target_list targets_;
    route_list routes_;
    std::vector<text> addresses_;
    text ipv4_;
    mutable std::mutex bridge_lock_;
    std::function<std::shared_ptr<bridge_server>()> bridge_factory_;
    std::shared_ptr<bridge_server> bridge_;
    ea_messages messages_;
    std::function<bool(const std::string&)> opener_;
};

// Deletes the connectors of one source (by_source) or one target from the list copy and, with a database, their
// rows; answers how many were deleted.
int delete_routes_where(std::vector<zorbex_route>& routes, std::shared_ptr<zorbex_config_database> db, bool by_source,
                        long long source_uid, int target_id);
