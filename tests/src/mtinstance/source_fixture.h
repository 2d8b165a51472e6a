#pragma once
// What a source object needs around it in a test: a data folder and a log folder in a fresh temporary folder, the
// log map with a main log installed as the application's, a global state over a real config.zorbdb with an
// in-memory config.json, a host that records core events and log lines, and a steady clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "diDazodaVuvezu/src/protocol_new.h"
#include "liball/std/log_map_qv.h"
#include "liball/std/log_qv.h"
#include "src/config/qvpaths.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/core/main_log.h"
#include "src/globals/global_state_link.h"
#include "src/mtinstance/source_links.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/support/temp_dir.h"

namespace vlx_test {

// The clock of boarding and stacking, moved by the test.
struct test_clock {
    static std::atomic<int64_t>& offset_ms() {
        static std::atomic<int64_t> ms{0};
        return ms;
    }
    static std::chrono::steady_clock::time_point now() {
        static const auto base = std::chrono::steady_clock::now();
        return base + std::chrono::milliseconds(offset_ms().load());
    }
    static void advance(int64_t ms) { offset_ms() += ms; }
};

// The IB facade as a source asks it: whether orders can be placed and a target is ready, and a target's NLV: the
// login's for a connector that names no account or group, else the named one's (group names marked "group:").
class test_facade : public ib_contract_facade {
public:
    double nlv = 0;
    std::map<std::string, double> named_nlv;
    std::atomic<bool> ready{false};
    // Whether orders can be placed, when it differs from `ready` (-1: as `ready`): the two part for a moment
    // when a target goes.
    std::atomic<int> placing{-1};
    int connected() const override { return 0; }
    std::shared_ptr<qv_ib_contract> LOAD_CONTRACT(int32_t) override { return nullptr; }
    bool UPDATE_CONTRACT(std::shared_ptr<qv_ib_contract>) override { return false; }
    bool UPDATE_CONTRACT_CUSTOM_FIELD(int32_t, const text&) override { return false; }
    std::shared_ptr<qv_ib_contract> ROLL_FUTURE(int32_t) override { return nullptr; }
    double exchange_rate(const text&, const text&) override { return 1.0; }
    text CLOSE_POSITION(int32_t, const text&, const text&, int) override { return {}; }
    int any_synced_target() override { return ready.load() ? 1 : 0; }
    int TARGET_STATE(int) const override { return ready.load() ? 3 : 0; }
    int REFLECT_CONTRACTS_VEC(const text&) override { return 0; }
    double TARGET_NLV(int) const override { return nlv; }
    double allocation_nlv(int, int alloc_type, const text& alloc_name) const override {
        if (alloc_name.empty()) return nlv;
        const auto it = named_nlv.find((alloc_type == 1 ? "group:" : "") + alloc_name.str());
        return it == named_nlv.end() ? 0 : it->second;
    }
    bool can_place_orders() const override { return placing.load() < 0 ? ready.load() : placing.load() == 1; }
    bool any_target_ready() const override { return ready.load(); }
};

struct source_fixture : ::testing::Test {
    temp_dir dir;
    event_host host;
    std::shared_ptr<memory_config> config = std::make_shared<memory_config>();
    std::shared_ptr<zorb_globals> state;

    static std::shared_ptr<qv_log_map>& logs() {
        static std::shared_ptr<qv_log_map> map;
        return map;
    }
    static std::shared_ptr<qv_log>& main() {
        static std::shared_ptr<qv_log> log;
        return log;
    }
    static std::shared_ptr<qv_log> main_source() { return main(); }
    static std::shared_ptr<qv_log_map> logs_source() { return logs(); }

    void SetUp() override {
        qv_log::set_async(false);
        ASSERT_TRUE(qvpaths::set_data_root((dir / "root").string()));
        qvpaths::ensure_data_root();
        std::filesystem::create_directories(dir / "root" / "data");
        logs() = std::make_shared<qv_log_map>((dir / "logs").string(), 6, false, false, true, 20);
        main() = logs()->create_logger(qv_log_map::id_main, "main.log", gtstring<char>(), 6, 0);
        core::set_main_log_source(&main_source);
        core::set_log_map_source(&logs_source);
        core::set_host(&host);
        source_clock::install(&test_clock::now);
        config->doc->db = std::make_shared<zorbex_config_database>(nullptr);
        config->doc->db->initialize_db(gtstring<char>((dir / "config.zorbdb").string()));
        make_state();
    }
    void TearDown() override {
        source_links::change([](source_hooks& h) { h = source_hooks(); });
        global_state_link::install({});
        state.reset();
        source_clock::install(nullptr);
        core::set_host(nullptr);
        core::clear_log_map_source(&logs_source);
        core::clear_main_log_source(&main_source);
        main().reset();
        logs().reset();
        qvpaths::set_data_root(gtstring<char>());
    }
    void make_state() {
        state = std::make_shared<zorb_globals>(config, nullptr);
        state->Initialize(gtstring<char>("xml/"));
        global_state_link::install(state);
    }

    std::filesystem::path log_folder() const { return dir / "logs"; }
    static std::string slurp(const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static mt_instance_record mt_row(const std::string& company, const std::string& account, int version,
                                     const std::string& token = "tok") {
        mt_instance_record r;
        r.company = company;
        r.account = account;
        r.version = version;
        r.source_token = token;
        return r;
    }
    std::shared_ptr<zorb_metatrader> source_of(const mt_instance_record& row) {
        return std::make_shared<zorb_metatrader>(row, nullptr, state ? state->order_status() : nullptr);
    }
    static std::shared_ptr<qv_mt_protocol> message(const std::string& json) {
        return std::make_shared<qv_mt_protocol>(qv_mfc_str(json));
    }
    static std::shared_ptr<qv_mt_protocol> hello(int version, const std::string& account, const std::string& company,
                                                 int copy_mode = -1) {
        return message("{\"msgt\":0,\"mtv\":" + std::to_string(version) + ",\"acc_name\":\"" + account +
                       "\",\"company\":\"" + company + "\",\"cpym\":" + std::to_string(copy_mode) +
                       ",\"eav\":61,\"dllv\":3}");
    }
};

}  // namespace vlx_test
