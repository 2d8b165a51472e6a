/*
 * Pins down a parser for JSON objects of one level: the exact text of each refusal, what the
 * object holds after success and failure, and how numbers and strings are converted. Most cases go
 * through two helpers, one that expects a refusal and returns its text, and one that expects
 * success and returns the value under "k". Both parse into a new object, so no case depends on the
 * one before it.
 */
#include "src/routing/signal_api/json_flat.h"

#include <gtest/gtest.h>

using routing::signal::json_flat;
using routing::signal::json_value;

namespace {

// The error starts with a marker text, so a refusal that wrote no error of its own would show up
// in the caller's comparison.
std::string error_of(const std::string& text) {
    json_flat obj;
    std::string error = "untouched";
    EXPECT_FALSE(obj.parse(text, error)) << text;
    return error;
}

// Returns a copy, because the parsed object ends with this call. A missing key gives a default
// value, so the caller's comparison runs without a null pointer.
json_value only_value(const std::string& text) {
    json_flat obj;
    std::string error;
    EXPECT_TRUE(obj.parse(text, error)) << text << ": " << error;
    const json_value* v = obj.get("k");
    return v ? *v : json_value{};
}

}  // namespace

TEST(JsonFlat, RefusalsCarryTheirExactTexts) {
    // Where reading stops decides the text. In 0x10 the value ends after the 0 and in truex after
    // true, so the complaint is about the missing comma or brace; 1e and nul never make a value
    // and are refused as such.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "expected '{'"},
        {"  \t\r\n", "expected '{'"},
        {"[1]", "expected '{'"},
        {"{\"a\":1,}", "expected a quoted key"},
        {"{a:1}", "expected a quoted key"},
        {"{\"a\":1 \"b\":2}", "expected ',' or '}'"},
        {"{\"a\":1", "expected ',' or '}'"},
        {"{\"qty\" 5}", "expected ':' after \"qty\""},
        {"{\"msg\":\"a\",\"msg\":\"b\"}", "duplicate key \"msg\""},
        {"{\"o\":{}}", "bad value for \"o\""},
        {"{\"a\":[1]}", "bad value for \"a\""},
        {"{\"s\":\"a\tb\"}", "bad value for \"s\""},
        {"{\"s\":\"a\nb\"}", "bad value for \"s\""},
        {"{\"s\":\"\\x\"}", "bad value for \"s\""},
        {"{\"s\":\"\\u12\"}", "bad value for \"s\""},
        {"{\"s\":\"\\u12g4\"}", "bad value for \"s\""},
        {"{\"s\":\"open", "bad value for \"s\""},
        {"{\"s\":\"\\", "bad value for \"s\""},
        {"{\"n\":1e999}", "bad value for \"n\""},
        {"{\"n\":1e}", "bad value for \"n\""},
        {"{\"n\":-}", "bad value for \"n\""},
        {"{\"n\":NaN}", "bad value for \"n\""},
        {"{\"n\":Infinity}", "bad value for \"n\""},
        {"{\"n\":nul}", "bad value for \"n\""},
        {"{\"n\":}", "bad value for \"n\""},
        {"{\"n\":", "bad value for \"n\""},
        {"{\"n\":0x10}", "expected ',' or '}'"},
        {"{\"b\":truex}", "expected ',' or '}'"},
        {"{} x", "trailing characters after '}'"},
        {"{}{}", "trailing characters after '}'"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonFlat, PairsBeforeAFailureStayAndSuccessLeavesTheErrorAlone) {
    json_flat obj;
    std::string error;
    EXPECT_FALSE(obj.parse("{\"a\":1,\"b\":\"x\",\"c\":[2]}", error));
    EXPECT_EQ(error, "bad value for \"c\"");
    EXPECT_EQ(obj.pairs().size(), 2u);
    EXPECT_TRUE(obj.has("a"));
    EXPECT_FALSE(obj.has("c"));

    // Callers must go by the returned bool: a success does not clear an old error. The empty
    // object also shows that a new parse drops the pairs of the one before.
    error = "earlier";
    EXPECT_TRUE(obj.parse(" \r\n{ } \t", error));
    EXPECT_EQ(error, "earlier");
    EXPECT_TRUE(obj.pairs().empty());
}

TEST(JsonFlat, KindsKeysAndOrder) {
    json_flat obj;
    std::string error;
    ASSERT_TRUE(
        obj.parse("{ \"s\" : \"t\" , \"n\":-2.5,\"t\":true,\"f\":false,\"z\":null,\"Msg\":1,\"msg\":2 }", error))
        << error;
    EXPECT_EQ(obj.get("s")->type, json_value::kind_string);
    EXPECT_EQ(obj.get("s")->text, "t");
    EXPECT_EQ(obj.get("n")->type, json_value::kind_number);
    EXPECT_EQ(obj.get("n")->number, -2.5);
    EXPECT_EQ(obj.get("t")->type, json_value::kind_boolean);
    EXPECT_TRUE(obj.get("t")->boolean);
    EXPECT_FALSE(obj.get("f")->boolean);
    EXPECT_EQ(obj.get("z")->type, json_value::kind_null);
    EXPECT_TRUE(obj.has("z"));
    // Keys differing only in case are two keys, matched exactly.
    EXPECT_EQ(obj.get("Msg")->number, 1);
    EXPECT_EQ(obj.get("msg")->number, 2);
    EXPECT_EQ(obj.get("MSG"), nullptr);
    std::string keys;
    // The pairs come sorted by key, not in input order; the capital M sorts before the small
    // letters.
    for (const auto& [key, value] : obj.pairs()) keys += key + ",";
    EXPECT_EQ(keys, "Msg,f,msg,n,s,t,z,");
}

TEST(JsonFlat, NumberForms) {
    // Looser than standard JSON: a leading plus, leading zeros and a bare point on either side of
    // the digits are accepted. Too small a number becomes 0, as 1e-400 does, but one too large,
    // such as 1e999, is refused.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"1", 1},     {"-1", -1},     {"+5", 5},     {"007", 7},       {".5", 0.5},   {"1.", 1},
                 {"1e5", 1e5}, {"1E-5", 1e-5}, {"1e+2", 100}, {"1e308", 1e308}, {"1e-400", 0}, {"-0", 0}};
    for (const auto& c : cases) {
        const json_value v = only_value(std::string("{\"k\":") + c.text + "}");
        EXPECT_EQ(v.type, json_value::kind_number) << c.text;
        EXPECT_DOUBLE_EQ(v.number, c.value) << c.text;
    }
    for (const char* bad : {"1e", "1e999", "-1e999", "-", "+", "++1", "+-1", "1.2.3", ".", "e5", "1e5e5"})
        EXPECT_EQ(error_of(std::string("{\"k\":") + bad + "}"), "bad value for \"k\"") << bad;
}

TEST(JsonFlat, StringEscapesAndUtf8) {
    EXPECT_EQ(only_value(R"({"k":"a\"b\\c\/d\b\f\n\r\t"})").text, "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(only_value(R"({"k":"\u00e9"})").text, "\xC3\xA9");
    EXPECT_EQ(only_value(R"({"k":"\u0041\u07FF\uFFFF"})").text, "A\xDF\xBF\xEF\xBF\xBF");
    // Surrogate halves are written one by one, three bytes each; \u0000 gives a zero byte.
    EXPECT_EQ(only_value(R"({"k":"\ud83d\ude00"})").text, "\xED\xA0\xBD\xED\xB8\x80");
    // The length 3 is given because a plain literal would end at the zero byte.
    EXPECT_EQ(only_value(R"({"k":"a\u0000b"})").text, std::string("a\0b", 3));
    // Bytes of 0x80 and above pass unchecked.
    EXPECT_EQ(only_value("{\"k\":\"\xFF\xC3\"}").text, "\xFF\xC3");
}
