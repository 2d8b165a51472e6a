// The reports area over real stores: the Reports page, opening reports with the AI consent captured for the
// browser, publishing with images, and the downloads, through the web dispatcher's page, action and file entries.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "service/web_reports.h"
#include "service/web_views.h"
#include "src/config/platform.h"
#include "src/routing/ai/ai_call.h"
#include "src/routing/ai/ai_consent.h"
#include "src/routing/ai/ai_key_store.h"
#include "src/routing/ai/ai_settings.h"
#include "tests/src/routing/reports/dashboard_fixture.h"
#include "tests/support/file_bytes.h"

namespace web_reports_test {

namespace {

namespace fs = std::filesystem;
namespace views = web::views;
namespace ai = routing::ai;

// Holds one action's reply. A rapidjson Document can be moved but not copied, so the same holds
// for this struct, and a test that reuses its variable moves the next reply into it. Parsing
// copies the strings, so doc stays valid even if body changes.
struct answer {
    int status = 0;
    std::string body;
    rapidjson::Document doc;
};

// Wraps the three dispatcher entries, so that the tests speak in action names, JSON bodies and
// query maps and never call a handler directly. The stores, trades and temporary folder come from
// the base fixture.
struct WebReports : vlx_test::dashboard_fixture {
    answer act(const std::string& name, const std::string& body) {
        answer a;
        std::string note;
        a.status = views::act(name, body, a.body, note);
        // A body that is not JSON leaves doc null, and reading a member of it would trip a
        // rapidjson assertion. The tests therefore assert the status before they read a member.
        a.doc.Parse(a.body.c_str());
        return a;
    }
    rapidjson::Document page() {
        std::string out;
        // A failed expectation does not stop the helper: the caller may get a null document and
        // has to check IsObject before it indexes.
        EXPECT_TRUE(views::get("reports", {}, out));
        rapidjson::Document d;
        d.Parse(out.c_str());
        return d;
    }
    views::file_answer file(const std::string& name, const views::query& q) {
        views::file_answer a;
        // The return value only tells that the name was handled. Refusals such as 400 and 404 also
        // come with true and show in the status.
        EXPECT_TRUE(views::file(name, q, a));
        return a;
    }
    // A cloud provider no request can reach: consent is asked before anything could leave.
    void cloud_ai() {
        ai::save_key(ai::provider::openai, "sk-test");
        ai::detail::set_cloud_override("127.0.0.1", 9, (dir / "no-ca.pem").string());
        ai::settings s;
        s.enabled = true;
        s.provider = ai::provider::openai;
        s.model = "gpt-test";
        // A fatal assertion leaves only this helper, not the test that called it, and it compiles
        // only because the helper returns void.
        ASSERT_TRUE(ai::save_settings(s));
    }
    // Includes each source that can be published, under a name made from the id's remainder by
    // 1000: source 11 becomes "P11". The extra text is pasted before the closing brace, so it has
    // to start with its own comma, as in ,"ai":"decline".
    std::string publish_body(const std::string& lang, const std::string& extra = "") {
        std::string rows;
        for (const auto& e : perf_dashboard::sources_for_publishing())
            rows += (rows.empty() ? "" : ",") + std::string("{\"source\":\"") + std::to_string(e.source_id) +
                    "\",\"public_name\":\"P" + std::to_string(e.source_id % 1000) + "\",\"include\":true}";
        return "{\"lang\":\"" + lang + "\",\"rows\":[" + rows + "]" + extra + "}";
    }
    size_t folders() {
        size_t n = 0;
        std::error_code ec;
        // If the publish root does not exist, the constructor sets ec and the loop is never
        // entered, so the count is 0 instead of an exception. That lets a test expect 0 whether or
        // not the root was ever created.
        for (fs::directory_iterator it(views::publish_root_path(), ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }
};

// The second argument decides whether a dot is allowed at all. Even where it is, two dots in a row
// are refused, and so are slashes, spaces and the empty name. The length limit is 120: that many
// letters pass and 121 fail.
TEST(WebReportsNames, PlainNames) {
    EXPECT_TRUE(views::plain_name("web_card_1200x630.png", true));
    EXPECT_TRUE(views::plain_name("2026-12-15_001500", false));
    EXPECT_FALSE(views::plain_name("vidad_odiduz.html", false));
    EXPECT_FALSE(views::plain_name("..", true));
    EXPECT_FALSE(views::plain_name("a..png", true));
    EXPECT_FALSE(views::plain_name("a/b", true));
    EXPECT_FALSE(views::plain_name("", true));
    EXPECT_FALSE(views::plain_name("a b", true));
    EXPECT_TRUE(views::plain_name(std::string(120, 'a'), false));
    EXPECT_FALSE(views::plain_name(std::string(121, 'a'), true));
}

TEST_F(WebReports, ThePageListsSourcesPublishingLanguagesTheAiAndTheExports) {
    const auto s = stored_mt("Broker", "777", 54, "tok-1");
    trades(s->mtinstance_hash_signed(), "x", 3);
    // Three folders are made but two are expected in the list: the one with a dot in its name is
    // left out. The later date has to come first, which shows that the order is newest first.
    fs::create_directories(views::publish_root_path() / "2026-01-02_000000");
    fs::create_directories(views::publish_root_path() / "2026-01-03_000000" / "sub");
    fs::create_directories(views::publish_root_path() / "has.dot");
    vlx_test::spit(views::publish_root_path() / "2026-01-03_000000" / "a..b", "12345");
    const auto d = page();
    ASSERT_TRUE(d.IsObject());
    ASSERT_EQ(d["sources"].Size(), 1u);
    EXPECT_STREQ(d["sources"][0]["id"].GetString(), std::to_string(s->mtinstance_hash_signed()).c_str());
    EXPECT_STREQ(d["sources"][0]["kind"].GetString(), "MT5");
    EXPECT_EQ(d["publish"].Size(), 1u);
    EXPECT_EQ(d["languages"].Size(), 2u);
    EXPECT_STREQ(d["language"].GetString(), "en");
    // No cloud provider is set up in this test. The model is then shown as a dash, and consent
    // counts as given because there is nothing to ask for.
    EXPECT_STREQ(d["ai"]["model"].GetString(), "-");
    EXPECT_FALSE(d["ai"]["cloud"].GetBool());
    EXPECT_TRUE(d["ai"]["consent"].GetBool());
    ASSERT_EQ(d["exports"].Size(), 2u);
    EXPECT_STREQ(d["exports"][0]["folder"].GetString(), "2026-01-03_000000");
    ASSERT_EQ(d["exports"][0]["files"].Size(), 1u) << "sub-folders are not listed";
    // Five bytes is the length of the text written above, so the one entry is that file and not
    // the sub-folder.
    EXPECT_EQ(d["exports"][0]["files"][0]["bytes"].GetInt(), 5);
}

TEST_F(WebReports, OpeningAReportAsksTheConsentInTheBrowserFirst) {
    const auto s = stored_mt("Broker", "888", 5, "tok-2");
    const std::string id = std::to_string(s->mtinstance_hash_signed());
    trades(s->mtinstance_hash_signed(), "x", 4);
    cloud_ai();
    const std::string open = "{\"kind\":\"source\",\"source\":\"" + id + "\"}";
    // The first attempt is answered with 200 as well: a pending question is not an error. Only the
    // members tell the two apart, "consent" for a question and "id" for an opened report.
    auto a = act("reports_open", open);
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_TRUE(a.doc.HasMember("consent")) << a.body;
    const std::string key = a.doc["consent"]["key"].GetString();
    EXPECT_NE(std::string(a.doc["consent"]["title"].GetString()).find("AI provider"), std::string::npos);

    // The wrong key goes first on purpose: the right key still being accepted afterwards shows
    // that a refused answer does not use up the open question.
    EXPECT_EQ(act("reports_ai_consent", "{\"key\":\"stale|key|1\"}").status, 409);
    EXPECT_EQ(act("reports_ai_consent", "{\"key\":\"" + key + "\"}").status, 200);
    // The same body is sent again after the consent; the server did not keep the first request
    // waiting, so the browser has to repeat it.
    a = act("reports_open", open);
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_TRUE(a.doc.HasMember("id")) << a.body;
    EXPECT_TRUE(a.doc["csv"].GetBool());
    const std::string report_id = std::to_string(a.doc["id"].GetInt());
    auto f = file("reports_page", {{"id", report_id}});
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.policy, views::kReportCsp);
    EXPECT_NE(f.body.find("Broker"), std::string::npos);
    f = file("reports_csv", {{"id", report_id}});
    EXPECT_EQ(f.file_name, "performance_trades.csv");

    // "decline" never asks; the dashboard has no CSV.
    ai::settings changed = ai::load_settings();
    changed.model = "other";
    ASSERT_TRUE(ai::save_settings(changed));
    a = act("reports_open", "{\"kind\":\"didiz\",\"ai\":\"decline\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_FALSE(a.doc["csv"].GetBool());
    f = file("reports_csv", {{"id", std::to_string(a.doc["id"].GetInt())}});
    EXPECT_EQ(f.status, 404);
    EXPECT_EQ(f.body, "The report could not be written - see the log.");

    // Kinds are compared with their case, so this one is a malformed request. The next line has a
    // valid kind but names a source that was never stored, which fails later, while the report is
    // made, and gives 500.
    EXPECT_EQ(act("reports_open", "{\"kind\":\"Didiz\"}").status, 400);
    EXPECT_EQ(act("reports_open", "{\"kind\":\"source\",\"source\":1,\"ai\":\"decline\"}").status, 500);
}

// Ids rise by one for each report. If the first were 1, the last would be 33: report 1 (last - 32)
// has been pushed out by the newest, while report 2 (last - 31) is the oldest one still kept.
TEST_F(WebReports, TheCacheKeepsTheNewest32Reports) {
    int last = 0;
    for (int i = 0; i < 33; ++i) {
        const auto a = act("reports_open", "{\"kind\":\"didiz\"}");
        ASSERT_EQ(a.status, 200) << a.body;
        last = a.doc["id"].GetInt();
    }
    EXPECT_EQ(file("reports_page", {{"id", std::to_string(last - 32)}}).body,
              "The report is no longer there - open it again.");
    EXPECT_EQ(file("reports_page", {{"id", std::to_string(last - 31)}}).status, 200);
    EXPECT_EQ(file("reports_page", {}).status, 404);
}

TEST_F(WebReports, PublishingWithItsRefusalsConsentRoundAndImages) {
    trades(11, "Alpha", 4);
    trades(12, "Beta", 4, 100);
    // The language has to be one of the known codes in lower case. A body without rows is refused
    // with a different status, 409.
    EXPECT_EQ(act("reports_publish", publish_body("fr")).status, 400);
    EXPECT_EQ(act("reports_publish", publish_body("EN")).status, 400);
    EXPECT_EQ(act("reports_publish", "{\"lang\":\"en\"}").status, 409);
    // A name of blanks counts as no name. One such row refuses the whole request, although the
    // other row is named and not even included.
    auto a = act("reports_publish",
                 "{\"lang\":\"en\",\"rows\":[{\"source\":11,\"public_name\":\"  \",\"include\":true},{\"source\":12,"
                 "\"public_name\":\"B\",\"include\":false}]}");
    EXPECT_EQ(a.status, 400);
    EXPECT_STREQ(a.doc["error"].GetString(), "Every included source needs a public name.");

    cloud_ai();
    a = act("reports_publish", publish_body("de"));
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_TRUE(a.doc.HasMember("consent"));
    // This has to be checked before the next publication, which leaves a folder of its own behind.
    EXPECT_EQ(folders(), 0u) << "the folder of a consent round is removed";

    a = act("reports_publish", publish_body("de", ",\"ai\":\"decline\""));
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string folder = a.doc["folder"].GetString();
    EXPECT_EQ(a.doc["images"]["formats"].Size(), 4u);
    EXPECT_EQ(a.doc["images"]["series"].Size(), 2u);
    EXPECT_NE(std::string(a.doc["images"]["footer"].GetString()).find("Demokonten"), std::string::npos);
    // Only the page is there so far. The images are posted one by one afterwards, into the folder
    // named in this answer.
    EXPECT_EQ(a.doc["files"].Size(), 1u);

    std::string png = "\x89PNG\r\n\x1a\n";
    png += std::string(16, 'x');
    auto image = [&](const std::string& f, const std::string& file_name, const std::string& bytes) {
        static const char* k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string b64;
        size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            // Three bytes form 24 bits, read from the top as four groups of six. The first three
            // bytes here, 89 50 4E in hex, give 34, 21, 1 and 14, which is "iVBO". Without the
            // uint8_t casts, 89 could be extended as a negative char and spoil the upper bits.
            const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
            for (int k = 3; k >= 0; --k) b64 += k_alphabet[(v >> (6 * k)) & 63];
        }
        for (; i < bytes.size(); ++i) b64 += k_alphabet[0];  // tail bits are dropped: the tests pad to threes
        return act("reports_publish_image",
                   "{\"folder\":\"" + f + "\",\"file\":\"" + file_name + "\",\"data\":\"" + b64 + "\"}");
    };
    png.resize(24);
    EXPECT_EQ(image(folder, "feed_1080x1350.png", png).status, 200);
    EXPECT_TRUE(fs::exists(views::publish_root_path() / folder / "feed_1080x1350.png"));
    // A plain name is not enough: the same bytes were stored under an expected image name just
    // before, so it is the name that is refused here.
    EXPECT_EQ(image(folder, "other.png", png).status, 400);
    EXPECT_EQ(image("..", "feed_1080x1350.png", png).status, 400);
    EXPECT_EQ(image(folder + "/x", "feed_1080x1350.png", png).status, 400);
    // The std::string on the right makes this compare the text; two char pointers would be
    // compared by address.
    EXPECT_EQ(image(folder, "feed_1080x1350.png", "GIF89a").doc["error"].GetString(), std::string("not a PNG image"));
    std::string big = png;
    big.resize((16u << 20) + 3, 'x');
    EXPECT_EQ(image(folder, "web_card_1200x630.png", big).status, 400);

    auto f = file("reports_export", {{"folder", folder}, {"name", "vidad_odiduz.html"}});
    EXPECT_EQ(f.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(f.policy, views::kReportCsp);
    EXPECT_TRUE(f.file_name.empty());
    // The query value dl fills in file_name; without it the same page is served with that field
    // empty.
    f = file("reports_export", {{"folder", folder}, {"name", "vidad_odiduz.html"}, {"dl", "1"}});
    EXPECT_EQ(f.file_name, "vidad_odiduz.html");
    f = file("reports_export", {{"folder", folder}, {"name", "feed_1080x1350.png"}});
    EXPECT_EQ(f.content_type, "image/png");
    // The bytes have to come back unchanged. They include a carriage return with line feed and a
    // 1A byte, which text-mode file access on Windows would alter.
    EXPECT_EQ(f.body, png);
    // A folder name that breaks the naming rule is refused with 400, while a well-formed name with
    // no file behind it gives 404.
    EXPECT_EQ(file("reports_export", {{"folder", "a.b"}, {"name", "x.png"}}).status, 400);
    EXPECT_EQ(file("reports_export", {{"folder", folder}, {"name", "missing.png"}}).status, 404);
}

TEST_F(WebReports, ATradeListThatCouldNotBeWrittenIsNotServedFromAnEarlierFile) {
    // A company name so long that the temporary file beside the CSV is over the file-name limit while the page's
    // still fits: the page is written, the trade list is not.
    const auto s = stored_mt(std::string(214, 'c'), "777", 5, "tok-4");
    const std::string base = "perf_" + s->fingerprint_short().str();
    // The test depends on this length. With the usual limit of 255, "_trades.csv" makes 237 and
    // ".html" makes 231, so a temporary suffix of 19 to 24 characters is too long for the first
    // and still fits the second.
    ASSERT_EQ(base.size(), 226u);
    trades(s->mtinstance_hash_signed(), "x", 4);
    const fs::path reports = dir / "root" / "data" / "reports";
    fs::create_directories(reports);
    // The older list is what makes the test tell: without it, a missing file would give 404 in any
    // case.
    vlx_test::spit(reports / (base + "_trades.csv"), "position_id\n1\n");

    const auto a = act("reports_open", "{\"kind\":\"source\",\"source\":\"" +
                                           std::to_string(s->mtinstance_hash_signed()) + "\",\"ai\":\"decline\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string id = std::to_string(a.doc["id"].GetInt());
    EXPECT_EQ(file("reports_page", {{"id", id}}).status, 200);
    EXPECT_TRUE(fs::exists(reports / (base + ".html")));
    const auto f = file("reports_csv", {{"id", id}});
    EXPECT_EQ(f.status, 404) << f.body;
    EXPECT_EQ(f.body, "The report could not be written - see the log.");
    // The old list is gone from the disk too, so it cannot be taken for the trades of the new
    // page.
    EXPECT_FALSE(fs::exists(reports / (base + "_trades.csv")));
}

TEST_F(WebReports, AConsentRoundKeepsAPublicationOfTheSameSecond) {
    trades(11, "Alpha", 4);
    // A publication already in every second the next one can fall into: whichever it takes, it shares that folder.
    std::vector<fs::path> earlier;
    const std::time_t now = std::time(nullptr);
    // Covers 32 seconds, from one before now to 30 after, so the publication below meets an
    // existing folder even when the setup takes a while.
    for (std::time_t t = now - 1; t <= now + 30; ++t) {
        std::tm local{};
        ASSERT_TRUE(platform::local_tm(t, local));
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
        earlier.push_back(views::publish_root_path() / stamp);
        fs::create_directories(earlier.back());
        vlx_test::spit(earlier.back() / "feed_1080x1350.png", "published");
    }
    cloud_ai();
    const auto a = act("reports_publish", publish_body("en"));
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_TRUE(a.doc.HasMember("consent")) << a.body;
    for (const fs::path& f : earlier) EXPECT_TRUE(fs::exists(f / "feed_1080x1350.png")) << f;
    // The count is unchanged, so the consent round neither left a folder of its own nor removed
    // one that already held a publication.
    EXPECT_EQ(folders(), earlier.size());
}

}  // namespace

}  // namespace web_reports_test
