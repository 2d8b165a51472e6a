// The diagnosis area on the real road: a MetaTrader source copying to two IB targets at two simulated TWS, the first
// filling and the second refusing (code 201), and an order of a symbol no connector maps. Over HTTP as an operator
// and a viewer: the log pages and their bounds, the records of one route, the journal, the trace page with its style
// sheet, the support extract read back from its zip with and without account numbers; then the Diagnosis screens in
// chromium (tests/browser/diag_screens.js).
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "LibIBKR/simtws/sim_tws.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/sim_ea/sim_ea.h"
#include "tests/support/web_service.h"
#include "tests/support/json_text.h"

namespace diag_road_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using vlx_test::parsed;

// A simulator configuration with a single account; everything else keeps its default.
simtws::SimConfig login(const char* account) {
    simtws::SimConfig cfg;
    cfg.accounts = {account};
    return cfg;
}

// The entries of a zip and the text of each.
std::map<std::string, std::string> unzip(const std::string& bytes) {
    // Bytes that do not open as a zip give an empty map, so the caller's check for an entry fails
    // instead of this function.
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: the source only points into bytes, which must
    // outlive the archive handle. Both end within this call.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!z) {
        // libzip takes over the source only when the open succeeds. After a failure it is still
        // ours to free; after a success zip_close releases it.
        if (src) zip_source_free(src);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        zip_stat_t st;
        if (!name || zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        // Sized from the entry's uncompressed length, because zip_fread writes straight into the
        // string.
        std::string text(static_cast<size_t>(st.size), '\0');
        if (zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(f, text.data(), st.size);
            zip_fclose(f);
        }
        out[name] = text;
    }
    zip_close(z);
    return out;
}

std::string json_text(const rapidjson::Value& v, const char* key) {
    // A missing member and one that is not a string both read as <missing>, which differs from the
    // empty string. A check for "" therefore fails when the member is absent, and a number has to
    // be read with GetInt.
    return v.HasMember(key) && v[key].IsString() ? v[key].GetString() : std::string("<missing>");
}

}  // namespace

class DiagRoad : public ::testing::Test {
protected:
    static constexpr const char* k_fills = "DU1234567";
    static constexpr const char* k_refuses = "DU7654321";
    static constexpr const char* k_source = "5550001";  // the MetaTrader source's account, in its log name

    DiagRoad() : fills{login(k_fills)}, refuses{login(k_refuses)} {}

    void SetUp() override {
        // Both simulators start before the road is built, because its configuration needs the
        // ports they listen on.
        std::string error;
        ASSERT_TRUE(fills.start(error)) << error;
        ASSERT_TRUE(refuses.start(error)) << error;
        // Set before any order is sent. The text comes back in the records and the journal behind
        // "Order rejected - reason:".
        refuses.set_refusal("not enough margin");
        // Target 1 names no port and so uses tws_port, the filling simulator; target 2 overrides
        // it with the refusing one. That split makes one order end in a fill and a refusal.
        road = std::make_unique<vlx_test::road_folder>(vlx_test::road_setup{
            .tws_port = fills.port(),
            .who = {.mtv = 5, .account = k_source, .company = "Sim Broker Ltd"},
            .targets = {{.id = 1, .account = k_fills, .client_id = 7},
                        {.id = 2, .account = k_refuses, .client_id = 8, .port = refuses.port()}},
            .route_factor = 1});
        ASSERT_TRUE(road->ok()) << road->error();
        service = std::make_unique<vlx_test::web_service>(*road);
        ASSERT_TRUE(service->ok()) << service->error();
        // An order sent before both targets are connected could miss one of them, so the setup
        // waits until each simulator counts exactly one client.
        ASSERT_TRUE(vlx_test::eventually([&] { return fills.connected_clients() == 1 && refuses.connected_clients() == 1; },
                                         60s))
            << road->logs();
        // The requests made as the operator use this session, so nothing after it would mean much
        // without a cookie.
        op = service->login(service->options().user, service->options().password);
        ASSERT_FALSE(op.cookie.empty());
    }

    // The copy of one market buy: filled at target 1, refused at target 2.
    uint64_t copy_one(sim_ea::terminal& ea) {
        const uint64_t ticket = ea.net_deal("AAPL", sim_ea::buy, 0.5, 190.25);
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function
        // returning the ticket cannot do.
        EXPECT_NE(ticket, 0u);
        const std::string t = std::to_string(ticket);
        EXPECT_TRUE(vlx_test::eventually(
            [&] {
                // The trail is read whole at each try, since the fill and the refusal may reach it
                // in either order. The marks are not tied to the ticket, so this works for the
                // first order of a road only.
                const std::string trail = vlx_test::slurp(road->path() / "log" / "main.csv");
                return trail.find("|FILL|") != std::string::npos && trail.find("status=Inactive") != std::string::npos;
            },
            40s))
            << road->logs();
        return ticket;
    }

    rapidjson::Document page(const std::string& target) {
        // For requests that must succeed as the operator: another status is reported with its
        // body, which is parsed all the same. Expected failures and a viewer's requests call
        // service->as directly.
        const auto a = service->as(op, "GET", "/api/" + target);
        EXPECT_EQ(a.status, 200) << target << " " << a.body;
        return parsed(a.body);
    }

    // Members are destroyed in reverse order: the service goes first, then the road, and the
    // simulators they connect to last.
    simtws::SimTws fills, refuses;
    std::unique_ptr<vlx_test::road_folder> road;
    std::unique_ptr<vlx_test::web_service> service;
    vlx_test::web_session op;
};

// The sections share one road and build on each other: the ticket, the journal key,
// connection_log, log_extract_a.zip and the user vera are made in one section and used in later
// ones, so their order matters.
TEST_F(DiagRoad, LogsRecordsJournalTraceAndExtract) {
    sim_ea::terminal ea(road->who());
    std::string why;
    ASSERT_TRUE(road->board(ea, why)) << why << "\n" << road->logs();
    const uint64_t ticket = copy_one(ea);
    const std::string t = std::to_string(ticket);
    ASSERT_NE(ea.net_deal("MSFT", sim_ea::buy, 0.1, 400), 0u);  // no connector maps it: not copied
    const std::string source = std::to_string(road->source_id());

    // ---- log pages ----
    EXPECT_EQ(service->as(op, "GET", "/api/diag_open?source=0&target=0").body,
              "{\"found\":false,\"what\":\"\",\"file\":\"\",\"dir\":\"\",\"filter\":\"\"}");
    auto d = page("diag_open?source=" + source + "&target=1");
    EXPECT_TRUE(d["found"].GetBool()) << json_text(d, "file");
    const std::string route_file = json_text(d, "file"), route_filter = json_text(d, "filter");
    EXPECT_FALSE(route_filter.empty());
    // The folder is the file's path up to its last slash: "a/b.log" would give "a", and a name
    // without a slash gives the empty string.
    EXPECT_EQ(json_text(d, "dir"), route_file.find('/') == std::string::npos ? "" : route_file.substr(0, route_file.rfind('/')));
    // With nothing to open, the answer still says what kind of log was looked for, while file
    // stays empty.
    d = page("diag_open?source=12345&target=0");
    EXPECT_EQ(json_text(d, "what"), "instance log");
    EXPECT_FALSE(d["found"].GetBool());
    EXPECT_EQ(json_text(d, "file"), "");
    d = page("diag_open?target=2");
    ASSERT_TRUE(d["found"].GetBool()) << "target 2's connection log";
    // Kept for the extract section, which appends its own lines to this log.
    const fs::path connection_log = road->path() / "log" / json_text(d, "file");
    // Paths that lead out of the log folder are not an error: the answer is a 200 for the root of
    // the tree, shown by the empty dir.
    for (const char* dir : {"..", "/etc", "a/../../x"}) {
        d = page(std::string("diag_files?dir=") + dir);
        EXPECT_EQ(json_text(d, "dir"), "") << dir;
        EXPECT_TRUE(d["root_known"].GetBool());
    }

    // A log of our own in the log folder: 2500 error lines of 100 kinds and 100 refusals, a linked file beside it.
    {
        std::ofstream out(road->path() / "log" / "probe.log");
        // The two letters form the kind: i = 0 gives kindaa, i = 27 gives kindbb. The pair repeats
        // after 26 * 4 = 104 lines, so there are far more kinds than the twelve groups the
        // findings show.
        for (int i = 0; i < 2500; ++i)
            out << "Mon 2026-01-05 10:00:00.000000|E|probe|1|kind" << char('a' + i % 26) << char('a' + i / 26 % 4)
                << " failed " << i << "\n";
        // This makes 2501 lines, and it is the only one of level C, which the min_rank query below
        // singles out as rank 5.
        out << "Mon 2026-01-05 10:00:02.000000|C|probe|1|critical <script>alert(1)</script>\n";
        std::ofstream wire(road->path() / "log" / "wire.log");
        for (int i = 0; i < 100; ++i) wire << "Mon 2026-01-05 10:00:01.000000|E|probe|1|WIRE! refused inside\n";
    }
    // The link lies inside the log folder but its target does not. It must be absent from the
    // listing and must not be readable by name either.
    fs::create_symlink("/etc/passwd", road->path() / "log" / "linked.log");
    nettest::http_answer a_linked;
    d = page("diag_files");
    for (const auto& e : d["entries"].GetArray()) EXPECT_NE(json_text(e, "name"), "linked.log");
    // Text that is no number and 0 both give one row, no max gives 2000, and a large max gives all
    // 2501. The total stays 2501 throughout, because it counts the matching lines and not the rows
    // sent.
    const std::pair<const char*, int> maxes[] = {{"&max=abc", 1}, {"", 2000}, {"&max=999999", 2501}, {"&max=0", 1}};
    for (const auto& [q, shown] : maxes) {
        d = page("diag_query?file=probe.log" + std::string(q));
        EXPECT_EQ(d["shown"].GetInt(), shown) << q;
        EXPECT_EQ(d["total"].GetInt(), 2501) << q;
    }
    d = page("diag_query?file=probe.log&min_rank=9");
    EXPECT_EQ(d["total"].GetInt(), 1) << "min_rank 9 reads as 5: the critical line alone";
    EXPECT_EQ(d["rows"][0]["rank"].GetInt(), 5);
    // A negative rank filters nothing out, so all lines count again.
    d = page("diag_query?file=probe.log&min_rank=-3&max=20000");
    EXPECT_EQ(d["total"].GetInt(), 2501);
    EXPECT_EQ(d["findings"].Size(), 13u) << "twelve groups and the further errors";
    // The hundred refusals have the same text and are still not grouped as the errors are: each is
    // a finding of its own until the list stops at 64.
    EXPECT_EQ(page("diag_query?file=wire.log")["findings"].Size(), 64u);
    a_linked = service->as(op, "GET", "/api/diag_query?file=linked.log");
    // Either answer will do, so page() with its check for 200 is not used. The body is parsed only
    // when the status is not 404.
    EXPECT_TRUE(a_linked.status == 404 || parsed(a_linked.body)["shown"].GetInt() == 0) << "a linked file is not read";
    EXPECT_EQ(service->as(op, "GET", "/api/diag_query").status, 404) << "no file: not the area's page";
    // A path that climbs out of the log folder gets the same 404 as a request without a file.
    EXPECT_EQ(service->as(op, "GET", "/api/diag_query?file=../x").status, 404);
    {
        // The first of this month and a year ago: window 7 reads as 4 (this month), which keeps the first line only.
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        // The first of the month belongs to the current month on whatever day the test runs; a
        // fixed date would not.
        localtime_r(&now, &tm);
        char first[64], old[64];
        std::snprintf(first, sizeof first, "Mon %04d-%02d-01 00:00:01.000000", tm.tm_year + 1900, tm.tm_mon + 1);
        // tm_year counts from 1900, so in 2026 it is 126: adding 1900 gives 2026 above, and adding
        // 1899 gives 2025 here. The month is the same in both, so only the year tells the lines
        // apart.
        std::snprintf(old, sizeof old, "Mon %04d-%02d-01 00:00:01.000000", tm.tm_year + 1899, tm.tm_mon + 1);
        std::ofstream out(road->path() / "log" / "month.log");
        out << first << "|I|probe|1|this month\n" << old << "|I|probe|1|a year ago\n";
    }
    d = page("diag_query?file=month.log&window=7");
    EXPECT_EQ(d["total"].GetInt(), 1);
    EXPECT_EQ(json_text(d["rows"][0], "text"), "this month");
    // The file and filter that diag_open returned go back in as the query and must find lines of
    // the route.
    d = page("diag_query?file=" + route_file + "&text=" + route_filter);
    EXPECT_GT(d["shown"].GetInt(), 0);

    // ---- records ----
    d = page("diag_records?source=" + source);
    // A source or a target alone does not make a scope; it takes both, as the query for source and
    // target 2 shows below.
    EXPECT_FALSE(d["scoped"].GetBool());
    EXPECT_EQ(json_text(d, "caption"), "");
    d = page("diag_records?target=2");
    EXPECT_FALSE(d["scoped"].GetBool());
    // The record of the MSFT order need not exist yet when net_deal returns, so the page is asked
    // again until one appears.
    ASSERT_TRUE(vlx_test::eventually([&] { return page("diag_records")["not_copied"].Size() > 0; }, 20s));
    // simtws refuses the copy at target 2 before any status of it has named its order id: the refusal is recorded
    // once the status that follows books the id.
    ASSERT_TRUE(vlx_test::eventually(
        [&] { return page("diag_records?source=" + source + "&target=2")["refused"].Size() == 1; }, 20s))
        << road->logs();
    d = page("diag_records?source=" + source + "&target=2");
    EXPECT_TRUE(d["scoped"].GetBool());
    EXPECT_NE(json_text(d, "caption").find(" -> 2"), std::string::npos) << json_text(d, "caption");
    EXPECT_EQ(d["refused"][0]["target"].GetInt(), 2);
    EXPECT_EQ(json_text(d["refused"][0], "ticket"), t);
    EXPECT_EQ(d["refused"][0]["code"].GetInt(), 201);
    EXPECT_EQ(json_text(d["refused"][0], "message"), "Order rejected - reason:not enough margin");
    // At least one record must be the MSFT order, and each record listed must carry a help text
    // for its reason.
    bool msft = false;
    for (const auto& r : d["not_copied"].GetArray()) {
        msft |= json_text(r, "symbol") == "MSFT";
        EXPECT_FALSE(json_text(r, "reason_help").empty());
    }
    EXPECT_TRUE(msft) << "the unmapped order, in the scope of the route";
    // A start time later than the records leaves both lists empty.
    d = page("diag_records?source=" + source + "&target=2&since=99999999999999");
    EXPECT_EQ(d["refused"].Size() + d["not_copied"].Size(), 0u);

    // ---- journal ----
    d = page("diag_journal?max=0");
    // A max of 0 reads as 1. The total is not cut with it and still counts both orders sent.
    EXPECT_EQ(d["actions"].Size(), 1u);
    EXPECT_GE(d["total"].GetInt(), 2);
    EXPECT_EQ(d["columns"].Size(), 11u);
    EXPECT_EQ(d["leg_columns"].Size(), 8u);
    EXPECT_EQ(d["targets"].Size(), 2u);
    d = page("diag_journal?ident=" + t);
    ASSERT_GE(d["actions"].Size(), 1u);
    // The key identifies this action in the detail requests below and again in the viewer's
    // section; the ticket alone only filters the list.
    const std::string key = json_text(d["actions"][d["actions"].Size() - 1], "key");
    EXPECT_EQ(json_text(d["actions"][d["actions"].Size() - 1], "trace"), t);
    // The journal reads the trail, whose lines the trail's writer may add after the records they tell of.
    EXPECT_TRUE(vlx_test::eventually(
        [&] {
            d = page("diag_journal_action?key=" + key);
            // The count of legs is tested before legs[0] is read. The assignment to the outer d
            // leaves the last answer for the checks that follow the wait.
            if (!d["found"].GetBool() || d["legs"].Size() != 2 ||
                json_text(d["legs"][0], "result") != "the broker refused it")
                return false;
            // The broker's acknowledgement comes on the reader thread and may reach the trail after the fill.
            for (const auto& s : d["steps"].GetArray())
                if (json_text(s, "step") == "WIRE_IN") return true;
            return false;
        },
        20s));
    // The wait above is only an EXPECT, so after a timeout d may lack its legs. These two ASSERTs
    // stop the test before they are indexed.
    ASSERT_TRUE(d["found"].GetBool());
    ASSERT_EQ(d["legs"].Size(), 2u);
    EXPECT_EQ(d["legs"][0]["target"].GetInt(), 2) << "worst first: the copy the broker did not fill";
    EXPECT_EQ(json_text(d["legs"][0], "result"), "the broker refused it");
    EXPECT_EQ(json_text(d["legs"][0], "why"), "REFUSED by the broker - code 201: Order rejected - reason:not enough margin");
    EXPECT_EQ(json_text(d["legs"][1], "result"), "filled");
    EXPECT_EQ(json_text(d["legs"][1], "state"), "good");
    std::string steps;
    for (const auto& s : d["steps"].GetArray()) steps += json_text(s, "step") + " ";
    for (const char* s : {"INGEST", "WIRE_OUT", "WIRE_IN", "FILL"}) EXPECT_NE(steps.find(s), std::string::npos) << steps;
    // The first step is the zero point of the times shown.
    EXPECT_EQ(json_text(d["steps"][0], "after"), "+0.0 ms");
    // Naming a target narrows the same action to that target's leg.
    d = page("diag_journal_action?key=" + key + "&target=1");
    EXPECT_EQ(d["legs"].Size(), 1u);
    EXPECT_EQ(service->as(op, "GET", "/api/diag_journal_action").status, 404);

    // ---- the trace page and its style sheet ----
    auto a = service->as(op, "GET", "/api/file/diag_trace?ticket=" + t);
    ASSERT_EQ(a.status, 200) << a.body;
    // The page carries no inline style; it links to a sheet addressed by the same ticket.
    EXPECT_EQ(a.body.find("<style>"), std::string::npos);
    EXPECT_NE(a.body.find("<link rel=\"stylesheet\" href=\"diag_trace_css?ticket=" + t + "\"></head>"), std::string::npos);
    EXPECT_NE(a.body.find(k_fills), std::string::npos) << "an operator sees the accounts";
    a = service->as(op, "GET", "/api/file/diag_trace_css?ticket=" + t);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find(".chip.good{"), std::string::npos);
    // The sheet depends on the ticket's page: a rule for a second tab is there because this order
    // has two targets.
    EXPECT_NE(a.body.find("#t2:checked"), std::string::npos) << "two targets";
    // Seventeen other tickets, 900001 to 900017, are asked for only to displace the first one's
    // sheet. A sheet is thus served only while its page is still remembered.
    for (int i = 1; i <= 17; ++i) service->as(op, "GET", "/api/file/diag_trace?ticket=" + std::to_string(900000 + i));
    EXPECT_EQ(service->as(op, "GET", "/api/file/diag_trace_css?ticket=" + t).status, 404) << "the cache was emptied";
    EXPECT_EQ(service->as(op, "GET", "/api/file/diag_trace?ticket=0").status, 404);

    // ---- the support extract ----
    std::string uid;
    {
        const std::string trail = vlx_test::slurp(road->path() / "log" / "main.csv");
        const auto at = trail.find("|WIRE_OUT|");
        ASSERT_NE(at, std::string::npos);
        std::vector<std::string> f;
        std::string rest = trail.substr(at);
        rest = rest.substr(0, rest.find('\n'));
        // |WIRE_OUT|source|target|ticket|posid|uid|...
        size_t p = 0;
        for (int i = 0; i < 7; ++i) {
            const size_t n = rest.find('|', p + 1);
            f.push_back(rest.substr(p + 1, n - p - 1));
            p = n;
        }
        uid = f[6];
    }
    {
        // Opened for appending, so the lines the service has written to its connection log stay in
        // place.
        std::ofstream out(connection_log, std::ios::app);
        out << "Mon 2026-01-05 10:00:00.000000|I|probe|1|order " << t << " acct=" << k_refuses << " seen\n";
        // The ticket with a 0 behind it is a different, longer number: for a ticket 1234 the line
        // names 12340. The extract must match the whole number and leave this line out.
        out << "Mon 2026-01-05 10:00:00.000000|I|probe|1|order " << t << "0 of another customer\n";
        out << "Mon 2026-01-05 10:00:00.000000|I|probe|1|copy uid=" << uid << "1 of another order\n";
    }
    a = service->as(op, "POST", "/api/diag_extract", "{\"ticket\":0}");
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("Enter the order's number at the source."), std::string::npos);
    // The ticket is a JSON string here and a number further down, and both are accepted. Without a
    // redact member the account numbers are removed.
    a = service->as(op, "POST", "/api/diag_extract", "{\"ticket\":\"" + t + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    auto r = parsed(a.body);
    const std::string name = json_text(r, "name");
    EXPECT_TRUE(r["redacted"].GetBool());
    EXPECT_EQ(name.rfind("log_extract_", 0), 0u);
    // An extract takes two requests: the POST writes it and returns its name, and this GET fetches
    // it by that name.
    a = service->as(op, "GET", "/api/file/diag_extract?name=" + name);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.fields["content-type"], "application/zip");
    auto files = unzip(a.body);
    const std::string dir = "extract_" + t + "/";
    // Each count is 0 or 1, so a sum of 3 means that all three entries are present.
    ASSERT_EQ(files.count(dir + "trace.html") + files.count(dir + "lines.txt") + files.count(dir + "environment.txt"), 3u);
    const std::string env = files[dir + "environment.txt"];
    EXPECT_EQ(env.rfind("Vantolux - log extract\nversion            : ", 0), 0u) << env;
    EXPECT_NE(env.find("source order       : MetaTrader ticket " + t + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("branches           : 2\n"), std::string::npos) << env;
    EXPECT_NE(env.find("redaction          : ON  - account numbers removed\n"), std::string::npos);
    const std::string lines = files[dir + "lines.txt"];
    // Redaction replaces the account within the line and keeps the rest, so the line can still be
    // found by its order.
    EXPECT_NE(lines.find("order " + t + " acct=<redacted> seen"), std::string::npos) << lines;
    EXPECT_EQ(lines.find(t + "0 of another"), std::string::npos);
    EXPECT_EQ(lines.find("uid=" + uid + "1"), std::string::npos);
    // The entries are already unpacked, so a plain search covers the text of each file for all
    // three accounts.
    for (const auto& [n, text] : files)
        for (const char* account : {k_fills, k_refuses, k_source}) EXPECT_EQ(text.find(account), std::string::npos) << n;
    // The same order with redaction off: the accounts must now be there, which shows that the
    // checks above had something to remove.
    a = service->as(op, "POST", "/api/diag_extract", "{\"ticket\":" + t + ",\"redact\":false}");
    ASSERT_EQ(a.status, 200);
    files = unzip(service->as(op, "GET", "/api/file/diag_extract?name=" + json_text(parsed(a.body), "name")).body);
    EXPECT_NE(files[dir + "lines.txt"].find(std::string("acct=") + k_refuses), std::string::npos);
    EXPECT_NE(files[dir + "environment.txt"].find("OFF - account numbers are present"), std::string::npos);
    EXPECT_NE(files[dir + "environment.txt"].find(std::string("_") + k_source + "\n"), std::string::npos)
        << "the source's log name carries its account";
    // Each name breaks the expected form in one way: nothing after the prefix, an upper-case
    // extension, a slash, two dots in a row, an encoded backslash, a colon.
    for (const char* bad : {"log_extract_.zip", "log_extract_a.ZIP", "log_extract_a/b.zip", "log_extract_a..zip",
                            "log_extract_a%5Cb.zip", "log_extract_a:b.zip"})
        EXPECT_EQ(service->as(op, "GET", std::string("/api/file/diag_extract?name=") + bad).status, 404) << bad;
    // A well-formed name is served from the road's own folder, whatever the file holds. The viewer
    // asks for this same file later, so the 403 there cannot come from a missing file.
    std::ofstream(road->path() / "log_extract_a.zip") << "zip";
    EXPECT_EQ(service->as(op, "GET", "/api/file/diag_extract?name=log_extract_a.zip").status, 200);

    // An unwritable reports folder: the extract fails with its log line.
    const fs::path reports = road->path() / "data" / "reports";
    fs::remove_all(reports);
    // A plain file under the folder's name blocks the writing whatever rights the test runs with;
    // taking away write permission would not stop root.
    std::ofstream(reports) << "not a folder";
    a = service->as(op, "POST", "/api/diag_extract", "{\"ticket\":" + t + "}");
    EXPECT_EQ(a.status, 500) << a.body;
    EXPECT_TRUE(vlx_test::eventually(
        [&] { return service->log().find("[TRACE] the extract for ticket " + t + " was not written") != std::string::npos; },
        10s));
    // Takes the blocking file away again, so that the later sections do not run with the path
    // occupied.
    fs::remove(reports);

    // ---- a viewer ----
    const auto made = service->as(op, "POST", "/api/users",
                                  "{\"user\":\"vera\",\"role\":\"viewer\",\"new_password\":\"vera-pass-123\",\"password\":\"" +
                                      service->options().password + "\"}");
    // In the request, new_password is the one vera will use, and password is the operator's own,
    // given again to confirm the change.
    ASSERT_EQ(made.status, 200) << made.body;
    const vlx_test::web_session viewer = service->login("vera", "vera-pass-123");
    a = service->as(viewer, "GET", "/api/file/diag_extract?name=log_extract_a.zip");
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.body, "Operators only");
    // This log holds the account number appended in the extract section, so there is certain to be
    // something to mask.
    a = service->as(viewer, "GET", "/api/file/diag_log?file=" + json_text(page("diag_open?target=2"), "file"));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body.find(k_refuses), std::string::npos) << "masked for a viewer";
    EXPECT_NE(a.body.find("<redacted>"), std::string::npos);
    a = service->as(viewer, "GET", "/api/file/diag_trace?ticket=" + t);
    EXPECT_EQ(a.body.find(k_fills), std::string::npos);
    // The log page masks as the download does; the audit log stays the operators' (its page, the log tree's page, its
    // download and its entry in the listing), while an operator still reads it there.
    a = service->as(viewer, "GET", "/api/diag_query?max=20000&file=" + json_text(page("diag_open?target=2"), "file"));
    ASSERT_EQ(a.status, 200) << a.body;
    {
        // The file's name is the key it is asked by (the listing shows it too); its lines are masked.
        const auto rows = parsed(a.body);
        std::string lines;
        for (const auto& r : rows["rows"].GetArray())
            lines += json_text(r, "where") + " " + json_text(r, "text") + "\n";
        for (const auto& f : rows["findings"].GetArray()) lines += json_text(f, "what") + "\n";
        EXPECT_EQ(lines.find(k_refuses), std::string::npos) << "masked for a viewer";
        EXPECT_NE(lines.find("<redacted>"), std::string::npos);
    }
    // The journal and the records read the same trail: a viewer's texts are masked as the log page's are, an
    // operator's not (the target tags are the labels every page shows). A filter matches what the reader is shown,
    // so a viewer cannot find a masked account by trying its digits.
    const auto texts = [&](const vlx_test::web_session& who, const std::string& target) {
        const auto answer = service->as(who, "GET", "/api/" + target);
        EXPECT_EQ(answer.status, 200) << target;
        // The document needs a name, because the loops below hold references into it; a temporary
        // would be gone before the first row was read.
        const auto doc = parsed(answer.body);
        std::string out;
        // One helper serves the journal, the action and the records: lists and fields a page does
        // not have are skipped. An empty result is therefore possible, and the operator's check
        // below rules it out.
        for (const char* list : {"actions", "legs", "steps", "not_copied", "refused"})
            if (doc.HasMember(list))
                for (const auto& row : doc[list].GetArray())
                    for (const char* field : {"source", "why", "text", "detail", "message"})
                        if (row.HasMember(field)) out += json_text(row, field) + "\n";
        return out;
    };
    // A request, and the account an operator must find in its texts.
    struct masked_page {
        std::string target;
        const char* account;
    };
    for (const masked_page& p : {masked_page{"diag_journal_action?key=" + key, k_fills},
                                 masked_page{"diag_journal?ident=" + t, k_source},
                                 masked_page{"diag_records?source=" + source + "&target=2", k_source}}) {
        const std::string seen = texts(viewer, p.target);
        for (const char* account : {k_fills, k_refuses, k_source})
            EXPECT_EQ(seen.find(account), std::string::npos) << p.target << " " << account << "\n" << seen;
        // The operator's answer to the same request must show the account; otherwise its absence
        // for the viewer would prove nothing.
        EXPECT_NE(texts(op, p.target).find(p.account), std::string::npos) << p.target << "\n" << texts(op, p.target);
    }
    const std::string connection_file = json_text(page("diag_open?target=2"), "file");
    // The probes are the whole account DU7654321, its digits, a piece from its middle and the
    // digits as an ident. Each must find nothing for the viewer and something for the operator.
    for (const std::string& probe : {std::string("&text=") + k_refuses, std::string("&text=7654321"),
                                     std::string("&text=U765432"), std::string("&ident=7654321")}) {
        const std::string target = "diag_query?file=" + connection_file + probe;
        EXPECT_EQ(parsed(service->as(viewer, "GET", "/api/" + target).body)["total"].GetInt(), 0) << probe;
        EXPECT_GT(page(target)["total"].GetInt(), 0) << probe;
    }
    // The same comparison for the journal, with the ticket held fixed so that only the account
    // decides whether the action is found.
    for (const std::string& probe : {std::string("&text=") + k_fills, std::string("&text=") + k_source}) {
        EXPECT_EQ(parsed(service->as(viewer, "GET", "/api/diag_journal?ident=" + t + probe).body)["total"].GetInt(), 0)
            << probe;
        EXPECT_GT(page("diag_journal?ident=" + t + probe)["total"].GetInt(), 0) << probe;
    }
    EXPECT_EQ(service->as(viewer, "GET", "/api/web_audit").status, 403);
    // The log query answers 404, as for a file that does not exist, while the audit page and the
    // download answer 403.
    EXPECT_EQ(service->as(viewer, "GET", "/api/diag_query?file=web_audit.log").status, 404);
    EXPECT_EQ(service->as(viewer, "GET", "/api/file/diag_log?file=web_audit.log").status, 403);
    const auto listed = parsed(service->as(viewer, "GET", "/api/diag_files").body);
    for (const auto& e : listed["entries"].GetArray()) EXPECT_NE(json_text(e, "name"), "web_audit.log");
    EXPECT_GT(page("diag_query?file=web_audit.log")["total"].GetInt(), 0);
    a = service->as(op, "GET", "/api/file/diag_log?file=web_audit.log");
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("vera"), std::string::npos) << "the operator's record names the user made";
    // A viewer reads only what the listing offers: an archive of the log folder holds the audit log and accounts
    // compressed past any masking. A rotated log and an upper-case extension stay readable, and masked.
    struct kept_file {
        // A file name and the status a viewer's download of it must get; an operator gets 200 for
        // all four.
        const char* name;
        int viewer_status;
    };
    for (const kept_file& f : {kept_file{"previous_session.zip", 403}, kept_file{"notes.log.gz", 403},
                               kept_file{"route.1.log", 200}, kept_file{"NOTES.TXT", 200}}) {
        const fs::path file = road->path() / "log" / f.name;
        // All four files get the same bytes, a zip signature followed by readable text, so the
        // different answers can only follow from the name.
        std::ofstream(file, std::ios::binary) << "PK\x03\x04 account " << k_refuses << "\n";
        a = service->as(viewer, "GET", std::string("/api/file/diag_log?file=") + f.name);
        EXPECT_EQ(a.status, f.viewer_status) << f.name;
        if (f.viewer_status == 403) {
            EXPECT_EQ(a.body, "Operators only") << f.name;
            EXPECT_EQ(service->as(viewer, "GET", std::string("/api/diag_query?file=") + f.name).status, 404)
                << f.name;
        }
        // Holds for both outcomes: a refused download has only the short message, and a permitted
        // one has the account masked.
        EXPECT_EQ(a.body.find(k_refuses), std::string::npos) << f.name;
        a = service->as(op, "GET", std::string("/api/file/diag_log?file=") + f.name);
        EXPECT_EQ(a.status, 200) << f.name;
        EXPECT_NE(a.body.find(k_refuses), std::string::npos) << f.name;
        // Removed at once, so that the listing and the screens below do not show these files.
        fs::remove(file);
    }
    // The viewer's listing still shows the log tree's folders.
    bool folder_listed = false;
    const auto root = parsed(service->as(viewer, "GET", "/api/diag_files").body);
    for (const auto& e : root["entries"].GetArray())
        folder_listed = folder_listed || (e["dir"].IsBool() && e["dir"].GetBool());
    EXPECT_TRUE(folder_listed);

    // ---- the screens ----
    int route_lines = 0;
    {
        std::ifstream in(road->path() / "log" / route_file);
        // Counts the lines that contain the filter text, each adding 1. It is done just before the
        // script starts, because the service may still be writing to this log.
        for (std::string l; std::getline(in, l);) route_lines += l.find(route_filter) != std::string::npos;
    }
    // The script takes its arguments by position: ticket, source, route file, filter, line count,
    // then the viewer's name and password. The user vera must exist by now.
    vlx_test::expect_browser_ok(
        service->run_node("diag_screens.js",
                          {t, source, route_file, route_filter, std::to_string(route_lines), "vera", "vera-pass-123"}));
}

}  // namespace diag_road_test
