// Publishing the dashboard: default and stored public names, the dated folder under the one publish root, the page
// and image content in the chosen language, and the reading shortened for the images.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "src/config/i18n_pub.h"
#include "src/config/running_config.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/reports/dashboard_publish.h"
#include "tests/src/routing/reports/dashboard_fixture.h"
#include "tests/support/file_bytes.h"

namespace {

using perf_dashboard::detail::excerpt;

// Covers what leaves the machine when the dashboard is published: names, texts, the page in its
// folder and the content for the images. The first tests work on plain functions, the shortening
// of the reading and the table of translated texts. The fixture tests record trades, publish a
// chosen map of source ids to public names, and then compare the returned folder and image content
// with the page on disk and the lines in the main log. Several checks look for absence: internal
// names, source ids and realized results must not turn up in the published page.
struct DashboardPublish : vlx_test::dashboard_fixture {
    std::string main_text() {
        // Closed before reading so that the lines are in the file. Logging goes on afterwards: the
        // German publication reads the log, publishes again and finds the new line too.
        main()->close_log();
        return slurp(log_folder() / "main.log");
    }
};

TEST(DashboardExcerpt, FirstSentencesWithinTheLimitAndACutAtACharacter) {
    const std::string text = "First. Second.\n\n(note) x.\n\nThird! More";
    // The first sentence of a paragraph is kept and the rest dropped, which removes "Second." and
    // "More". The paragraph that opens with a parenthesis is left out entirely.
    EXPECT_EQ(excerpt(text, 380), "First.\nThird!");
    // Not even the first sentence fits in 5 bytes, so it is cut instead of giving an empty text.
    EXPECT_EQ(excerpt(text, 5), "First");
    EXPECT_EQ(excerpt("", 10), "");
    // A single line break doesn't end a paragraph; it becomes a blank inside the sentence.
    EXPECT_EQ(excerpt("one\nline. two", 100), "one line.");
    // "Caf\xC3\xA9": a limit inside the two bytes of the e acute keeps the whole character out.
    EXPECT_EQ(excerpt("Caf\xC3\xA9 au lait", 4), "Caf");
    // The limit counts bytes: three letters and the two bytes of the accented one are exactly 5.
    EXPECT_EQ(excerpt("Caf\xC3\xA9 au lait", 5), "Caf\xC3\xA9");
}

TEST(DashboardPubTexts, TheTableInItsLanguages) {
    EXPECT_EQ(i18n::pub(i18n::brand, i18n::de), i18n::product_line);
    EXPECT_EQ(i18n::pub(i18n::headline, i18n::de),
              "Welche Signalquelle würden Sie behalten? Der Copier bewertet jede Quelle an ihren eigenen Trades.");
    EXPECT_EQ(i18n::pub(i18n::answer_language, i18n::de), "Write the whole answer in German (Deutsch).");
    EXPECT_EQ(i18n::pub(i18n::answer_language, i18n::en), "Write the whole answer in English.");
    EXPECT_EQ(i18n::pub(i18n::reading_off, i18n::ja), "このコピーツールでは AI 分析がオフになっています。");
    // A number with no text behind it gives an empty string, so a caller can print the result
    // without checking it.
    EXPECT_EQ(i18n::pub(i18n::pub_text(10), i18n::en), "");

    perf_dashboard::publish_out out;
    // A default publish_out has no window and no scored trades, which gives the wording for the
    // whole record and a count of 0. The two escaped bytes are the UTF-8 middle dot.
    EXPECT_EQ(perf_dashboard::detail::content_of(out, i18n::en).subtitle,
              "everything on record \xC2\xB7 0 closed trades with a defined risk");
    // The languages differ in more than words: Russian puts the count at the end, so a text can't
    // be built from translated fragments in a fixed order.
    EXPECT_EQ(perf_dashboard::detail::content_of(out, i18n::ru).subtitle,
              "все записи \xC2\xB7 Закрытых сделок с определённым риском: 0");
}

TEST_F(DashboardPublish, DefaultPublicNamesFollowTheKindAndThePositionAndStoredOnesWin) {
    // The kind is read from the name. A _v4 or _v5 counts when digits stand before it, even with
    // more text behind; a_v4_b has no such number and stays a plain source.
    const char* names[] = {"xyz_ibkr", "Broker_12345_v4", "Broker_777_v5_x", "Manual", "a_v4_b"};
    for (int i = 0; i < 5; ++i) trade(i + 1, names[i], 1, true, 10, 11, 0);
    // Brings the list to 27, one more than the alphabet has letters.
    for (int i = 5; i < 27; ++i) trade(i + 1, "s" + std::to_string(100 + i), 1, true, 10, 11, 0);
    auto list = perf_dashboard::sources_for_publishing();
    ASSERT_EQ(list.size(), 27u);
    EXPECT_EQ(list[0].public_name, "TWS source A");
    EXPECT_EQ(list[1].public_name, "MT4 source B");
    EXPECT_EQ(list[2].public_name, "MT5 source C");
    EXPECT_EQ(list[3].public_name, "Source D");
    EXPECT_EQ(list[4].public_name, "Source E");
    // Index 26 starts over at A. The letter follows the position in the list, so a default name is
    // not unique in a long one.
    EXPECT_EQ(list[26].public_name, "Source A");
    EXPECT_EQ(list[1].name, "Broker_12345_v4");

    // Blanks are a stored name like any other: they are returned as they are and don't bring the
    // default back.
    perf_dashboard::save_public_name(2, "  ");
    perf_dashboard::save_public_name(3, "Gamma");
    list = perf_dashboard::sources_for_publishing();
    EXPECT_EQ(list[1].public_name, "  ");
    EXPECT_EQ(list[2].public_name, "Gamma");

    // Stored names live in the running configuration. Without one the list is still built, and
    // source 3 falls back to its default.
    running_config::install(nullptr);
    EXPECT_EQ(perf_dashboard::sources_for_publishing()[2].public_name, "MT5 source C");
}

TEST_F(DashboardPublish, APublicationInGermanWithItsImageContentAndNoBrokerResults) {
    trades(1, "internal-alpha", 12);
    // Not in the map passed to publish, so neither its name nor its trades may count: the subtitle
    // says 12 and not 16.
    trades(2, "internal-bravo", 4, 100);
    gtstring<char> folder;
    perf_dashboard::image_content content;
    bool created = false;
    // The public name contains markup on purpose; the page has to escape it, while the image
    // content keeps it as typed.
    ASSERT_TRUE(perf_dashboard::publish({{1, "<Bravo>"}}, "de", folder, content, &created));
    EXPECT_TRUE(created);
    // The dated folder lies directly under the publish root, and the caller learns its path
    // through the argument.
    EXPECT_EQ(std::filesystem::path(folder.str()).parent_path().string(), perf_dashboard::publish_root());
    EXPECT_EQ(perf_dashboard::publish_root(), (dir / "root" / "data" / "reports" / "publish").string());

    const std::string page = slurp(std::filesystem::path(folder.str()) / "vidad_odiduz.html");
    EXPECT_EQ(page.find("<Bravo>"), std::string::npos);
    EXPECT_NE(page.find("&lt;Bravo&gt;"), std::string::npos);
    // The common start of both recorded names, so one search covers the published source and the
    // one left out.
    EXPECT_EQ(page.find("internal-"), std::string::npos);
    EXPECT_EQ(page.find("What the copies actually earned"), std::string::npos);
    EXPECT_NE(page.find("<section class=\"card\"><p class=\"note\"><b>&#9888; Demokonten."), std::string::npos);
    EXPECT_NE(page.find("</b> Vantolux \xC2\xB7 vantolux.com</footer>"), std::string::npos);

    EXPECT_EQ(content.brand, "Vantolux \xC2\xB7 vantolux.com");
    EXPECT_EQ(content.reading_title, "KI-Auswertung der Ergebnisse");
    EXPECT_EQ(content.subtitle, "gesamter Zeitraum \xC2\xB7 12 geschlossene Trades mit definiertem Risiko");
    EXPECT_EQ(content.reading_short, "Die KI-Auswertung ist in diesem Copier ausgeschaltet.");
    ASSERT_EQ(content.series.size(), 1u);
    EXPECT_EQ(content.series[0].name, "<Bravo>") << "the images draw names as text";
    EXPECT_EQ(content.series[0].rgb, routing::perf::kSeriesDark[1]);
    // One point for a closed trade with R.
    ASSERT_EQ(content.series[0].x.size(), 12u);
    // The bounds tell the unit: current time is about 1.7e9 in seconds, while milliseconds would
    // be near 1.7e12 and microseconds near 1.7e15.
    EXPECT_GT(content.series[0].x[0], 1.7e9);
    EXPECT_LT(content.series[0].x[0], 1e11);
    EXPECT_NE(main_text().find("[PERF] publish: 1 source(s), language de -> " + folder.str()), std::string::npos);

    // An unknown code publishes in English, and a second publication within the second shares the folder.
    gtstring<char> again;
    ASSERT_TRUE(perf_dashboard::publish({{1, "Alpha"}}, "xx", again, content, &created));
    // The folder name is fine to the second, so the clock decides whether the two calls share one.
    // The flag has to agree with what happened in either case.
    EXPECT_EQ(created, again.str() != folder.str());
    EXPECT_EQ(content.headline, "Which signal source would you keep? The copier judges every source by its own trades.");
    EXPECT_NE(main_text().find("language en -> " + again.str()), std::string::npos);
    // When the folder is shared, the second page replaces the first instead of being refused.
    if (again.str() == folder.str()) {
        EXPECT_NE(slurp(std::filesystem::path(folder.str()) / "vidad_odiduz.html").find("Alpha"), std::string::npos);
    }
}

// Every value of attribute `name` in the elements of `page` that open with `start`, in page order.
std::vector<std::string> attributes(const std::string& page, const std::string& start, const std::string& name) {
    std::vector<std::string> out;
    // Moves on by one character after a match, so elements directly next to each other are found
    // as well.
    for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
        const size_t end = page.find('>', at);
        const size_t v = page.find(name + "=\"", at);
        // An attribute found behind the closing bracket belongs to a later element. Skipping it
        // keeps that element's value from being credited to this one.
        if (v == std::string::npos || v > end) continue;
        // Steps over the name, the equals sign and the opening quote.
        const size_t first = v + name.size() + 2;
        out.push_back(page.substr(first, page.find('"', first) - first));
    }
    return out;
}

TEST_F(DashboardPublish, APublicationKeysItsLegendAndCurvesByPositionNeverByTheSourceId) {
    // A MetaTrader source's id is a hash of its company and account: published, it would lead back to the account.
    const auto mt = stored_mt("Broker", "4711", 5, "tok-p");
    const int64_t mt_id = mt->mtinstance_hash_signed();
    trades(mt_id, "internal-mt", 6);
    // Recorded but not named for publication. It sits between the other two so that keys taken
    // from the list before filtering could show a gap.
    trades(3, "internal-three", 4, 100);
    trades(4, "internal-four", 4, 200);
    // The hash may have either sign, so its magnitude is searched for too; with a positive hash
    // the set holds a single entry.
    std::set<std::string> ids{std::to_string(mt_id), std::to_string(mt_id < 0 ? -mt_id : mt_id)};

    gtstring<char> folder;
    perf_dashboard::image_content content;
    ASSERT_TRUE(perf_dashboard::publish({{mt_id, "Public M"}, {4, "Public F"}}, "en", folder, content));
    const std::string page = slurp(std::filesystem::path(folder.str()) / "vidad_odiduz.html");
    for (const std::string& id : ids) EXPECT_EQ(page.find(id), std::string::npos) << id;
    const std::vector<std::string> legend = attributes(page, "<span class=\"k\"", "data-k");
    const std::vector<std::string> curves = attributes(page, "<g class=\"sgroup\"", "data-k");
    // Compared as sets, because the order on the page doesn't matter here. Two published sources
    // have to give exactly the keys 1 and 2.
    EXPECT_EQ(std::set<std::string>(legend.begin(), legend.end()), (std::set<std::string>{"1", "2"}));
    EXPECT_EQ(std::set<std::string>(curves.begin(), curves.end()), (std::set<std::string>{"1", "2"}));
    // The same position names the same source in both: the legend entry carries its name beside its key.
    for (const std::string& k : {std::string("1"), std::string("2")}) {
        const size_t in_legend = page.find("<span class=\"k\" data-k=\"" + k + "\">");
        const size_t in_chart = page.find("<g class=\"sgroup\" data-k=\"" + k + "\">");
        ASSERT_NE(in_legend, std::string::npos);
        ASSERT_NE(in_chart, std::string::npos);
        // <span class="k" data-k="K"><span class="dot" ...></span>NAME</span>
        const size_t name_at = page.find("</span>", in_legend) + 7;
        const std::string name = page.substr(name_at, page.find("</span>", name_at) - name_at);
        // Cut at the group's end, so that a name drawn in the other source's group can't satisfy
        // the check.
        const std::string chart_group = page.substr(in_chart, page.find("</g>", in_chart) - in_chart);
        EXPECT_TRUE(name == "Public M" || name == "Public F") << name;
        EXPECT_NE(chart_group.find(">" + name + "</text>"), std::string::npos) << k << ": " << chart_group;
    }

    // The operator's own page keeps the ids.
    const std::string own = page_of();
    // Also shows that the searches above can fail: the same id is found as soon as the page isn't
    // a publication.
    EXPECT_NE(own.find("data-k=\"" + std::to_string(mt_id) + "\""), std::string::npos);
}

TEST_F(DashboardPublish, AFileWhereTheFolderShouldBeRefusesThePublication) {
    // The parent has to exist before a file can be put in the place of the publish root.
    std::filesystem::create_directories(std::filesystem::path(perf_dashboard::publish_root()).parent_path());
    vlx_test::spit(perf_dashboard::publish_root(), "a file");
    // Marked values in both outputs show that a refused publication leaves the caller's folder and
    // content as they were.
    gtstring<char> folder("unchanged");
    perf_dashboard::image_content content;
    content.brand = "kept";
    EXPECT_FALSE(perf_dashboard::publish({{1, "A"}}, "en", folder, content));
    EXPECT_EQ(folder.str(), "unchanged");
    EXPECT_EQ(content.brand, "kept");
    // The search stops at the slash, since the folder name behind it depends on the time of the
    // run.
    EXPECT_NE(main_text().find("[PERF] publish: cannot create " + perf_dashboard::publish_root() + "/"),
              std::string::npos);
}

}  // namespace
