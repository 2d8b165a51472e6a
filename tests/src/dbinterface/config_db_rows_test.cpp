/*
 * Checks that targets, routes and sources come back from the configuration database as they were
 * saved, and that secret values stay out of its log. Most tests write through the store and then
 * read either through its load calls or with raw SQL, which shows what the file holds before the
 * store interprets it. The load calls append to the vector they are given and return its new size,
 * so a test must clear the vector or count what was already in it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "liball/std/log_qv.h"

#include "tests/src/dbinterface/config_db_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

using vlx_test::config_db_fixture;
using text = gtstring<char>;

// Texts that broke statements built with quoted literals: quotes of both kinds, and a column's own name.
const char* const awkward[] = {"O'HARE,GE", "say \"hi\"", "label", "master_account", "'); DROP TABLE targets; --"};

// Saves ids 1 to 5, one per awkward text, then saves id 1 again with other values. The row must
// change while its created value stays.
TEST(ConfigDatabaseTargets, AwkwardTextsRoundTripAndUpdatesKeepCreated) {
    config_db_fixture f;
    auto db = f.open();
    int id = 1;
    for (const char* s : awkward) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = id++;
        t->label = text(s);
        t->master_account = text(s);
        t->symbol_list = text(s);
        t->token = text(s);
        // More digits than a float or a six-decimal text can hold, so a lossy conversion on the
        // way to the file would show.
        t->ap_pct = 0.1234567891234;
        ASSERT_TRUE(db->save_target(t)) << s;
    }
    const std::string created = f.raw("SELECT created FROM targets WHERE target_id=1");
    // Without this, two failed reads that both gave an empty text would pass as an unchanged
    // created value.
    ASSERT_FALSE(created.empty());
    auto changed = std::make_shared<zorbex_target>();
    changed->target_id = 1;
    changed->label = text("renamed");
    changed->flatten_on_flat = 1;
    ASSERT_TRUE(db->save_target(changed));
    EXPECT_EQ(f.raw("SELECT created FROM targets WHERE target_id=1"), created);

    std::vector<std::shared_ptr<zorbex_target>> out;
    ASSERT_EQ(db->load_targets(out), 5);
    EXPECT_EQ(out[0]->label.str(), "renamed");
    EXPECT_EQ(out[0]->flatten_on_flat, 1);
    for (size_t i = 1; i < out.size(); ++i) {
        EXPECT_EQ(out[i]->target_id, static_cast<int>(i + 1));
        EXPECT_EQ(out[i]->label.str(), awkward[i]);
        EXPECT_EQ(out[i]->master_account.str(), awkward[i]);
        EXPECT_EQ(out[i]->token.str(), awkward[i]);
        EXPECT_DOUBLE_EQ(out[i]->ap_pct, 0.1234567891234);
    }
    // Deleting an id that has no row still succeeds. Only id 2 is really removed, so 4 of the 5
    // rows remain.
    EXPECT_TRUE(db->delete_target(99));
    EXPECT_TRUE(db->delete_target(2));
    out.clear();
    EXPECT_EQ(db->load_targets(out), 4);
}

TEST(ConfigDatabaseTargets, NullColumnsReadAsTheirDefaultsAndLoadingAppends) {
    config_db_fixture f;
    auto db = f.open();
    // Goes around save_target, since the point is to have real NULLs in the columns.
    f.raw("INSERT INTO targets (target_id, label, kind, token, flatten_on_flat) VALUES (9, 'x', NULL, NULL, NULL)");
    // One element is there beforehand, so the single stored row lands at index 1 and the load
    // returns 2.
    std::vector<std::shared_ptr<zorbex_target>> out{std::make_shared<zorbex_target>()};
    ASSERT_EQ(db->load_targets(out), 2);
    EXPECT_EQ(out[1]->flatten_on_flat, -1);
    EXPECT_EQ(out[1]->kind, 0);
    EXPECT_EQ(out[1]->token.str(), "");
}

TEST(ConfigDatabaseRoutes, StoredByFull64BitKeyWithTextsAndFractionsIntact) {
    config_db_fixture f;
    auto db = f.open();
    // Two sources that agree in their low 32 bits.
    const long long a = 0x7123456700000005LL, b = 0x0000000100000005LL;
    zorbex_route r;
    r.source_uid = a;
    r.target_id = 3;
    r.enabled = true;
    r.multiplier = 0.1234567;
    r.symbol_list = text(awkward[0]);
    r.symbol_blacklist = text(awkward[1]);
    r.alloc_name = text(awkward[2]);
    r.alloc_method = text(awkward[4]);
    // Needs more than 32 bits: cut to an int it would come back as 2.
    r.mapping_set_id = 0x100000002LL;
    r.ignore_sltp = 1;
    ASSERT_TRUE(db->save_route(r));
    r.multiplier = 2.5;
    ASSERT_TRUE(db->save_route(r));  // replaces
    zorbex_route other = r;
    other.source_uid = b;
    ASSERT_TRUE(db->save_route(other));
    // Three saves leave two rows. The second replaced the first, and the third got its own because
    // the high halves of the keys differ; cut to 32 bits both keys would be 5 and the count 1.
    EXPECT_EQ(f.raw("SELECT COUNT(*) FROM routes"), "2");

    // Must leave the row of a alone, although it has the same target and the same low key bits.
    ASSERT_TRUE(db->delete_route(b, 3));
    std::vector<zorbex_route> out;
    ASSERT_EQ(db->load_routes(out), 1);
    EXPECT_EQ(out[0].source_uid, a);
    EXPECT_EQ(out[0].multiplier, 2.5);
    EXPECT_EQ(out[0].symbol_list.str(), awkward[0]);
    EXPECT_EQ(out[0].symbol_blacklist.str(), awkward[1]);
    EXPECT_EQ(out[0].alloc_name.str(), awkward[2]);
    EXPECT_EQ(out[0].alloc_method.str(), awkward[4]);
    EXPECT_EQ(out[0].mapping_set_id, 0x100000002LL);
    EXPECT_EQ(out[0].ignore_sltp, 1);
    // Never set in this test; -1 is how an unset option reads, distinct from a stored 0 or 1.
    EXPECT_EQ(out[0].positions_only, -1);
}

// A route is keyed by source and target together, and 0 in either half counts as absent. Both save
// and delete refuse it before the table changes.
TEST(ConfigDatabaseRoutes, ConnectorsWithoutSourceOrTargetAreRefused) {
    config_db_fixture f;
    auto db = f.open();
    zorbex_route r;
    r.source_uid = 5;
    r.target_id = 0;
    EXPECT_FALSE(db->save_route(r));
    EXPECT_FALSE(db->delete_route(0, 5));
    EXPECT_FALSE(db->delete_route(5, 0));
    EXPECT_EQ(f.raw("SELECT COUNT(*) FROM routes"), "0");
}

TEST(ConfigDatabaseSources, SaveUpdatesInPlaceAndReadsNullGroupsAsZero) {
    config_db_fixture f;
    auto db = f.open();
    mt_instance_save s;
    s.row.uid = 0x7fffffff00000001LL;
    s.row.location = text(awkward[1]);
    s.row.company = text("First");
    s.row.version = 5;
    s.row.visible = true;
    s.row.source_token = text(awkward[0]);
    s.row.remote_key = text("secret-key");
    s.row.source_kind = 3;
    s.row.published = true;  // a remote feed is never stored as published
    ASSERT_TRUE(db->save(s));
    const std::string created = f.raw("SELECT created FROM mtinstance");

    s.row.company = text("Second");
    s.row.version = 6;
    s.row.label = text("name");
    s.has_share_multiplier = true;
    s.row.multiplier = 1.5;
    s.row.ratio_mode = 2;
    ASSERT_TRUE(db->save(s));
    // The second save has the same uid, so it updates the row: company, version and created keep
    // their first values, while label, multiplier and ratio_mode take the new ones, as the checks
    // on visible[2] show.
    EXPECT_EQ(f.raw("SELECT company, version, created FROM mtinstance"), "First|5|" + created);

    mt_instance_save hidden;
    hidden.row.uid = 42;
    hidden.row.visible = false;
    ASSERT_TRUE(db->save(hidden));
    f.raw("INSERT INTO mtinstance (uid, visible, active) VALUES (43, -1, '')");

    std::vector<mt_instance_record> all;
    ASSERT_EQ(db->load_list(all, 0, -1), 3);
    // Two blank records come first, so a result of 3 means one row was appended. Of the three
    // stored rows, 42 has visible 0 and 43 has -1, and the filter value 1 lets neither through;
    // the -1 passed above as the filter took all three.
    std::vector<mt_instance_record> visible(2);
    EXPECT_EQ(db->load_list(visible, 0, 1), 3);
    EXPECT_EQ(visible[2].uid, s.row.uid);
    EXPECT_EQ(visible[2].location.str(), awkward[1]);
    EXPECT_EQ(visible[2].source_token.str(), awkward[0]);
    EXPECT_EQ(visible[2].label.str(), "name");
    EXPECT_FALSE(visible[2].published);
    EXPECT_EQ(visible[2].multiplier, 1.5);
    EXPECT_EQ(visible[2].ratio_mode, 2);

    mt_instance_record one;
    // Row 42 was saved without has_share_multiplier, and its multiplier reads as 0.
    ASSERT_TRUE(db->restore_instance(42, one));
    EXPECT_EQ(one.multiplier, 0.0);
    EXPECT_EQ(one.type, 0);
    EXPECT_EQ(one.name.str(), "");
    ASSERT_TRUE(db->restore_instance(43, one));
    EXPECT_TRUE(one.active);
    EXPECT_FALSE(one.visible);

    // Uid 0 is refused, whereas deleting 42 works and makes the later restore_instance report that
    // there is no such row.
    EXPECT_FALSE(db->delete_mtinstance(0));
    EXPECT_TRUE(db->delete_mtinstance(42));
    EXPECT_FALSE(db->restore_instance(42, one));
}

TEST(ConfigDatabaseRows, ValuesNeverReachTheLog) {
    vlx_test::temp_dir dir;
    auto log = std::make_shared<qv_log>(text((dir / "db.log").string()), false, 0, 0x14, 6);
    {
        // The inner scope destroys the store before the log is closed and read.
        zorbex_config_database db(log);
        db.initialize_db(text((dir / "config.zorbdb").string()));
        mt_instance_save s;
        s.row.uid = 7;
        s.row.remote_key = text("ACCESS-KEY-123");
        s.row.source_token = text("TOKEN-456");
        ASSERT_TRUE(db.save(s));
        auto t = std::make_shared<zorbex_target>();
        t->target_id = 1;
        t->token = text("TOKEN-789");
        ASSERT_TRUE(db.save_target(t));
    }
    log->close_log();
    const std::string all = vlx_test::slurp(dir / "db.log");
    // An empty log would pass the checks below without proving anything, so first make sure that
    // statements are in it.
    EXPECT_NE(all.find("mtinstance"), std::string::npos);  // the statements were logged
    for (const char* secret : {"ACCESS-KEY-123", "TOKEN-456", "TOKEN-789"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

}  // namespace
