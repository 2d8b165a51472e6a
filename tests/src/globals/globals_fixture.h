/*
 * Builds a zorb_globals for each test and takes it down again together with the process-wide parts
 * it uses: the host, the mapping store and the registry factory. The stored_ helpers write
 * straight to the database, so a test calls load_targets or load_routes on the global state before
 * it sees those rows. Saving through the global state instead changes its lists too and raises
 * events, which event_host collects. Since the process-wide parts are shared, only one such
 * fixture can be active at a time.
 */
#pragma once
// A global state over a real config.zorbdb in a fresh folder, with an in-memory config.json, a registry of sources
// that the test fills, the process-wide mapping store open on a real mappings.db in the same folder, and a host that
// records the core events.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/core_events.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

// Keeps settings by their path. A path that was never set answers the caller's default, as an
// empty config file would.
struct memory_doc : globals_local_config {
    std::map<std::string, int64_t> ints;
    std::map<std::string, bool> bools;
    std::map<std::string, std::string> strs;
    std::shared_ptr<zorbex_config_database> db;

    // Looks for the key first because ints[p] would insert a 0 for a missing one.
    int64_t get_int(const char* p, int64_t def) override { return ints.count(p) ? ints[p] : def; }
    bool get_bool(const char* p, bool def) override { return bools.count(p) ? bools[p] : def; }
    std::string get_str(const char* p, const std::string& def) override { return strs.count(p) ? strs[p] : def; }
    void set_int(const char* p, int64_t v) override { ints[p] = v; }
    void set_bool(const char* p, bool v) override { bools[p] = v; }
    // A test may reset db to act out a store that is not available; callers then get a null
    // pointer.
    std::shared_ptr<zorbex_config_database> dbshd() override { return db; }
};

struct memory_config : globals_config {
    std::shared_ptr<memory_doc> doc = std::make_shared<memory_doc>();
    std::shared_ptr<globals_local_config> local() override { return doc; }
};

struct test_registry : source_registry {
    std::vector<registered_source> list;
    // False stands for sources that could not be read, which differs from an empty list: only a
    // list that was read may lead to connectors being dropped.
    bool ok = true;
    int unregistered = 0;
    std::vector<registered_source> sources() const override { return list; }
    bool loaded() const override { return ok; }
    void unregister_all() override { ++unregistered; }
};

// Splits what the core reports: the texts of log lines go to lines, the numbers of all other
// events to kinds, each in order of arrival.
class event_host : public core::ihost {
public:
    // Called inside notify, to see what the lists looked like when the event came.
    std::function<void(const core::event&)> on_event;
    void notify(const core::event& e) override {
        std::lock_guard<std::mutex> g(m);
        // Kind 21 must carry a core::log_line, otherwise any_cast throws.
        if (e.kind == 21) lines.push_back(std::any_cast<core::log_line>(e.payload).text);
        else kinds.push_back(e.kind);
        // Runs with m still locked. A callback that calls said or causes another event on the same
        // thread would lock m a second time, so it should only read state and return.
        if (on_event && e.kind != 21) on_event(e);
    }
    // Runs the function at once on the calling thread, so its effects are there when post returns.
    void post(std::function<void()> fn) override { fn(); }
    bool said(const std::string& part) {
        std::lock_guard<std::mutex> g(m);
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::mutex m;
    std::vector<std::string> lines;
    std::vector<int> kinds;
};

struct globals_fixture : ::testing::Test {
    // Declared first and so destroyed last, after the config has let go of its database in this
    // folder.
    temp_dir dir;
    std::string mapping_path = (dir / "mappings.db").string();
    event_host host;
    std::shared_ptr<memory_config> config = std::make_shared<memory_config>();
    std::shared_ptr<test_registry> registry = std::make_shared<test_registry>();
    std::unique_ptr<zorb_globals> g;

    void SetUp() override {
        // Set first so that the events of all later steps reach this host.
        core::set_host(&host);
        ASSERT_TRUE(mapping::db().open(mapping_path)) << mapping::db().last_error();
        config->doc->db = std::make_shared<zorbex_config_database>(nullptr);
        config->doc->db->initialize_db(gtstring<char>((dir / "config.zorbdb").string()));
        // The factory has to be in place before the global state is created. It holds its own
        // reference to the registry, the same object that the test changes through the member.
        zorb_globals::set_registry_factory([r = registry](zorb_globals&) { return r; });
        g = std::make_unique<zorb_globals>(config, nullptr);
    }
    void TearDown() override {
        // The global state goes first, while the mapping store and the host it works with are
        // still there.
        g.reset();
        zorb_globals::set_registry_factory(nullptr);
        mapping::db().close();
        core::set_host(nullptr);
    }
    zorbex_config_database& db() { return *config->doc->db; }

    // Lists a source in the registry: once the sources were read, connectors of sources it does not list are dropped
    // on load, as in the running service.
    void add_source(long long id, int kind = 0) {
        registered_source s;
        s.id = id;
        s.kind = kind;
        // The low byte keeps names short: 0x7000000000000001 becomes S1.
        s.display_name = "S" + std::to_string(id & 0xff);
        registry->list.push_back(s);
    }

    // Stores a target labelled L plus its id, such as L1. A failed save is reported but does not
    // end the test.
    std::shared_ptr<zorbex_target> stored_target(int id, int kind, const char* account, int client_id = 5) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id;
        t->kind = kind;
        t->master_account = gtstring<char>(account);
        t->client_id = client_id;
        t->label = gtstring<char>("L") + gtstring<char>(std::to_string(id));
        EXPECT_TRUE(db().save_target(t));
        return t;
    }
    // Stores a connector past the checks and events of save_route in the global state. Set 0 means
    // that no mapping table is assigned yet.
    zorbex_route stored_route(long long source, int target, int64_t set = 0, bool enabled = true) {
        zorbex_route r;
        r.source_uid = source;
        r.target_id = target;
        r.enabled = enabled;
        r.mapping_set_id = set;
        EXPECT_TRUE(db().save_route(r));
        return r;
    }
    std::vector<int> target_ids() {
        std::vector<int> ids;
        for (const auto& t : g->targets()) ids.push_back(t->target_id);
        return ids;
    }
};

}  // namespace vlx_test
