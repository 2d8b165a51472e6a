/*
 * Checks the translation code from parsing to lookup: PO text becomes a catalogue, tr and its
 * variants look a source text up in the calling thread's language, and fill puts values into
 * numbered placeholders. A text without a translation comes back as the source text. The last test
 * maps language codes and operating system locales to languages.
 */
#include <gtest/gtest.h>

#include <thread>

#include "src/config/i18n.h"

namespace {

i18n::catalogue parse(const std::string& text) { return i18n::po::parse(text.data(), text.size()); }

// The input ends without a newline to show that the last entry is still stored. Absence is tested
// with count(), since operator[] on a map would add the key.
TEST(PoParse, StoresOnlyCompleteSingularEntries) {
    const std::string po =
        "msgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\n"
        "msgid \"empty\"\nmsgstr \"\"\n\n"
        "#, fuzzy\nmsgid \"fuzzy one\"\nmsgstr \"F\"\n\n"
        "msgid \"plural\"\nmsgid_plural \"plurals\"\nmsgstr[0] \"P0\"\nmsgstr[1] \"P1\"\n\n"
        "msgid \"first\"\nmsgstr \"Erste\"\nmsgid \"second\"\nmsgstr \"Zweite\"\n"
        "\"stray continuation\"\n"
        "msgid \"multi\"\n\"line\"\nmsgstr \"\"\n  \"Mehr\\n\"\r\n\t\"zeilig\"\n"
        "msgctxt \"order role\"\nmsgid \"stop\"\nmsgstr \"Stop-Loss\"\n"
        "msgid\"glued\"\nmsgstr \"ignored\"\n"
        "msgid \"esc\"\nmsgstr \"a\\\"b\\\\c\\td\\ae\"\n"
        "msgid \"last\"\nmsgstr \"Letzte\"";
    auto c = parse(po);
    EXPECT_EQ(c.count(""), 0u);
    EXPECT_EQ(c.count("empty"), 0u);
    EXPECT_EQ(c.count("fuzzy one"), 0u);
    EXPECT_EQ(c.count("plural"), 0u);
    EXPECT_EQ(c["first"], "Erste");
    EXPECT_EQ(c["second"], "Zweitestray continuation");  // a continuation after msgstr extends it
    // Source pieces join without a separator, so multi and line form one key; leading blanks and a
    // carriage return around a quoted line do no harm.
    EXPECT_EQ(c["multiline"], "Mehr\nzeilig");
    // The glued keyword line is not recognised, so the msgstr after it replaces the one of the entry before.
    EXPECT_EQ(c[std::string("order role\x04stop")], "ignored");
    EXPECT_EQ(c.count("glued"), 0u);
    EXPECT_EQ(c.count("stop"), 0u);
    EXPECT_EQ(c["esc"], "a\"b\\c\td\\ae");
    EXPECT_EQ(c["last"], "Letzte");
}

TEST(PoParse, ReadQuotedRejectsUnclosedAndMissingQuotes) {
    struct row {
        std::string in;
        bool ok;
        std::string out;
    };
    const row rows[] = {
        {"\"abc\" trailing", true, "abc"}, {"\"abc", false, ""}, {"abc\"", false, ""},
        {"\"a\\\"\"", true, "a\""},        {"\"a\\", false, ""}, {"\"split\nline\"", false, ""},
    };
    for (const auto& r : rows) {
        const char* cur = r.in.data();
        std::string out;
        EXPECT_EQ(i18n::po::detail::read_quoted(cur, r.in.data() + r.in.size(), out), r.ok) << r.in;
        if (r.ok) {
            EXPECT_EQ(out, r.out);
        }
    }
}

TEST(Translate, UsesThreadLanguageWithScopedRestore) {
    EXPECT_STREQ(i18n::tr("yes"), "yes");
    {
        i18n::lang_scope de(i18n::de);
        EXPECT_STREQ(i18n::tr("yes"), "ja");
        EXPECT_STREQ(i18n::trc("order role", "stop"), "Stop-Loss");
        EXPECT_STREQ(i18n::trc("deal kind", "stop"), "stop");
        EXPECT_STREQ(i18n::tr("not in the catalogue"), "not in the catalogue");
        // When nothing is found, the context up to and including \x04 is cut off, so the separator
        // does not reach the reader.
        EXPECT_STREQ(i18n::tr("ctx\x04yes"), "yes");
        std::thread([] { EXPECT_STREQ(i18n::tr("yes"), "yes"); }).join();  // other threads keep their own
        // The exception leaves the inner scope, whose destructor must bring back German and not
        // the default.
        try {
            i18n::lang_scope fr(i18n::fr);
            EXPECT_STREQ(i18n::tr("yes"), "oui");
            throw 1;
        } catch (int) {
        }
        EXPECT_STREQ(i18n::tr("yes"), "ja");
    }
    EXPECT_STREQ(i18n::tr("yes"), "yes");
    EXPECT_STREQ(i18n::tr("ctx\x04yes"), "yes");
    EXPECT_STREQ(i18n::tr(nullptr), "");
    const char* text = "yes";
    // EXPECT_EQ compares pointers here: for English and none the caller's own pointer comes back,
    // not a copy of the text.
    EXPECT_EQ(i18n::tr_in(i18n::en, text), text);
    EXPECT_EQ(i18n::tr_in(i18n::none, text), text);
    EXPECT_STREQ(i18n::tr_in(i18n::ja, "yes"), "はい");
    EXPECT_STREQ(i18n::tr_in(i18n::de, nullptr), "");
    EXPECT_EQ(i18n::entries(i18n::none).size(), 0u);
    EXPECT_GT(i18n::entries(i18n::zh_hans).size(), 0u);
}

TEST(Translate, EveryEmbeddedCatalogueParses) {
    // The bounds are numeric values of the languages, so one numbered above 9 would need a higher
    // limit here.
    for (int l = 1; l <= 9; ++l) EXPECT_EQ(i18n::entries(i18n::lang(l)).count("yes"), 1u) << l;
}

TEST(Fill, ReplacesEachPlaceholderOnceInOrder) {
    // Numbers are filled in turn: #1 first gives "#2 of #2", then #2 turns both into x. A value is
    // not searched again for its own number, so "#1#1" below does not grow.
    const std::string two[] = {"#2", "x"};
    EXPECT_EQ(i18n::fill("#1 of #2", two, 2), "x of x");
    const std::string five[] = {"a", "b", "c", "d", "e"};
    EXPECT_EQ(i18n::fill("#5#4#3#2#1 #1", five, 5), "edcba a");
    const std::string self[] = {"#1#1"};
    EXPECT_EQ(i18n::fill("#1 and #1", self, 1), "#1#1 and #1#1");
    EXPECT_EQ(i18n::fill("#1", five, 0), "#1");
}

TEST(LanguageCodes, FromCodeAndLocale) {
    EXPECT_EQ(i18n::from_code(" DE "), i18n::de);
    EXPECT_EQ(i18n::from_code("Deutsch"), i18n::de);
    EXPECT_EQ(i18n::from_code("ZH-HANS"), i18n::zh_hans);
    EXPECT_EQ(i18n::from_code("zh"), i18n::en);
    EXPECT_EQ(i18n::from_code("pt-BR"), i18n::en);
    EXPECT_EQ(i18n::from_code(""), i18n::en);
    struct row {
        const char* locale;
        i18n::lang expected;
    };
    // Unlike from_code, an unsupported locale gives none instead of English, and a region is
    // accepted: pt_BR gives pt here. Encoding and modifier do not count, and eng shows that the
    // language part must match as a whole.
    const row rows[] = {{"C", i18n::none},
                        {"POSIX", i18n::none},
                        {"", i18n::none},
                        {"pt_BR.UTF-8", i18n::pt},
                        {"zh_HK", i18n::none},
                        {"zh-Hant", i18n::none},
                        {"zh_CN.GB18030", i18n::zh_hans},
                        {"zh", i18n::zh_hans},
                        {"de_AT@euro", i18n::de},
                        {"ja-JP", i18n::ja},
                        {"eng", i18n::none},
                        {"zh-hans-cn", i18n::zh_hans}};
    for (const auto& r : rows) EXPECT_EQ(i18n::from_os_locale(r.locale), r.expected) << r.locale;
}

}  // namespace
