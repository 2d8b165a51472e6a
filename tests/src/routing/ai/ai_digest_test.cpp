/*
 * Feeds hand-built sources to ai::digest and checks the JSON text that comes back. full_source
 * supplies a record whose figures agree with each other, and digest_bucket fills the groups inside
 * it. The tests parse the result to check members, their order and their absence, and search the
 * raw text where number formatting matters, since a parsed 100.00 and 100 are the same number.
 * Between them they vary the redaction flag, the smallest bucket size to keep and the number of
 * sources.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/routing/ai/ai_digest.h"
#include "tests/support/json_text.h"

namespace ai = routing::ai;

namespace {

// The derived rates divide by n, so n must not be zero. won is an integer half: 25 trades give 12
// won, a win rate of 12 / 25 = 0.48 and, for a net of 100, an expectancy of 4.
routing::perf::bucket digest_bucket(const std::string& key, int n, double net) {
    routing::perf::bucket b;
    b.key = key;
    b.n = n;
    b.won = n / 2;
    b.net = net;
    b.win_rate = double(b.won) / n;
    b.expectancy = net / n;
    return b;
}

// A source with every figure known.
ai::digest_source full_source() {
    ai::digest_source d;
    d.id = "EURUSD scalper";
    d.kind = "MT5";
    auto& s = d.summary;
    // The figures fit together: 40 priced and 2 unpriced make 42, 25 won of 40 priced is 0.625,
    // and 800.25 / 40 is 20.00625.
    s.trades = 42;
    s.priced = 40;
    s.unpriced = 2;
    s.won = 25;
    s.lost = 15;
    s.gross_profit = 1500.5;
    s.gross_loss = -700.25;
    s.net = 800.25;
    s.win_rate = 0.625;
    s.expectancy = 20.00625;
    s.has_profit_factor = true;
    s.profit_factor = 2.1428;
    s.has_sharpe = true;
    s.sharpe = 1.23456;
    s.has_z_score = true;
    s.z_score = -0.5;
    s.has_recovery = true;
    s.recovery_factor = 4;
    s.has_lr = true;
    s.lr_correlation = 0.97;
    s.has_equity = true;
    s.max_dd_rel = 0.01234;
    s.max_dd = 200;
    s.has_hold = true;
    s.avg_hold_s = 90.6;
    s.min_hold_s = 1;
    s.max_hold_s = 3600;
    s.longest_win_run = 6;
    s.longest_loss_run = 3;
    s.longs.trades = 30;
    s.longs.priced = 28;
    s.longs.won = 21;
    s.shorts.trades = 12;
    s.all.has_extremes = true;
    s.all.largest_win = 300;
    s.all.largest_loss = -150;
    // Bucket sizes 25, 5 and 40 fall differently around the minimums 8, 20 and 50 that the tests
    // pass; by_symbol stays empty.
    d.by_hour = {digest_bucket("09", 25, 100), digest_bucket("10", 5, -10)};
    d.by_weekday = {digest_bucket("1", 40, 800.25)};
    return d;
}

using vlx_test::parsed;

// rapidjson iterates members in document order, so comparing this list checks order as well as
// presence.
std::vector<std::string> member_names(const rapidjson::Value& object) {
    std::vector<std::string> names;
    for (const auto& m : object.GetObject()) names.emplace_back(m.name.GetString());
    return names;
}

}  // namespace

TEST(AiDigest, OneFullSourceHasEveryMemberInOrderAndFixedPointFigures) {
    const std::string d = ai::digest({full_source()}, false, "everything on record", "2026-12-14 21:00", 20);
    const auto doc = parsed(d);
    EXPECT_EQ(member_names(doc), (std::vector<std::string>{"schema", "redacted", "window", "generated", "money_note",
                                                            "sources"}));
    EXPECT_STREQ(doc["schema"].GetString(), "didiz-digest/1");
    const auto& src = doc["sources"][0];
    EXPECT_EQ(member_names(src),
              (std::vector<std::string>{"id", "kind", "trades", "priced", "unpriced", "winners", "losers", "win_rate",
                                        "expectancy", "profit_factor", "sharpe", "zscore", "recovery_factor",
                                        "lr_correlation", "max_drawdown_ratio", "avg_hold_s", "min_hold_s",
                                        "max_hold_s", "max_win_streak", "max_loss_streak", "long_trades",
                                        "short_trades", "long_win_rate", "net", "gross_profit", "gross_loss",
                                        "largest_win", "largest_loss", "max_drawdown_money", "by_hour", "by_weekday",
                                        "by_symbol"}));
    // The trailing commas pin the last digit, and 90.6 becoming 91 shows rounding. The bracket
    // right after hour 09 shows that hour 10, with 5 trades, fell below 20.
    for (const char* piece : {"\"avg_hold_s\":91,", "\"expectancy\":20.0063,", "\"max_drawdown_ratio\":0.0123,",
                              "\"zscore\":-0.500,", "\"net\":800.25,", "\"by_hour\":[{\"b\":\"09\",\"n\":25,"
                              "\"win_rate\":0.480,\"net\":100.00,\"expectancy\":4.0000}]",
                              "\"by_symbol\":[]"})
        EXPECT_NE(d.find(piece), std::string::npos) << piece << " in " << d;
    EXPECT_EQ(d.find('e' + std::string("+")), std::string::npos);  // never an exponent
}

TEST(AiDigest, RedactionLeavesOutTheMoneyButKeepsTheAverages) {
    auto src = full_source();
    const std::string d = ai::digest({src}, true, "w", "g", 8);
    const auto doc = parsed(d);
    const auto& s = doc["sources"][0];
    EXPECT_TRUE(doc["redacted"].GetBool());
    for (const char* money : {"net", "gross_profit", "gross_loss", "largest_win", "largest_loss", "max_drawdown_money"})
        EXPECT_FALSE(s.HasMember(money)) << money;
    EXPECT_TRUE(s.HasMember("expectancy"));
    // 300 / 1500.5 is about 0.19993, a ratio that gives away neither amount.
    EXPECT_NEAR(s["largest_win_share_of_gross"].GetDouble(), 0.2, 0.001);
    EXPECT_FALSE(s["by_hour"][0].HasMember("net"));
    EXPECT_EQ(s["by_hour"].Size(), 1u);  // the bucket of 5 is below 8

    // A gross profit of zero leaves nothing to divide by, so the share has to be left out.
    src.summary.gross_profit = 0;
    EXPECT_FALSE(parsed(ai::digest({src}, true, "w", "g", 8))["sources"][0].HasMember("largest_win_share_of_gross"));
    EXPECT_FALSE(parsed(ai::digest({full_source()}, false, "w", "g", 8))["sources"][0].HasMember(
        "largest_win_share_of_gross"));
}

TEST(AiDigest, EdgesStayValidJson) {
    const auto none = parsed(ai::digest({}, false, "w", "g", 20));
    EXPECT_TRUE(none["sources"].IsArray());
    EXPECT_EQ(none["sources"].Size(), 0u);

    ai::digest_source empty;
    empty.id = "say \"hi\"\nnow\x01";
    empty.summary.trades = 3;
    // No trade is priced, so the averages have no basis and must be absent, while the unpriced
    // count still appears.
    empty.summary.unpriced = 3;
    // Thirty symbols of exactly 20 trades show that the minimum is inclusive and that the list
    // stops at twelve, S100 to S111.
    for (int i = 29; i >= 0; --i) empty.by_symbol.push_back(digest_bucket("S" + std::to_string(100 + i), 20, 1));
    std::sort(empty.by_symbol.begin(), empty.by_symbol.end(), [](auto& a, auto& b) { return a.key < b.key; });
    const auto doc = parsed(ai::digest({empty}, false, "a \"window\"", "g", 20));
    const auto& s = doc["sources"][0];
    EXPECT_STREQ(s["id"].GetString(), "say \"hi\"\nnow\x01");
    EXPECT_FALSE(s.HasMember("kind"));
    EXPECT_FALSE(s.HasMember("win_rate"));
    EXPECT_FALSE(s.HasMember("expectancy"));
    EXPECT_EQ(s["unpriced"].GetInt(), 3);
    ASSERT_EQ(s["by_symbol"].Size(), 12u);
    EXPECT_STREQ(s["by_symbol"][0]["b"].GetString(), "S100");
    EXPECT_STREQ(s["by_symbol"][11]["b"].GetString(), "S111");

    auto few = full_source();  // no bucket reaches 50
    const auto few_doc = parsed(ai::digest({few}, false, "w", "g", 50));
    const auto& f = few_doc["sources"][0];
    // Size() needs the arrays to exist, so the three stay present even when empty.
    EXPECT_EQ(f["by_hour"].Size() + f["by_weekday"].Size() + f["by_symbol"].Size(), 0u);
}
