/*
 * Checks how a text of ";tag=value" fields is read, edited and printed. The static helpers work on
 * a text passed in; a parser object holds its own text, and named getters such as symbol() or
 * lots() read one tag from it. Some getters keep their first answer, so the order of calls on one
 * object matters, and command() replaces the text without clearing those answers. The later tests
 * cover tickets hidden in comments, fingerprints, log and dump lines, and timeouts under several
 * time zones.
 */
#include "diDazodaVuvezu/src/protocol_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using qv_bridge_protocol::parser;

// The default stands for a missing field, never for an empty one: ";61=" yields "" while an absent
// tag yields "x". A field is recognised by its whole key, leading ";" and "=" included, which
// keeps tag 6 apart from tag 61. A value ends at the next ";", so a further "=" belongs to it.
TEST(TagTextParser, TagLookup) {
    struct row {
        const char* text;
        int tag;
        const char* expected;  // with the default "x"
    };
    const row rows[] = {
        {";1=80;61=12345 ;60=eurusd", 61, "12345"},  // trimmed
        {";1=80;61=\t12 \r\n;60=x", 61, "12"},
        {";1=80;61=", 61, ""},    // present and empty: not the default
        {";1=80;61=5", 6, "x"},   // ";6=" is not inside ";61="
        {";62=1;62=2", 62, "1"},  // the first field counts
        {"1=80;62=3", 1, "x"},    // no leading ";": the first field is never found
        {"1=80;62=3", 62, "3"},
        {"", 1, "x"},
        {";1=", 61, "x"},  // shorter than the key
        {";1=80;61=a=b;60=c", 61, "a=b"},
    };
    for (const auto& r : rows) EXPECT_EQ(parser::extract_tag(r.tag, r.text, "x").str(), r.expected) << r.text;
    // The named getter follows the same first-field rule as the static lookup.
    EXPECT_EQ(parser(";62=1;62=2").order_status(), 1);
}

TEST(TagTextParser, TypedReads) {
    // The large numbers sit on type limits. 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    // 18446744073709551615 is 2^64 - 1, the largest value that fits, and the one after it no
    // longer does.
    const parser p(
        ";1=80;10=12ab;11=abc;12=4294967297;13=-9000000000;14=18446744073709551615;"
        "15=18446744073709551616;16=1.5e3;17=-7;18= 2.5x");
    EXPECT_EQ(p.tag_i(10, 0), 12);  // leading digits count
    EXPECT_EQ(p.tag_i(11, 5), 0);   // nothing numeric leads
    EXPECT_EQ(p.tag_i(12, 0), 1);   // cut to 32 bits
    // The default comes back only for an absent field. Tag 11 is present with "abc" and gives 0
    // above, although its default is 5.
    EXPECT_EQ(p.tag_i(99, -3), -3);
    EXPECT_EQ(p.tag_i64(13, 0), -9000000000LL);
    EXPECT_EQ(p.tag_ui64(14, 0), 18446744073709551615ull);
    EXPECT_EQ(p.tag_ui64(15, 7), 0u);  // out of range
    EXPECT_EQ(p.tag_ui64(11, 7), 0u);
    EXPECT_EQ(p.tag_ui64(99, 7), 7u);
    EXPECT_DOUBLE_EQ(p.tag_d(16, 0), 1500.0);
    // The leading blank is skipped and reading stops at the "x".
    EXPECT_DOUBLE_EQ(p.tag_d(18, 0), 2.5);
    EXPECT_DOUBLE_EQ(p.tag_d(64, 0.1234567), 0.123457);  // the default passes through "%f"
    EXPECT_DOUBLE_EQ(p.tag_d(11, 9), 0.0);
    EXPECT_EQ(p.tag_s(99, "d").str(), "d");
}

// Reads one full order text through the named getters, then swaps the text. The reads in the first
// part also fill the caches that the last part relies on, so removing one of them can change what
// the end of the test sees.
TEST(TagTextParser, OrderFields) {
    parser p(
        ";1=80;60= eurusd.m ;61=392943628;62=1;63=3;64=1.0850;65=1.0900;66=1.0800;67=0.50;68=7;69=2;70=4711;"
        "71=from #12;74=C:\\MT4;75=EU;77=4;78=1700000000;79=1.0840;80=1.0860;81=1699999000;82=77;83=-0.5;"
        "85=1.2;86=1700000500;87=1;89=1.2;90=1.0;91=1.0875;92=Acme;93=123;94=1000.5;95=990.25;96=1;97=6;"
        "99=0.25;101=76;500=2023-11-14 22:13:20.123;501=555;504=ea.log;505=1");
    EXPECT_EQ(p.category(), 80);
    EXPECT_TRUE(p.is_order());
    EXPECT_FALSE(p.is_history());
    EXPECT_EQ(p.type_s().str(), "order");
    // -1 means that the category is not 20. A category 20 text without tag 800 gives -2 instead,
    // as DefaultsWithoutTags shows.
    EXPECT_EQ(p.admin_command(), -1);
    // The symbol is trimmed and put in upper case: " eurusd.m " becomes "EURUSD.M".
    EXPECT_EQ(p.symbol().str(), "EURUSD.M");
    EXPECT_EQ(p.ticket().str(), "392943628");
    EXPECT_EQ(p.ticket_i64(), 392943628u);
    EXPECT_EQ(p.order_status(), 1);
    EXPECT_EQ(p.order_type(), 3);
    // Type 3 from tag 63 is split into two names, the side SELL here and the kind LMT on the next
    // line.
    EXPECT_EQ(p.action().str(), "SELL");
    EXPECT_EQ(p.order_type_s().str(), "LMT");
    EXPECT_DOUBLE_EQ(p.price(), 1.085);
    EXPECT_DOUBLE_EQ(p.mt_target(), 1.09);
    EXPECT_DOUBLE_EQ(p.mt_stop(), 1.08);
    EXPECT_DOUBLE_EQ(p.lots(), 0.5);
    EXPECT_EQ(p.expiry(), 7);
    EXPECT_EQ(p.tif().str(), "GTD");
    EXPECT_EQ(p.magic(), 4711);
    EXPECT_EQ(p.comment().str(), "from #12");
    // The ticket is taken from the comment "from #12", not from a tag of its own.
    EXPECT_EQ(p.ticket_from(), 12u);
    EXPECT_EQ(p.location().str(), "C:\\MT4");
    EXPECT_EQ(p.alias().str(), "EU");
    EXPECT_EQ(p.mt_version(), 4);
    EXPECT_EQ(p.open_time_str().str(), "2023-11-14 22:13:20");
    EXPECT_DOUBLE_EQ(p.stop_limit(), 1.084);
    EXPECT_DOUBLE_EQ(p.price_current(), 1.086);
    EXPECT_EQ(p.setup_time(), 1699999000);
    EXPECT_EQ(p.position_id(), 77u);
    EXPECT_DOUBLE_EQ(p.current_positions(), -0.5);
    EXPECT_EQ(p.ea_version().str(), "1.2");
    // 1700000500 is 500 seconds, or 8 minutes 20 seconds, after the open time 22:13:20, hence
    // 22:21:40.
    EXPECT_EQ(p.close_time_str().str(), "2023-11-14 22:21:40");
    EXPECT_EQ(p.deal_type(), 1);
    EXPECT_EQ(p.action_from_deal_mt5().str(), "SELL");
    EXPECT_DOUBLE_EQ(p.position_target(), 1.2);
    EXPECT_DOUBLE_EQ(p.position_stop(), 1.0);
    EXPECT_DOUBLE_EQ(p.close_price(), 1.0875);
    EXPECT_EQ(p.company().str(), "Acme");
    EXPECT_EQ(p.mt_account().str(), "123");
    EXPECT_DOUBLE_EQ(p.balance(), 1000.5);
    EXPECT_DOUBLE_EQ(p.equity(), 990.25);
    EXPECT_EQ(p.DealEntryType(), 1);
    EXPECT_EQ(p.transaction_type(), 6);
    EXPECT_DOUBLE_EQ(p.mt_positions_prev(), 0.25);
    EXPECT_EQ(p.position_id_prev(), 76u);
    EXPECT_EQ(p.transid(), 555);
    EXPECT_EQ(p.ea_logfile_name().str(), "ea.log");
    EXPECT_EQ(p.copy_mode(), 1);
    // Built from the company (92), account (93) and version (77), with the company in lower case.
    EXPECT_EQ(p.mt_account_ident().str(), "acme_123_v4");

    _SYSTEMTIME t;
    ASSERT_TRUE(p.open_time_write(t));
    EXPECT_EQ(t.wYear, 2023);
    EXPECT_EQ(t.wHour, 22);
    // Tag 500 holds a formatted time rather than a count of seconds. The accepted form has 23
    // characters, ending in three digits of milliseconds.
    ASSERT_TRUE(p.detection_time(t));
    EXPECT_EQ(t.wMilliseconds, 123);
    EXPECT_FALSE(parser(";500=2023-11-14 22:13:20.12").detection_time(t));  // 22 characters

    // The caches answer for the old text after the text is replaced.
    p.command(";1=81;60=GBPUSD;61=9;71=to #5;77=5");
    // The new text carries other values for all five of these fields, yet the answers read earlier
    // stay. A parser that is to see fresh values for them must be a new object.
    EXPECT_EQ(p.category(), 80);
    EXPECT_EQ(p.symbol().str(), "EURUSD.M");
    EXPECT_EQ(p.ticket().str(), "392943628");
    EXPECT_EQ(p.comment().str(), "from #12");
    EXPECT_EQ(p.mt_version(), 4);
    EXPECT_EQ(p.lots(), 0.0);  // not cached: read from the new text
}

// The first category() call finds no tag 1 and stores -2. That stored answer outlives the new
// text, which is why is_order() is false below although the text now says 80.
TEST(TagTextParser, DefaultsWithoutTags) {
    parser p(";2=x");
    EXPECT_EQ(p.category(), -2);
    p.command(";1=80");
    EXPECT_EQ(p.category(), -2);  // kept
    EXPECT_FALSE(p.is_order() || p.is_admin() || p.is_history() || p.is_position() || p.is_sync() ||
                 p.is_balance_equity() || p.is_close_ticket());
    EXPECT_EQ(p.type_s().str(), "");
    EXPECT_EQ(p.order_status(), -1);
    EXPECT_EQ(p.order_type(), -1);
    EXPECT_EQ(p.action().str(), "");
    EXPECT_EQ(p.order_type_s().str(), "MKT");  // tag 63 read with the default 0
    EXPECT_EQ(p.tif().str(), "GTC");
    EXPECT_EQ(p.deal_type(), -1);
    EXPECT_EQ(p.DealEntryType(), -1);
    EXPECT_EQ(p.transaction_type(), -1);
    EXPECT_EQ(p.open_time_str().str(), "");
    _SYSTEMTIME t;
    // A failed call must still leave the year at 0, so the structure is checked after the false
    // result too.
    EXPECT_FALSE(p.open_time_write(t));
    EXPECT_EQ(t.wYear, 0);
    EXPECT_DOUBLE_EQ(p.close_price(), 0.0);
    // Missing company and account leave their separators in place, and a missing version counts as
    // 0.
    EXPECT_EQ(p.mt_account_ident().str(), "__v0");

    EXPECT_EQ(parser(";1=20").admin_command(), -2);
    EXPECT_EQ(parser(";1=20;800=7").admin_command(), 7);
    EXPECT_TRUE(parser(";1=84").is_balance_equity());
}

// The value of tag 86 must be greater than 1970, so 1971 passes and 1970 does not.
// is_closed_history() also needs category 81, which is why the same close value fails with
// category 80.
TEST(TagTextParser, CloseTime) {
    EXPECT_TRUE(parser(";1=81;86=1971").close_time_valid());
    EXPECT_FALSE(parser(";1=81;86=1970").close_time_valid());
    EXPECT_TRUE(parser(";1=81;86=1971").is_closed_history());
    EXPECT_FALSE(parser(";1=80;86=1971").is_closed_history());
}

// Both helpers edit the text in place. remove_tag() cuts the field together with its leading ";"
// and returns the value as it stood, blanks included; for an absent tag it returns the default and
// leaves the text alone.
TEST(TagTextParser, RemoveAndReplace) {
    qv_mfc_str t(";1=80;62= 3 ;60=A");
    EXPECT_EQ(parser::remove_tag(62, t, "x").str(), " 3 ");  // untrimmed
    EXPECT_EQ(t.str(), ";1=80;60=A");
    EXPECT_EQ(parser::remove_tag(62, t, "x").str(), "x");
    EXPECT_EQ(t.str(), ";1=80;60=A");
    qv_mfc_str last(";1=80;60=A");
    EXPECT_EQ(parser::remove_tag(60, last, "x").str(), "A");
    EXPECT_EQ(last.str(), ";1=80");

    struct row {
        const char* text;
        bool found;
        const char* after;
    };
    // The first field with the tag supplies the old value, and whole fields equal to it are then
    // replaced. In ";62=3;60=A;62=3" both change, but in ";62=35;62=3" the old value is 35, so
    // ";62=3" stays.
    const row rows[] = {
        {";1=80;62=3;60=A;62=3", true, ";1=80;62=4;60=A;62=4"},
        {";62=3;62=35", true, ";62=4;62=35"},  // only whole fields: ;62=35 keeps its value
        {";62=35;62=3", true, ";62=4;62=3"},   // the first field is ;62=35
        {";62=", true, ";62=4"},
        {";1=80", false, ";1=80"},
    };
    for (const auto& r : rows) {
        qv_mfc_str text(r.text);
        EXPECT_EQ(parser::replace_tag_value(62, text, "4"), r.found) << r.text;
        EXPECT_EQ(text.str(), r.after) << r.text;
    }

    // The static function reports a missing tag 1 as -1, where the getter category() gives -2. A
    // value that is not a number gives 0, and tag 1 need not come first.
    EXPECT_EQ(parser::get_category("no fields"), -1);
    EXPECT_EQ(parser::get_category(";1=abc"), 0);
    EXPECT_EQ(parser::get_category(";1=30;750=2"), 30);
    EXPECT_EQ(parser::get_category(";2=5;1=84"), 84);
}

// The expression is matched without regard to case, then a "#", optional blanks and digits must
// follow. Every failure here gives 0: no "#", no digits, a number too large, an empty text or an
// empty expression. Callers therefore cannot tell these cases apart.
TEST(TagTextParser, CommentTickets) {
    EXPECT_EQ(parser::TicketFromExpression("Close from #  778 x", "FROM"), 778u);
    EXPECT_EQ(parser::TicketFromExpression("from 778", "from"), 0u);
    EXPECT_EQ(parser::TicketFromExpression("from #x", "from"), 0u);
    EXPECT_EQ(parser::TicketFromExpression("from #99999999999999999999", "from"), 0u);
    EXPECT_EQ(parser::TicketFromExpression("", "from"), 0u);
    EXPECT_EQ(parser::TicketFromExpression("from #1", ""), 0u);

    parser hedge(";71=close hedge by #42");
    EXPECT_EQ(hedge.ticket_hedge(), 42u);
    EXPECT_EQ(hedge.HedgeBy(), 42u);

    // The order of the three calls matters. The first result, 0, is not kept; HedgeBy() then finds
    // 42 and stores it, and ticket_hedge() returns that stored value without matching its own
    // phrase.
    parser capitals(";71=Close Hedge By #42");
    EXPECT_EQ(capitals.ticket_hedge(), 0u);  // the phrase is case-sensitive
    EXPECT_EQ(capitals.HedgeBy(), 42u);
    EXPECT_EQ(capitals.ticket_hedge(), 42u);  // one slot for both: the first answer with a ticket fixes it

    // These two do not share a slot: one comment yields both 7 and 8.
    parser from(";71=from #7 to #8");
    EXPECT_EQ(from.From(), 7u);
    EXPECT_EQ(from.ticket_to(), 8u);

    // PartialClose() accepts the phrase with or without the blank, in that word order and in lower
    // case. partial_close_hedge() accepts only the form with the blank.
    const std::pair<const char*, bool> partial[] = {
        {"partial close", true},  {"partialclose", true},   {"partial", false},
        {"close partial", false}, {"Partial close", false},
    };
    for (const auto& [comment, expected] : partial) {
        parser p(std::string(";71=") + comment);
        EXPECT_EQ(p.PartialClose(), expected) << comment;
        EXPECT_EQ(p.partial_close_hedge(), std::string(comment).find("partial close") != std::string::npos);
    }
}

// The fingerprint is appended to what the string already holds. Eleven values are joined by ";" in
// a fixed order that does not follow the text, and an absent one leaves an empty place so the
// others keep their positions. Values are copied as text, so "1.50" stays "1.50".
TEST(TagTextParser, Fingerprint) {
    qv_mfc_str out("head:");
    parser(";1=80").get_fingerprint(out);
    EXPECT_EQ(out.str(), "head:;;;;;;;;;;");
    qv_mfc_str full;
    parser(";1=80;63=1;71=c;70=9;68=0;67=1.50;66=2;65=3;79=4;64=1.5;61= 12 ;60=x").get_fingerprint(full);
    EXPECT_EQ(full.str(), "x;12;1.5;4;3;2;1.50;0;9;c;1");
}

TEST(TagTextParser, LogStringAndDump) {
    parser p(";1=80;60=eurusd;61=5;77=5;501=abc");
    EXPECT_EQ(p.get_log_string("msg").str(), "transid=abc v=5 s=\tmsg");  // symbol not read yet
    // The call is made for its side effect: it stores the symbol that get_log_string() prints but
    // does not look up itself.
    p.symbol();
    EXPECT_EQ(p.get_log_string("msg").str(), "transid=abc v=5 s=EURUSD\tmsg");

    // Prices and lots are printed as they were sent ("1.0" stays "1.0"), while the close price is
    // formatted to eight decimals. Close time 0 prints as empty, but setup time 0 prints as "0".
    parser order(
        ";1=82;60=eurusd;61=7;82=70;63=5;67=1.5;64=1.1;80=1.2;83=-1.5;79=0;66=1.0;65=1.3;68=0;69=1;"
        "62=4;70=9;71=hi;81=0;78=1700000000;86=0;91=1.25;97=2;501=33");
    EXPECT_EQ(order.dump().str(),
              "type=position ticket=7 positionid=70 symbol=eurusd action=SELL ordertype=STP lots=1.5 price=1.1 "
              "currentprice=1.2 currentpositions=-1.5stoplimitprice=0 mt_stop=1.0 mt_target=1.3 expiry=0 tif=DAY "
              "status=filled magic=9 comment=hi setuptime=0 opentime=2023-11-14 22:13:20 closetime= "
              "closeprice=1.25000000 transtype=2 tid=33");

    parser balance(";1=84;94=1000.5;95=990;77=5;92=Acme;93=123;74=C:\\MT;502=7;501=88");
    EXPECT_EQ(balance.dump().str(),
              "command=balance and equity cat=84 balance=1000.5 equitry=990 version=5 "
              "company=Acme account=123 location=C:\\MT plugin-version=7 tid=88");
    const std::string first = balance.dump().str();
    balance.command(";1=83");
    EXPECT_EQ(balance.dump().str(), first);  // cached

    // The account is printed as a number, so "x" gives 0, just as an absent one does below. An
    // absent version stays empty.
    EXPECT_EQ(parser(";1=83;100=all;93=x").dump().str(),
              "command=sync cat=83 sync=all version= company= account=0 location= plugin-version= tid=");
    EXPECT_EQ(parser(";1=30;77=4").dump().str(),
              "command=copier status cat=30 version=4 company= account=0 location= plugin-version= tid=");
    // An unknown category has an empty name but still uses the general layout.
    EXPECT_EQ(parser(";1=77").dump().str(),
              "command= cat=77 version= company= account=0 location= plugin-version= tid=");
}

namespace {

// Runs the body with the zone TZ set for the process, then restores it.
template <typename Body>
void in_zone(const char* zone, Body body) {
    // The old value is copied because setenv() may invalidate the pointer from getenv().
    // Afterwards the pointer serves only to tell whether TZ was set. tzset() makes the C library
    // take up each change.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", zone, 1);
    tzset();
    body();
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace

// The zones lie at UTC, five hours behind and nine hours ahead; POSIX writes the offset with the
// opposite sign. Mixing local time with UTC would shift the ages by hours and flip some results.
TEST(TagTextParser, TimeoutIsMeasuredInUtc) {
    for (const char* zone : {"UTC", "EST5", "JST-9"}) {
        in_zone(zone, [zone] {
            const long long now = static_cast<long long>(std::time(nullptr));
            auto text = [](int category, int type, long long open, long long close) {
                return ";1=" + std::to_string(category) + ";63=" + std::to_string(type) +
                       ";78=" + std::to_string(open) + ";86=" + std::to_string(close);
            };
            // Type 0 times out after 120 seconds against a limit of 60. Type 2 does not while the
            // category is 80, but does once it is 81.
            EXPECT_TRUE(parser(text(80, 0, now - 120, 0)).has_timeout(60, false, true)) << zone;
            EXPECT_FALSE(parser(text(80, 2, now - 120, 0)).has_timeout(60, false, true)) << zone;
            EXPECT_TRUE(parser(text(81, 2, now - 120, 0)).has_timeout(60, false, true)) << zone;
            // A limit of 0 switches the timeout off.
            EXPECT_FALSE(parser(text(80, 0, now - 120, 0)).has_timeout(0, false, true)) << zone;
            EXPECT_FALSE(parser(text(80, 0, now - 30, 0)).has_timeout(60, false, true)) << zone;
            // The three-hour limit catches a zone error: an age wrongly raised by five hours would
            // exceed it.
            EXPECT_FALSE(parser(text(80, 0, now - 120, 0)).has_timeout(3 * 3600, false, true)) << zone;
            // With the last argument false, the open time of 120 seconds ago does not count. On
            // the next line a close time of the same age does.
            EXPECT_FALSE(parser(text(81, 0, now - 120, 0)).has_timeout(60, false, false)) << zone;  // no close time
            EXPECT_TRUE(parser(text(81, 0, 0, now - 120)).has_timeout(60, true, false)) << zone;
        });
    }
}
