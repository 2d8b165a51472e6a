/*
 * Checks how initialize_db brings a configuration file to schema version 14, whether the file is
 * new, old, newer than that or impossible to open. Tests prepare the file with raw SQL where they
 * need a special state, open it through the store, then inspect the tables, the user_version and
 * the upgrade lines the host recorded. The preparation has to come before open(), because opening
 * is what creates or upgrades the schema. Since take() empties the recorder, each check of the
 * lines covers only what was raised since the previous one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/src/dbinterface/config_db_fixture.h"

namespace {

using vlx_test::config_db_fixture;

// Keeps just the lines about added columns, in the order they were raised, because the callers
// compare positions as well as texts. It works on its own copy of the list.
std::vector<std::string> upgrade_lines(std::vector<std::string> lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.find("db upgrade: ") == std::string::npos; }),
                lines.end());
    return lines;
}

TEST(ConfigDatabaseSchema, NewFileGetsFourTablesVersion14AndElevenAddedColumnsOnce) {
    config_db_fixture f;
    // open() initializes once and drops the result, so the second call is the one whose success is
    // checked. It also shows that repeating the call adds nothing: the lines below are counted
    // over both calls.
    ASSERT_TRUE(f.open()->initialize_db(gtstring<char>(f.file())));
    EXPECT_EQ(f.raw("PRAGMA user_version"), "14");
    EXPECT_EQ(f.raw("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY name)"),
              "ib_contract,mtinstance,routes,targets");
    // The first initialize_db above already upgraded; the lines came from it.
    auto lines = upgrade_lines(f.host.take());
    const std::vector<std::string> expected = {
        "db upgrade: mtinstance.source_kind added", "db upgrade: mtinstance.ib_host added",
        "db upgrade: mtinstance.ib_port added",     "db upgrade: mtinstance.ib_client_id added",
        "db upgrade: mtinstance.ib_account added",  "db upgrade: mtinstance.label added",
        "db upgrade: mtinstance.published added",   "db upgrade: mtinstance.remote_key added",
    };
    // Three lines for routes and the eight expected for mtinstance make 11. The assertion stops
    // the test before a shorter list is indexed or begin() + 3 runs past its end.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "db upgrade: routes.alloc_method added");
    EXPECT_EQ(lines[1], "db upgrade: routes.alloc_pct added");
    EXPECT_EQ(lines[2], "db upgrade: routes.symbol_blacklist added");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), expected);

    // Opened again: nothing is missing, nothing is said.
    f.open();
    // The earlier take() emptied the recorder, so these lines can come only from the second
    // opening.
    EXPECT_TRUE(upgrade_lines(f.host.take()).empty());
    // A new file's flatten_on_flat carries no default.
    EXPECT_EQ(f.raw("SELECT dflt_value IS NULL FROM pragma_table_info('targets') WHERE name='flatten_on_flat'"), "1");
}

// The layout of an installation from before the later columns, at user_version 9.
void build_old_file(config_db_fixture& f) {
    // The first raw() call also creates the file, so the store finds an existing database at
    // version 9. Each table gets one row, to show that the upgrade keeps data.
    f.raw(
        "PRAGMA user_version = 9;"
        "CREATE TABLE mtinstance (uid INTEGER UNIQUE NOT NULL PRIMARY KEY, location VARCHAR(200), company "
        "VARCHAR(50), account VARCHAR(50), version INTEGER, visible BOOLEAN, pos_magic VARCHAR(1000), neg_magic "
        "VARCHAR(1000), multiplier FLOAT, ratio_mode INTEGER, type INTEGER, name VARCHAR(50), created TIMESTAMP);"
        "CREATE TABLE targets (target_id INTEGER UNIQUE NOT NULL PRIMARY KEY, label VARCHAR(100), host "
        "VARCHAR(100), port INTEGER, client_id INTEGER, master_account VARCHAR(50), enabled BOOLEAN, ap_enabled "
        "BOOLEAN, ap_pct FLOAT, ap_ref VARCHAR(50), created TIMESTAMP);"
        "CREATE TABLE routes (source_uid INTEGER NOT NULL, target_id INTEGER NOT NULL, enabled BOOLEAN, created "
        "TIMESTAMP, PRIMARY KEY(source_uid, target_id));"
        "INSERT INTO mtinstance (uid, location, company, visible) VALUES (77, 'C:/mt', 'Broker', 1);"
        "INSERT INTO targets (target_id, label, master_account) VALUES (3, 'old', 'U1');"
        "INSERT INTO routes (source_uid, target_id, enabled) VALUES (77, 3, 1);");
}

TEST(ConfigDatabaseSchema, OldFileIsRaisedTo14AndItsRowsReadWithTheLaterDefaults) {
    config_db_fixture f;
    build_old_file(f);
    auto db = f.open();
    EXPECT_EQ(f.raw("PRAGMA user_version"), "14");
    // The old file lacks every column of the upgrade list.
    auto lines = upgrade_lines(f.host.take());
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines.front(), "db upgrade: routes.multiplier added");
    EXPECT_EQ(lines.back(), "db upgrade: mtinstance.remote_key added");
    // Unlike in a new file, the added column carries a default here. SQLite gives that default to
    // rows that already exist, so target 3 reads -1 without being rewritten.
    EXPECT_EQ(f.raw("SELECT dflt_value FROM pragma_table_info('targets') WHERE name='flatten_on_flat'"), "-1");

    std::vector<std::shared_ptr<zorbex_target>> targets;
    ASSERT_EQ(db->load_targets(targets), 1);
    EXPECT_EQ(targets[0]->flatten_on_flat, -1);
    EXPECT_EQ(targets[0]->kind, 0);
    EXPECT_EQ(targets[0]->token.str(), "");

    std::vector<zorbex_route> routes;
    ASSERT_EQ(db->load_routes(routes), 1);
    // The old row never had these columns: mapping_set_id reads as 0, while the two options read
    // as -1, meaning not set.
    EXPECT_EQ(routes[0].mapping_set_id, 0);
    EXPECT_EQ(routes[0].ignore_sltp, -1);
    EXPECT_EQ(routes[0].positions_only, -1);

    std::vector<mt_instance_record> sources;
    ASSERT_EQ(db->load_list(sources, 0, -1), 1);
    EXPECT_TRUE(sources[0].active);  // the added column's default 1
    EXPECT_FALSE(sources[0].published);
    EXPECT_EQ(sources[0].company.str(), "Broker");
}

TEST(ConfigDatabaseSchema, FailedCreateRollsBackTheWholeSchema) {
    config_db_fixture f;
    // An index that takes the third table's name makes its CREATE fail.
    f.raw("CREATE TABLE other (x); CREATE INDEX ib_contract ON other (x);");
    auto db = f.open();
    // The attempt inside open() failed unnoticed; this one reports the failure, as the index is
    // still in the way.
    EXPECT_FALSE(db->initialize_db(gtstring<char>(f.file())));
    // The tables created before the failing statement must be gone too. A half-built schema would
    // otherwise stay in the file.
    EXPECT_EQ(f.raw("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('mtinstance','targets','routes')"), "0");
    // 0 is what SQLite reports for a file whose version was never set, so the version is not
    // raised apart from the tables.
    EXPECT_EQ(f.raw("PRAGMA user_version"), "0");
    EXPECT_TRUE(upgrade_lines(f.host.take()).empty());
}

TEST(ConfigDatabaseSchema, HigherVersionIsKept) {
    config_db_fixture f;
    // Above the 14 that this code writes; opening must not lower it, or a later upgrade could run
    // again on a newer layout.
    f.raw("PRAGMA user_version = 20");
    f.open();
    EXPECT_EQ(f.raw("PRAGMA user_version"), "20");
}

TEST(ConfigDatabaseSchema, FileThatCannotBeOpenedAnswersFailureEverywhere) {
    vlx_test::temp_dir dir;
    zorbex_config_database db(nullptr);
    // SQLite creates a missing file but not a missing folder, so the open fails.
    EXPECT_FALSE(db.initialize_db(gtstring<char>((dir / "missing" / "config.zorbdb").string())));
    std::vector<std::shared_ptr<zorbex_target>> targets;
    std::vector<zorbex_route> routes;
    std::vector<mt_instance_record> sources;
    // -1 sets a failed load apart from an empty table, which would give 0 for these empty vectors.
    EXPECT_EQ(db.load_targets(targets), -1);
    EXPECT_EQ(db.load_routes(routes), -1);
    EXPECT_EQ(db.load_list(sources, 0, -1), -1);
    zorbex_route r;
    // Both halves of the key are nonzero, so the refusal comes from the database that is not open
    // and not from the check for absent ids.
    r.source_uid = 1;
    r.target_id = 1;
    EXPECT_FALSE(db.save_route(r));
    EXPECT_FALSE(db.save_target(std::make_shared<zorbex_target>()));
}

}  // namespace
