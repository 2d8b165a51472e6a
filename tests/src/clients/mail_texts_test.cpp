/*
 * Checks where the subject and body of the two customer mails come from. A text stored in the
 * configuration under its kind and language wins; an empty or absent one gives way to the built-in
 * text of the catalogue. set_text() writes such texts, and text_key() shows how kind and language
 * are turned into a configuration path. Placeholders in braces come back unfilled from all of
 * these calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/clients/mail_texts.h"
#include "src/config/running_config.h"
#include "tests/src/clients/clients_fixture.h"

class MailTexts : public vlx_test::clients_fixture {};

TEST_F(MailTexts, BuiltInTextsComeFromTheCatalogueOfTheLanguage) {
    EXPECT_EQ(core::mail::subject(core::mail::subscribe, i18n::en), "Your access to {group} - {sender}");
    EXPECT_EQ(core::mail::subject(core::mail::subscribe, i18n::de), "Ihr Zugang zu {group} - {sender}");
    EXPECT_EQ(core::mail::subject(core::mail::cancel, i18n::de), "Ihr Zugang zu {group} ist beendet - {sender}");
    const std::string body_de = core::mail::body(core::mail::subscribe, i18n::de);
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    EXPECT_EQ(body_de.rfind("Hallo {name},\n\n", 0), 0u) << body_de;
    for (const char* placeholder : {"{name}", "{order_id}", "{group}", "{sender}", "{token}"})
        EXPECT_NE(body_de.find(placeholder), std::string::npos) << placeholder;
    const std::string body_en = core::mail::default_body(core::mail::subscribe, i18n::en);
    // The 10 characters are two line feeds and the eight of the placeholder.
    EXPECT_EQ(body_en.substr(body_en.size() - 10), "\n\n{sender}") << "lines joined by LF, none after the last";
    EXPECT_EQ(core::mail::default_body(7, i18n::en), core::mail::default_body(core::mail::cancel, i18n::en))
        << "any kind but 0 is the cancellation";
}

TEST_F(MailTexts, ATextEqualToTheBuiltInOneIsStoredEmpty) {
    const std::string builtin = core::mail::default_subject(core::mail::subscribe, i18n::de);
    ASSERT_TRUE(core::mail::set_text(core::mail::subscribe, i18n::de, builtin, "Neuer Text {token}"));
    // The fallback "missing" would show an absent key, so the empty result proves that the key was
    // written. Stored empty, the subject keeps following the catalogue instead of holding a copy
    // of it.
    EXPECT_EQ(cfg().get_str("/Mail/texts/subscribe/de/subject", "missing").str(), "");
    EXPECT_EQ(cfg().get_str("/Mail/texts/subscribe/de/body", "missing").str(), "Neuer Text {token}");
    EXPECT_EQ(core::mail::subject(core::mail::subscribe, i18n::de), builtin);
    EXPECT_EQ(core::mail::body(core::mail::subscribe, i18n::de), "Neuer Text {token}");
    EXPECT_EQ(core::mail::body(core::mail::subscribe, i18n::en),
              core::mail::default_body(core::mail::subscribe, i18n::en))
        << "other languages keep theirs";

    // An empty body also means the built-in one, so a mail can't be given a blank text this way.
    // The key uses the language tag with its hyphen and capital letter.
    ASSERT_TRUE(core::mail::set_text(core::mail::cancel, i18n::zh_hans, "Ende", ""));
    EXPECT_EQ(cfg().get_str("/Mail/texts/cancel/zh-Hans/subject", "").str(), "Ende");
    EXPECT_EQ(core::mail::body(core::mail::cancel, i18n::zh_hans),
              core::mail::default_body(core::mail::cancel, i18n::zh_hans));
}

TEST_F(MailTexts, LanguagesOutsideTheTenAreEnglish) {
    const auto twelve = static_cast<i18n::lang>(12);
    EXPECT_EQ(core::mail::detail::text_key(core::mail::subscribe, twelve, "subject"), "/Mail/texts/subscribe/en/subject");
    // Only kind 0 maps to subscribe, so 3 lands on cancel; the language is in range and is kept.
    EXPECT_EQ(core::mail::detail::text_key(3, i18n::ja, "body"), "/Mail/texts/cancel/ja/body");
    EXPECT_EQ(core::mail::subject(core::mail::cancel, twelve), "Your access to {group} has ended - {sender}");
    // Writing follows the same mapping as reading: the texts land under the English keys and
    // replace the English ones.
    ASSERT_TRUE(core::mail::set_text(core::mail::cancel, twelve, "Over", "Done"));
    EXPECT_EQ(core::mail::subject(core::mail::cancel, i18n::en), "Over");
    EXPECT_EQ(core::mail::body(core::mail::cancel, i18n::en), "Done");
}

TEST_F(MailTexts, WithoutAConfigurationTheBuiltInTextsHoldAndNothingIsStored) {
    running_config::install(nullptr);
    EXPECT_EQ(core::mail::subject(core::mail::subscribe, i18n::de), "Ihr Zugang zu {group} - {sender}");
    // With nowhere to store the texts, set_text() reports failure to its caller.
    EXPECT_FALSE(core::mail::set_text(core::mail::subscribe, i18n::de, "x", "y"));
    running_config::install(handler());
    // The handler is back and the key is still absent, so the failed call left nothing behind to
    // be written later.
    EXPECT_EQ(cfg().get_str("/Mail/texts/subscribe/de/subject", "missing").str(), "missing");
}
