/*
 * Checks how the target list is kept in step with its database table and with the events sent to
 * the host. Rows are put into the table first and reach the list through load_targets, which
 * removes incomplete ones and fixes missing client ids. Saving and deleting then go to the store,
 * the published list and the host in that order, and a failure at the store stops the rest.
 * Readers get snapshots, so a list already handed out does not change under them.
 */
#include "tests/src/globals/globals_fixture.h"

namespace {

using vlx_test::globals_fixture;
using text = gtstring<char>;

TEST_F(globals_fixture, LoadDropsIncompleteTargetsAndFreezesClientIds) {
    stored_target(1, 0, "", 5);      // incomplete IB login
    stored_target(2, 2, "", 0);      // Client Mode group: needs no account, keeps client id 0
    stored_target(3, 0, "U123", 0);  // client id to be fixed
    stored_target(4, 1, "U9", 77);
    EXPECT_EQ(g->load_targets(), 4);  // the rows read, before any was removed
    EXPECT_EQ(target_ids(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(g->target(2)->client_id, 0);
    const int fixed = zorbex_target::default_client_id(text("U123"));
    EXPECT_EQ(g->target(3)->client_id, fixed);
    EXPECT_NE(fixed, 0);

    // Reads the table again, past the list in memory: the computed client id was written back, so
    // a later load finds the same one. Row 1 is target 3, as the ids left are 2, 3 and 4.
    std::vector<std::shared_ptr<zorbex_target>> rows;
    db().load_targets(rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]->client_id, fixed);
    EXPECT_TRUE(host.said("clientId"));
    EXPECT_TRUE(host.kinds.empty());  // loading announces nothing
}

TEST_F(globals_fixture, DefaultClientIdIsStableAndNeverZero) {
    // Even an empty account yields a usable id, because 0 stands for "not fixed yet" in the stored
    // rows.
    EXPECT_EQ(zorbex_target::default_client_id(text("")), 1);
    const int a = zorbex_target::default_client_id(text("U123"));
    EXPECT_EQ(a, zorbex_target::default_client_id(text("U123")));
    EXPECT_GT(a, 0);
    EXPECT_NE(a, zorbex_target::default_client_id(text("U124")));
}

TEST_F(globals_fixture, SaveReplacesOrInsertsInOrderAndAnnouncesAfterPublishing) {
    for (int id : {1, 2, 5}) stored_target(id, 0, "U1");
    g->load_targets();
    std::vector<bool> visible_at_event;
    host.on_event = [&](const core::event& e) {
        // Looks the target up from inside the event, so true proves that the new list was already
        // published when the host heard of it.
        visible_at_event.push_back(g->target(static_cast<int>(e.a)) != nullptr);
    };

    auto t = std::make_shared<zorbex_target>();
    t->target_id = 3;
    t->master_account = text("U3");
    ASSERT_TRUE(g->save_target(t));
    EXPECT_EQ(target_ids(), (std::vector<int>{1, 2, 3, 5}));
    auto old_snapshot = g->targets();
    auto renamed = std::make_shared<zorbex_target>(*t);
    renamed->label = text("new");
    ASSERT_TRUE(g->save_target(renamed));
    EXPECT_EQ(target_ids(), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(g->target(3)->label.str(), "new");
    EXPECT_EQ(old_snapshot->at(2)->label.str(), "");  // a reader's copy keeps its version
    EXPECT_EQ(host.kinds, (std::vector<int>{2, 2}));
    // Compared before the delete below, whose event would add another entry to the vector.
    EXPECT_EQ(visible_at_event, (std::vector<bool>{true, true}));

    auto sim = std::make_shared<zorbex_target>();
    sim->target_id = 9;
    sim->simulated = true;
    // A simulated target is accepted but neither listed nor announced: the final event count of 3
    // is two saves and one delete.
    EXPECT_TRUE(g->save_target(sim));
    EXPECT_EQ(g->target(9), nullptr);

    ASSERT_TRUE(g->delete_target(2));
    EXPECT_EQ(target_ids(), (std::vector<int>{1, 3, 5}));
    // The lowest free number is handed out, here the 2 just deleted and not 6.
    EXPECT_EQ(g->next_target_id(), 2);
    EXPECT_EQ(host.kinds.size(), 3u);
}

TEST_F(globals_fixture, FailedStoreLeavesTheListAndSaysNothing) {
    stored_target(1, 0, "U1");
    g->load_targets();
    db().delete_db(false, false);
    // The file is gone and its folder cannot hold a new one.
    std::filesystem::remove_all(dir.path());
    auto t = std::make_shared<zorbex_target>();
    t->target_id = 2;
    t->master_account = text("U2");
    // With the store unable to write, the list keeps target 1 and no event is sent, for the save
    // as for the delete.
    EXPECT_FALSE(g->save_target(t));
    EXPECT_FALSE(g->delete_target(1));
    EXPECT_EQ(target_ids(), std::vector<int>{1});
    EXPECT_TRUE(host.kinds.empty());

    zorb_globals bare(nullptr, nullptr);
    // -1 tells a failed load from an empty table, since the normal result is the number of rows
    // read.
    EXPECT_EQ(bare.load_targets(), -1);
    EXPECT_FALSE(bare.save_target(t));
}

TEST_F(globals_fixture, TagsAndNewIds) {
    EXPECT_EQ(g->next_target_id(), 1);
    stored_target(1, 0, "U123");
    stored_target(2, 2, "");
    stored_target(4, 1, "");
    g->load_targets();  // drops 4 (MetaTrader target without account)
    EXPECT_EQ(g->next_target_id(), 3);
    const struct {
        int id;
        const char* tag;
    } cases[] = {{7, "7"}, {1, "1 (U123)"}, {2, "2 (L2)"}};
    // An unknown id gives the bare number, a known target adds its account in brackets, and target
    // 2, which has no account, shows L2 there.
    for (const auto& c : cases) EXPECT_EQ(g->target_tag(c.id).str(), c.tag);
}

}  // namespace
