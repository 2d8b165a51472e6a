// A session that opens an older source's orders database: the file's history, kept before rows had a target, goes
// to the only stored target, because the targets are known before the sources open their files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "src/dbinterface/zorbex_mt_database.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"
#include "tests/src/core/view_host.h"
#include "tests/src/dbinterface/old_orders_file.h"
#include "tests/support/close_core.h"
#include "tests/support/service_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenOrderHistory, AnOlderFilesRowsGoToTheOnlyStoredTarget) {
    vlx_test::view_host view;
    core::set_host(&view);
    vlx_test::service_folder folder(R"(, "Logging": {"async": false})");
    // The one stored target has id 5, which is where each 5 in the expected target columns below
    // comes from.
    folder.add_target(5, "U5005", 4002);
    mt_instance_record row;
    row.uid = 4711;
    row.source_kind = zorb_metatrader::kind_signal;
    row.version = 200;
    row.visible = true;
    row.source_token = "SIG-MT5-2001-secretH";
    row.account = row.source_token;
    row.label = "History";
    folder.add_source(row);
    // The name is built from the same version and account as the stored row, so the old file lies
    // exactly where the source will look. Were the two to differ, the source would open another
    // file and the checks would say nothing about old rows; the path comparison further down
    // guards against that.
    const std::string stem = zorbex_mt_database::database_name(200, "", row.account).str();
    const std::string path = (folder.dir / "data" / (stem + ".zorbdb")).string();
    // The side files go together with the database: SQLite could otherwise take a leftover
    // write-ahead log as belonging to the new file.
    for (const char* tail : {"", "-wal", "-shm"}) fs::remove(path + tail);
    ASSERT_NO_FATAL_FAILURE(vlx_test::old_orders_file(path, 12));  // from before rows had a target

    auto app = std::make_unique<vlx_app>();
    ASSERT_TRUE(app->open_core({folder.dir.str()}).ok);
    ASSERT_EQ(vlx_app::globals()->targets()->size(), 1u);
    auto registry = std::dynamic_pointer_cast<zorb_metatrader_map>(vlx_app::globals()->registry());
    ASSERT_TRUE(registry);
    auto source = registry->find_by_token(row.source_token);
    ASSERT_TRUE(source);
    auto db = source->dbhandler();
    ASSERT_TRUE(db);
    ASSERT_EQ(db->get_path().str(), path) << "the source opened the older file";
    // Each query runs under the database's own lock, since the open session may use the same
    // connection from elsewhere.
    auto one = [&](const char* sql) {
        std::lock_guard<std::recursive_mutex> hold(db->db_lock());
        return db->select_single_str(gtstring<char>(sql), false).str();
    };
    EXPECT_EQ(one("PRAGMA user_version"), "14");
    // The inner select fixes the order by ticket before the ids are joined. Two orders that both
    // went to target 5 give "5,5"; a row left without a target would change the text.
    EXPECT_EQ(one("SELECT group_concat(target_id) FROM (SELECT target_id FROM orders ORDER BY ticket)"), "5,5");
    EXPECT_EQ(one("SELECT group_concat(target_id) FROM executions"), "5");
    // The test's own references are dropped before the teardown, so that none of them keeps the
    // database, the source or the registry alive past the close.
    db.reset();
    source.reset();
    registry.reset();
    vlx_test::close_core(*app);
    // The session is destroyed while the view still exists, and only then is the host cleared.
    app.reset();
    core::set_host(nullptr);
}

}  // namespace
