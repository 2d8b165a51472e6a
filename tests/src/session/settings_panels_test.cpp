/*
 * Drives the operations behind the settings pages - confirmations, mail texts, the test mail, the
 * AI test and the log level - on a real application object. Each test calls open() first, since
 * the fixture's SetUp prepares only the data root and app is null until then; text given to open()
 * becomes the config.json it starts from. Effects are then checked in the returned values, in
 * config.json read back from disk to show that a change was saved at once, and for the
 * confirmations also in the lines the view host recorded.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/clients/mail_texts.h"
#include "src/config/i18n.h"
#include "src/session/confirm.h"
#include "src/session/settings_panels.h"
#include "tests/src/session/settings_fixture.h"

namespace ops = core::settings_ops;

struct SettingsPanels : vlx_test::settings_fixture {};

TEST_F(SettingsPanels, ConfirmationsAreOnUntilSwitchedOffAndSavedAtOnce) {
    open(R"({"Confirm": {"delete_target": true}})");
    // The loop reaches one id past either end of the six entries (0 to 5): -1 and 6 match no entry
    // and read as on. set_enabled(6, false) below must leave that so.
    for (int id = -1; id <= 6; ++id) EXPECT_TRUE(confirm::enabled(id)) << id << ": a boolean or nothing reads as on";

    confirm::set_enabled(6, false);
    confirm::set_all(false);
    for (int id = 0; id < 6; ++id) EXPECT_FALSE(confirm::enabled(id)) << id;
    EXPECT_TRUE(confirm::enabled(6));
    const std::string saved = vlx_test::slurp(config_file());
    // The search text ends in 0, so a switch stored as the boolean false would not match:
    // confirmations are kept as the integers 0 and 1.
    for (const char* key : {"delete_source", "delete_target", "all_sources_off", "all_targets_off",
                            "all_connectors_off", "edit_shared_mapping"})
        EXPECT_NE(saved.find(std::string("\"") + key + "\": 0"), std::string::npos) << key << " in\n" << saved;

    int count = 0;
    const confirm::entry* entries = confirm::all(&count);
    ASSERT_EQ(count, 6);
    // Each search starts behind the line found last, so the six messages must appear in table
    // order; one logged too early is not found and fails.
    size_t at = 0;
    for (int id = 0; id < 6; ++id) {
        const std::string line = std::string("confirmation '") + entries[id].label + "' switched OFF";
        const core::log_line* found = nullptr;
        for (size_t i = at; i < view.lines.size() && !found; ++i)
            if (view.lines[i].text == line) {
                found = &view.lines[i];
                at = i + 1;
            }
        EXPECT_NE(found, nullptr) << "in order: " << line;
    }
    EXPECT_EQ(view.count("confirmation 'Ask before deleting a source' switched OFF"), 1);

    confirm::set_enabled(5, true);
    EXPECT_TRUE(confirm::enabled(5));
    EXPECT_NE(vlx_test::slurp(config_file()).find("\"edit_shared_mapping\": 1"), std::string::npos);
}

TEST_F(SettingsPanels, MailTextsListTwentyRowsAndStoreOnlyKnownKindsAndLanguages) {
    open();
    const auto rows = ops::mail_texts();
    // Two kinds in ten languages give 20 rows, laid out as 2 * lang + kind: row 3 is language 1,
    // kind 1, and row 19 is language 9, kind 1.
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0].name, "English - new subscription (the token)");
    EXPECT_EQ(rows[0].subject, rows[0].default_subject);
    EXPECT_EQ(rows[3].name, "Deutsch - cancellation");
    EXPECT_EQ(rows[3].subject, "Ihr Zugang zu {group} ist beendet - {sender}");
    EXPECT_EQ(rows[19].lang, 9);
    EXPECT_EQ(rows[19].kind, 1);

    // Out of range is ignored, which is no failure: the page counts such an item and answers as usual.
    for (const auto& [kind, lang] : {std::pair{2, 0}, {-1, 0}, {0, 10}, {0, -1}})
        EXPECT_EQ(ops::save_mail_text(kind, lang, "s", "b"), ops::mail_text_saved::ignored) << kind << " " << lang;
    // A kind of 2 pulled back to 1 would have landed on the English cancellation; the fallback
    // "none" coming back shows that nothing was stored there.
    EXPECT_EQ(cfg().get_str("/Mail/texts/cancel/en/subject", "none").str(), "none");
    ASSERT_EQ(ops::save_mail_text(1, 1, "Ende", "Aus {token}"), ops::mail_text_saved::stored);
    EXPECT_NE(vlx_test::slurp(config_file()).find("\"Ende\""), std::string::npos) << "saved at once";
    EXPECT_EQ(ops::mail_texts()[3].subject, "Ende");
}

TEST_F(SettingsPanels, ATestMailWithoutAUsableMailerComesBackWithTheTranslatedReason) {
    open(R"({"Mail": {"from": "shop@example.net"}})");
    // The configuration holds a sender address but no server: the address is enough to propose a
    // recipient, while sending fails and fills reason.
    EXPECT_EQ(ops::test_mail_default_to(), "shop@example.net");
    std::string reason;
    EXPECT_FALSE(ops::send_test_mail("ann@example.org", reason));
    EXPECT_EQ(reason, "no SMTP server set (Settings, tab Mail)");
}

TEST_F(SettingsPanels, AiTestSaysWhatFailedAndThatNoModelIsSet) {
    open();
    const ops::ai_test_result r = ops::ai_test();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text.rfind("No answer.\n\n", 0), 0u) << r.text;
    const std::string tail = "\n\nProvider: Local (this machine)\nModel: (none configured)";
    // Only the start and the end of the answer are fixed; the failure text between them is left
    // open. The size must be asserted first, because a shorter text would wrap the unsigned
    // subtraction below and make substr throw.
    ASSERT_GT(r.text.size(), tail.size());
    EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail) << r.text;
}

TEST_F(SettingsPanels, LogLevelOutsideTheSevenChangesNothing) {
    open();
    EXPECT_EQ(ops::log_level(), 2);
    EXPECT_EQ(ops::log_level_names().size(), 7u);
    // Levels run from 0 to 6, so 7 and -1 are the nearest values outside; they are dropped, not
    // clamped, and level 2 stays. The valid 5 must reach the running logger as well as
    // config.json.
    ops::set_log_level(7);
    ops::set_log_level(-1);
    EXPECT_EQ(ops::log_level(), 2);
    ops::set_log_level(5);
    EXPECT_EQ(ops::log_level(), 5);
    EXPECT_EQ(app->main_log->log_level(), 5);
    EXPECT_NE(vlx_test::slurp(config_file()).find("\"loglevel\": 5"), std::string::npos);
}
