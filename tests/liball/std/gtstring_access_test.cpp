/*
 * Builds strings from a null pointer, which gives empty, and from a literal.
 */
#include <gtest/gtest.h>

#include "liball/std/gtstring.h"

TEST(GtstringAccess, NullPointerGivesEmpty) {
    gtstring<char> s(static_cast<const char*>(nullptr));
    EXPECT_TRUE(s.empty());
    gtstring<char> t("abc");
    EXPECT_EQ(t.str(), "abc");
    EXPECT_EQ(t.length(), 3u);
}
