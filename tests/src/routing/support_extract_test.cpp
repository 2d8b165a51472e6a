// What a support extract gathers about one ticket: its needles, the lines they pick out of real files (and the ones
// they must not), account numbers removed, the targets' connection logs found without following links, and the
// description of the environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/config/qvpaths.h"
#include "src/routing/logs/redact_accounts.h"
#include "src/routing/trail/support_extract.h"
#include "tests/support/temp_dir.h"

namespace support_extract_test {

namespace fs = std::filesystem;
using routing::trail::line;

// Builds a parsed trail line with a fixed stamp, source S and position 0 (the zero between ticket
// and uid). It goes through the real parser, so the columns must keep the trail's order.
line trail_line(const char* kind, int32_t target, int64_t ticket, int64_t uid, int64_t orderid) {
    return routing::trail::parse("Tue 2024-03-05 14:07:01.000000|I|f|1|" + std::string(kind) + "|S|" +
                                 std::to_string(target) + "|" + std::to_string(ticket) + "|0|" + std::to_string(uid) +
                                 "|" + std::to_string(orderid) + "|\"x\"");
}

TEST(SupportExtract, RedactionOfAccountNumbers) {
    // The first account is masked without any prefix, even with letters right after it, but not
    // inside 987654321. The second is too short to be masked, so 1234 stays although it is listed.
    const std::vector<std::string> known = {"87654321", "1234"};
    // An unlisted account is recognised by its shape: U, DU, DUX, F or DF, then digits, with no
    // letter touching either end. Five digits are enough in F12345, four are too few in U1234.
    const std::pair<const char*, const char*> cases[] = {
        {"a U1234567 b", "a <redacted> b"},
        {"DU1234567,", "<redacted>,"},
        {"DUX1234567", "<redacted>"},
        {"F12345 DF12345", "<redacted> <redacted>"},
        {"U1234", "U1234"},
        {"U1234567x", "U1234567x"},
        {"xU1234567", "xU1234567"},
        {"87654321", "<redacted>"},
        {"acct=87654321", "acct=<redacted>"},
        {"87654321abc", "<redacted>abc"},
        {"987654321", "987654321"},
        {"1234 x1234", "1234 x1234"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(routing::redact_accounts(in, known), out) << in;
    // In a page the mark is text: "<redacted>" would be read as a tag and show nothing where the account stood.
    EXPECT_EQ(routing::redact_accounts("<td>U1234567 87654321</td>", known, routing::kRedactedHtml),
              "<td>&lt;redacted&gt; &lt;redacted&gt;</td>");
}

TEST(SupportExtract, NeedlesPickTheTicketsLinesAndNoOthers) {
    // The WIRE_IN line has ticket 0 and reaches the ticket through uid 77, shared with the first
    // line. That is how order id 3001 becomes a needle without ever standing beside 4711.
    const auto t = routing::trail::build(routing::trail::id_kind::ticket, 4711,
                                         {trail_line("WIRE_OUT", 1, 4711, 77, 0), trail_line("WIRE_IN", 1, 0, 77, 3001),
                                          trail_line("WIRE_OUT", 2, 4711, 78, 0)});
    const auto needles = trail_view::needles_of(4711, t);
    // The ticket comes first, then each leg's uid and order id. Target 2 has order id 0, so it
    // adds uid=78 and no id needle.
    EXPECT_EQ(needles, (std::vector<std::string>{"4711", "uid=77", "id=3001", "uid=78"}));
    // A needle must stand on its own: digits on either side make another number, as in 47110 and
    // 14711, and id= must not be the tail of a longer key such as conid= or uid=.
    const std::pair<const char*, bool> lines[] = {
        {"x|4711|y", true},          {"ticket 47110", false},     {"Mon 14:47:11.4711000", false},
        {"order 14711 x", false},    {"uid=77 a", true},          {"uid=771 a", false},
        {"id=3001,", true},          {"id=30012", false},         {"nothing", false},
        {"[id=3001]", true},         {"conid=3001 x", false},     {"pos-id=3001", false},
        {"perm_id=3001", false},     {"order uid=3001", false},
    };
    for (const auto& [l, kept] : lines) EXPECT_EQ(trail_view::line_matches(l, needles), kept) << l;

    vlx_test::temp_dir tmp;
    // The stream is a temporary, so the file is closed and complete before it is read. The first
    // line ends in CRLF, and its carriage return must not reach the collected text.
    std::ofstream(tmp / "a.log") << "x 4711 acct=DU1234567 acct=U7654321,z\r\n"
                                    "y 4711 acct= blank\n"
                                    "z 4711 account 87654321\n"
                                    "w 47110 acct=DU1\n";
    std::vector<std::string> redacted, plain;
    trail_view::collect_matching((tmp / "a.log").string(), needles, true, {"87654321"}, redacted);
    trail_view::collect_matching((tmp / "a.log").string(), needles, false, {"87654321"}, plain);
    EXPECT_EQ(redacted, (std::vector<std::string>{"x 4711 acct=<redacted> acct=<redacted>,z", "y 4711 acct= blank",
                                                  "z 4711 account <redacted>"}));
    EXPECT_EQ(plain, (std::vector<std::string>{"x 4711 acct=DU1234567 acct=U7654321,z", "y 4711 acct= blank",
                                               "z 4711 account 87654321"}));

    // Compared as a whole, so a change to the text, the version included, has to be made here too.
    // Target 1 counts as working because of its WIRE_IN line; target 2 was only sent to.
    const std::string env = trail_view::environment_text(4711, t, 3, 2, true, {"87654321"});
    EXPECT_EQ(env,
              "Vantolux - log extract\n"
              "version            : 1000.697\n"
              "source order       : MetaTrader ticket 4711\n"
              "source             : S\n"
              "branches           : 2\n"
              "  target 1  uid 77  -> working at the broker\n"
              "  target 2  uid 78  -> sent, no answer from the broker yet\n"
              "trail lines read   : 3\n"
              "lines in this file : 2\n"
              "redaction          : ON  - account numbers removed\n"
              "search scope       : the OPEN log files of this session. Rotated\n"
              "                     archives are not read.\n"
              "\n"
              "This file was written by the copier and sent by nobody: the program\n"
              "does not contact a server on its own.\n");

    // The source column is the source's log name, which carries its account.
    const struct {
        // The first account is masked because it is in the known list, the second by its shape
        // alone. An underscore before U1234567 does not stop the match, while the letter in
        // xU1234567 above does.
        std::string name, account, masked;
    } sources[] = {{"MT5_X_12345678", "12345678", "MT5_X_<redacted>"}, {"IBKR_U1234567", "U1234567", "IBKR_<redacted>"}};
    for (const auto& [name, account, masked] : sources) {
        const std::string raw = "Tue 2024-03-05 14:07:01.000000|I|f|1|INGEST|" + name + "|0|4711|0|0|0|\"x\"";
        const auto one = routing::trail::build(routing::trail::id_kind::ticket, 4711, {routing::trail::parse(raw)});
        const std::string on = trail_view::environment_text(4711, one, 1, 1, true, {"12345678"});
        EXPECT_NE(on.find("source             : " + masked + "\n"), std::string::npos) << on;
        EXPECT_EQ(on.find(account), std::string::npos) << on;
        const std::string off = trail_view::environment_text(4711, one, 1, 1, false, {"12345678"});
        EXPECT_NE(off.find("source             : " + name + "\n"), std::string::npos) << off;
    }
}

TEST(SupportExtract, ConnectionLogsOfTheTargetsWithoutLinks) {
    vlx_test::temp_dir data, outside;
    qvpaths::detail::reset_caches();
    ASSERT_TRUE(qvpaths::set_data_root(gtstring<char>(data.str())));
    const fs::path log = fs::path(data.str()) / "log";
    // An empty suffix, as in target_, is enough for a folder to count. No log file is created
    // here: the paths are formed from the folders, whether or not the file exists.
    for (const char* d : {"target/tws_DU1", "target_", "target_3", "other"}) fs::create_directories(log / d);
    std::ofstream(log / "target_file") << "x";
    fs::create_directory_symlink(outside.str(), log / "target" / "tws_elsewhere");
    fs::create_directory_symlink(outside.str(), log / "target_link");
    auto found = trail_view::connection_logs();
    // Directory order is unspecified, so sort before comparing. In byte order / comes before 3 and
    // _, which puts target/ first and target_/ before target_3.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{(log / "target/tws_DU1/zorb_copier_core.log").string(),
                                               (log / "target_/zorb_copier_core.log").string(),
                                               (log / "target_3/zorb_copier_core.log").string()}));
    qvpaths::set_data_root(gtstring<char>());
    qvpaths::detail::reset_caches();
}

}  // namespace support_extract_test
