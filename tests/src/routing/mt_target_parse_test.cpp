/*
 * Feeds single protocol lines from a terminal to the parser and checks the record that comes back.
 * One record type serves every message kind, so a field means something only once the kind is
 * known, and a refused line carries the invalid kind together with an error text. The tests
 * separate two outcomes: faults that refuse the whole line, and unusable members that merely fall
 * back to a default such as -1, 0 or an empty text.
 */
#include <gtest/gtest.h>

#include "src/routing/mt_targets/mt_target_protocol.h"

using namespace routing::mtt;

TEST(MtTargetParse, RefusedLinesAndTheirTexts) {
    // Apart from the empty line, these are well-formed flat objects that break a rule of the
    // protocol. The version must be a number whose whole part is 1, which is why 0.99 and 2 both
    // fail. Words are matched by exact case: "buy", "Sell" and "Heartbeat" are refused. A uid must
    // be digits with a value above zero, so a sign, a leading blank or "0" is an error.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"", "expected '{'"},
        {R"({"v":2,"msg":"heartbeat"})", "unsupported protocol version"},
        {R"({"v":"1","msg":"heartbeat"})", "unsupported protocol version"},
        {R"({"v":0.99,"msg":"heartbeat"})", "unsupported protocol version"},
        {R"({"v":1e300,"msg":"heartbeat"})", "unsupported protocol version"},
        {R"({"v":-1,"msg":"heartbeat"})", "unsupported protocol version"},
        {R"({"v":null,"msg":"heartbeat"})", "unsupported protocol version"},
        {R"({"v":1,"msg":"note","uid":"0"})", "uid '0' is not a number"},
        {R"({"v":1,"msg":"note","uid":"12a"})", "uid '12a' is not a number"},
        {R"({"v":1,"msg":"note","uid":"-5"})", "uid '-5' is not a number"},
        {R"({"v":1,"msg":"note","uid":" 5"})", "uid ' 5' is not a number"},
        {R"({"v":1,"msg":"note","uid":"123456789012345678901"})", "uid '123456789012345678901' is not a number"},
        // Twenty digits, but above the signed 64-bit maximum.
        {R"({"v":1,"msg":"note","uid":"9223372036854775808"})", "uid '9223372036854775808' is not a number"},
        {R"({"v":1,"msg":"note","uid":"99999999999999999999"})", "uid '99999999999999999999' is not a number"},
        // A numeric uid is ignored, so the order has none.
        {R"({"v":1,"msg":"order","uid":42,"state":"working"})", "order without uid"},
        {R"({"v":1,"msg":"order","uid":"42","state":"open"})", "order state 'open' is unknown"},
        {R"({"v":1,"msg":"order","uid":"42"})", "order state '' is unknown"},
        {R"({"v":1,"msg":"ack","id":3})", "ack without ok"},
        {R"({"v":1,"msg":"deal","side":"BUY","lots":1})", "deal without a deal id"},
        {R"({"v":1,"msg":"deal","deal":"9","side":"buy","lots":1})", "deal without a side"},
        {R"({"v":1,"msg":"deal","deal":"9","side":"SELL","lots":0})", "deal without a volume"},
        {R"({"v":1,"msg":"deal","deal":"9","side":"SELL","lots":-1})", "deal without a volume"},
        {R"({"v":1,"msg":"position","side":"Sell"})", "position without a side"},
        {R"({"v":1,"msg":"Heartbeat"})", "unknown message 'Heartbeat'"},
        {R"({"v":1})", "unknown message ''"},
    };
    for (const auto& c : cases) {
        const inbound in = parse(c.line);
        EXPECT_EQ(in.kind, in_invalid) << c.line;
        // The text is compared in full because it quotes the offending value, which is what a
        // reader of the log has to go by.
        EXPECT_EQ(in.error, c.error) << c.line;
    }
}

TEST(MtTargetParse, VersionIdAndRetcodeRanges) {
    EXPECT_EQ(parse(R"({"msg":"heartbeat"})").kind, in_heartbeat);  // no "v" at all is read
    // 1.5 passes as version 1; a change to an exact comparison would refuse it.
    EXPECT_EQ(parse(R"({"v":1.5,"msg":"heartbeat"})").kind, in_heartbeat);

    // Ids are cut toward zero, so 7.9 gives 7. Anything that is not a number, or does not fit 64
    // bits, gives -1: 9.3e18 lies just above the maximum of about 9.22e18, and converting such a
    // double to an integer would be undefined. The minimum, -2^63, is exact as a double and is
    // kept; it is spelled as a subtraction because 9223372036854775808 does not fit a signed
    // literal.
    const struct {
        const char* id;
        long long expected;
    } ids[] = {{"7", 7},       {"7.9", 7},     {"-3", -3},
               {"\"7\"", -1},  {"true", -1},   {"1e300", -1},
               {"-1e300", -1}, {"9.3e18", -1}, {"-9223372036854775808", -9223372036854775807LL - 1}};
    for (const auto& c : ids) {
        const inbound in = parse(std::string(R"({"v":1,"msg":"heartbeat","id":)") + c.id + "}");
        // An unusable id does not refuse the line; the message is still read.
        EXPECT_EQ(in.kind, in_heartbeat) << c.id;
        EXPECT_EQ(in.id, c.expected) << c.id;
    }
    // A missing id gives the same -1 as an unusable one, so the two cannot be told apart
    // afterwards.
    EXPECT_EQ(parse(R"({"v":1,"msg":"heartbeat"})").id, -1);

    // Here the fallback is 0 and the range is symmetric: -2147483648 would fit a 32-bit int but
    // reads as 0, while -2147483647 is kept. Every code that is accepted can therefore be negated
    // without overflow. Fractions are cut toward zero, -5.7 to -5.
    const struct {
        const char* retcode;
        int expected;
    } codes[] = {{"10019", 10019}, {"-5.7", -5},       {"2147483647", 2147483647}, {"-2147483647", -2147483647},
                 {"1e20", 0},      {"-2147483648", 0}, {"2147483648", 0},          {"\"10019\"", 0}};
    for (const auto& c : codes) {
        const inbound in = parse(std::string(R"({"v":1,"msg":"ack","ok":false,"retcode":)") + c.retcode + "}");
        EXPECT_EQ(in.kind, in_ack) << c.retcode;
        EXPECT_EQ(in.retcode, c.expected) << c.retcode;
    }
}

TEST(MtTargetParse, UidLimitsAndTypedMembers) {
    // A uid travels as text because a double cannot hold this value: it would round up to 2^63,
    // one past the signed maximum.
    EXPECT_EQ(parse(R"({"v":1,"msg":"note","uid":"9223372036854775807"})").uid, 9223372036854775807LL);
    // Leading zeros do not count against the value, so twenty digits are accepted here and read as
    // 42.
    EXPECT_EQ(parse(R"({"v":1,"msg":"note","uid":"00000000000000000042"})").uid, 42);
    // An empty text means no uid and raises no error, unlike "0", which is refused.
    EXPECT_EQ(parse(R"({"v":1,"msg":"note","uid":""})").uid, 0);

    // "ok" as a text is false but present; members of the wrong type count as absent.
    const inbound ack = parse(R"({"v":1,"msg":"ack","id":4,"ok":"true","code":5,"text":"x","lots":"1"})");
    EXPECT_EQ(ack.kind, in_ack);
    EXPECT_FALSE(ack.ok);
    EXPECT_EQ(ack.code, "");
    EXPECT_EQ(ack.text, "x");
    EXPECT_EQ(ack.lots, 0);
    // Shows that true is really read; the false result above could otherwise come from a default.
    EXPECT_TRUE(parse(R"({"v":1,"msg":"ack","ok":true})").ok);
}

TEST(MtTargetParse, EveryMessageReadIntoItsFields) {
    const inbound hello = parse(
        R"({"v":1,"msg":"hello","id":1,"role":"target","token":"tk","client":"VantoluxTarget 1.0","account":"5012",)"
        R"("server":"Demo-1","company":"Broker Ltd","currency":"USD","name":"A. Trader","margin_mode":"hedging",)"
        R"("extra":[]})");
    // Nested values are not read at all, so the line above is refused by the flat reader.
    EXPECT_EQ(hello.error, "bad value for \"extra\"");

    // The same hello with a flat unknown member in place of the array: it is skipped, so a
    // terminal may send additional scalar members without being refused.
    const inbound h = parse(
        R"({"v":1,"msg":"hello","id":1,"role":"target","token":"tk","client":"VantoluxTarget 1.0","account":"5012",)"
        R"("server":"Demo-1","company":"Broker Ltd","currency":"USD","name":"A. Trader","margin_mode":"hedging",)"
        R"("unknown":1})");
    EXPECT_EQ(h.kind, in_hello);
    EXPECT_EQ(h.id, 1);
    EXPECT_EQ(h.role, "target");
    EXPECT_EQ(h.token, "tk");
    EXPECT_EQ(h.client, "VantoluxTarget 1.0");
    EXPECT_EQ(h.account, "5012");
    EXPECT_EQ(h.server, "Demo-1");
    EXPECT_EQ(h.company, "Broker Ltd");
    EXPECT_EQ(h.currency, "USD");
    EXPECT_EQ(h.name, "A. Trader");
    EXPECT_EQ(h.margin_mode, terminal_mode::hedging);
    // Mode names are matched exactly and in lower case. Another spelling, or the number 4, yields
    // the unknown mode, which leaves it to the admission of the hello to turn the terminal away.
    const struct {
        const char* mode;
        terminal_mode expected;
    } modes[] = {{"\"netting\"", terminal_mode::netting},
                 {"\"mt4\"", terminal_mode::mt4},
                 {"\"MT4\"", terminal_mode::unknown},
                 {"4", terminal_mode::unknown}};
    for (const auto& m : modes)
        EXPECT_EQ(parse(std::string(R"({"msg":"hello","margin_mode":)") + m.mode + "}").margin_mode, m.expected);

    const inbound order =
        parse(R"({"v":1,"msg":"order","id":9,"uid":"4294967297","ticket":"881","state":"working","symbol":"EURUSD",)"
              R"("side":"BUY","type":"STPLMT","lots":1,"filled_lots":0.25,"price":1.1,"stop_price":1.09,"text":"t"})");
    EXPECT_EQ(order.kind, in_order);
    EXPECT_EQ(order.uid, 4294967297LL);
    EXPECT_EQ(order.ticket, "881");
    EXPECT_EQ(order.state, "working");
    EXPECT_EQ(order.symbol, "EURUSD");
    EXPECT_EQ(order.side, "BUY");
    EXPECT_EQ(order.type, "STPLMT");
    EXPECT_EQ(order.lots, 1);
    EXPECT_EQ(order.filled_lots, 0.25);
    // Exact equality holds for 1.1 because the parser must arrive at the same nearest double as
    // the compiler; a reader that accumulated rounding errors would fail here.
    EXPECT_EQ(order.price, 1.1);
    EXPECT_EQ(order.stop_price, 1.09);
    EXPECT_EQ(order.text, "t");

    const inbound ack = parse(R"({"v":1,"msg":"ack","id":12,"uid":"77","ok":false,"retcode":10019,"code":"no_money"})");
    EXPECT_EQ(ack.kind, in_ack);
    EXPECT_EQ(ack.id, 12);
    EXPECT_EQ(ack.uid, 77);
    EXPECT_FALSE(ack.ok);
    EXPECT_EQ(ack.retcode, 10019);
    EXPECT_EQ(ack.code, "no_money");

    // Deal and position numbers stay texts, unlike the uid, and the time is kept as sent, with no
    // conversion or time zone applied.
    const inbound deal =
        parse(R"({"v":1,"msg":"deal","uid":"77","deal":"5551","position":"881","time":"2024.01.02 10:00:00",)"
              R"("symbol":"EURUSD","side":"SELL","lots":0.5,"price":1.0987})");
    EXPECT_EQ(deal.kind, in_deal);
    EXPECT_EQ(deal.deal, "5551");
    EXPECT_EQ(deal.position, "881");
    EXPECT_EQ(deal.time, "2024.01.02 10:00:00");
    EXPECT_EQ(deal.side, "SELL");
    EXPECT_EQ(deal.lots, 0.5);
    EXPECT_EQ(deal.price, 1.0987);

    // The short wire names "sl" and "tp" land in stop_loss and take_profit. No uid is needed, as a
    // position need not belong to a copy.
    const inbound pos = parse(
        R"({"v":1,"msg":"position","position":"881","symbol":"XAUUSD","side":"BUY","lots":2,"sl":1900,"tp":2100})");
    EXPECT_EQ(pos.kind, in_position);
    EXPECT_EQ(pos.position, "881");
    EXPECT_EQ(pos.stop_loss, 1900);
    EXPECT_EQ(pos.take_profit, 2100);

    const inbound acct =
        parse(R"({"v":1,"msg":"account","account":"5012","currency":"EUR","balance":1000.5,"equity":990,"margin":50,)"
              R"("free_margin":940})");
    EXPECT_EQ(acct.kind, in_account);
    EXPECT_EQ(acct.account, "5012");
    EXPECT_EQ(acct.currency, "EUR");
    EXPECT_EQ(acct.balance, 1000.5);
    EXPECT_EQ(acct.equity, 990);
    EXPECT_EQ(acct.margin, 50);
    EXPECT_EQ(acct.free_margin, 940);

    // These three carry no data of their own; the kind alone is the message, so nothing beyond
    // "msg" is required.
    EXPECT_EQ(parse(R"({"v":1,"msg":"heartbeat"})").kind, in_heartbeat);
    EXPECT_EQ(parse(R"({"v":1,"msg":"positions_end"})").kind, in_positions_end);
    EXPECT_EQ(parse(R"({"v":1,"msg":"report_end"})").kind, in_report_end);
    const inbound note = parse(R"({"v":1,"msg":"note","text":"market closed"})");
    EXPECT_EQ(note.kind, in_note);
    EXPECT_EQ(note.text, "market closed");
    // An accepted line leaves the error empty.
    EXPECT_TRUE(note.error.empty());
}
