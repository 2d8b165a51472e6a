#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

int embed(const vlx_test::temp_dir& tmp, const std::string& msgid, const std::string& msgstr) {
    std::ofstream(tmp / "de.po") << "msgid \"" << msgid << "\"\nmsgstr \"" << msgstr << "\"\n";
    return vlx_test::run_child({VLX_PO_EMBED, (tmp / "out.cpp").string(), (tmp / "de.po").string()}).exit_code;
}

TEST(PoEmbed, RefusesTranslationsThatChangePlaceholders) {
    vlx_test::temp_dir tmp;
    struct row {
        const char* id;
        const char* str;
        int code;
    };
    const row rows[] = {
        {"%d orders of #1", "#1: %d Orders", 0},  // numbered placeholders may move
        {"%s at %d", "%d bei %s", 1},             // printf conversions may not
        {"#1 and #2", "#1 und", 1},
        {"%s", "%s %%", 0},
        {"%.2f lots", "%.2f Lots", 0},
        {"%.2f lots", "%f Lots", 1},
    };
    for (const auto& r : rows) EXPECT_EQ(embed(tmp, r.id, r.str), r.code) << r.id << " -> " << r.str;
}

}  // namespace
