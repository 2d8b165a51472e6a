// The IB target facade inside the real VantoluxService: targets written into config.zorbdb by the test connect to
// simulated TWS servers; the stores, the uid block and the master-account check are read from the logs and the
// configuration database.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "LibIBKR/simtws/sim_tws.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/service_command.h"
#include "tests/support/service_folder.h"
#include "tests/support/temp_dir.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace facade_service_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The service's files are read at each poll, so it is asked every 100 ms.
bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
    return vlx_test::eventually(ok, limit, 100ms);
}

using vlx_test::service_folder;

simtws::SimConfig login(const std::string& account) {
    simtws::SimConfig c;
    c.accounts = {account};
    return c;
}

using vlx_test::stop;

TEST(FacadeService, ConnectsAndVerifiesItsTargetsAndSwitchesOffALoginOfAnotherAccount) {
    simtws::SimTws good(login("DU1234567"));
    simtws::SimTws other(login("DU1234567"));
    std::string error;
    ASSERT_TRUE(good.start(error)) << error;
    ASSERT_TRUE(other.start(error)) << error;
    service_folder f;
    f.add_target(1, "DU1234567", good.port());
    f.add_target(2, "U9999999", other.port());
    {
        vlx_test::running_child c(f.args());
        ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
        ASSERT_TRUE(eventually(
            [&] { return f.target_logs().find("Target 1: master account 'DU1234567' verified") != std::string::npos; },
            30s))
            << f.target_logs() << f.main_log();
        ASSERT_TRUE(eventually(
            [&] {
                return f.main_log().find("Target 2 MASTER ACCOUNT MISMATCH: configured 'U9999999'") !=
                       std::string::npos;
            },
            30s))
            << f.main_log();
        ASSERT_TRUE(eventually([&] { return other.connected_clients() == 0; }, 10s));
        EXPECT_EQ(good.connected_clients(), 1);
        stop(c);
    }
    const std::string log = f.main_log();
    // The stores open in their order, then the installation id and the first block.
    const auto registry = log.find("order registry: 0 order(s) loaded from");
    const auto id = log.find("installation id ");
    const auto block = log.find("uid block reserved: [");
    const auto mappings = log.find("mapping store: ");
    ASSERT_NE(registry, std::string::npos) << log;
    ASSERT_NE(id, std::string::npos);
    ASSERT_NE(block, std::string::npos);
    ASSERT_NE(mappings, std::string::npos);
    EXPECT_LT(registry, id);
    EXPECT_LT(id, block);
    EXPECT_LT(block, mappings);
    EXPECT_NE(log.find("(NEW - first start, or the data folder was moved or copied) - uids in ["), std::string::npos);
    EXPECT_NE(log.find("CONNECT: 2 active target(s) connecting"), std::string::npos) << log;
    EXPECT_NE(log.find("Connect API: :7496 channels=1"), std::string::npos) << log;
    // Target 1's own log is named after its account.
    EXPECT_TRUE(fs::exists(f.dir / "log/target/tws_DU1234567")) << f.target_logs();
    EXPECT_NE(f.target_logs().find("Connect target 1 (T1) 127.0.0.1:" + std::to_string(good.port()) + " clientid=7"),
              std::string::npos);

    // The mismatched target stays off after a restart: it was stored switched off.
    for (const auto& t : f.stored_targets()) EXPECT_EQ(t->enabled.load(), t->target_id == 1) << t->target_id;
    {
        vlx_test::running_child c(f.args());
        ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
        ASSERT_TRUE(eventually(
            [&] { return f.main_log().find("CONNECT: 1 active target(s) connecting") != std::string::npos; }, 20s));
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(other.connected_clients(), 0);
        stop(c);
    }
}

TEST(FacadeService, TheConsoleEmergencyStopReachesTheConnectedTargetAndCountsTheOther) {
    simtws::SimTws up(login("DU1234567"));
    simtws::SimTws gone(login("DU7654321"));
    std::string error;
    ASSERT_TRUE(up.start(error)) << error;
    ASSERT_TRUE(gone.start(error)) << error;
    service_folder f;
    f.add_target(1, "DU1234567", up.port());
    f.add_target(2, "DU7654321", gone.port());
    gone.stop();
    vlx_test::running_child c(f.args());
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    ASSERT_TRUE(eventually(
        [&] { return f.target_logs().find("Target 1: master account 'DU1234567' verified") != std::string::npos; },
        30s));
    // The stop counts a target once it is synced, which on a loaded machine can come a moment after its account was
    // verified: until the question counts target 1 as connected, it is answered "no" and asked again.
    const auto asked_times = [&] {
        const std::string o = c.output();
        int n = 0;
        constexpr std::string_view question = "Type YES to stop now";
        for (size_t at = o.find(question); at != std::string::npos; at = o.find(question, at + question.size())) ++n;
        return n;
    };
    bool counted = false;
    for (int asked = 1; asked <= 30 && !counted; ++asked) {
        c.write_stdin("emstop\n");
        ASSERT_TRUE(eventually([&] { return asked_times() >= asked; }, 10s)) << c.output();
        const std::string o = c.output();
        counted = o.find("2 target(s), 1 NOT connected (cannot be touched).", o.rfind("EMERGENCY STOP:")) !=
                  std::string::npos;
        if (!counted) {
            c.write_stdin("no\n");
            std::this_thread::sleep_for(300ms);
        }
    }
    ASSERT_TRUE(counted) << c.output();
    c.write_stdin("YES\n");
    ASSERT_TRUE(c.wait_for_output("emergency stop done: 0 connector(s) switched off, 1 target(s) NOT reached", 20s))
        << c.output();
    ASSERT_TRUE(eventually(
        [&] {
            return f.main_log().find(
                       "[EMERGENCY STOP] done: 0 order(s) cancelled, 0 close order(s) sent, 1 of 2 "
                       "target(s) NOT reached") != std::string::npos;
        },
        10s))
        << f.main_log();
    stop(c);
}

TEST(FacadeService, WithoutAWritableOrdersDatabaseNoUidIsHandedOutUntilItIsWritableAgain) {
    service_folder f;
    fs::create_directories(f.dir / "data/orders.db");  // a folder where the database should be
    vlx_test::running_child c(f.args());
    ASSERT_TRUE(c.wait_for_output("copier running.", 60s)) << c.output();
    const std::string log = f.main_log();
    EXPECT_NE(log.find("order registry could not be opened <"), std::string::npos) << log;
    EXPECT_NE(log.find("uid block could NOT be reserved - no order is copied until orders.db is writable (tried again "
                       "every minute)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("uid block reserved: ["), std::string::npos);
    // The copier runs on; once the file can be made, the next try reserves a block without a restart.
    fs::remove_all(f.dir / "data/orders.db");
    ASSERT_TRUE(eventually([&] { return f.main_log().find("uid block reserved: [") != std::string::npos; }, 75s))
        << f.main_log();
    EXPECT_NE(f.main_log().find("order registry: 0 order(s) loaded from"), std::string::npos);
    stop(c);
}

}  // namespace

}  // namespace facade_service_test
