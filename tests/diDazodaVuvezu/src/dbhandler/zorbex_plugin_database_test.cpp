/*
 * Runs the plugin store against a real database file in a temporary folder and checks what its
 * calls leave behind by querying the tables with plain SQL. The fixture opens a new store for each
 * test, so row counts start from zero. The command-text tests look at commands2, which is keyed by
 * a hash of the text, and the ticket tests look at commands, whose rows carry a ticket and a
 * position id.
 */
#include "diDazodaVuvezu/src/dbhandler/zorbex_plugin_database.h"

#include <gtest/gtest.h>

#include <bits/hash_bytes.h>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using text = gtstring<char>;

// The folder is declared before the store because the store takes its path while being
// constructed, and it is destroyed after the store has gone.
struct plugin_store : ::testing::Test {
    vlx_test::temp_dir dir;
    zorbex_plugin_database store{nullptr, text(dir.str()), 1000};
    void SetUp() override { ASSERT_TRUE(store.initialize_db(text(""))); }
    std::string one(const char* sql) { return store.select_single_str(text(sql), false).str(); }
};

TEST_F(plugin_store, FileIsTheMetatraderStoreInTheDataFolder) {
    EXPECT_EQ(store.get_path().str(), (dir / "metatrader.zorbdb").string());
}

TEST_F(plugin_store, CommandTextIsRecordedOnceUnderItsHash) {
    EXPECT_TRUE(store.command_in_database(text("")));
    EXPECT_EQ(one("SELECT count(*) FROM commands2"), "0");

    // Quotes and SQL in the text are data, not statement.
    const text cmd("close \"all\"'); DROP TABLE commands2;--");
    EXPECT_FALSE(store.command_in_database(cmd));
    EXPECT_TRUE(store.command_in_database(cmd));
    EXPECT_EQ(one("SELECT count(*) FROM commands2"), "1");
    EXPECT_EQ(one("SELECT command FROM commands2"), cmd.str());
    // The hash column reads back as a signed number, so the unsigned 64-bit hash is cast first; a
    // hash with its top bit set is expected as a negative number.
    const int64_t expected = static_cast<int64_t>(std::_Hash_bytes(cmd.data(), cmd.size(), 0xc70f6907UL));
    EXPECT_EQ(one("SELECT hash FROM commands2"), std::to_string(expected));
    EXPECT_EQ(one("SELECT length(detected) FROM commands2"), "23");
    EXPECT_FALSE(store.insert_plugin_command(expected, cmd));
}

TEST_F(plugin_store, NeedUpdateKeepsOneRowKeyedByTheHash) {
    const text cmd("buy 1");
    EXPECT_TRUE(store.need_update_command(11, 22, cmd, true));
    EXPECT_TRUE(store.need_update_command(33, 44, cmd, false));
    EXPECT_EQ(one("SELECT count(*) FROM commands"), "1");
    const std::string h = std::to_string(zorbex_plugin_database::command_hash(cmd));
    // Ticket and position id both hold the command hash, not 11 and 22 or 33 and 44. The text ends
    // in two slashes because detected and transid are empty strings; a NULL would have made the
    // whole concatenation NULL.
    EXPECT_EQ(one("SELECT ticket || '/' || positionid || '/' || detected || '/' || transid FROM commands"),
              h + "/" + h + "//");
}

TEST_F(plugin_store, InsertOrUpdateIgnoresLetterCaseAndUpdatesOtherwise) {
    const uint64_t big = 18446744073709551615ULL;  // kept as its unsigned decimal text
    EXPECT_TRUE(store.insert_or_update_command(big, 5, text("Close"), text("2026-01-01 10:00:00"), text("t1")));
    // The same ticket and position with a command differing in case reports success but leaves the
    // row alone, so transid is still t1 and not t2.
    EXPECT_TRUE(store.insert_or_update_command(big, 5, text("CLOSE"), text("2026-01-02 10:00:00"), text("t2")));
    EXPECT_EQ(one("SELECT ticket || '|' || command || '|' || transid FROM commands"), "18446744073709551615|Close|t1");
    EXPECT_TRUE(store.insert_or_update_command(big, 5, text("modify"), text("2026-01-03 10:00:00"), text("t3")));
    EXPECT_EQ(one("SELECT command || '|' || detected || '|' || transid FROM commands"),
              "modify|2026-01-03 10:00:00|t3");
    // The plain insert does not replace: this ticket and position already have a row, so it
    // reports false.
    EXPECT_FALSE(store.insert_command(big, 5, text("x"), text(""), text("")));
}

TEST_F(plugin_store, StaleDaysPurgesOnlyRowsAtOrBeforeTheCutoff) {
    ASSERT_TRUE(store.insert_command(1, 1, text("old"), text("2000-01-01 00:00:00"), text("")));
    ASSERT_TRUE(store.insert_command(2, 2, text("new"), text("2999-01-01 00:00:00"), text("")));
    // Zero and negative day counts purge nothing, although the row from 2000 is older than any
    // cutoff they could give.
    EXPECT_EQ(store.stale_days(0), 0);
    EXPECT_EQ(store.stale_days(-1), 0);
    EXPECT_EQ(one("SELECT count(*) FROM commands"), "2");
    EXPECT_EQ(store.stale_days(30), 1);
    EXPECT_EQ(one("SELECT group_concat(command) FROM commands"), "new");
}

}  // namespace
