#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/session/components_ops.h"
#include "src/session/reports_ops.h"
#include "tests/src/session/settings_fixture.h"

namespace reports = core::reports;

struct ReportsOps : vlx_test::settings_fixture {};

TEST_F(ReportsOps, APublicationNeedsAnIncludedSourceWithAName) {
    std::vector<reports::publish_choice> none;
    EXPECT_EQ(reports::publish_refusal(none), "Include at least one source.");

    std::vector<reports::publish_choice> blank{{1, "   ", true}};
    EXPECT_EQ(reports::publish_refusal(blank), "Every included source needs a public name.");
    EXPECT_EQ(blank[0].public_name, "");

    std::vector<reports::publish_choice> good{{1, "  Alpha ", true}, {2, "", false}, {3, "\tBeta\t", false}};
    EXPECT_EQ(reports::publish_refusal(good), "");
    EXPECT_EQ(good[0].public_name, "Alpha");
    EXPECT_EQ(good[2].public_name, "\tBeta\t") << "only blanks are trimmed";

    EXPECT_EQ(reports::publish_root(), (root / "data" / "reports" / "publish").string());
    ASSERT_EQ(reports::image_formats().size(), 4u);
    EXPECT_STREQ(reports::image_formats()[3].file, "story_reel_1080x1920.png");
}

TEST_F(ReportsOps, PublishStoresEveryNameAndPublishesTheIncludedOnes) {
    perf_dashboard::image_content images;
    std::string written;
    EXPECT_FALSE(reports::publish({{1, "Alpha", true}}, "en", written, images)) << "no dashboard: nothing published";

    std::map<int64_t, std::string> names;
    std::map<int64_t, std::string> published;
    reports::dashboard d;
    d.save_public_name = [&](int64_t s, const std::string& n) {
        names[s] = n;
        return true;
    };
    d.publish = [&](const std::map<int64_t, std::string>& sources, const std::string& lang, std::string& out,
                    perf_dashboard::image_content&) {
        published = sources;
        out = "/published/" + lang;
        return true;
    };
    reports::set_dashboard(d);
    EXPECT_TRUE(reports::publish({{1, "Alpha", true}, {2, "Beta", false}}, "de", written, images));
    reports::set_dashboard({});
    EXPECT_EQ(names, (std::map<int64_t, std::string>{{1, "Alpha"}, {2, "Beta"}}));
    EXPECT_EQ(published, (std::map<int64_t, std::string>{{1, "Alpha"}}));
    EXPECT_EQ(written, "/published/de");
}

TEST(ComponentsOps, MetaTraderComponentsAreInstalledOnWindows) {
    EXPECT_FALSE(core::components::available());
    EXPECT_TRUE(core::components::scan("/any", [] { return false; }).empty());
    std::string report;
    EXPECT_EQ(core::components::run("/any", true, true, report, [] { return false; }), 1);
    EXPECT_EQ(report, "   " + core::components::unavailable_text() + "\r\n");
    EXPECT_NE(report.find("Windows"), std::string::npos);
}
