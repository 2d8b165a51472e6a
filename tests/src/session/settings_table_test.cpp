/*
 * Checks the table of settings itself, without an application or a configuration. One test walks
 * the rows and requires that id and key each lead back to the same row, that keys are unique and
 * that sections stay in order; the other checks section names and choice lists, including what
 * unknown sections and settings without choices give.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "src/session/settings_table.h"

namespace ops = core::settings_ops;

TEST(SettingsTable, EveryIdAndKeyFindsItsOneRow) {
    int count = 0;
    const ops::item* rows = ops::items(&count);
    ASSERT_EQ(count, 50);
    // An id is not a position in the table, so code must go through find() instead of indexing
    // rows.
    EXPECT_EQ(ops::find(0), &rows[2]) << "id 0 is the third row";
    EXPECT_STREQ(ops::find(0)->key, "ignore_sltp");
    EXPECT_EQ(ops::find(-1), nullptr);
    EXPECT_EQ(ops::find(50), nullptr);
    EXPECT_EQ(ops::find(std::string()), nullptr);
    EXPECT_EQ(ops::find(std::string("Copy_new_entries")), nullptr) << "keys are case-sensitive";

    std::set<std::string> keys;
    int last_section = 0;
    for (int row = 0; row < count; ++row) {
        const ops::item& it = rows[row];
        // Addresses are compared, not contents: if two rows shared an id, find() could return only
        // one of them and the other would fail here.
        EXPECT_EQ(ops::find(it.id), &it) << it.key;
        EXPECT_EQ(ops::find(std::string(it.key)), &it) << it.key;
        EXPECT_TRUE(keys.insert(it.key).second) << "a key twice: " << it.key;
        EXPECT_GE(it.sec, last_section) << "sections follow each other in table order: " << it.key;
        last_section = it.sec;
        EXPECT_EQ(it.group != nullptr, it.sec == 4) << "only the connection section has groups: " << it.key;
        EXPECT_FALSE(ops::kind_name(it.kind).empty());
    }
    EXPECT_EQ(ops::find(29)->kind, 5);
    EXPECT_STREQ(ops::find(29)->help, "Stored in its own file that only this user can read - not in the settings file.");
    EXPECT_EQ(ops::find(20)->min, 1);
    EXPECT_EQ(ops::find(20)->max, 0);
}

TEST(SettingsTable, SectionsAndChoices) {
    EXPECT_EQ(ops::section_title(7), "Confirmations");
    EXPECT_EQ(ops::section_key(4), "connection");
    // A section number that does not exist gives empty strings.
    EXPECT_EQ(ops::section_title(8), "");
    EXPECT_EQ(ops::section_key(8), "");
    EXPECT_TRUE(ops::choices(26).empty());
    EXPECT_EQ(ops::choices(27), (std::vector<std::string>{"STARTTLS", "SSL/TLS", "none (local server only)"}));
    const auto providers = ops::choices(44);
    ASSERT_EQ(providers.size(), 6u);
    EXPECT_EQ(providers.front(), "Local (this machine)");
    // Only the start of the last name is compared, which leaves the text in the brackets free to
    // change.
    EXPECT_EQ(providers.back().rfind("Grok (", 0), 0u);
}
