/*
 * Pins the exact text the copier writes for a MetaTrader terminal, comparing whole strings so that
 * member order and spacing count too. The builders stack: a head comes back without its closing
 * brace so that members can follow, and text values need escaping to keep a message on one line.
 * The cases lean on values at which a member is left out instead of being written as zero or
 * empty.
 */
#include <gtest/gtest.h>

#include "src/routing/mt_targets/mt_target_protocol.h"

using namespace routing::mtt;

TEST(MtTargetLines, EscapesAndNumbers) {
    EXPECT_EQ(esc("EUR\"US\nD"), "EUR\\\"US\\u000aD");
    EXPECT_EQ(esc("a\\b"), "a\\\\b");
    // Bytes below 0x20 are escaped, while 0x7f and the two UTF-8 bytes pass through. Where char is
    // signed, 0xc3 is negative, so a plain "less than 0x20" test would wrongly escape it.
    EXPECT_EQ(esc(std::string("\x01\x1f\x7f\xc3\xa9", 5)), "\\u0001\\u001f\x7f\xc3\xa9");
    EXPECT_EQ(esc(std::string(1, '\0')), "\\u0000");

    // Nine significant digits are kept: 1.23456789012 loses its last three, and 12345678901
    // switches to an exponent.
    const struct {
        double value;
        const char* text;
    } numbers[] = {{0.1, "0.1"},
                   {1, "1"},
                   {1.23456789012, "1.23456789"},
                   {12345678901.0, "1.23456789e+10"},
                   {0.00001, "1e-05"},
                   {0.5, "0.5"},
                   {-2.25, "-2.25"}};
    for (const auto& n : numbers) EXPECT_EQ(num(n.value), n.text) << n.text;
}

TEST(MtTargetLines, HeadsListsAndTheHelloAnswer) {
    // 4294967297 is 2^32 + 1, so a uid cut to 32 bits would show up as "1".
    EXPECT_EQ(head("cancel", 5, 4294967297LL) + "}", R"({"v":1,"msg":"cancel","id":5,"uid":"4294967297"})");
    EXPECT_EQ(head("close_all", 6, 0) + "}", R"({"v":1,"msg":"close_all","id":6})");
    EXPECT_EQ(head("x", -1, -4), R"({"v":1,"msg":"x","id":-1)");

    EXPECT_EQ(uid_list({}), "");
    EXPECT_EQ(uid_list({12}), "12");
    EXPECT_EQ(uid_list({12, -3, 9223372036854775807LL}), "12,-3,9223372036854775807");

    EXPECT_EQ(hello_ack_line(1, true, "", 3), R"({"v":1,"msg":"ack","id":1,"ok":true,"target":3})");
    EXPECT_EQ(hello_ack_line(-1, false, "bad_token", 0),
              R"({"v":1,"msg":"ack","id":-1,"ok":false,"code":"bad_token"})");
    // A refusal names no target even when 7 is passed.
    EXPECT_EQ(hello_ack_line(2, false, "", 7), R"({"v":1,"msg":"ack","id":2,"ok":false})");
    EXPECT_EQ(hello_ack_line(2, true, "a\"b", 7), R"({"v":1,"msg":"ack","id":2,"ok":true,"code":"a\"b","target":7})");

    EXPECT_EQ(exec_id("5012", "5551"), "MT-5012-5551");
}

TEST(MtTargetLines, ModifyPricesByRoleThenType) {
    // For an entry the type picks the price: STP LMT gives limit 101 and stop 100, STP moves 100
    // into the price. The role match is case-sensitive, so "StopLoss" falls back to its type and
    // gets 101, not 100.
    const struct {
        const char* role;
        const char* type;
        double price;
        double stop_price;
    } cases[] = {
        {"entry", "STP LMT", 101, 100},  {"entry", "STPLMT", 101, 100}, {"entry", "LMT", 101, 0},
        {"entry", "STP", 100, 0},        {"entry", "MKT", 0, 0},        {"entry", "TRAIL", 0, 0},
        {"stoploss", "STP LMT", 100, 0}, {"takeprofit", "STP", 101, 0}, {"StopLoss", "LMT", 101, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 exposes an output left unwritten, since 0 is an expected result.
        double price = -1;
        double stop_price = -1;
        modify_prices(c.role, c.type, 101, 100, price, stop_price);
        EXPECT_EQ(price, c.price) << c.role << " " << c.type;
        EXPECT_EQ(stop_price, c.stop_price) << c.role << " " << c.type;
    }
}

TEST(MtTargetLines, ModifyLines) {
    // 5000 units become 0.5 lots, at 10000 units to the lot.
    EXPECT_EQ(modify_line(8, 77, 5000, 101, 100),
              R"({"v":1,"msg":"modify","id":8,"uid":"77","lots":0.5,"price":101,"stop_price":100})");
    EXPECT_EQ(modify_line(8, 77, 0, 1.23456789012, 0),
              R"({"v":1,"msg":"modify","id":8,"uid":"77","price":1.23456789})");
    EXPECT_EQ(modify_line(8, 0, -1, 0, -2), R"({"v":1,"msg":"modify","id":8})");
}
