#pragma once
// zorb_metatrader_map: the registry of every source (MetaTrader terminals, IBKR logins, Signal API clients, remote
// channels). It keys them three ways - by raw instance hash (the container itself, whose lock is the registry
// lock), by bridge connection id and by object uid - binds a MetaTrader source to its EA's connection and releases
// it, loads, creates, names, saves and deletes sources, and passes a few operations on to every source.
//
// Two lookups for the two numbers of a source, never one number through the other's lookup:
// key2mti(source id) - the signed, non-negative id that rows, connectors and ignore notes hold;
// mtinstance_hash_to_instance("%llu" of the raw hash) - what the order registry, tag 104 and refusals hold.
//
// Lock order: the registry lock, then a map's own lock, then a source's locks, then the configuration database's.
// A single source's dispatch thread is stopped (and waited for) under the registry lock, so nothing a dispatch
// thread runs may wait for the registry lock. Events of kinds 0 and 1 are raised under it, kind 5 after it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "liball/std/process_info_qv.h"
#include "liball/std/qv_type_to_shared_ptr.h"
#include "src/dbinterface/mt_instance_record.h"
#include "src/globals/globals_neighbours.h"
#include "src/mtinstance/zorb_metatrader.h"

class config_handler;
class mt_ib_order;
class qv_log;
class zorbex_config_database;

class zorb_metatrader_map : public qv_type_to_shared_ptr<unsigned long long, zorb_metatrader>, public source_registry {
public:
    using text = qv_mfc_str;
    using source_ptr = std::shared_ptr<zorb_metatrader>;

    // Results of check_label.
    static constexpr int label_ok = 0;
    static constexpr int label_empty = 1;
    static constexpr int label_too_long = 2;
    static constexpr int label_bad_character = 3;
    static constexpr int label_in_use = 4;

    // The folder is not used: the common log "mti_common.log" lies in the application's log folder.
    zorb_metatrader_map(std::shared_ptr<config_handler> config, const text& folder);
    ~zorb_metatrader_map() override;

    // --- the keyed container: clearing releases the order stacks and keeps every source ---
    void auto_clean() override;
    void clear() override;
    size_t export_elements(std::vector<pointer>& out, bool clean_after) override;

    // --- lookups (empty when none) ---
    source_ptr find_by_token(const text& token) const;
    source_ptr socket2mti(long connection, bool) const;
    source_ptr key2mti(int64_t source_id) const;
    // The text read as an unsigned decimal number (its leading digits; none gives 0).
    source_ptr mtinstance_hash_to_instance(const text& hash) const;
    text location(long connection) const;
    int connected_instance() const;
    // Under the registry lock: the order the source's stack files under the ticket text for the facade's current
    // target, and the first order with the uid over every source's stack.
    std::shared_ptr<mt_ib_order> ticket2order(const text& ticket, const text& source) const override;
    std::shared_ptr<mt_ib_order> uid2order(long long uid) const override;
    // Appends every source's older orders that count as pending (IsPendingAll); the list's new size.
    int get_pending_orders(std::vector<std::shared_ptr<mt_ib_order>>& out) const;
    // The same rule as zorb_metatrader::mtinstance_hash_signed.
    static int64_t hash2uidDB(uint64_t hash) { return zorb_metatrader::source_id_of(hash); }

    // --- bridge connections of MetaTrader sources ---
    void registerInstance(source_ptr source, long connection, bool);
    // With a source: releases its connection (an old connection it has left only loses its entry); without one:
    // every source, at shutdown.
    void unregisterInstance(source_ptr source, long connection, bool);
    // Deletes the source and its row; true when the row is verified gone.
    bool delete_mti(source_ptr source);
    void add_mti(source_ptr source);
    // Sets the copy mode of the connection's source, or of every source for connection 0; mode -1 only counts.
    int setScanMode(long connection, int mode);

    // --- passed on to every source ---
    void b2mt_send_all_information();
    void b2mt_send_account_data(bool with_positions) override;
    void b2mt_send_send_loglevel(int);
    bool log_admin_msg(const text& line, int n);
    void set_new_message_event();
    int refresh_allocation(std::shared_ptr<ibapi::fa_allocation_map> map);
    void reset_allocation();
    void post_update_contract_position(int) { qv_lock hold(*this); }
    bool open_logs(int) { return true; }

    // --- stored sources ---
    // Loads the rows into the registry (uid filter below 1: every row; visible filter 0 or 1 selects, else all).
    bool load_db(long long uid_filter, int visible_filter);
    source_ptr create_source_from_token(const mt_instance_record& record);
    source_ptr create_ibkr_source(const mt_instance_record& record);
    source_ptr create_remote_source(const mt_instance_record& record);
    source_ptr create_signal_source(const mt_instance_record& record);
    // A source is never made from an EA's registration: always refused.
    source_ptr createInstance(std::shared_ptr<qv_mt_protocol> message, long connection);
    text default_label(const source_ptr& source, const text& wish) const;
    int check_label(const text& name, const source_ptr& source) const;
    // Writes the source's row; false for no source, a deleted one or a write that failed.
    bool save_db(source_ptr source);

    // --- what the global state and the layers below ask (source_registry) ---
    std::vector<registered_source> sources() const override;
    bool loaded() const override;
    void unregister_all() override { unregisterInstance(nullptr, 0, true); }
    bool find_by_token(const std::string& token, uint64_t& instance_hash) const override;
    std::string name_of_hash(uint64_t hash, bool short_identity) const override;
    bool can_create_instance(int copy_mode, bool) override;
    std::vector<std::shared_ptr<ea_instance>> ea_instances() const override;

    std::shared_ptr<qv_log> common_log() const { return common_log_; }

private:
    std::vector<source_ptr> snapshot() const;
    std::vector<text> labels_except(const source_ptr& source) const;
    std::shared_ptr<zorbex_config_database> config_db() const;
    // A source line (its own log, else the main log, shown to the operator) and a common line (not shown).
    void common_line(int level, const char* function, const std::string& line) const;
    source_ptr make_source(const mt_instance_record& record) const;
    // Adds a newly made source unless its instance hash is taken; the source, or none.
    source_ptr admit_new(source_ptr source);

    qv_process_info_vector processes_{true};
    qv_type_to_shared_ptr_uo<long, zorb_metatrader> connections_;
    qv_type_to_shared_ptr_uo<int, zorb_metatrader> uids_;
    std::shared_ptr<config_handler> config_;
    std::shared_ptr<qv_log> common_log_;
    bool loaded_ = false;
};
