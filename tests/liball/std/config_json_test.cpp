/*
 * Pins down how config_json reads, caches and saves settings. A colour is stored as three decimal
 * numbers in a text and read as one integer with the first number in the lowest byte. A successful
 * read or a SetColor fills a cache keyed by path, and later text changes do not reach that cache,
 * so the order of reads and writes matters in these tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "liball/std/config_json.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using text = gtstring<char>;

TEST(ConfigJson, ColourTexts) {
    // The first row works out as 110 = 0x6E in the low byte, 0 in the next and 1 in the third,
    // giving 0x1006E. Numbers are cut to their low byte (256 gives 0, -1 gives 0xFF) and words
    // count as 0. Any other number of parts than three gives 0xFFFFFFFF, yet three empty parts
    // give 0.
    struct {
        const char* value;
        unsigned int colour;
    } cases[] = {
        {"110, 0, 1", 0x1006E},
        {"150,150,150", 0x969696},
        {"255,255,255", 0xFFFFFF},
        {" 256 ,1,2", 0x020100},
        {"-1,0,0", 0xFF},
        {"red,1,2", 0x020100},
        {"1,  2,3", 0x030201},
        {"", 0xFFFFFFFF},
        {"1,2", 0xFFFFFFFF},
        {"1,2,3,4", 0xFFFFFFFF},
        {",,", 0},
    };
    for (const auto& c : cases) {
        // A new object for each row, because a colour cached under this path would hide the next
        // text.
        config_json cfg;
        cfg.set_str(text("/appear/colors/Clr"), text(c.value), true);
        EXPECT_EQ(cfg.GetColor(text("/appear/colors/Clr"), 0), c.colour) << c.value;
    }
    config_json cfg;
    EXPECT_EQ(cfg.GetColor(text("/missing")), 0xFFFFFFFFu);
    cfg.set_int(text("/number"), 5, true);
    EXPECT_EQ(cfg.GetColor(text("/number")), 0xFFFFFFFFu);
}

TEST(ConfigJson, ColoursAreCachedByPath) {
    config_json cfg;
    cfg.set_str(text("/c"), text("1,2"), true);
    EXPECT_EQ(cfg.GetColor(text("/c")), 0xFFFFFFFFu);  // nothing cached: the next read looks again
    cfg.set_str(text("/c"), text("1,2,3"), true);
    EXPECT_EQ(cfg.GetColor(text("/c")), 0x030201u);
    cfg.set_str(text("/c"), text("9,9,9"), true);
    EXPECT_EQ(cfg.GetColor(text("/c")), 0x030201u);  // served from the cache

    cfg.SetColor(text("/appear/colors/ClrErr"), 0x1006E);
    EXPECT_EQ(cfg.get_str(text("/appear/colors/ClrErr"), text()).str(), "110,0,1");
    cfg.set_str(text("/appear/colors/ClrErr"), text("0,0,0"), true);
    EXPECT_EQ(cfg.GetColor(text("/appear/colors/ClrErr")), 0x1006Eu);
    // These are the published 64-bit FNV-1a values for the empty text and for "a".
    EXPECT_EQ(config_json::path_hash(text("")), 14695981039346656037ul);
    EXPECT_EQ(config_json::path_hash(text("a")), 0xaf63dc4c8601ec8cul);
}

TEST(ConfigJson, AlwaysSavedIndented) {
    vlx_test::temp_dir dir;
    config_json cfg;
    cfg.set_int(text("/general/loglevel"), 2, true);
    const auto path = (dir / "config.json").string();
    ASSERT_TRUE(cfg.save_file(text(path), text(), false));
    const std::string saved = vlx_test::slurp(path);
    EXPECT_EQ(saved, "{\n    \"general\": {\n        \"loglevel\": 2\n    }\n}");
    // The same call through a base reference must still indent, so the derived save has to be
    // reached by virtual dispatch.
    json_qv::doc& base = cfg;
    ASSERT_TRUE(base.save_file(text(path), text(), false));  // through the base as well
    EXPECT_EQ(vlx_test::slurp(path), saved);
}
