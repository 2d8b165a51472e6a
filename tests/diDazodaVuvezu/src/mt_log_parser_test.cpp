/*
 * Feeds terminal journal lines to the parser and compares the fields it extracts. Parsing first
 * finds which kind of event the line describes, then reads ticket, action, type, volume, symbol
 * and prices from left to right with small scanning steps that share one position. The tests cover
 * whole lines first, then unusual ones, then the scanning steps alone. The last test covers the
 * result type, whose assignment merges into the target instead of replacing it.
 */
#include "diDazodaVuvezu/src/MTLogParser.h"

#include <gtest/gtest.h>

namespace {

using result = MTLogParser::ParseResult;

// One journal line with the outcome expected from it. The numbers are what the parser reports,
// which is not always what the line shows: some kinds leave a price or a stop at zero although the
// text has one.
struct sample {
    const char* line;
    // The first flag is the return value of Parse, the second what the filled result says about
    // itself.
    bool parsed, valid;
    int kind;
    uint64_t id;
    const char* action;
    const char* type;
    double volume;
    const char* symbol;
    double price, sl, tp;
    uint64_t id_by;
    double volume_by, price_by;
};

}  // namespace

TEST(JournalLineParser, SampleLines) {
    // Where a line has an arrow, the values behind it count: a stop of 0.95336 followed by 0.94336
    // is reported as 0.94336. Modifying or closing a market order leaves price at 0 even though
    // the line has an "at" value, and a close by another order ignores the 0.96529 take profit.
    // Activated orders and those closed by stop or profit get their kind, 4 or 7, but no further
    // fields, and Parse returns false.
    const sample rows[] = {
        {"modify order #392943628 buy 2.00 EURUSD at 0.96455 sl: 0.95336 tp : 0.96336", true, true, 2, 392943628, "BUY",
         "MKT", 2, "EURUSD", 0, 0.95336, 0.96336, 0, 0, 0},
        {"modify order #392943628 buy 2.00 EURUSD at 0.96455 sl: 0.95336 tp : 0.96336->sl : 0.94336 tp : 0.97336", true,
         true, 2, 392943628, "BUY", "MKT", 2, "EURUSD", 0, 0.94336, 0.97336, 0, 0, 0},
        {"order was opened : #392943539 sell limit 2.00 EURUSD at 0.97362 sl: 0.00000 tp : 0.00000", true, true, 1,
         392943539, "SELL", "LMT", 2, "EURUSD", 0.97362, 0, 0, 0, 0, 0},
        {"order was opened : #392943539 buy stop 3.00 EURUSD at 0.97362 sl: 0.77 tp : 0.99000", true, true, 1,
         392943539, "BUY", "STP", 3, "EURUSD", 0.97362, 0.77, 0.99, 0, 0, 0},
        {"modify pending order #392943648 buy limit 2.00 EURUSD at 0.96461 sl: 0.00000 tp: 0.00000 -> price: "
         "0.96495 sl: 0.00000 tp: 0.00000",
         true, true, 3, 392943648, "BUY", "LMT", 2, "EURUSD", 0.96495, 0, 0, 0, 0, 0},
        {"modify order #392965204 buy 1.00 EURUSD at 0.96128 sl: 0.00000 tp : 0.00000->sl : 0.95002 tp : 0.97255", true,
         true, 2, 392965204, "BUY", "MKT", 1, "EURUSD", 0, 0.95002, 0.97255, 0, 0, 0},
        {"delete pending order #392943539 sell limit 2.00 EURUSD at 0.97362 sl: 0.00000 tp : 0.00000", true, true, 5,
         392943539, "SELL", "LMT", 2, "EURUSD", 0, 0, 0, 0, 0, 0},
        {"close order #392943590 buy 2.00 EURUSD at 0.96501 sl: 0.00000 tp : 0.00000 at price 0.00000", true, true, 6,
         392943590, "BUY", "MKT", 2, "EURUSD", 0, 0, 0, 0, 0, 0},
        {"close order #392943843 sell 2.00 EURUSD at 0.96534 sl: 0.00000 tp : 0.96529 by order #392944125 buy 0.50 "
         "EURUSD at 0.96558 sl: 0.00000 tp : 0.00000",
         true, true, 8, 392943843, "SELL", "MKT", 2, "EURUSD", 0, 0, 0, 392944125, 0.5, 0.96558},
        {"close order #392943843 buy 4.00 EURUSD at 0.96534 sl: 0.00000 tp : 0.96529 by order #392944125 sell 1.75 "
         "EURUSD at 0.96558 sl: 0.00000 tp : 0.00000",
         true, true, 8, 392943843, "BUY", "MKT", 4, "EURUSD", 0, 0, 0, 392944125, 1.75, 0.96558},
        {"order #393072367 buy limit 1.00 EURUSD at 0.97285 activated at price 0.97285", false, false, 4, 0, "", "", 0,
         "", 0, 0, 0, 0, 0, 0},
        {"order #393071522 buy 1.00 EURUSD at 0.96927 closed due take - profit at price 0.96956", false, false, 7, 0,
         "", "", 0, "", 0, 0, 0, 0, 0, 0},
        {"order #393072299 sell 1.00 EURUSD at 0.97045 closed due stop - loss at price 0.97043", false, false, 7, 0, "",
         "", 0, "", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        // A new result for each line, because values left from the previous one could hide a field
        // the parser did not set.
        result got;
        EXPECT_EQ(MTLogParser::Parse(r.line, got), r.parsed) << r.line;
        EXPECT_EQ(got.is_valid(), r.valid) << r.line;
        EXPECT_EQ(got.kind, r.kind) << r.line;
        EXPECT_EQ(got.id, r.id) << r.line;
        EXPECT_EQ(got.action.str(), r.action) << r.line;
        EXPECT_EQ(got.order_type.str(), r.type) << r.line;
        EXPECT_DOUBLE_EQ(got.volume, r.volume) << r.line;
        EXPECT_EQ(got.symbol.str(), r.symbol) << r.line;
        EXPECT_DOUBLE_EQ(got.price, r.price) << r.line;
        EXPECT_DOUBLE_EQ(got.stop_loss, r.sl) << r.line;
        EXPECT_DOUBLE_EQ(got.take_profit, r.tp) << r.line;
        EXPECT_EQ(got.id_by, r.id_by) << r.line;
        EXPECT_DOUBLE_EQ(got.volume_by, r.volume_by) << r.line;
        EXPECT_DOUBLE_EQ(got.price_by, r.price_by) << r.line;
        // The source line is kept in the result even for the kinds that Parse answers with false.
        EXPECT_EQ(got.line.str(), r.line);
    }
    EXPECT_TRUE(MTLogParser::test());
}

TEST(JournalLineParser, FurtherEdges) {
    struct row {
        const char* line;
        bool parsed;
        int kind;
        double price, sl, tp, price_by;
    };
    // A kind of 0 means that no event was recognised; a nonzero kind with a false return means the
    // event was found but a required part was not. Callers therefore cannot take the kind alone as
    // success. Signs are dropped, so "at -0.5" gives 0.5.
    const row rows[] = {
        {"Order was opened : #5 buy 1.00 X at 1.0", false, 0, 0, 0, 0, 0},  // capitals: no context word
        {"nothing here #5 buy 1.00 X at 1.0", false, 0, 0, 0, 0, 0},
        {"order was opened #5 buy 1.00 X at 1.0", false, 0, 0, 0, 0, 0},                       // no ":"
        {"modify order #12 buy 1.00 X", true, 2, 0, 0, 0, 0},                                  // no "sl", no "tp"
        {"order was opened : #7 buy 1.00 X sl: 1.0", false, 1, 0, 0, 0, 0},                    // no "at", no "->"
        {"order was opened : #7 buy 1.00 X at -0.5 sl: -1.5 tp: 2", true, 1, 0.5, 1.5, 2, 0},  // no signs
        {"close order #1 sell 1 X by order #2 buy 0.5 X", true, 8, 0, 0, 0, 0},  // no "at": price by stays 0
        {"close order #1 sell 1 X by order #2", false, 8, 0, 0, 0, 0},           // no volume by
        {"order was opened : #0 buy 1 X at 1", false, 1, 0, 0, 0, 0},            // ticket 0
        {"order was opened : #9 1.00 X at 1", false, 1, 0, 0, 0, 0},             // no action
        {"order was opened : #9 buy", false, 1, 0, 0, 0, 0},                     // no symbol
    };
    for (const auto& r : rows) {
        result got;
        EXPECT_EQ(MTLogParser::Parse(r.line, got), r.parsed) << r.line;
        EXPECT_EQ(got.kind, r.kind) << r.line;
        EXPECT_DOUBLE_EQ(got.price, r.price) << r.line;
        EXPECT_DOUBLE_EQ(got.stop_loss, r.sl) << r.line;
        EXPECT_DOUBLE_EQ(got.take_profit, r.tp) << r.line;
        EXPECT_DOUBLE_EQ(got.price_by, r.price_by) << r.line;
    }

    gtstring<char> line("  Order was opened : #5 BUY 1.00 EURUSD at 1.1 \t");
    result got;
    // The prepare step changes its argument in place, trimming blanks and lowering letters, which
    // is why the line itself is compared afterwards. Without it the capital in "Order" would keep
    // the event from being recognised, as in the first row above.
    EXPECT_TRUE(MTLogParser::Parse(MTLogParser::prepare(line), got));
    EXPECT_EQ(line.str(), "order was opened : #5 buy 1.00 eurusd at 1.1");
    EXPECT_EQ(got.symbol.str(), "eurusd");  // prepare lowers the symbol too

    // An empty shared pointer makes the call return false instead of being dereferenced.
    EXPECT_FALSE(MTLogParser::Parse("modify order #1 buy 1 X", std::shared_ptr<result>()));
    auto shared = std::make_shared<result>();
    EXPECT_TRUE(MTLogParser::Parse("modify order #1 buy 1 X", shared));
    EXPECT_EQ(shared->id, 1u);
}

TEST(JournalLineParser, ScanningSteps) {
    // This position is shared by the calls below, and each one continues where the one before
    // stopped, so their order is part of the test.
    size_t pos = 0;
    const gtstring<char> text("ab #12x 3.5.1 -7 tok  next");
    EXPECT_EQ(MTLogParser::ParseId(text, pos), 12u);
    // The characters "ab #" fill indices 0 to 3 and the digits 4 and 5, so the position rests on
    // the "x" that ended the number.
    EXPECT_EQ(pos, 6u);
    // The second point ends the number: "3.5.1" reads as 3.5, and the rest of it is not returned
    // as the next value, which is 7 from "-7".
    EXPECT_DOUBLE_EQ(MTLogParser::ParseNextDbl(text, pos, -1), 3.5);
    EXPECT_DOUBLE_EQ(MTLogParser::ParseVolume(text, pos), 7.0);
    EXPECT_EQ(MTLogParser::ParseNextAnyString(text, pos, "d").str(), "tok");
    EXPECT_EQ(MTLogParser::ParseSymbol(text, pos).str(), "next");
    // From here the text is used up, so each step returns its default: an empty symbol, or the
    // value passed by the caller.
    EXPECT_EQ(MTLogParser::ParseSymbol(text, pos).str(), "");
    EXPECT_EQ(MTLogParser::ParseNextAnyString(text, pos, "d").str(), "d");
    EXPECT_DOUBLE_EQ(MTLogParser::ParseNextDbl(text, pos, -1), -1.0);
    EXPECT_EQ(MTLogParser::ParseUint64(text, pos, 9), 9u);
    pos = 1000;  // beyond the end reads nothing
    EXPECT_EQ(MTLogParser::ParseId(text, pos), 0u);
    EXPECT_EQ(MTLogParser::ParseSymbol(text, pos).str(), "");
}

TEST(JournalLineParser, ResultMergeValidityAndDump) {
    result fresh;
    EXPECT_EQ(fresh.dump().str(),
              "INVALID  s= a=  v=0.00 vo=0.00 p=0.00000000 id=0 sl=0.00000000 tp=0.00000000 idby=0 pby=0.00000000 "
              "vby=0.00");

    result open;
    ASSERT_TRUE(MTLogParser::Parse("order was opened : #5 buy 1.50 X at 1.25 sl: 1.0 tp: 2.0", open));
    // A status set here makes the dump end with the two ib-os parts, which the dump of the fresh
    // result does not have.
    open.ib_order_status = 8;
    // Without a contract the name and number passed along are not taken over either, so the symbol
    // stays empty and the id 0.
    open.attach_contract(nullptr, "ignored", 3);
    EXPECT_EQ(open.IBKRSymbol().str(), "");
    EXPECT_EQ(open.conid(), 0);
    EXPECT_EQ(open.dump().str(),
              "open s=X a=BUY MKT v=1.50 vo=0.00 p=1.25000000 id=5 sl=1.00000000 tp=2.00000000 "
              "idby=0 pby=0.00000000 vby=0.00 ib-os=8 ib-os-open=0");
    // The text is built at the first call and then kept, so the id has to be final before anyone
    // asks for it.
    EXPECT_EQ(open.ids().str(), "5");
    open.id = 6;
    EXPECT_EQ(open.ids().str(), "5");  // formatted once
    EXPECT_EQ(open.id_bys().str(), "0");

    // Merging: texts only where empty, the first volume as volume at open, the numbers of the other.
    result book(5);
    book.symbol = "Y";
    book.line = "mine";
    // Assignment does not make an equal copy: the target keeps its own symbol and line and takes
    // the action, which it did not have. Code that needs a clean result has to reset or construct
    // one.
    book = open;
    EXPECT_EQ(book.symbol.str(), "Y");
    EXPECT_EQ(book.action.str(), "BUY");
    EXPECT_EQ(book.id, 5u);
    EXPECT_DOUBLE_EQ(book.price, 1.25);
    EXPECT_DOUBLE_EQ(book.volume_at_open, 1.5);
    EXPECT_EQ(book.line.str(), "mine");
    result later;
    later.volume = 0.5;
    later.kind = 6;
    // The second merge brings a volume of 0.5. It replaces the current volume, while the volume at
    // open stays at 1.5 from the first merge, so a partial close can be compared with the original
    // size.
    book = later;
    EXPECT_DOUBLE_EQ(book.volume_at_open, 1.5);
    EXPECT_DOUBLE_EQ(book.volume, 0.5);
    EXPECT_EQ(book.kind, 6);
    result none_yet(1);
    // A result without volume must not count as the first one; otherwise the volume at open would
    // be fixed at 0 before the real 1.5 arrives.
    none_yet = result();  // no volume brought
    none_yet = open;
    EXPECT_DOUBLE_EQ(none_yet.volume_at_open, 1.5);

    book.context(3);
    EXPECT_EQ(book.line.str(), "mine");
    // Changing the context to 3 kept the line, whereas 9 clears it. A result of kind 9 is also not
    // valid, and its dump says so before the name of the kind.
    book.context(9);
    EXPECT_EQ(book.line.str(), "");
    EXPECT_FALSE(book.is_valid());
    EXPECT_EQ(book.dump().str().substr(0, 20), "INVALID IBKR closed ");

    struct validity {
        int kind;
        uint64_t id, id_by;
        const char* symbol;
        const char* action;
        const char* type;
        double volume, volume_by, price;
        bool valid;
    };
    // What is required depends on the kind. An opening (1) needs a type and a volume, a
    // modification (2) neither, a pending modification (3) a price, a deletion (5) no action, and
    // a close by another order (8) the other ticket. Kinds 0, 4 and 7 are invalid here even with
    // the other fields filled.
    const validity rows[] = {
        {1, 1, 0, "X", "BUY", "MKT", 1, 0, 0, true},  {1, 1, 0, "X", "BUY", "", 1, 0, 0, false},
        {1, 1, 0, "X", "BUY", "MKT", 0, 0, 0, false}, {2, 1, 0, "X", "BUY", "", 0, 0, 0, true},
        {2, 0, 0, "X", "BUY", "", 0, 0, 0, false},    {3, 1, 0, "X", "BUY", "", 0, 0, 0, false},
        {3, 1, 0, "X", "BUY", "", 0, 0, 1, true},     {5, 1, 0, "X", "", "", 0, 0, 0, true},
        {6, 1, 0, "", "", "", 0, 0, 0, false},        {8, 1, 2, "X", "SELL", "", 0, 0.5, 0, true},
        {8, 1, 0, "X", "SELL", "", 0, 0.5, 0, false}, {4, 1, 0, "X", "BUY", "MKT", 1, 0, 1, false},
        {7, 1, 0, "X", "BUY", "MKT", 1, 0, 1, false}, {0, 1, 0, "X", "BUY", "MKT", 1, 0, 1, false},
    };
    for (const auto& v : rows) {
        result r(v.id);
        r.kind = v.kind;
        r.id_by = v.id_by;
        r.symbol = v.symbol;
        r.action = v.action;
        r.order_type = v.type;
        r.volume = v.volume;
        r.volume_by = v.volume_by;
        r.price = v.price;
        EXPECT_EQ(r.is_valid(), v.valid) << v.kind;
    }

    result reset_me;
    MTLogParser::Parse("order was opened : #5 buy 1.50 X at 1.25", reset_me);
    // A reset empties the texts, prices and kind, and leaves the given number as the new ticket,
    // so the object can serve for another line.
    reset_me.reset(9);
    EXPECT_EQ(reset_me.kind, 0);
    EXPECT_EQ(reset_me.id, 9u);
    EXPECT_EQ(reset_me.symbol.str(), "");
    EXPECT_DOUBLE_EQ(reset_me.price, 0.0);
    EXPECT_EQ(reset_me.line.str(), "");
}
