// Global variables in a real SQLite file: the round trip, awkward texts, and a save that fails half way.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <string>

#include "liball/std/global_variables_qv.h"
#include "tests/support/temp_dir.h"

namespace {

using text = gtstring<char>;

std::map<std::string, std::string> held(qv_global_variables& vars) {
    std::map<std::string, std::string> out;
    qv_lock hold(vars.variables);
    for (const auto& [name, value] : vars.variables.items) out[name.str()] = value ? value->str() : "<null>";
    return out;
}

// Runs one statement on the file with a connection of its own.
void run_sql(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

}  // namespace

TEST(GlobalVariables, RoundTripWithQuotesAndSemicolons) {
    vlx_test::temp_dir dir;
    const std::string file = (dir / "vars.db").string();
    const std::map<std::string, std::string> expected = {
        {"flag", "1"},
        {"count", "-42"},
        {"big", "9000000000"},
        {"ratio", "0.250000000000000"},
        {"it's", "say \"hi\"; DROP TABLE glob_vars; --"},
        {"a\"b;c", "'"},
        {"empty", ""},
    };
    {
        qv_global_variables vars;
        vars.setb("flag", true);
        vars.seti("count", -42);
        vars.seti64("big", 9000000000LL);
        vars.setd("ratio", 0.25);
        vars.add_var("it's", "say \"hi\"; DROP TABLE glob_vars; --");
        vars.add_var("a\"b;c", "'");
        vars.add_var("empty", nullptr);
        vars.add_var(nullptr, "ignored");
        EXPECT_TRUE(vars.save(text(file)));
        vars.setb("flag", false);  // saved again by the destructor, to the path of the last save
    }
    qv_global_variables back{text(file)};
    auto want = expected;
    want["flag"] = "0";
    EXPECT_EQ(held(back), want);
    EXPECT_EQ(back.db_path.str(), file);

    // A load drops what was held before reading.
    back.add_var("transient", "x");
    EXPECT_TRUE(back.load(text()));
    EXPECT_EQ(held(back), want);
}

TEST(GlobalVariables, FailedInsertsKeepTheEarlierRowsAndAnswerFalse) {
    vlx_test::temp_dir dir;
    const std::string file = (dir / "vars.db").string();
    {
        qv_global_variables vars;
        vars.add_var("kept", "old");
        vars.add_var("also", "old too");
        ASSERT_TRUE(vars.save(text(file)));
    }
    // Every insert now fails, after the DELETE of the save has run.
    run_sql(file, "CREATE TRIGGER refuse BEFORE INSERT ON glob_vars BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    {
        qv_global_variables vars{text(file)};
        vars.add_var("kept", "new");
        vars.add_var("fresh", "new");
        EXPECT_FALSE(vars.save(text()));
        EXPECT_FALSE(vars.in_transaction());
        EXPECT_FALSE(vars.is_open());
    }
    run_sql(file, "DROP TRIGGER refuse;");
    qv_global_variables back{text(file)};
    EXPECT_EQ(held(back), (std::map<std::string, std::string>{{"also", "old too"}, {"kept", "old"}}));
}

TEST(GlobalVariables, WithoutAPathNothingLoadsOrSaves) {
    qv_global_variables vars;
    vars.add_var("x", "1");
    EXPECT_FALSE(vars.save(text()));
    EXPECT_FALSE(vars.load(text()));
    EXPECT_TRUE(held(vars).empty());

    vlx_test::temp_dir dir;
    EXPECT_FALSE(vars.load(text((dir / "missing" / "vars.db").string())));  // the folder does not exist
}
