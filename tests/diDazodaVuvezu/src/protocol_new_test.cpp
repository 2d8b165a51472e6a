/*
 * Checks how JSON messages from the terminal side are read: the typed getters, their defaults, the
 * tickets found inside order comments and the hash that identifies a terminal instance. A message
 * is parsed on construction, and its getters then answer from the parsed document or return a
 * default when a field is absent or has the wrong type. Some values are kept after their first
 * reading, which matters for the position id. The last test goes the other way, filling a template
 * and reading its text back through the same class.
 */
#include "diDazodaVuvezu/src/protocol_new.h"

#include <gtest/gtest.h>

#include "diDazodaVuvezu/src/mt_copier_msg.h"

namespace {

// FNV-1a 64 written out here, apart from the program's routine.
uint64_t fnv1a(const std::string& bytes) {
    // The loop takes each byte as unsigned, because a negative char would be sign-extended and
    // change the upper bits of the hash. The multiplication is meant to wrap at 64 bits.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The literals join into one line of JSON. The deal is the largest unsigned 64-bit number, which
// shows that it passes through neither a signed integer nor a double.
const char* const full_trade =
    R"({"msgt":4,"cpym":1,"ti":1700000000,"sbl":" eurusd ","trans":6,"ot":1,"os":4,"deal":18446744073709551615,)"
    R"("dt":1,"det":2,"tck":392943628,"pid":77,"pidb":0,"pidv":76,"pot":1,"potv":0,"pitv":0,"lots":0.25,)"
    R"("pop":1.1,"pos":0.15,"posv":0.1,"price":1.08765,"lmt":0.0,"stp":0.0,"sl":1.1,"tp":1.05,"mgc":4711,)"
    R"("exp":0,"cnt":"Close hedge by #123"})";

}  // namespace

TEST(EaMessage, ReadsEveryFieldOfATrade) {
    qv_mt_protocol m(full_trade);
    ASSERT_TRUE(m.parse_ok());
    EXPECT_EQ(m.msgt(), 4);
    EXPECT_FALSE(m.IsAdminCommand());
    EXPECT_EQ(m.copy_mode(), 1);
    EXPECT_EQ(m.symbol().str(), "EURUSD");
    EXPECT_EQ(m.transtype(), 6);
    EXPECT_EQ(m.mt_ordertype(), 1);
    // Type 1 supplies both answers: the order type is a market order and the action is a sale. The
    // action from the deal comes separately from the "dt" field.
    EXPECT_EQ(m.ordertype().str(), "MKT");
    EXPECT_EQ(m.action().str(), "SELL");
    EXPECT_EQ(m.deal(), 18446744073709551615ull);
    EXPECT_EQ(m.action_from_deal_mt5().str(), "SELL");
    EXPECT_EQ(m.ticket(), 392943628u);
    EXPECT_EQ(m.posid(), 77u);
    EXPECT_EQ(m.PositionType(), 1);
    EXPECT_DOUBLE_EQ(m.lots(), 0.25);
    EXPECT_EQ(m.comment().str(), "Close hedge by #123");
    // There is no field for this ticket; it is taken from the number after "by #" in the comment.
    EXPECT_EQ(m.ticket_hedge(), 123u);
    // Fields the readers take directly from the document.
    EXPECT_EQ(m.get_int("/det", -1), 2);
    EXPECT_EQ(m.get_int("/os", -1), 4);
    EXPECT_EQ(m.get_uint64("/pidv", 0), 76u);
    EXPECT_EQ(m.get_int("/potv", -1), 0);
    EXPECT_EQ(m.get_int("/mgc", 0), 4711);
    EXPECT_DOUBLE_EQ(m.get_dbl("/price", 0), 1.08765);
    EXPECT_DOUBLE_EQ(m.get_dbl("/pos", 0), 0.15);
    EXPECT_DOUBLE_EQ(m.get_dbl("/sl", 0), 1.1);
    EXPECT_DOUBLE_EQ(m.get_dbl("/tp", 0), 1.05);
    EXPECT_EQ(m.raw_text().str(), full_trade);
}

TEST(EaMessage, RegistrationIdentity) {
    qv_mt_protocol m(R"({"msgt":0,"mtv":54,"acc_name":" 123","company":"Acme Markets","cpym":-1,"eav":61,)"
                     R"("dllv":3,"location":"C:\\MT5","lgfn":"ea.log","role":"target"})");
    EXPECT_EQ(m.msgt(), 0);
    EXPECT_TRUE(m.IsAdminCommand());
    EXPECT_EQ(m.mt_version(), 54);
    EXPECT_EQ(m.account().str(), " 123");  // as sent: not trimmed
    EXPECT_EQ(m.company().str(), "Acme Markets");
    EXPECT_EQ(m.copy_mode(), -1);
    EXPECT_EQ(m.location().str(), "C:\\MT5");
    EXPECT_EQ(m.ea_logfile_name().str(), "ea.log");
    EXPECT_EQ(m.get_str("/role", "").str(), "target");
    EXPECT_EQ(m.get_int("/eav", 0), 61);
}

TEST(EaMessage, FloatingFieldsTakeAnyNumber) {
    struct row {
        const char* json;
        double lots;   // lots()
        double price;  // get_dbl("/price", 0)
    };
    // The two columns have different defaults: lots() itself answers -1 for an absent or mistyped
    // size, so that a real 0 can be told apart, while the price gets the 0 passed by the caller.
    // Integers are accepted and converted, so a price of 3e2 and one of 300 read the same.
    const row rows[] = {
        {R"({"lots":1,"price":1})", 1.0, 1.0},  // a writer that prints 1.0 as 1
        {R"({"lots":1.0,"price":1.0})", 1.0, 1.0},
        {R"({"lots":0,"price":0})", 0.0, 0.0},  // a zero size reads 0, as 0.0 does, not absent
        {R"({"lots":-2,"price":3e2})", -2.0, 300.0},
        {R"({"lots":"1","price":"1.5"})", -1.0, 0.0},  // texts are no numbers
        {R"({"lots":true,"price":null})", -1.0, 0.0},
        {R"({})", -1.0, 0.0},
        {R"({"lots":18446744073709551615})", 18446744073709551615.0, 0.0},
    };
    for (const auto& r : rows) {
        qv_mt_protocol m(r.json);
        EXPECT_DOUBLE_EQ(m.lots(), r.lots) << r.json;
        EXPECT_DOUBLE_EQ(m.get_dbl("/price", 0), r.price) << r.json;
    }
    // The document's own read stays strict for everything else that uses it.
    qv_mt_protocol m(R"({"lots":1})");
    // The cast selects the get_dbl of the base class, which does not accept the integer 1 as a
    // floating number and returns the default of -1, where lots() on the same object would give 1.
    EXPECT_DOUBLE_EQ(static_cast<const json_qv::doc&>(m).get_dbl("/lots", -1), -1.0);
}

TEST(EaMessage, DefaultsForAbsentOrMistypedFields) {
    struct row {
        const char* json;
        int msgt;
        bool admin;
        uint64_t ticket;
        int mtv, cpym, trans, pot;
    };
    // Integers are not converted from other types: "5" and 5.0 both leave the ticket at 0. A copy
    // mode of 2147483648 is one above the int range and gives -1, while a transaction type of -3
    // is passed on unchanged. A message without a usable type reads as -1 and counts as an admin
    // command, so callers should check the type as well.
    const row rows[] = {
        {R"({"tck":-5})", -1, true, 0, 0, -1, -1, -1},
        {R"({"msgt":2,"tck":"5"})", 2, false, 0, 0, -1, -1, -1},
        {R"({"msgt":3,"tck":5.0})", 3, false, 0, 0, -1, -1, -1},
        {R"({"msgt":4,"tck":5})", 4, false, 5, 0, -1, -1, -1},
        {R"({"msgt":1.0,"mtv":"5","cpym":2147483648,"trans":-3,"pot":0})", -1, true, 0, 0, -1, -3, 0},
        {R"({"msgt":6,"mtv":4,"cpym":0,"trans":90,"pot":1})", 6, true, 0, 4, 0, 90, 1},
    };
    for (const auto& r : rows) {
        qv_mt_protocol m(r.json);
        EXPECT_EQ(m.msgt(), r.msgt) << r.json;
        EXPECT_EQ(m.IsAdminCommand(), r.admin) << r.json;
        EXPECT_EQ(m.ticket(), r.ticket) << r.json;
        EXPECT_EQ(m.mt_version(), r.mtv) << r.json;
        EXPECT_EQ(m.copy_mode(), r.cpym) << r.json;
        EXPECT_EQ(m.transtype(), r.trans) << r.json;
        EXPECT_EQ(m.PositionType(), r.pot) << r.json;
        EXPECT_EQ(m.symbol().str(), "") << r.json;
        EXPECT_EQ(m.action_from_deal_mt5().str(), "") << r.json;
    }
}

TEST(EaMessage, OrderTypeNames) {
    const char* types[] = {"MKT", "MKT", "LMT", "LMT", "STP", "STP", "STPLMT", "STPLMT"};
    // The loop runs past both ends of the known range 0 to 7, where the answer must be empty.
    // Within it, even numbers are purchases and odd ones sales, and each pair shares one name.
    for (int ot = -1; ot <= 9; ++ot) {
        qv_mt_protocol m("{\"ot\":" + std::to_string(ot) + "}");
        const bool known = ot >= 0 && ot <= 7;
        EXPECT_EQ(m.ordertype().str(), known ? types[ot] : "") << ot;
        EXPECT_EQ(m.action().str(), known ? (ot % 2 == 0 ? "BUY" : "SELL") : "") << ot;
    }
}

TEST(EaMessage, SymbolIsUpperCasedThenTrimmed) {
    // Blanks, tabs and line ends are removed at the edges, while points, slashes and other signs
    // inside the symbol stay. A number in this field is not turned into text.
    const std::pair<const char*, const char*> rows[] = {
        {R"({"sbl":" eurusd "})", "EURUSD"},
        {R"({"sbl":"\teurUSD.m\r\n"})", "EURUSD.M"},
        {R"({"sbl":"xau/usd#"})", "XAU/USD#"},
        {R"({"sbl":"d\u00e9"})", "D\xc3\xa9"},  // bytes beyond ASCII stay as they are
        {R"({"sbl":5})", ""},
    };
    for (const auto& [json, symbol] : rows) EXPECT_EQ(qv_mt_protocol(json).symbol().str(), symbol) << json;
}

TEST(EaMessage, CommentGrammar) {
    struct row {
        const char* comment;
        uint64_t from, to, hedge;
        int partial;
    };
    // A ticket is the first run of digits after a "#" that follows the keyword, so "from #abc77x"
    // gives 77 but "from 77" gives 0. Letter case does not matter. The partial flag needs
    // "partial" before "close", and a ticket above 64 bits reads as 0 instead of wrapping.
    const row rows[] = {
        {"close hedge by #123", 0, 0, 123, 0},
        {"from #abc77x", 77, 0, 0, 0},
        {"from 77", 0, 0, 0, 0},
        {"FROM #12 to #34", 12, 34, 0, 0},
        {"stop #12", 0, 12, 0, 0},  // "to" inside "stop"
        {"Partial CLOSE", 0, 0, 0, 1},
        {"close partial", 0, 0, 0, 0},
        {"partial close from #5", 5, 0, 0, 1},
        {"to #99999999999999999999", 0, 0, 0, 0},  // too big for a ticket
        {"to #18446744073709551615", 0, 18446744073709551615ull, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        // The comment is inserted without escaping, so a new row must not contain a quote or
        // backslash, or the JSON would change.
        qv_mt_protocol m(std::string(R"({"cnt":")") + r.comment + "\"}");
        EXPECT_EQ(m.ticket_from(), r.from) << r.comment;
        EXPECT_EQ(m.ticket_to(), r.to) << r.comment;
        EXPECT_EQ(m.ticket_hedge(), r.hedge) << r.comment;
        EXPECT_EQ(m.partial_close(), r.partial) << r.comment;
    }
    EXPECT_EQ(qv_mt_protocol::TicketFromExpression("from #12", ""), 0u);
    EXPECT_EQ(qv_mt_protocol::TicketFromExpression("", "from"), 0u);
    EXPECT_EQ(qv_mt_protocol::TicketFromExpression("from #", "from"), 0u);
    // The search begins at the keyword, so the 5 before it is passed over; behind the next "#" the
    // first digits are 6, and the 7 is no longer read.
    EXPECT_EQ(qv_mt_protocol::TicketFromExpression("# 5 from # x 6 7", "from"), 6u);
}

TEST(EaMessage, PositionIdSetByTheCallerWinsOnlyWhileUnread) {
    qv_mt_protocol fresh(R"({"pid":5})");
    fresh.posid(7);
    EXPECT_EQ(fresh.posid(), 7u);

    qv_mt_protocol read(R"({"pid":5})");
    // This reading fixes the value at 5, after which the ordinary setter has no effect. To replace
    // it later, the caller has to use force_posid, as below.
    EXPECT_EQ(read.posid(), 5u);
    read.posid(7);
    EXPECT_EQ(read.posid(), 5u);
    read.force_posid(9);
    EXPECT_EQ(read.posid(), 9u);
}

TEST(EaMessage, FolderNameAndInstanceHash) {
    // The name is the lowered company, the account as given and "v" with the version. The version
    // is not normalised here, so 54 and 5 give different folders.
    EXPECT_EQ(qv_mt_protocol::make_plugin_folder_name("Pepperstone", "12345678", 5).str(), "pepperstone_12345678_v5");
    const std::string folder = "acme markets_123_v54";
    ASSERT_EQ(qv_mt_protocol::make_plugin_folder_name("Acme Markets", "123", 54).str(), folder);
    ASSERT_EQ(folder.size(), 20u);

    qv_mt_protocol m(R"({"msgt":0,"mtv":54,"acc_name":"123","company":"Acme Markets"})");
    // The instance hash is taken over the folder name, so a change to how that name is built would
    // also change the hash of each existing terminal.
    EXPECT_EQ(m.mtinstance_hash(), fnv1a(folder));
    // Blanks and punctuation of the company stay; only A-Z are lowered.
    EXPECT_EQ(qv_mt_protocol::make_plugin_folder_name("ÄB-C.", "x y", -1).str(), "Äb-c._x y_v-1");
}

TEST(EaMessage, BrokenTextsFailWhole) {
    const std::string deep(1000000, '[');
    // The filler alone is as long as the permitted maximum, so the JSON around it takes the whole
    // text over the limit.
    const std::string oversize = R"({"msgt":4,"cnt":")" + std::string(qv_mt_protocol::max_text, 'x') + "\"}";
    const std::string broken[] = {
        R"({"msgt":4,"lots":0.1)",     // not closed
        R"({"msgt":4,"lots":0.1,})",   // trailing comma
        R"({"msgt":4,"lots":1e400})",  // no double holds it
        R"({"msgt":4,"lots":NaN})",
        deep,  // nesting that a recursive reader would not survive
        oversize,
    };
    for (const auto& text : broken) {
        // After a failed parse the getters return their defaults, and no part of the message read
        // before the error is visible. The raw text keeps its full length even when oversized, so
        // it can still be logged.
        qv_mt_protocol m(text);
        EXPECT_FALSE(m.parse_ok()) << text.substr(0, 40);
        EXPECT_FALSE(m.valid());
        EXPECT_EQ(m.msgt(), -1);
        EXPECT_DOUBLE_EQ(m.lots(), -1.0);
        EXPECT_EQ(m.raw_text().length(), text.size());
    }
    // A failed parse also drops what an earlier one left.
    qv_mt_protocol m(R"({"msgt":4})");
    EXPECT_FALSE(m.do_parse("{"));
    EXPECT_EQ(m.get_int("/msgt", -1), -1);
}

TEST(EaMessage, ArrivalStampIsTheIntakes) {
    qv_mt_protocol m(R"({"msgt":2})");
    // Parsing does not set the stamp: it stays 0 until the receiving code stores one.
    EXPECT_EQ(m.arrival_us(), 0);
    m.set_arrival_us(1700000000123456);
    EXPECT_EQ(m.arrival_us(), 1700000000123456);
    EXPECT_EQ(m.get_ib_contract(), nullptr);
}

TEST(CopierMessageTemplates, OnlyTheRegisterTemplateIsJson) {
    mt_copier_msg m;
    EXPECT_TRUE(m.SelectMsg(0));
    EXPECT_EQ(m.to_str("", "").str(),
              R"({"msgt":0,"company":"","acc_name":"","location":"","mtv":0,"eav":0,"dllv":0,"lgfn":""})");
    // These kinds have no JSON template, so selecting them fails, but the register document loaded
    // before stays in place. That is why the unknown kind 9 then succeeds, whereas -1 on an object
    // that has loaded nothing fails.
    for (int kind = 1; kind <= 4; ++kind) EXPECT_FALSE(m.SelectMsg(kind)) << kind;
    EXPECT_TRUE(m.SelectMsg(9));  // the register document is still there

    // SetTag can be chained. Tags such as "/tck" and "/lots", which the register template does not
    // contain, are added by setting them.
    m.SetTag("/company", "Acme").SetTagi("/mtv", 5);
    m.SetTagui("/tck", 18446744073709551615ull);
    m.SetTagd("/lots", 0.5);
    // Reading the text back with the message class shows that the written types suit its strict
    // getters: the ticket arrives as an unsigned integer without losing digits.
    qv_mt_protocol back(m.to_str("", ""));
    EXPECT_EQ(back.company().str(), "Acme");
    EXPECT_EQ(back.mt_version(), 5);
    EXPECT_EQ(back.ticket(), 18446744073709551615ull);
    EXPECT_DOUBLE_EQ(back.lots(), 0.5);

    mt_copier_msg empty;
    EXPECT_FALSE(empty.SelectMsg(-1));
}
