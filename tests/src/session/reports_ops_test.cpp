/*
 * Checks publishing a report from the choice of sources to the files on disk, and the answer of
 * the component operations where they are not available. The refusal check comes first and cleans
 * the public names in place. Publishing then runs on an opened session whose configuration is
 * installed as the running one, stores the names and writes a folder under the publish root. The
 * component test needs no session at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/config/running_config.h"
#include "src/session/components_ops.h"
#include "src/session/reports_ops.h"
#include "tests/src/session/settings_fixture.h"

namespace reports = core::reports;

struct ReportsOps : vlx_test::settings_fixture {};

TEST_F(ReportsOps, APublicationNeedsAnIncludedSourceWithAName) {
    std::vector<reports::publish_choice> none;
    EXPECT_EQ(reports::publish_refusal(none), "Include at least one source.");

    // The check edits its argument: three blanks are trimmed to an empty name, and that is what
    // gets refused.
    std::vector<reports::publish_choice> blank{{1, "   ", true}};
    EXPECT_EQ(reports::publish_refusal(blank), "Every included source needs a public name.");
    EXPECT_EQ(blank[0].public_name, "");

    // Source 2 has no name but is not included, so it does not block the publication.
    std::vector<reports::publish_choice> good{{1, "  Alpha ", true}, {2, "", false}, {3, "\tBeta\t", false}};
    EXPECT_EQ(reports::publish_refusal(good), "");
    EXPECT_EQ(good[0].public_name, "Alpha");
    EXPECT_EQ(good[2].public_name, "\tBeta\t") << "only blanks are trimmed";

    EXPECT_EQ(reports::publish_root(), (root / "data" / "reports" / "publish").string());
    ASSERT_EQ(reports::image_formats().size(), 4u);
    EXPECT_STREQ(reports::image_formats()[3].file, "story_reel_1080x1920.png");
}

TEST_F(ReportsOps, PublishStoresEveryNameInConfigJsonAndWritesTheIncludedOnesUnderTheRoot) {
    open();
    running_config::install(app->config);
    perf_dashboard::image_content images;
    std::string written;
    const bool ok = reports::publish({{1, "Alpha", true}, {2, "Beta", false}}, "de", written, images);
    // Uninstalled before the first assertion, because a failing ASSERT leaves the test at once and
    // would keep this session's configuration installed for later tests.
    running_config::install(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::filesystem::path(written).parent_path().string(), reports::publish_root());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(written) / "vidad_odiduz.html"));
    // A match at position 0 means the footer starts with this word, so the language passed to the
    // publication also reaches the image content.
    EXPECT_EQ(images.footer.rfind("Demokonten.", 0), 0u) << images.footer;
    // Stored and saved: both names, included or not, are in the file on disk.
    const std::string stored = vlx_test::slurp(config_file().string());
    EXPECT_NE(stored.find("\"Alpha\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"Beta\""), std::string::npos) << stored;
    EXPECT_EQ(cfg().get_str("/Report/public_names/2", "").str(), "Beta");
}

TEST(ComponentsOps, MetaTraderComponentsAreInstalledOnWindows) {
    EXPECT_FALSE(core::components::available());
    EXPECT_TRUE(core::components::scan("/any", [] { return false; }).empty());
    std::string report;
    // The callback never asks to stop, so the result 1 and the single report line come from the
    // missing components and not from a cancelled run.
    EXPECT_EQ(core::components::run("/any", true, true, report, [] { return false; }), 1);
    EXPECT_EQ(report, "   " + core::components::unavailable_text() + "\r\n");
    EXPECT_NE(report.find("Windows"), std::string::npos);
}
