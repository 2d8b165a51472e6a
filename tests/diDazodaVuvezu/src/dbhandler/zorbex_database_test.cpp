/*
 * These tests drive a database base class through a minimal subclass, each in its own temporary
 * folder when files are involved. A store gets its file name from initialize_db, is opened with
 * open_db, and only then takes statements and queries. They check how the file is named, its
 * permissions and journal settings, what deletion removes or rebuilds, and how a prefix is
 * normalised.
 */
#include "diDazodaVuvezu/src/dbhandler/zorbex_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using text = gtstring<char>;

// A store with one table, so that re-creation can be seen to run the subclass's schema.
class one_table_store : public zorbex_database {
public:
    one_table_store(const text& folder, bool plugin) : zorbex_database(text(), nullptr, folder, plugin, 0) {}
    bool createTables() override { return createTable(text("CREATE TABLE IF NOT EXISTS t (v TEXT)")); }
};

// With an empty name the plugin flag picks the default file name. A second initialize_db still
// succeeds but keeps the first name, so "other" creates no file.
TEST(ZorbexDatabase, NamesItsFileOnceAfterTheStoreSide) {
    vlx_test::temp_dir dir;
    one_table_store copier(text(dir.str()), false), plugin(text(dir.str()), true);
    ASSERT_TRUE(copier.initialize_db(text("")));
    ASSERT_TRUE(plugin.initialize_db(text("")));
    EXPECT_EQ(copier.get_path().str(), (dir / "vantolux.zorbdb").string());
    EXPECT_EQ(plugin.get_path().str(), (dir / "metatrader.zorbdb").string());

    one_table_store named(text(dir.str()), false);
    ASSERT_TRUE(named.initialize_db(text("first")));
    ASSERT_TRUE(named.initialize_db(text("other")));
    EXPECT_EQ(named.get_path().str(), (dir / "first.zorbdb").string());
    EXPECT_FALSE(fs::exists(dir / "other.zorbdb"));
}

TEST(ZorbexDatabase, FileIsPrivateAndWritesAheadWithNormalSync) {
    vlx_test::temp_dir dir;
    one_table_store store(text(dir.str()), false);
    ASSERT_TRUE(store.initialize_db(text("cfg")));
    ASSERT_TRUE(store.open_db());
    struct stat st;
    ASSERT_EQ(::stat((dir / "cfg.zorbdb").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The journal mode is stored in the database file, but synchronous belongs to the connection,
    // so it has to be asked through the store itself.
    EXPECT_EQ(store.select_single_str(text("PRAGMA journal_mode"), false).str(), "wal");
    EXPECT_EQ(store.select_single_str(text("PRAGMA synchronous"), false).str(), "1") << "NORMAL";
}

TEST(ZorbexDatabase, DeleteTakesTheJournalFilesAndRecreatesTheSchema) {
    vlx_test::temp_dir dir;
    one_table_store store(text(dir.str()), false);
    ASSERT_TRUE(store.initialize_db(text("s")));
    ASSERT_TRUE(store.open_db());
    ASSERT_EQ(store.execute(text("INSERT INTO t VALUES('x')")), 0);
    ASSERT_TRUE(store.open_db());
    // SQLite normally removes the -wal file when the last connection closes, so this needs the
    // store open.
    ASSERT_TRUE(fs::exists(dir / "s.zorbdb-wal"));

    ASSERT_TRUE(store.delete_db(true, true));
    ASSERT_TRUE(fs::exists(dir / "s.zorbdb"));
    ASSERT_TRUE(store.open_db());
    // COUNT gives a row even for an empty table, so "0" shows both that t exists again and that
    // the inserted row is gone.
    EXPECT_EQ(store.select_single_str(text("SELECT COUNT(*) FROM t"), false).str(), "0");

    ASSERT_TRUE(store.delete_db(false, false));
    for (const char* f : {"s.zorbdb", "s.zorbdb-wal", "s.zorbdb-shm"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
    // Nothing there to delete: still a success, and nothing is created.
    EXPECT_TRUE(store.delete_db(false, true));
    EXPECT_FALSE(fs::exists(dir / "s.zorbdb"));
}

TEST(ZorbexDatabase, PrefixIsNormalised) {
    // No file is needed here, as initialize_db is not called.
    one_table_store store(text(""), false);
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"D:\\Program Files\\MT5\\terminal64.exe", "d__program files_mt5_terminal64"},
        {"/opt/MT4/Terminal.EXE", "_opt_mt4_terminal_exe"},
        {"", ""},
    };
    for (const auto& c : cases) {
        store.prefix(text(c.in));
        EXPECT_EQ(store.prefix().str(), c.out) << c.in;
    }
}

}  // namespace
