// The real VantoluxService as a child process on a temporary data folder: exit codes, the instance lock, the
// liability-exclusion gate, the console over a pipe, a clean stop and the logs of two runs.
#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/dbinterface/zorbex_config_database.h"
#include "src/mapping/mapping_db.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/free_port.h"
#include "tests/support/service_command.h"
#include "tests/support/source_id.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_hook.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace service_lifecycle_test {

using vlx_test::slurp;

namespace {

using namespace std::chrono_literals;

// The lines the tests look for are written at level 3; the default level 2 keeps them out of the files.
void verbose_logs(const vlx_test::temp_dir& d) {
    std::filesystem::create_directories(d / "config");
    std::ofstream(d / "config/config.json") << "{\"general\": {\"loglevel\": 3}}\n";
}

std::vector<std::string> service_args(const vlx_test::temp_dir& d, std::vector<std::string> more) {
    return vlx_test::service_command(VLX_SERVICE_BIN, d.path(), more);
}

TEST(ServiceEntry, ExitCodesOfBadStarts) {
    struct row {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const std::vector<row> rows{
        {{"--bogus"}, 64, "unknown option: --bogus"},
        {{"--no-browser", "word"}, 64, "unknown option: word"},
        {{"--help", "word"}, 0, "usage: VantoluxService"},
        {{"--web-port", "abc"}, 3, "that is not a port number"},
        {{"--web-port", "70000"}, 3, "that is not a port number"},
        {{"--web-port", "-1"}, 3, "that is not a port number"},
        {{"--web-port"}, 3, "that is not a port number"},
    };
    for (const row& r : rows) {
        vlx_test::temp_dir d;
        auto res = vlx_test::run_child(service_args(d, r.args), "", 60s);
        EXPECT_EQ(res.exit_code, r.code) << r.args[0];
        EXPECT_NE((res.out + res.err).find(r.says), std::string::npos) << r.args[0] << "\n" << res.out << res.err;
    }
}

TEST(ServiceEntry, RunsStopsOnSigtermAndArchivesThePreviousRun) {
    vlx_test::temp_dir d;
    verbose_logs(d);
    // The web port from config.json, so that the run writes the settings it read back.
    const int web_port = vlx_test::free_loopback_port();
    std::ofstream(d / "config/config.json") << "{\"general\": {\"loglevel\": 3}, \"Web\": {\"port\": " << web_port << "}}\n";
    {
        vlx_test::running_child c(
            {VLX_SERVICE_BIN, "--datadir", d.str(), "--no-browser", "--accept-disclaimer"});
        ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
        const auto asked = std::chrono::steady_clock::now();
        c.send_signal(SIGTERM);
        // The service's own stop is timed up to its last line; the leak check of the sanitizer build runs after it,
        // at the process exit, and takes seconds on a loaded machine.
        EXPECT_TRUE(c.wait_for_output("Vantolux Service stopped", 10s)) << c.output();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
        vlx_test::child_result r;
        ASSERT_TRUE(c.wait_exit(10s, r));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("Vantolux Service stopped"), std::string::npos);
    }
    for (const char* p :
         {"data", "plugin", "config/config.json", "log/main.log", "log/orders.log", "log/install.log",
          "log/ticket_info.log", "log/tmp.log", "data/config/disclaimer_accepted.json", "data/mappings.db"})
        EXPECT_TRUE(std::filesystem::exists(d / p)) << p;
    const std::string record = slurp(d / "data/config/disclaimer_accepted.json");
    EXPECT_NE(record.find("\"how\": \"--accept-disclaimer\""), std::string::npos) << record;
    const std::string config = slurp(d / "config/config.json");
    for (const std::string& key : {"\"port\": " + std::to_string(web_port), std::string("\"bind\": \"127.0.0.1\""),
                                  std::string("\"session_idle_min\": 30"), std::string("\"open_browser\": 1"),
                                  std::string("\"SafetyResetV3000\": \"1\"")})
        EXPECT_NE(config.find(key), std::string::npos) << key << "\n" << config;
    const std::string first_log = slurp(d / "log/main.log");
    EXPECT_NE(first_log.find("vlx_service started"), std::string::npos);
    EXPECT_NE(first_log.find("[LOGSIZE]"), std::string::npos);
    EXPECT_NE(first_log.find("Account Protection was reset for safety"), std::string::npos);
    EXPECT_NE(first_log.find("user interface language: "), std::string::npos);
    EXPECT_NE(first_log.find("mapping store: " + (d / "data/mappings.db").string()), std::string::npos) << first_log;
    EXPECT_NE(first_log.find("[STEP] sqlite global state released"), std::string::npos) << first_log;
    // The order registry opens first of the stores, takes a new installation id and reserves its first uid block;
    // its file is the user's alone.
    EXPECT_NE(first_log.find("order registry: 0 order(s) loaded from " + (d / "data/orders.db").string()),
              std::string::npos);
    EXPECT_NE(first_log.find("(NEW - first start, or the data folder was moved or copied) - uids in ["),
              std::string::npos);
    EXPECT_NE(first_log.find("uid block reserved: ["), std::string::npos);
    for (const char* store : {"data/orders.db", "data/ignored.db", "data/excluded.db", "data/rejected.db"})
        EXPECT_EQ(std::filesystem::status(d / store).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << store;

    // The second run packs the first run's logs; the archive never holds itself. No acceptance is asked again.
    auto again = vlx_test::run_child(service_args(d, {}), "exit\n", 60s);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("has not been accepted"), std::string::npos);
    int err = 0;
    zip_t* z = zip_open((d / "log/previous_session.zip").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    EXPECT_GE(zip_name_locate(z, "main.log", ZIP_FL_NODIR), 0);
    EXPECT_LT(zip_name_locate(z, "previous_session.zip", ZIP_FL_NODIR), 0);
    zip_close(z);
    // The safety reset ran once: the second run leaves the protections alone.
    const std::string both = slurp(d / "log/main.log");
    const std::string second_run = both.substr(both.rfind("+++ created version="));
    EXPECT_EQ(second_run.find("Account Protection was reset for safety"), std::string::npos);
    // The same data folder keeps its installation id.
    EXPECT_NE(second_run.find(" (kept) - uids in ["), std::string::npos) << second_run;
}

TEST(ServiceEntry, SecondInstanceOnTheSameDataFolderExits75UnlessItWaits) {
    vlx_test::temp_dir d;
    vlx_test::running_child first(service_args(d, {"--accept-disclaimer"}));
    ASSERT_TRUE(first.wait_for_output("copier running.", 60s)) << first.output();

    auto second = vlx_test::run_child(service_args(d, {}), "", 60s);
    EXPECT_EQ(second.exit_code, 75);
    EXPECT_NE(second.err.find("Vantolux already running"), std::string::npos) << second.err;

    vlx_test::running_child waiting(service_args(d, {}), {"VLX_RESTART_WAIT=1"});
    first.send_signal(SIGTERM);
    vlx_test::child_result r;
    ASSERT_TRUE(first.wait_exit(10s, r));
    EXPECT_TRUE(waiting.wait_for_output("copier running.", 60s)) << waiting.output();
}

TEST(ServiceEntry, WaitsForTheExclusionAndAcceptsItAtTheConsole) {
    vlx_test::temp_dir d;
    vlx_test::running_child c(service_args(d, {}));
    ASSERT_TRUE(c.wait_for_output("type accept here", 60s)) << c.output();
    EXPECT_NE(c.output().find("Liability Exclusion"), std::string::npos);
    c.write_stdin("  status\t\n");
    ASSERT_TRUE(c.wait_for_output("copier: NOT started", 10s)) << c.output();
    c.write_stdin("accept\n");
    ASSERT_TRUE(c.wait_for_output("copier running.", 30s)) << c.output();
    c.write_stdin("status\nStatus\n");
    ASSERT_TRUE(c.wait_for_output("unknown command 'Status'", 10s)) << c.output();
    EXPECT_NE(c.output().find("copier: running"), std::string::npos);
    c.write_stdin("exit\n");
    vlx_test::child_result r;
    ASSERT_TRUE(c.wait_exit(10s, r));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Vantolux Service stopped"), std::string::npos);
    EXPECT_NE(slurp(d / "data/config/disclaimer_accepted.json").find("\"how\": \"console\""), std::string::npos);
}

TEST(ServiceEntry, StopWhileWaitingEndsCleanlyWithoutStartingTheCopier) {
    vlx_test::temp_dir d;
    verbose_logs(d);
    vlx_test::running_child c(service_args(d, {}));
    ASSERT_TRUE(c.wait_for_output("type accept here", 60s)) << c.output();
    c.send_signal(SIGINT);
    vlx_test::child_result r;
    ASSERT_TRUE(c.wait_exit(10s, r));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Vantolux Service stopped"), std::string::npos);
    const std::string log = slurp(d / "log/main.log");
    EXPECT_EQ(log.find("vlx_service stopping"), std::string::npos);
    EXPECT_NE(log.find("liability exclusion (version "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(d / "data/config/disclaimer_accepted.json"));
}

// An acceptance given on the command line that cannot be recorded says so, and the copier waits: told only that
// nothing was accepted yet, the operator would start again the same way, and fail again.
TEST(ServiceEntry, AnAcceptanceThatCannotBeRecordedIsToldAndCopiesNothing) {
    vlx_test::temp_dir d;
    verbose_logs(d);
    std::filesystem::create_directories(d / "data/config/disclaimer_accepted.json");  // no file can take its place
    vlx_test::running_child c(service_args(d, {"--accept-disclaimer"}));
    ASSERT_TRUE(c.wait_for_output("type accept here", 60s)) << c.output();
    EXPECT_NE(c.output().find("--accept-disclaimer: the acceptance could not be written to"), std::string::npos)
        << c.output();
    EXPECT_EQ(c.output().find("copier running."), std::string::npos) << c.output();
    EXPECT_EQ(c.output().find("or start again with --accept-disclaimer"), std::string::npos) << c.output();
    c.send_signal(SIGINT);
    vlx_test::child_result r;
    ASSERT_TRUE(c.wait_exit(10s, r));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(slurp(d / "log/main.log").find("--accept-disclaimer given, but the record"), std::string::npos);
}

TEST(ServiceEntry, FailedSafetyResetIsNotMarkedDone) {
    vlx_test::temp_dir d;
    verbose_logs(d);
    std::filesystem::create_directories(d / "data/account_protection.db");  // no database can open here
    auto r = vlx_test::run_child(service_args(d, {"--accept-disclaimer"}), "exit\n", 60s);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string log = slurp(d / "log/main.log");
    EXPECT_NE(log.find("disabled all persisted protections (ok=0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Account Protection was reset for safety"), std::string::npos);
    EXPECT_EQ(slurp(d / "config/config.json").find("SafetyResetV3000\": \"1\""), std::string::npos);
}

// The running service answers the file-driven test hooks with what its session holds: the configuration document
// takes a diagnostics switch, and the answer is the owner's alone.
TEST(ServiceEntry, TestHooksReachTheSessionsConfiguration) {
    vlx_test::temp_dir d;
    std::filesystem::create_directories(d / "data/test_hooks");
    vlx_test::running_child c(service_args(d, {"--accept-disclaimer"}), {"VLX_TEST_HOOKS=1"});
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    EXPECT_EQ(vlx_test::hook_answer(d.path(), "config_bool", "/Diagnostics/sim_targets\n1\n"), "ok=1\n");
    const std::filesystem::path done = d / "data/test_hooks/config_bool.done";
    EXPECT_EQ(std::filesystem::status(done).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    c.send_signal(SIGTERM);
    vlx_test::child_result r;
    ASSERT_TRUE(c.wait_exit(10s, r));
    EXPECT_EQ(r.exit_code, 0);
    const std::string config = slurp(d / "config/config.json");
    EXPECT_NE(config.find("\"sim_targets\": true"), std::string::npos) << config;
}

}  // namespace

namespace {

TEST(ServiceEntry, AConnectorWithoutSetGetsTheDefaultOfDirectionZeroAndItIsReadAhead) {
    vlx_test::temp_dir d;
    verbose_logs(d);
    std::filesystem::create_directories(d / "data");
    const std::string config_db = (d / "data/config.zorbdb").string();
    int64_t majors = 0;
    {
        zorbex_config_database db(nullptr);
        ASSERT_TRUE(db.initialize_db(gtstring<char>(config_db)));
        auto t = std::make_shared<zorbex_target>();
        t->target_id = 1;
        t->master_account = gtstring<char>("U1");
        t->label = gtstring<char>("L1");
        ASSERT_TRUE(db.save_target(t));
        // The connector's source: a stored MetaTrader source, named by its source id.
        mt_instance_save source;
        source.row.company = "broker";
        source.row.account = "4242";
        source.row.version = 5;
        source.row.source_token = "token-4242";
        source.row.uid = vlx_test::source_id_of("broker_4242_v5");
        ASSERT_TRUE(db.save(source));
        zorbex_route r;
        r.source_uid = source.row.uid;
        r.target_id = 1;
        r.enabled = true;
        ASSERT_TRUE(db.save_route(r));
        db.close();

        mapping::mapping_db store;
        ASSERT_TRUE(store.open((d / "data/mappings.db").string()));
        majors = store.set_create("Majors", "", 0);
        for (const char* s : {"EURUSD", "GBPUSD"}) {
            mapping::mapping_row row;
            row.set_id = majors;
            row.symbol = s;
            row.target_kind = 2;
            row.target_symbol = s;
            ASSERT_NE(store.mapping_save(row), 0);
        }
        ASSERT_TRUE(store.set_default_for(majors, 0));
        store.close();
    }
    auto run = vlx_test::run_child(service_args(d, {"--accept-disclaimer"}), "exit\n", 60s);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string log = slurp(d / "log/main.log");
    // The connector's line goes to its source's own log.
    const std::string source_log = slurp(d / "log/source/MT5_broker_4242/instance.log");
    EXPECT_NE(source_log.find("uses mapping table " + std::to_string(majors) + " (\"Majors\")."), std::string::npos)
        << source_log << log;
    EXPECT_NE(log.find("Mapping: 1 table(s) with 2 symbol(s) read for the active connectors"), std::string::npos);
    zorbex_config_database db(nullptr);
    ASSERT_TRUE(db.initialize_db(gtstring<char>(config_db)));
    std::vector<zorbex_route> routes;
    ASSERT_EQ(db.load_routes(routes), 1);
    EXPECT_EQ(routes[0].mapping_set_id, majors);
    db.close();
}

}  // namespace

}  // namespace service_lifecycle_test
