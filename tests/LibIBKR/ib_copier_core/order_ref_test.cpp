// The order reference as a wire format: the exact text written, and what a strict reader takes from a text.
#include <gtest/gtest.h>

#include "LibIBKR/ib_copier_core/OrderRef.h"

using rororudu::OrderRef;
using rororudu::OrderRole;

TEST(OrderRef, WritesTheExactText) {
    OrderRef r;
    r.uid = 7;
    r.source_id = -5;
    r.ticket = 12;
    r.position_id = 12;
    r.role = OrderRole::ENTRY;
    r.custom = R"({"k":2})";
    const std::string text = r.to_json();
    EXPECT_EQ(text, R"({"v":1,"u":7,"s":-5,"t":12,"p":12,"r":"entry","c":{"k":2}})");
    EXPECT_EQ(text.size(), 58u);

    OrderRef only_uid;
    only_uid.uid = 7;
    EXPECT_EQ(only_uid.to_json(), R"({"v":1,"u":7,"t":0})");

    OrderRef not_an_object;
    not_an_object.custom = "[1,2]";
    EXPECT_EQ(not_an_object.to_json(), R"({"v":1,"t":0})");
}

TEST(OrderRef, ReadsWhatItWritesAndNormalisesTheRest) {
    struct Case {
        const char* in;
        const char* out;  // the text written again; "" when the input is not a reference
    } cases[] = {
        {R"({"v":1,"u":7,"t":0})", R"({"v":1,"u":7,"t":0})"},
        {R"({"v":1,"u":7,"s":-5,"t":12,"p":12,"r":"entry","c":{"k":2}})",
         R"({"v":1,"u":7,"s":-5,"t":12,"p":12,"r":"entry","c":{"k":2}})"},
        {R"( { "t" : 3 } )", R"({"v":1,"t":3})"},
        {R"({"r":"stoploss","t":1,"u":9})", R"({"v":1,"u":9,"t":1,"r":"stoploss"})"},  // any input order
        {R"({"u":"7"})", R"({"v":1,"t":0})"},                                          // digits in a string
        {R"({"u":7.0})", R"({"v":1,"t":0})"},                                          // a fraction
        {R"({"u":5e2})", R"({"v":1,"t":0})"},                                          // an exponent
        {R"({"u":9223372036854775808})", R"({"v":1,"t":0})"},                          // beyond 64 bits
        {R"({"r":"Entry"})", R"({"v":1,"t":0})"},                                      // names are lower case
        {R"({"c":"text"})", R"({"v":1,"t":0})"},                                       // "c" must be an object
        {R"({"c" : { "a" : [ 1 , "x\"y" ] , "b" : {} }})", R"({"v":1,"t":0,"c":{"a":[1,"x\"y"],"b":{}}})"},
        {R"({"v":2,"t":1})", R"({"v":2,"t":1})"},             // the version is kept
        {R"({"v":3000000000})", R"({"v":1,"t":0})"},          // beyond 32 bits
        {R"({"u":1,"u":2})", R"({"v":1,"u":1,"t":0})"},       // the first member wins
        {R"({"U":5})", R"({"v":1,"t":0})"},                   // names are exact
        {"\xEF\xBB\xBF{\"u\":3}", R"({"v":1,"u":3,"t":0})"},  // byte-order mark
        {"{}", R"({"v":1,"t":0})"},
        {R"({"u":4611686018427387905,"s":9007199254740993,"t":0})",
         R"({"v":1,"u":4611686018427387905,"s":9007199254740993,"t":0})"},  // kept beyond 2^53
        {"", ""},
        {"copier order", ""},
        {"7|12|entry", ""},  // an older tagged reference
        {"[1,2]", ""},
        {R"({"u":7} x)", ""},
        {R"({"u":7,})", ""},
        {R"({"u":7 /* c */})", ""},
        {R"({'u':7})", ""},
        {R"({"u":NaN})", ""},
    };
    for (const auto& c : cases) {
        auto r = OrderRef::from_json(c.in);
        if (*c.out == '\0') {
            EXPECT_FALSE(r.has_value()) << c.in;
        } else {
            ASSERT_TRUE(r.has_value()) << c.in;
            EXPECT_EQ(r->to_json(), c.out) << c.in;
        }
    }
}

TEST(OrderRef, CustomTextThatIsNotJsonIsWrittenAsItStandsAndThenReadsAsNothing) {
    OrderRef r;
    r.uid = 1;
    r.custom = "{broken";
    const auto text = r.to_json();
    EXPECT_EQ(text, R"({"v":1,"u":1,"t":0,"c":{broken})");
    EXPECT_FALSE(OrderRef::from_json(text).has_value());
}

TEST(OrderRef, RoleNames) {
    const char* names[] = {"unknown", "entry", "exit", "increase", "reduce", "reverse", "stoploss", "takeprofit"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(rororudu::to_string(static_cast<OrderRole>(i)), names[i]);
        EXPECT_EQ(rororudu::order_role_from_string(names[i]), static_cast<OrderRole>(i));
    }
    EXPECT_STREQ(rororudu::to_string(static_cast<OrderRole>(8)), "unknown");
    EXPECT_EQ(rororudu::order_role_from_string("ENTRY"), OrderRole::UNKNOWN);
    EXPECT_EQ(rororudu::order_role_from_string("entry "), OrderRole::UNKNOWN);
    EXPECT_EQ(rororudu::order_role_from_string(""), OrderRole::UNKNOWN);
}

TEST(OrderRef, CustomValuesByPointer) {
    OrderRef r;
    EXPECT_FALSE(r.custom_get("/k"));
    r.custom_set("/k", "2");
    r.custom_set("/a/b", "deep");
    EXPECT_EQ(r.custom, R"({"k":"2","a":{"b":"deep"}})");
    EXPECT_EQ(r.custom_get("/k"), "2");
    EXPECT_EQ(r.custom_get("/a"), R"({"b":"deep"})");
    EXPECT_EQ(r.custom_get("/a/b"), "deep");
    EXPECT_FALSE(r.custom_get("/missing"));
    EXPECT_EQ(r.custom_get(""), r.custom);  // an empty key names the whole object
    EXPECT_EQ(r.custom_get("k"), r.custom);

    r.custom = R"({"n":2,"q":"a\"b"})";
    EXPECT_EQ(r.custom_get("/n"), "2");
    EXPECT_EQ(r.custom_get("/q"), "a\"b");

    r.custom = "[1,2]";  // not an object: dropped by the next write
    r.custom_set("/x", "1");
    EXPECT_EQ(r.custom, R"({"x":"1"})");

    r.custom_set("", "whole");  // a whole-value write leaves no object, so the text leaves "c" out
    EXPECT_EQ(r.custom, R"("whole")");
    r.uid = 3;
    EXPECT_EQ(r.to_json(), R"({"v":1,"u":3,"t":0})");
}
