/*
 * Checks the ignore list: text is parsed into rules of a code and an optional lower-cased phrase,
 * and a message is hidden when its code matches and the phrase, if there is one, occurs in it. The
 * installed list outlives a test, so the last step puts the default back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/routing/log_ignore.h"

namespace {

std::string rules_text(const std::vector<routing::log_ignore::rule>& rules) {
    std::string out;
    for (const auto& r : rules) out += std::to_string(r.code) + "[" + r.text + "]";
    return out;
}

}  // namespace

TEST(LogIgnore, ParseKeepsTheRulesItUnderstandsAndSkipsTheRest) {
    struct parse_case {
        std::string text, rules;
    };
    // Spaces around code and phrase are dropped, and only the first colon separates them, so "201:
    // a:B" keeps "a:b". Entries whose code is not a number, is negative or has ten digits are
    // skipped without losing their neighbours.
    const parse_case cases[] = {
        {routing::log_ignore::default_text, "201[already filled]201[cancelled already]"},
        {"2109", "2109[]"},
        {"  201 :  Already Filled ;; x:1; 1234567890; -5:y", "201[already filled]"},
        {"201: a:B", "201[a:b]"},
        {"007", "7[]"},
        {"20 1:x; 2109;", "2109[]"},
        {"", ""},
        {";;", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rules_text(routing::log_ignore::parse(c.text)), c.rules) << c.text;
    EXPECT_EQ(routing::log_ignore::trim(" \t\v\f\r\nab c\n"), "ab c");
}

TEST(LogIgnore, HidesByCodeAloneOrByTextInAnyCase) {
    routing::log_ignore::set("");
    EXPECT_TRUE(routing::log_ignore::is_set()) << "an empty list is still a list that was set";
    EXPECT_FALSE(routing::log_ignore::hides(201, "Order already filled"));
    routing::log_ignore::set("201:already FILLED; 2109");
    EXPECT_TRUE(routing::log_ignore::hides(201, "Order Already Filled."));
    EXPECT_FALSE(routing::log_ignore::hides(201, "Order rejected"));
    EXPECT_FALSE(routing::log_ignore::hides(202, "already filled"));
    EXPECT_TRUE(routing::log_ignore::hides(2109, "anything at all"));
    routing::log_ignore::set(routing::log_ignore::default_text);
}
