// Account lists as the logins report them: every separator a TWS version uses, capitals, and the one way they are
// shown.
#include <gtest/gtest.h>

#include "src/routing/account_list.h"

namespace {

TEST(account_list, SplitAtEverySeparatorInCapitalsAndJoinedOneWay) {
    struct row {
        const char* reported;
        const char* shown;
    };
    const row rows[] = {
        {"", ""},
        {" , ;\t\n", ""},
        {"du1", "DU1"},
        {"DU1,DU2", "DU1, DU2"},
        {"f123;u456 u789\tu1\r\nu2,,", "F123, U456, U789, U1, U2"},
    };
    for (const row& r : rows) EXPECT_EQ(routing::acct::format_list(routing::acct::split(r.reported)), r.shown) << r.reported;
    EXPECT_EQ(routing::acct::format_list({}), "");
    EXPECT_EQ(routing::acct::format_list({"a b"}), "a b") << "joined as given";
}

}  // namespace
