/*
 * Drives JSON signal messages through translate and checks the events, ledger entries, refusal
 * codes and book state that come back. Messages go through run, which parses the text and
 * translates it against a signal_book with a fixed source of 7, a chosen clock and a 45 s age
 * limit. The book is the shared state: each accepted message changes what the next one may do, so
 * the order of calls inside a test matters. Expected tickets are mostly recomputed with ticket_of
 * from the source, the oid, its placing count and a suffix such as close#1.
 */
#include "src/routing/signal_api/signal_translate.h"

#include <gtest/gtest.h>

#include <string>

using namespace routing::signal;
using routing::event_kind;
using routing::mt_event;

namespace {

// A parse failure is recorded with the text and the parser's error but does not stop the test, so
// the message is still returned and translated.
json_flat parsed_message(const std::string& text) {
    json_flat msg;
    std::string error;
    EXPECT_TRUE(msg.parse(text, error)) << text << ": " << error;
    return msg;
}

// 2024-05-01T10:00:00Z
constexpr long long may_first = 1714557600;

// The default clock equals the ts written in mkt_buy, so that entry is 0 s old and passes the 45 s
// limit. Tests of the age limit pass their own clock instead.
context ctx_at(long long now = may_first) {
    context c;
    c.source = 7;
    c.now = now;
    c.stale_entry_s = 45;
    return c;
}

// The book is taken by reference and updated in place, so a later call sees what this one stored.
// Passing a copy would hide every change from the checks that follow.
result run(signal_book& book, const std::string& text, const context& c = ctx_at()) {
    return translate(parsed_message(text), book, c);
}

// A filled market position of 2 lots. It carries ts and ref_price because a MKT place is refused
// without them, and an sl without a tp so that the modify test can tell a kept level from a new
// one.
const char* const mkt_buy =
    R"({"msg":"place","oid":"m1","symbol":"EURUSD","side":"BUY","type":"MKT","qty_unit":"lots","qty":2,)"
    R"("ts":"2024-05-01T10:00:00Z","ref_price":1.1,"sl":1.0})";
// A resting sell order counted in contracts. It has no ts or ref_price, which shows that only
// market entries need them.
const char* const lmt_sell =
    R"({"msg":"place","oid":"r1","symbol":"US500","side":"SELL","type":"LMT","qty_unit":"contracts","qty":5,)"
    R"("price":5000,"tif":"GTC"})";

// Applies the messages in order to an empty book. Each must be accepted, since a place that was
// refused would leave an entry missing and make later checks fail for the wrong reason.
signal_book book_with(std::initializer_list<const char*> messages) {
    signal_book book;
    for (const char* m : messages) EXPECT_TRUE(run(book, m).ok) << m;
    return book;
}

}  // namespace

// The literal pins the ticket computation itself. Most other tests recompute their tickets with
// ticket_of, so they would still pass if its scheme changed; this one would not.
TEST(SignalTranslate, TicketsAndTimes) {
    EXPECT_EQ(ticket_of(1, "abc", 1, ""), 1389775683210231135ull);
    // The source and the placing count each change the ticket, so equal oids from two sources, or
    // one oid placed twice, do not share it.
    EXPECT_NE(ticket_of(1, "abc", 1, ""), ticket_of(2, "abc", 1, ""));
    EXPECT_NE(ticket_of(1, "abc", 1, ""), ticket_of(1, "abc", 2, ""));
    // The top bit stays clear even for an all-ones source and a negative count, so a ticket also
    // fits a signed 64-bit integer.
    EXPECT_LT(ticket_of(~0ull, "x", -5, "close#1"), 1ull << 63);

    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // Thirty years of 365 days are 10950, the seven leap days from 1972 to 1996 make 10957, and
    // January and February of the leap year 2000 add 60, which gives 11017.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // Fractions of a second are dropped, even an empty one, and a zero offset counts as UTC. The
    // day is not checked against its month: 31 February 2024 is two days past the 29th and becomes
    // 2 March. Second 60 rolls into the next minute in the same way. A non-zero offset, a missing
    // zone, a one-digit month or text after the zone is refused.
    const struct {
        const char* text;
        bool ok;
        long long seconds;
    } times[] = {
        {"2024-05-01T10:00:00Z", true, may_first},
        {"2024-05-01T10:00:00.123456Z", true, may_first},
        {"2024-05-01T10:00:00.+00:00", true, may_first},
        {"2024-05-01T10:00:00+0000", true, may_first},
        {"2024-02-31T00:00:00Z", true, days_from_civil(2024, 3, 2) * 86400},
        {"2024-05-01T10:00:60Z", true, may_first + 60},
        {"2024-05-01T10:00:00+01:00", false, 0},
        {"2024-05-01 10:00:00Z", false, 0},
        {"2024-13-01T10:00:00Z", false, 0},
        {"2024-05-00T10:00:00Z", false, 0},
        {"2024-05-01T24:00:00Z", false, 0},
        {"2024-05-01T10:00:00", false, 0},
        {"2024-05-01T10:00:00.Z ", false, 0},
        {"2024-5-01T10:00:00ZZ", false, 0},
    };
    for (const auto& t : times) {
        // Starts at -1, which no accepted row expects, so a parser that returns true without
        // writing the time is caught.
        long long s = -1;
        EXPECT_EQ(parse_iso_utc(t.text, s), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(s, t.seconds) << t.text;
        }
    }
}

// Every refusal keeps the book byte for byte as it was.
TEST(SignalTranslate, RefusalsCarryCodeAndTextAndLeaveTheBookAlone) {
    // Exactly the longest oid that is accepted; the row that uses it appends an x to reach 65
    // bytes.
    const std::string oid64(64, 'o');
    // Many rows break more than one rule, so the expected text also fixes the order of the checks.
    // A place with a text vpos and no oid is refused for the vpos, and a modify with both tif and
    // a negative qty is refused for the tif. Moving a check in translate can therefore fail rows
    // that seem unrelated to it.
    const struct {
        std::string message;
        const char* code;
        std::string text;
    } cases[] = {
        {R"({"msg":"cancel","oid":"m1","vpos":null})", "bad_message",
         "vpos must be a number (signed, in the client's qty_unit)"},
        {R"({"msg":"place","vpos":"1"})", "bad_message", "vpos must be a number (signed, in the client's qty_unit)"},
        {R"({"msg":"position","symbol":"EURUSD"})", "bad_message", "position needs symbol and vpos"},
        {R"({"msg":"position","symbol":"","vpos":1})", "bad_message", "position needs symbol and vpos"},
        {R"({"msg":"position","symbol":"^GSPC","vpos":1})", "bad_message", "position needs symbol and vpos"},
        {R"({"msg":"position","symbol":"A=B","vpos":1})", "bad_message", "position needs symbol and vpos"},
        {R"({})", "bad_message", "no msg"},
        {R"({"msg":1})", "bad_message", "no msg"},
        {R"({"msg":"PLACE"})", "bad_message", "unknown msg 'PLACE'"},
        {R"({"msg":"place","oid":""})", "bad_message", "oid missing, empty, longer than 64 or with control characters"},
        {R"({"msg":"place","oid":")" + oid64 + R"(x"})", "bad_message",
         "oid missing, empty, longer than 64 or with control characters"},
        {R"({"msg":"place","oid":"a\tb"})", "bad_message",
         "oid missing, empty, longer than 64 or with control characters"},
        {R"({"msg":"place","oid":"n","symbol":"EUR\nUSD"})", "bad_message", "symbol missing or invalid"},
        {R"({"msg":"place","oid":"n","symbol":"^GSPC"})", "bad_message", "symbol missing or invalid"},
        {R"({"msg":"place","oid":"n","symbol":"A=B"})", "bad_message", "symbol missing or invalid"},
        {R"({"msg":"place","oid":"n","symbol":")" + std::string(65, 'S') + R"("})", "bad_message",
         "symbol missing or invalid"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"buy"})", "bad_message", "side must be BUY or SELL"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY"})", "bad_message", "type missing"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"MIT"})", "unknown_type",
         "type 'MIT' - only MKT LMT STP STPLMT"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"LMT"})", "bad_message",
         "qty_unit must be lots or contracts - there is no default"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"LMT","qty_unit":"lots","qty":0})", "bad_message",
         "qty must be a positive number"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"LMT","qty_unit":"lots","qty":1,"tif":null})",
         "bad_message", "tif must be GTC, DAY, IOC or FOK"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"LMT","qty_unit":"lots","qty":1,"tif":"IOC"})",
         "tif_not_restable", "IOC cannot rest - use it with MKT, or GTC / DAY"},
        {R"({"msg":"place","oid":"m1","symbol":"X","side":"BUY","type":"LMT","qty_unit":"lots","qty":1})", "oid_in_use",
         "oid 'm1' is still live"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"MKT","qty_unit":"lots","qty":1,"price":"1"})",
         "bad_message", "price / stop_price must be numbers"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"LMT","qty_unit":"lots","qty":1,"price":null})",
         "bad_message", "LMT needs a positive price"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"STPLMT","qty_unit":"lots","qty":1,"price":2})",
         "bad_message", "STPLMT needs a positive stop_price"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"LMT","qty_unit":"lots","qty":1,"price":2,)"
         R"("sl":0})",
         "bad_message", "sl must be a positive number or null"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"MKT","qty_unit":"lots","qty":1})", "bad_message",
         "a MKT place needs ts (ISO-8601 UTC)"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"MKT","qty_unit":"lots","qty":1,)"
         R"("ts":"2024-05-01T10:00:00+01:00"})",
         "bad_message", "ts '2024-05-01T10:00:00+01:00' is not ISO-8601 UTC"},
        {R"({"msg":"place","oid":"n","symbol":"X","side":"BUY","type":"MKT","qty_unit":"lots","qty":1,)"
         R"("ts":"2024-05-01T10:00:00Z"})",
         "bad_message", "a MKT place needs ref_price (ask for BUY, bid for SELL)"},
        {R"({"msg":"modify"})", "bad_message", "modify without oid"},
        {R"({"msg":"modify","oid":"zz"})", "oid_unknown", "oid 'zz' is not live"},
        {R"({"msg":"modify","oid":"r1","tif":"DAY","qty":-1})", "not_modifiable",
         "tif cannot be modified - cancel and place again"},
        {R"({"msg":"modify","oid":"r1","tif":"DAY","symbol":"X"})", "not_modifiable",
         "symbol cannot be modified - cancel and place again"},
        {R"({"msg":"modify","oid":"r1","qty":null})", "bad_message",
         "qty / price / stop_price must be positive numbers"},
        {R"({"msg":"modify","oid":"m1","qty":1})", "not_modifiable",
         "a filled market position changes only sl / tp - reduce it with close qty"},
        {R"({"msg":"modify","oid":"s1","price":1})", "bad_message", "a STP order has no price - use stop_price"},
        {R"({"msg":"modify","oid":"r1","stop_price":1})", "bad_message", "a LMT order has no stop_price - use price"},
        {R"({"msg":"modify","oid":"r1","tp":"x"})", "bad_message", "tp must be a positive number or null"},
        {R"({"msg":"cancel"})", "bad_message", "cancel needs oid"},
        {R"({"msg":"cancel","oid":"r1","qty":1})", "bad_message", "qty is only allowed on close by oid"},
        {R"({"msg":"close"})", "bad_message", "close needs exactly one of oid / symbol"},
        {R"({"msg":"close","oid":"m1","symbol":"EURUSD"})", "bad_message", "close needs exactly one of oid / symbol"},
        {R"({"msg":"close","symbol":"EURUSD","qty":1})", "bad_message", "qty is only allowed on close by oid"},
        {R"({"msg":"close","oid":"m1","qty":false})", "bad_message", "qty must be a positive number"},
        {R"({"msg":"close","oid":"r1","qty":1})", "not_modifiable",
         "a partial close needs a market position - modify qty of a resting order instead"},
        {R"({"msg":"fill"})", "bad_message", "fill without oid"},
        {R"({"msg":"fill","oid":"zz","qty":1,"price":1})", "oid_unknown", "oid 'zz' is not live"},
        {R"({"msg":"fill","oid":"r1","qty":1})", "bad_message", "fill needs a positive qty and price"},
        {R"({"msg":"fill","oid":"r1","qty":5.1,"price":1})", "bad_message", "fill exceeds the open quantity of 'r1'"},
        // The symbol a virtual position would be stored under is checked whatever the message.
        {R"({"msg":"cancel","oid":"r1","symbol":"A\tB","vpos":1})", "bad_message", "symbol missing or invalid"},
        {R"({"msg":"close","symbol":"X\nL\tforged","vpos":1})", "bad_message", "symbol missing or invalid"},
    };
    // Holds one entry of each sort the rows refer to: m1 is a filled market position, r1 a resting
    // limit order of 5 contracts and s1 a resting stop order. Changing these oids or quantities
    // changes which refusal a row meets, such as the fill of 5.1 against r1.
    const signal_book start = book_with(
        {mkt_buy, lmt_sell,
         R"({"msg":"place","oid":"s1","symbol":"XAU","side":"BUY","type":"STP","qty_unit":"lots","qty":1,"stop_price":3})"});
    const std::string before = start.serialize();
    for (const auto& c : cases) {
        // Every case starts from its own copy, so a case that wrongly changes the book cannot
        // spoil the ones after it.
        signal_book book = start;
        const result r = run(book, c.message);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_EQ(r.text, c.text) << c.message;
        EXPECT_FALSE(r.book_changed) << c.message;
        // A refusal must hand back nothing to act on, including the vpos, even when the message
        // carried a valid number for it.
        EXPECT_TRUE(r.events.empty() && r.ledger.empty() && !r.has_vpos) << c.message;
        EXPECT_EQ(book.serialize(), before) << c.message;
    }
}

// One book runs through all four places. A market entry becomes an open event, while the resting
// types become modify_pending, the same kind that a later change of the order sends.
TEST(SignalTranslate, PlaceGivesTheEventOfItsType) {
    signal_book book;
    result r = run(book, mkt_buy);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.events.size(), 1u);
    const mt_event& open = r.events[0];
    EXPECT_EQ(open.kind, event_kind::open);
    EXPECT_EQ(open.entry, 0);
    EXPECT_EQ(open.source, 7u);
    EXPECT_EQ(open.ticket, ticket_of(7, "m1", 1, ""));
    // An opening event names itself as the position. Later partial closes get tickets of their own
    // and point back here through position_id.
    EXPECT_EQ(open.position_id, open.ticket);
    EXPECT_EQ(open.price, 1.1);
    // The price comes from ref_price, and its kind follows the side: a buy is priced at the ask, a
    // sell at the bid.
    EXPECT_EQ(open.pkind, routing::price_kind::ask);
    EXPECT_EQ(open.stop_loss, 1.0);
    EXPECT_EQ(open.lots, 2);
    EXPECT_FALSE(open.qty_in_contracts);
    EXPECT_EQ(open.mode, routing::account_mode::hedging);
    EXPECT_EQ(r.oids, std::vector<std::string>{"m1"});
    // The count of placings starts at 1 and is part of the ticket.
    EXPECT_EQ(book.generations.at("m1"), 1);
    EXPECT_EQ(book.find("m1")->price, 0) << "a market entry keeps no limit price";

    r = run(book, lmt_sell);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].kind, event_kind::modify_pending);
    EXPECT_EQ(r.events[0].mt_type, routing::otype::lmt);
    EXPECT_EQ(r.events[0].price, 5000);
    EXPECT_EQ(r.events[0].pkind, routing::price_kind::limit);
    // The quantity is put in lots whichever unit the client used; this flag tells whether that
    // number means contracts.
    EXPECT_TRUE(r.events[0].qty_in_contracts);
    EXPECT_EQ(r.events[0].tif, "GTC");

    r = run(book, R"({"msg":"place","oid":"sl1","symbol":"XAU","side":"BUY","type":"STPLMT","qty_unit":"lots",)"
                  R"("qty":1,"price":2001,"stop_price":2000,"tp":null})");
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].mt_type, routing::otype::stplmt);
    // For a stop-limit order, price is the trigger (stop_price 2000), and the limit that applies
    // after it (price 2001) goes to stop_limit_price. Swapping the two would make the order
    // trigger at the wrong level.
    EXPECT_EQ(r.events[0].price, 2000);
    EXPECT_EQ(r.events[0].stop_limit_price, 2001);
    EXPECT_EQ(r.events[0].pkind, routing::price_kind::stop);
    // A null tp is accepted and becomes 0, which stands for no take profit.
    EXPECT_EQ(r.events[0].take_profit, 0);

    // Identifiers and symbols of exactly 64 bytes pass; a MKT place ignores a numeric price.
    const std::string s64(64, 'S');
    r = run(book, R"({"msg":"place","oid":")" + std::string(64, 'o') + R"(","symbol":")" + s64 +
                      R"(","side":"SELL","type":"MKT","qty_unit":"lots","qty":1,"price":9,)"
                      R"("ts":"2024-05-01T10:00:00Z","ref_price":1})");
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.events[0].pkind, routing::price_kind::bid);
    // The 1 is ref_price; the message's own price of 9 is not used.
    EXPECT_EQ(r.events[0].price, 1);
}

TEST(SignalTranslate, MarketEntriesOlderThanTheLimitAreAcceptedButNotSent) {
    const std::string at = R"({"msg":"place","oid":"m","symbol":"X","side":"BUY","type":"MKT","qty_unit":"lots",)"
                           R"("qty":1,"ref_price":1,"ts":"2024-05-01T10:00:00Z"})";
    signal_book book;
    // The age is 45 s against a limit of 45 s, and only a greater age is stale.
    EXPECT_EQ(run(book, at, ctx_at(may_first + 45)).events.size(), 1u) << "exactly at the limit";

    // The book is emptied because oid m is now live, and placing it again would be refused as
    // oid_in_use before its age mattered.
    book = {};
    const result old = run(book, at, ctx_at(may_first + 46));
    // A stale entry is not a refusal: ok stays true, and the stale flag and the text tell the
    // caller why there is no event.
    EXPECT_TRUE(old.ok);
    EXPECT_TRUE(old.stale);
    EXPECT_TRUE(old.events.empty());
    EXPECT_FALSE(old.book_changed);
    EXPECT_EQ(old.text, "market entry 46 s old, limit 45 s - NOT sent");
    // Not even the placing count is kept, so a later place of this oid starts at 1 as if the stale
    // one had never come.
    EXPECT_TRUE(book.entries.empty() && book.generations.empty());

    context no_limit = ctx_at(may_first + 100000);
    // A limit of 0 turns the age check off, so an entry 100000 s old is still sent.
    no_limit.stale_entry_s = 0;
    EXPECT_EQ(run(book, at, no_limit).events.size(), 1u);
    book = {};
    EXPECT_EQ(run(book, at, ctx_at(may_first - 3600)).events.size(), 1u) << "a time in the future is sent";
}

// A modify changes only the fields it names. An absent sl or tp keeps its stored value, while an
// explicit null removes it and is sent as 0.
TEST(SignalTranslate, ModifyKeepsWhatItIsNotGiven) {
    signal_book book = book_with({mkt_buy, lmt_sell});
    result r = run(book, R"({"msg":"modify","oid":"m1","tp":1.3})");
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].kind, event_kind::modify_bracket);
    // The sl of 1.0 comes from the place, since this message names only tp; the event has to carry
    // both levels.
    EXPECT_EQ(r.events[0].stop_loss, 1.0);
    EXPECT_EQ(r.events[0].take_profit, 1.3);
    r = run(book, R"({"msg":"modify","oid":"m1","sl":null})");
    EXPECT_EQ(r.events[0].stop_loss, 0);
    // Removing the sl leaves the tp set by the message before it.
    EXPECT_EQ(book.find("m1")->tp, 1.3);

    r = run(book, R"({"msg":"modify","oid":"r1","price":5100,"qty":7})");
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].kind, event_kind::modify_pending);
    EXPECT_EQ(r.events[0].price, 5100);
    EXPECT_EQ(r.events[0].lots, 7);
    // A modify that changes nothing sends the event again.
    EXPECT_EQ(run(book, R"({"msg":"modify","oid":"r1"})").events.size(), 1u);
    // Below the filled quantity is refused.
    ASSERT_TRUE(run(book, R"({"msg":"fill","oid":"r1","qty":3,"price":5100})").ok);
    // With 3 contracts filled, a total of 2.5 would be less than what is already done. Exactly 3
    // is accepted, so the bound is inclusive.
    EXPECT_EQ(run(book, R"({"msg":"modify","oid":"r1","qty":2.5})").code, "bad_message");
    EXPECT_TRUE(run(book, R"({"msg":"modify","oid":"r1","qty":3})").ok);
}

TEST(SignalTranslate, PartialAndWholeClosesOfAMarketPosition) {
    signal_book book = book_with({mkt_buy});
    // The ticket of the first placing, which identifies the position through every close below.
    const uint64_t ticket = ticket_of(7, "m1", 1, "");
    result r = run(book, R"({"msg":"close","oid":"m1","qty":0.5,"ref_price":1.2})");
    ASSERT_EQ(r.events.size(), 1u);
    mt_event e = r.events[0];
    EXPECT_EQ(e.kind, event_kind::modify_position);
    // A partial close is a deal in its own right: entry 1, its own ticket with the suffix close#1,
    // and the side opposite to the position. That is why is_buy and position_is_buy differ here.
    EXPECT_EQ(e.entry, 1);
    EXPECT_EQ(e.ticket, ticket_of(7, "m1", 1, "close#1"));
    EXPECT_EQ(e.position_id, ticket);
    EXPECT_FALSE(e.is_buy);
    EXPECT_TRUE(e.position_is_buy);
    EXPECT_EQ(e.lots, 0.5);
    // lots is the part closed and position_lots what remains: 2 - 0.5 = 1.5.
    EXPECT_EQ(e.position_lots, 1.5);
    EXPECT_EQ(e.price, 1.2);
    // Closing a buy means selling, so ref_price is taken as a bid.
    EXPECT_EQ(e.pkind, routing::price_kind::bid);
    EXPECT_EQ(book.find("m1")->qty, 1.5);

    r = run(book, R"({"msg":"close","oid":"m1","qty":0.5})");
    // The suffix counts up with each partial close, so two closes of equal size still get
    // different tickets.
    EXPECT_EQ(r.events[0].ticket, ticket_of(7, "m1", 1, "close#2"));
    // Without a ref_price the close is still sent, but with no price kind.
    EXPECT_EQ(r.events[0].pkind, routing::price_kind::none);

    // More than the position closes it whole, and the vpos goes under the closed entry's symbol.
    r = run(book, R"({"msg":"close","oid":"m1","qty":9,"vpos":-1.5})");
    // After two closes of 0.5 the position holds 1 lot, so a request for 9 is treated as a whole
    // close instead of being refused.
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].kind, event_kind::close);
    EXPECT_EQ(r.events[0].entry, 1);
    // The whole close carries the position's own ticket, not one with a close# suffix.
    EXPECT_EQ(r.events[0].ticket, ticket);
    EXPECT_EQ(book.find("m1"), nullptr);
    EXPECT_TRUE(r.has_vpos);
    // The message names no symbol, so it has to be taken from the entry before that entry is
    // removed from the book.
    EXPECT_EQ(r.vpos_symbol, "EURUSD");
    EXPECT_EQ(book.vpos_by_symbol.at("EURUSD"), -1.5);

    // The oid placed again gets the next count and a new ticket.
    r = run(book, mkt_buy);
    ASSERT_TRUE(r.ok);
    // The count outlives the closed entry. If it were dropped with the entry, the second placing
    // would reuse the first one's ticket.
    EXPECT_EQ(book.generations.at("m1"), 2);
    EXPECT_EQ(r.events[0].ticket, ticket_of(7, "m1", 2, ""));
    EXPECT_NE(r.events[0].ticket, ticket);
}

TEST(SignalTranslate, CloseBySymbolCancelAndFills) {
    // r1 and a0 share US500 while b0 is on another symbol, so the close by symbol below has both
    // something to take and something to leave.
    signal_book book = book_with(
        {lmt_sell,
         R"({"msg":"place","oid":"a0","symbol":"US500","side":"BUY","type":"LMT","qty_unit":"lots","qty":1,"price":4000})",
         R"({"msg":"place","oid":"b0","symbol":"NQ","side":"BUY","type":"LMT","qty_unit":"lots","qty":1,"price":9})"});
    // First fill: a ledger open carrying the order's ticket; the second: modify-position with fill#1.
    result r = run(book, R"({"msg":"fill","oid":"r1","qty":1,"price":5000})");
    ASSERT_TRUE(r.ok);
    // A fill reported for a resting order goes to the ledger alone; events stays empty, so nothing
    // is sent for it.
    EXPECT_TRUE(r.events.empty());
    ASSERT_EQ(r.ledger.size(), 1u);
    EXPECT_EQ(r.ledger[0].kind, event_kind::open);
    EXPECT_EQ(r.ledger[0].ticket, ticket_of(7, "r1", 1, ""));
    EXPECT_EQ(r.ledger[0].pkind, routing::price_kind::fill);
    EXPECT_EQ(r.text, "fill of 'r1' recorded in the performance ledger - nothing is sent");
    r = run(book, R"({"msg":"fill","oid":"r1","qty":1,"price":5001})");
    EXPECT_EQ(r.ledger[0].kind, event_kind::modify_position);
    EXPECT_EQ(r.ledger[0].ticket, ticket_of(7, "r1", 1, "fill#1"));
    // position_lots is the total filled so far: 1 + 1 = 2.
    EXPECT_EQ(r.ledger[0].position_lots, 2);

    r = run(book, R"({"msg":"close","symbol":"US500","ref_price":4990})");
    ASSERT_EQ(r.events.size(), 2u);
    // a0 comes first although r1 was placed before it.
    EXPECT_EQ(r.oids, (std::vector<std::string>{"a0", "r1"}));
    for (const mt_event& e : r.events) {
        EXPECT_EQ(e.kind, event_kind::cancel_pending);
        // The ref_price prices only the filled part in the ledger; the cancels of the resting
        // orders carry no price kind.
        EXPECT_EQ(e.pkind, routing::price_kind::none);
    }
    ASSERT_EQ(r.ledger.size(), 1u) << "the filled part of r1";
    EXPECT_EQ(r.ledger[0].kind, event_kind::close);
    EXPECT_EQ(r.ledger[0].lots, 2);
    // Both filled contracts are closed, so none remain; a0 had no fill and adds no ledger entry.
    EXPECT_EQ(r.ledger[0].position_lots, 0);
    EXPECT_EQ(r.ledger[0].price, 4990);
    EXPECT_EQ(r.ledger[0].pkind, routing::price_kind::ask) << "closing a sell";
    EXPECT_TRUE(r.book_changed);
    EXPECT_EQ(book.entries.size(), 1u);

    r = run(book, R"({"msg":"close","symbol":"US500"})");
    // Closing a symbol with nothing live is accepted and leaves the book alone, so sending the
    // same close twice does no harm.
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.book_changed);
    EXPECT_EQ(r.text, "nothing live for symbol 'US500'");

    r = run(book, R"({"msg":"cancel","oid":"b0"})");
    ASSERT_EQ(r.events.size(), 1u);
    // b0 was never filled, so its cancel has nothing to close in the ledger.
    EXPECT_TRUE(r.ledger.empty());
    EXPECT_TRUE(book.entries.empty());
}

TEST(SignalTranslate, PositionsAndVirtualPositions) {
    signal_book book;
    result r = run(book, R"({"msg":"position","symbol":"EURUSD","vpos":0.5})");
    // A position message only stores the client's virtual position; it creates no event.
    EXPECT_TRUE(r.ok && r.book_changed && r.has_vpos);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(book.vpos_by_symbol.at("EURUSD"), 0.5);
    // A position names its symbol through a live oid too.
    book = book_with({mkt_buy});
    EXPECT_TRUE(run(book, R"({"msg":"position","oid":"m1","vpos":2})").ok);
    EXPECT_EQ(book.vpos_by_symbol.at("EURUSD"), 2);
    // A refused place records no vpos; a MKT fill is a note only.
    EXPECT_FALSE(run(book, R"({"msg":"place","symbol":"Z","vpos":3})").ok);
    // The place has no oid and is refused, so its valid vpos must not reach the book either.
    EXPECT_EQ(book.vpos_by_symbol.count("Z"), 0u);
    r = run(book, R"({"msg":"fill","oid":"m1","qty":1,"price":1})");
    EXPECT_TRUE(r.ok);
    // The market entry already counts as filled at its ref_price, so recording this fill as well
    // would count the quantity twice.
    EXPECT_FALSE(r.book_changed);
    EXPECT_EQ(r.text, "fill of the MKT entry 'm1' not recorded - it is priced by its ref_price");
}
