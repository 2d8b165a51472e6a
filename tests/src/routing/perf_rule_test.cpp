// Performance rules: the reader of rule texts, every message the operator is shown, the canonical text, the window,
// the verdict with its hysteresis and the clause check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/routing/perf/perf_rule.h"
#include "src/routing/perf/rule_json.h"

namespace {

using namespace routing::perf;
using strings = std::vector<std::string>;

TEST(PerfRuleJson, TheReadersEdgeCases) {
    struct case_ {
        std::string text;
        std::string message;  // empty: read
    };
    // Sixteen nested arrays are read and the seventeenth is refused. The row with 100000 brackets
    // gives the same answer, so the depth limit also keeps hostile nesting from using up the
    // stack. A form feed is not among the blanks that are skipped, hence the message for "\f1".
    const std::vector<case_> cases = {
        {"", "the text is empty"},
        {" \t\r\n", "the text is empty"},
        {"{\"a\": 1,}", "a string was expected"},
        {"[1 2]", "',' or ']' was expected"},
        {"{\"a\" 1}", "':' was expected after a key"},
        {"{\"a\": 1 \"b\"", "',' or '}' was expected"},
        {"{} x", "there is text after the end of the rule"},
        {"{} \n", ""},
        {"\"\\u0041\"", "unsupported escape in a string"},
        {"\"abc", "the text ends inside a string"},
        {"\"abc\\", "the text ends inside a string"},
        {"truex", "there is text after the end of the rule"},
        {"?", "a value was expected"},
        {"\f1", "a value was expected"},
        {"[[{\"a\": [1, }]]]", "a value was expected"},  // the innermost message survives
        {std::string(16, '[') + std::string(16, ']'), ""},
        {std::string(17, '[') + std::string(17, ']'), "the rule is not valid JSON"},
        {std::string(100000, '['), "the rule is not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        json::value v;
        std::string message;
        // The return value and the message have to agree: true goes with an empty message and
        // false with a filled one, so a caller can test either.
        EXPECT_EQ(json::parse(c.text, v, message), c.message.empty());
        EXPECT_EQ(message, c.message);
    }

    json::value v;
    std::string message;
    // The reader takes more number forms than JSON allows: a leading plus, hexadecimal and
    // exponents.
    for (const auto& [text, number] : std::vector<std::pair<std::string, double>>{{"+5", 5}, {"0x10", 16}, {"1e3", 1000}}) {
        ASSERT_TRUE(json::parse(text, v, message)) << text;
        EXPECT_EQ(v.kind, 2);
        EXPECT_EQ(v.number, number);
    }
    ASSERT_TRUE(json::parse("{\"a\": 1, \"a\": 2, \"s\": \"q\\\"\\\\\\/\\b\\f\\n\\r\\t\xc3\xa9\"}", v, message));
    // A key that appears twice is kept twice, in the order of the text. Which of the two counts is
    // decided by the code that looks the key up.
    ASSERT_EQ(v.members.size(), 3u);
    EXPECT_EQ(v.members[0].value.number, 1);
    EXPECT_EQ(v.members[1].value.number, 2);
    EXPECT_EQ(v.members[2].value.text, "q\"\\/\b\f\n\r\t\xc3\xa9");
}

strings rule_messages(const std::string& text) {
    rule r;
    // The list starts with an old entry to show that rule_parse clears it; otherwise a rule that
    // reads well would still return a message.
    strings messages = {"left over"};
    const bool ok = rule_parse(text, r, messages);
    // Success means that no message was written, so a message is always a refusal and not a mere
    // warning.
    EXPECT_EQ(ok, messages.empty()) << text;
    return messages;
}

TEST(PerfRuleParse, EveryMessageInOrder) {
    // This opens an object with a valid version, so a row can add the part under test and has to
    // close the brace itself.
    const std::string v1 = "{\"v\": 1, ";
    struct case_ {
        std::string text;
        strings messages;
    };
    // Messages are collected instead of stopping at the first, and unknown keys are named before
    // the values are judged. Rows with an empty list are accepted: 1.7 is read as version 1, of
    // two "v" keys the first counts, and a "trades" that is text raises no message. Equal block
    // and allow levels are accepted too, which leaves no band between them.
    const std::vector<case_> cases = {
        {"", {"the text is empty"}},
        {"  ", {"the text is empty"}},
        {"[]", {"the rule must be a JSON object"}},
        {"{}", {"\"v\" is required and must be a number"}},
        {"{\"v\": 2}", {"\"v\": 2 is not a rule version this build knows (1)"}},
        {"{\"v\": 1.7}", {}},
        {"{\"v\": \"1\"}", {"\"v\" is required and must be a number"}},
        {v1 + "\"x\": 1, \"y\": 2}", {"rule: \"x\" is not a key of this rule", "rule: \"y\" is not a key of this rule"}},
        {v1 + "\"v\": \"one\"}", {}},
        {v1 + "\"enabled\": 1}", {"\"enabled\" must be true or false"}},
        {v1 + "\"enabled\": true}", {"the rule is enabled but has no threshold and no clause - it would decide nothing"}},
        {v1 + "\"enabled\": false}", {}},
        {v1 + "\"window\": []}", {"\"window\" must be an object"}},
        {v1 + "\"window\": {\"trades\": \"100\"}}", {}},
        {v1 + "\"window\": {\"trades\": -1, \"z\": 0}}",
         {"window: \"z\" is not a key of this rule", "\"window\": trades and days cannot be negative"}},
        {v1 + "\"min_trades\": -0.5, \"min_bucket_n\": 0.5}",
         {"\"min_trades\" must be a number >= 0", "\"min_bucket_n\" must be a number >= 1"}},
        {v1 + "\"thresholds\": 3}", {"\"thresholds\" must be an object"}},
        {v1 + "\"thresholds\": {\"pf\": 1, \"profit_factor\": [], \"drawdown_rel\": 1, \"loss_streak\": \"x\"}}",
         {"thresholds: \"pf\" is not a key of this rule", "\"profit_factor\" must be an object",
          "\"drawdown_rel\" must be an object", "\"loss_streak\" must be an object"}},
        {v1 + "\"thresholds\": {\"profit_factor\": {\"block_below\": 1.5, \"allow_above\": 1.2}}}",
         {"profit_factor: \"allow_above\" must be >= \"block_below\" - the allow level is the HIGHER one, or there is "
          "no band between them"}},
        {v1 + "\"thresholds\": {\"profit_factor\": {\"block_below\": 1.2, \"allow_above\": 1.2}}}", {}},
        {v1 + "\"thresholds\": {\"profit_factor\": {\"block_below\": 0, \"allow_above\": 1.2}}}",
         {"profit_factor: both levels must be > 0"}},
        {v1 + "\"thresholds\": {\"drawdown_rel\": {\"block_above\": 25, \"allow_below\": 15}}}",
         {"drawdown_rel: both levels are FRACTIONS in 0..1 (0.25 = 25 %)"}},
        {v1 + "\"thresholds\": {\"drawdown_rel\": {\"block_above\": 0.1, \"allow_below\": 0.2}}}",
         {"drawdown_rel: \"allow_below\" must be <= \"block_above\""}},
        {v1 + "\"thresholds\": {\"loss_streak\": {\"block_at\": 0, \"allow_below\": 0}}}",
         {"loss_streak: \"block_at\" must be >= 1 and \"allow_below\" >= 0"}},
        {v1 + "\"thresholds\": {\"loss_streak\": {\"block_at\": 3, \"allow_below\": 4}}}",
         {"loss_streak: \"allow_below\" must be <= \"block_at\""}},
        {v1 + "\"thresholds\": {\"loss_streak\": {\"block_at\": 3}}}", {"allow_below must be a number"}},
        {v1 + "\"thresholds\": {\"loss_streak\": {\"block_at\": 3, \"allow_below\": 1, \"q\": 1}}}",
         {"loss_streak: \"q\" is not a key of this rule"}},
        {v1 + "\"allow\": {}, \"deny\": 1}", {"\"allow\" must be an array", "\"deny\" must be an array"}},
        {v1 + "\"allow\": [{}, 3, {\"hours\": [22, 24]}, {\"weekdays\": [0]}, {\"weekdays\": []}, {\"symbol\": \"\"}]}",
         {"allow[0]: the clause names nothing - give it a symbol, hours or weekdays", "allow[1] must be an object",
          "allow[2]: \"hours\" must be 0..23 (both inclusive)", "allow[3]: weekday 0 is not 1..7 (1 = Monday)",
          "allow[4]: \"weekdays\" must be a non-empty array", "allow[5]: \"symbol\" must be a non-empty string"}},
        {v1 + "\"deny\": [{\"hours\": [1]}, {\"weekdays\": [\"mo\"]}, {\"when\": 1, \"symbol\": \"X\"}]}",
         {"deny[0]: \"hours\" must be [from, to]", "deny[1]: \"weekdays\" must hold numbers 1..7",
          "deny[2]: \"when\" is not a key of this rule"}},
        // Numbers that are not finite are not numbers; integers beyond 32 bits are refused, never wrapped.
        {"{\"v\": inf}", {"\"v\" is required and must be a number"}},
        {"{\"v\": nan}", {"\"v\" is required and must be a number"}},
        {"{\"v\": 1e20}", {"\"v\" is required and must be a number"}},
        {"{\"v\": 4294967297}", {"\"v\" is required and must be a number"}},
        {v1 + "\"window\": {\"trades\": inf, \"days\": nan}}", {}},
        {v1 + "\"window\": {\"trades\": 1e20}}", {"\"window\": trades and days cannot be negative"}},
        {v1 + "\"min_trades\": inf, \"min_bucket_n\": 1e20}",
         {"\"min_trades\" must be a number >= 0", "\"min_bucket_n\" must be a number >= 1"}},
        {v1 + "\"thresholds\": {\"profit_factor\": {\"block_below\": nan, \"allow_above\": 1}, "
              "\"drawdown_rel\": {\"block_above\": 0.2, \"allow_below\": -inf}, "
              "\"loss_streak\": {\"block_at\": 1e20, \"allow_below\": 1}}}",
         {"block_below must be a number", "allow_below must be a number", "block_at must be a number"}},
        {v1 + "\"allow\": [{\"hours\": [inf, 3]}, {\"hours\": [1e20, 3]}, {\"weekdays\": [nan]}, {\"weekdays\": [1e20]}]}",
         {"allow[0]: \"hours\" must be [from, to]", "allow[1]: \"hours\" must be 0..23 (both inclusive)",
          "allow[2]: \"weekdays\" must hold numbers 1..7", "allow[3]: \"weekdays\" must hold numbers 1..7"}},
        {std::string(17, '[') + std::string(17, ']'), {"the rule is not valid JSON"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rule_messages(c.text), c.messages);
    }
    // An unknown key of great length is cut to 255 characters.
    const strings long_key = rule_messages(v1 + "\"" + std::string(400, 'k') + "\": 1}");
    ASSERT_EQ(long_key.size(), 1u);
    // The limit covers the whole message, prefix included, so with a long key the explanation at
    // the end is lost.
    EXPECT_EQ(long_key[0].size(), 255u);
}

TEST(PerfRuleParse, WhatIsRead) {
    rule r;
    strings messages;
    // Fractions in whole-number fields are cut, not rounded: 100.9 becomes 100 and 9.9 becomes 9.
    // The second "loss_streak" is text and would be refused if it were looked at, but the first
    // one wins.
    ASSERT_TRUE(rule_parse("{\"v\": 1, \"enabled\": true, \"window\": {\"trades\": 100.9, \"days\": 30}, \"min_trades\": 9.9,"
                           " \"thresholds\": {\"loss_streak\": {\"block_at\": 5, \"allow_below\": 2}, "
                           "\"loss_streak\": \"ignored\"}, \"deny\": [{\"symbol\": \"X\", \"hours\": [22, 3], "
                           "\"weekdays\": [5, 5]}]}",
                           r, messages));
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.window_trades, 100);
    EXPECT_EQ(r.window_days, 30);
    EXPECT_EQ(r.min_trades, 9);
    // The text does not give this key, so the default of 20 remains.
    EXPECT_EQ(r.min_bucket_n, 20);
    EXPECT_TRUE(r.loss_streak.on);
    EXPECT_FALSE(r.profit_factor.on);
    ASSERT_EQ(r.deny.size(), 1u);
    // A first hour later than the last is valid and means a span across midnight.
    EXPECT_EQ(r.deny[0].hour_from, 22);
    EXPECT_EQ(r.deny[0].hour_to, 3);
    // Repeated weekdays are kept as given, neither merged nor refused.
    EXPECT_EQ(r.deny[0].weekdays, (std::vector<int32_t>{5, 5}));
}

TEST(PerfRuleText, DefaultAndCanonicalTexts) {
    // The text is compared in full, spaces and line ends included, so a change of any default
    // level or of the layout shows up here.
    EXPECT_EQ(rule_default_json(),
              "{\n"
              "  \"v\": 1,\n"
              "  \"enabled\": false,\n"
              "  \"window\": { \"trades\": 100, \"days\": 0 },\n"
              "  \"min_trades\": 50,\n"
              "  \"min_bucket_n\": 20,\n"
              "  \"thresholds\": {\n"
              "    \"profit_factor\": { \"block_below\": 1, \"allow_above\": 1.2 },\n"
              "    \"drawdown_rel\": { \"block_above\": 0.25, \"allow_below\": 0.15 },\n"
              "    \"loss_streak\": { \"block_at\": 8, \"allow_below\": 4 }\n"
              "  }\n"
              "}\n");
    rule d;
    strings messages;
    // The default text has to pass the reader of its own rules, as default_rule below depends on
    // it.
    ASSERT_TRUE(rule_parse(rule_default_json(), d, messages));
    EXPECT_FALSE(d.enabled);

    rule r;
    r.enabled = true;
    r.drawdown_rel = {true, 0.123456, 0.1};
    // The block level of the losing run is held as a fraction but written as a whole number, so
    // 7.9 comes out as 7.
    r.loss_streak = {true, 7.9, 3};
    clause odd;
    // The symbol mixes characters that must be escaped (quote, backslash, tab) with ones written
    // as they are (slash and UTF-8 bytes).
    odd.symbol = "A\"B\\C\tD/\xc3\xa9";
    odd.weekdays = {1, 7};
    // This clause has hours and nothing else, so the text must leave out the symbol and weekdays
    // instead of writing them empty; an empty value would be refused on reading.
    clause night;
    night.hour_from = 22;
    night.hour_to = 3;
    r.allow = {odd};
    r.deny = {night, odd};
    const std::string text = rule_to_json(r);
    EXPECT_NE(text.find("    \"drawdown_rel\": { \"block_above\": 0.123456, \"allow_below\": 0.1 },\n"
                        "    \"loss_streak\": { \"block_at\": 7, \"allow_below\": 3 }\n  }"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"deny\": [\n    { \"hours\": [22, 3] },\n    { \"symbol\": \"A\\\"B\\\\C\\tD/\xc3\xa9\", "
                        "\"weekdays\": [1, 7] }\n  ]\n}\n"),
              std::string::npos)
        << text;
    rule back;
    ASSERT_TRUE(rule_parse(text, back, messages)) << text << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(back.drawdown_rel.block_level, 0.123456);
    // The cut to 7 happened on writing, so the value read back differs from the 7.9 in the first
    // rule.
    EXPECT_EQ(back.loss_streak.block_level, 7);
    ASSERT_EQ(back.deny.size(), 2u);
    EXPECT_EQ(back.deny[1].symbol, odd.symbol);
    EXPECT_EQ(back.allow[0].weekdays, odd.weekdays);
    EXPECT_EQ(back.deny[0].hour_to, 3);
    // Writing the rule that was read gives the same text again. This is what makes the text
    // canonical: two texts can be compared to tell whether the rules are the same.
    EXPECT_EQ(rule_to_json(back), text);

    rule bare;
    bare.allow = {night};
    // Thresholds that are off and empty clause lists are left out altogether, while the window and
    // both minimum counts are written even when they are 0.
    EXPECT_EQ(rule_to_json(bare),
              "{\n  \"v\": 1,\n  \"enabled\": false,\n  \"window\": { \"trades\": 0, \"days\": 0 },\n"
              "  \"min_trades\": 0,\n  \"min_bucket_n\": 20,\n  \"allow\": [\n    { \"hours\": [22, 3] }\n  ]\n}\n");
    // The last 21 characters show that no comma follows the final key when no thresholds or
    // clauses come after it, as the reader refuses a trailing comma.
    EXPECT_EQ(rule_to_json(rule{}).substr(rule_to_json(rule{}).size() - 21), "\"min_bucket_n\": 20\n}\n");
}

rule default_rule() {
    rule r;
    strings messages;
    EXPECT_TRUE(rule_parse(rule_default_json(), r, messages));
    // The default text is switched off, and a disabled rule is answered before its levels are
    // looked at, so it has to be enabled for the verdict tests.
    r.enabled = true;
    return r;
}

summary window_summary(int priced, bool has_pf, double pf, double dd, int loss_run) {
    summary s;
    s.priced = priced;
    s.has_profit_factor = has_pf;
    s.profit_factor = pf;
    // The starting equity is fixed because the drawdown reason quotes it.
    s.has_equity = true;
    s.starting_equity = 10000;
    s.max_dd_rel = dd;
    s.current_loss_run = loss_run;
    return s;
}

TEST(PerfRuleEvaluate, VerdictsWithTheDefaultLevels) {
    const rule r = default_rule();
    struct case_ {
        const char* what;
        summary s;
        int previous;
        rule_verdict verdict;
        const char* decided_by;
        const char* reason;
    };
    // The minimum count comes first: 49 trades stay unrated although all three levels would block.
    // Then one crossed block level is enough to block, while allowing needs every threshold clear.
    // With 1.00 and 1.20 as levels, a profit factor of 1.1 is neither, so the previous verdict
    // stands; a previous value that is no known verdict counts as unrated and ends in allowed.
    // Drawdown blocks above 0.25 and is clear at 0.15, a losing run blocks from 8 and is clear
    // below 4.
    const std::vector<case_> cases = {
        {"too few trades", window_summary(49, true, 0.5, 0.5, 9), blocked, unrated, "min_trades",
         "unrated: 49 priced trade(s), the rule judges from 50"},
        {"profit factor below the block level", window_summary(60, true, 0.95, 0.1, 0), allowed, blocked,
         "profit_factor", "profit_factor 0.95 < 1.00 over 60 trade(s)"},
        {"between the levels after a block", window_summary(60, true, 1.1, 0.1, 0), blocked, blocked, "hysteresis",
         "between the block and allow levels over 60 trade(s) - the previous verdict (blocked) stands"},
        {"between the levels after allowed", window_summary(60, true, 1.1, 0.1, 0), allowed, allowed, "hysteresis",
         "between the block and allow levels over 60 trade(s) - the previous verdict (allowed) stands"},
        {"between the levels, never rated", window_summary(60, true, 1.1, 0.1, 0), 7, allowed, "hysteresis",
         "between the block and allow levels over 60 trade(s) - the previous verdict (unrated) stands"},
        {"every threshold clear", window_summary(60, true, 1.25, 0.15, 3), blocked, allowed, "thresholds",
         "every threshold is clear over 60 trade(s)"},
        {"no losing trade: the profit factor is clear", window_summary(60, false, 0, 0, 0), blocked, allowed,
         "thresholds", "every threshold is clear over 60 trade(s)"},
        {"drawdown above the block level", window_summary(60, true, 2, 0.2501, 0), allowed, blocked, "drawdown_rel",
         "drawdown 25.0 % > 25.0 % over 60 trade(s) (against a starting equity of 10000.00)"},
        {"drawdown at the block level does not block", window_summary(60, true, 2, 0.25, 0), blocked, blocked,
         "hysteresis", nullptr},
        {"a losing run at the block level", window_summary(60, true, 2, 0, 8), allowed, blocked, "loss_streak",
         "8 losing trade(s) in a row, the rule blocks at 8"},
        {"a losing run at the allow level is not clear", window_summary(60, true, 2, 0, 4), blocked, blocked,
         "hysteresis", nullptr},
        {"the first blocking threshold decides", window_summary(60, true, 0.5, 0.9, 9), allowed, blocked,
         "profit_factor", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const eval_result e = rule_evaluate(r, c.s, c.previous);
        EXPECT_EQ(e.verdict, c.verdict);
        EXPECT_EQ(e.decided_by, c.decided_by);
        // A null reason marks rows where only the verdict and what decided it matter.
        if (c.reason) {
            EXPECT_EQ(e.reason, c.reason);
        }
        EXPECT_EQ(e.priced, c.s.priced);
    }
    rule off = r;
    off.enabled = false;
    // The figures would cross every block level, which shows that the switch is looked at before
    // the thresholds.
    EXPECT_EQ(rule_evaluate(off, window_summary(60, true, 0.1, 0.9, 9), blocked).decided_by, "disabled");
    rule clauses_only;
    clauses_only.enabled = true;
    // The summary is empty, but this rule has a minimum of 0 trades, so it is not unrated; with no
    // threshold to cross, the earlier block does not carry over.
    const eval_result e = rule_evaluate(clauses_only, summary{}, blocked);
    EXPECT_EQ(e.verdict, allowed);
    EXPECT_EQ(e.reason, "this rule has no threshold - only clauses");
    // A number outside the known verdicts is named "unrated" instead of being used as an index.
    EXPECT_STREQ(rule_verdict_name(-1), "unrated");
}

// The exit comes first because the window goes by exit time; the entry matters to the clauses and
// can be left at 0 elsewhere.
trade exited(int64_t exit_us, const char* symbol = "EURUSD", int64_t entry_us = 0) {
    trade t;
    t.exit_time = exit_us;
    t.entry_time = entry_us;
    t.symbol = symbol;
    t.priced = true;
    return t;
}

TEST(PerfRuleWindow, DaysThenCount) {
    constexpr int64_t day = 86'400'000'000;
    std::vector<trade> t;
    // There are 250 exits a quarter of a day apart, the last at day 62.25.
    for (int i = 249; i >= 0; --i) t.push_back(exited(i * day / 4));  // newest first: the window sorts
    rule r;
    r.window_trades = 100;
    auto w = rule_window(t, r);
    ASSERT_EQ(w.size(), 100u);
    // The newest 100 are kept, numbers 150 to 249, and returned oldest first.
    EXPECT_EQ(w.front().exit_time, 150 * day / 4);
    EXPECT_EQ(w.back().exit_time, 249 * day / 4);
    // The days count back from the newest exit and not from the clock: 62.25 - 30 = 32.25, which
    // is exit number 129. An exit right on that edge is included, so 249 - 129 + 1 = 121 remain.
    r.window_days = 30;  // exits from day 32.25 on: 121 trades, then the last 100
    EXPECT_EQ(rule_window(t, r).size(), 100u);
    // A count of 0 means no limit on the number of trades, and 0 days below likewise means no
    // limit on age.
    r.window_trades = 0;
    EXPECT_EQ(rule_window(t, r).size(), 121u);
    EXPECT_EQ(rule_window(t, r).front().exit_time, 129 * day / 4);
    r.window_days = 0;
    r.window_trades = 100;
    // The list is newest first, so this keeps the 60 latest exits. That is fewer than the rule
    // asks for, and they all come back.
    t.resize(60);
    EXPECT_EQ(rule_window(t, r).size(), 60u);
    EXPECT_TRUE(rule_window({}, r).empty());
}

TEST(PerfRuleClauses, CoverSupportAndInertClauses) {
    constexpr int64_t hour = 3'600'000'000;
    const int64_t monday = 19723LL * 24 * hour;
    // Hours across midnight and a single hour.
    clause night;
    night.hour_from = 22;
    night.hour_to = 3;
    clause five;
    // Both ends of the hours are included, so equal values cover one full hour and not an empty
    // span.
    five.hour_from = five.hour_to = 5;
    std::vector<trade> day;
    // One trade is entered in the last minute of each hour, so a count tells directly how many
    // hours a clause covers.
    for (int h = 0; h < 24; ++h) day.push_back(exited(monday + h * hour + 1, "EURUSD", monday + h * hour + 59 * 60'000'000LL));
    EXPECT_EQ(clause_n(night, day, 0), 6);  // 22, 23, 0, 1, 2, 3
    EXPECT_EQ(clause_n(five, day, 0), 1);
    EXPECT_EQ(clause_n(five, day, 60), 1);  // shifted: the trade entered at 04:59 UTC counts
    // This is the trade the shifted clause has just counted; without a price it no longer supports
    // the clause.
    day[4].priced = false;
    EXPECT_EQ(clause_n(five, day, 60), 0);

    // A deny clause for EURUSD on Mondays with 19 supporting trades is inert; at 20 it refuses.
    rule r;
    clause deny_monday;
    deny_monday.symbol = "EURUSD";
    deny_monday.weekdays = {1};
    r.deny = {deny_monday};
    // The trades are entered on Monday at 09:00, the same hour and weekday the calls below ask
    // about.
    std::vector<trade> window(19, exited(monday + 10 * hour, "EURUSD", monday + 9 * hour));
    clause_result c = rule_check_clauses(r, "EURUSD", 9, 1, window, 0);
    EXPECT_FALSE(c.refuse);
    // A clause without enough trades behind it does not act but is reported, so the operator can
    // see why it had no effect.
    EXPECT_EQ(c.notes, strings{"deny[0] is inert: 19 trade(s) on record for it, the rule needs 20"});
    // The copy is identical to the trade before it and still counts as one more: support is a
    // plain count of trades.
    window.push_back(window.back());
    c = rule_check_clauses(r, "EURUSD", 9, 1, window, 0);
    EXPECT_TRUE(c.refuse);
    EXPECT_EQ(c.reason, "deny[0] matches EURUSD at hour 09, weekday 1 (n=20)");
    // The support is still 20 here, but a deny clause also has to match the asked weekday and
    // symbol: Tuesday, and GBPUSD in the next call, are let through.
    EXPECT_FALSE(rule_check_clauses(r, "EURUSD", 9, 2, window, 0).refuse);
    EXPECT_FALSE(rule_check_clauses(r, "GBPUSD", 9, 1, window, 0).refuse);

    // Allow clauses: all inert let everything through; one active that does not cover refuses.
    rule a;
    clause allow_gbp;
    allow_gbp.symbol = "GBPUSD";
    clause allow_eur;
    allow_eur.symbol = "EURUSD";
    a.allow = {allow_gbp};
    // The window holds EURUSD trades and none for GBPUSD, so the single allow clause is inert. If
    // an inert clause still restricted, a new rule would refuse everything.
    c = rule_check_clauses(a, "XAUUSD", 9, 1, window, 0);
    EXPECT_FALSE(c.refuse);
    EXPECT_EQ(c.notes, strings{"allow[0] is inert: 0 trade(s) on record for it, the rule needs 20"});
    a.allow = {allow_gbp, allow_eur};
    // The EURUSD clause has its 20 trades, and one active allow clause is enough to make the list
    // binding for other symbols.
    c = rule_check_clauses(a, "XAUUSD", 9, 1, window, 0);
    EXPECT_TRUE(c.refuse);
    EXPECT_EQ(c.reason, "no allow clause covers XAUUSD at hour 09, weekday 1");
    EXPECT_FALSE(rule_check_clauses(a, "EURUSD", 9, 1, window, 0).refuse);
    // A long symbol is cut in the reason.
    EXPECT_EQ(rule_check_clauses(a, std::string(600, 'S'), 9, 1, window, 0).reason.size(), 255u);

    EXPECT_EQ(local_hour(monday - 1, 0), 23);
    // Weekdays run from 1 for Monday to 7 for Sunday, so the last microsecond before Monday gives
    // 7 and not 0.
    EXPECT_EQ(local_weekday(monday - 1, 0), 7);
    // Monday 23:00 plus 60 minutes is exactly midnight, which already belongs to Tuesday.
    EXPECT_EQ(local_weekday(monday + 23 * hour, 60), 2);
}

}  // namespace
