// The mapping area of the running VantoluxService over HTTP: the contract search against a simulated TWS, the
// uploads under the web frontend's body limits and queue bound, the CSV download read back, and the question asked
// before a change to a set that two connectors use.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "liball/std/gtstring.h"
#include "tests/src/mapping/mapping_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/road/shared_set_road.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_service.h"
#include "tests/support/json_text.h"

namespace web_mapping_service_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using vlx_test::parsed;

std::string error_of(const nettest::http_answer& a) {
    const auto d = parsed(a.body);
    return d.IsObject() && d.HasMember("error") && d["error"].IsString() ? d["error"].GetString()
                                                                         : "<none: " + a.body + ">";
}

std::string base64(const std::string& bytes) {
    std::string out;
    return gtstring<char>::base64_encode(out, bytes);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The upload files of the mapping area left anywhere in the data folder.
std::string uploads_left(const fs::path& data) {
    std::string names;
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.path().filename().string().rfind("mapping_upload_", 0) == 0) names += e.path().string() + " ";
    return names;
}

// A CSV file of a symbol-to-symbol set: rows real mappings, then comment lines up to `bytes`.
std::string csv_file(int rows, size_t bytes) {
    std::string text =
        "# mapping set;Big;type;S-S;version;1\n"
        "source;target_kind;target;conid;symbol;sec_type;exchange;currency;expiry;strike;right;"
        "multiplier;min_tick;conv_fac;invert;order_default\n";
    for (int i = 0; i < rows; ++i)
        text += "SYM" + std::to_string(i) + ";symbol;TGT" + std::to_string(i) + ";0;;;;;;0;;;0;1;0;\n";
    const std::string pad = "# " + std::string(1000, 'x') + "\n";
    while (text.size() < bytes) text += pad;
    return text;
}

// An older installation's contract database with two contracts, padded to `bytes` with a table of its own.
std::string legacy_file(const fs::path& path, size_t bytes) {
    vlx_test::raw_sql(path.string(),
                      "CREATE TABLE contract(CONID INTEGER, SYMBOL TEXT, SECTYPE TEXT, CURRENCY TEXT, EXCHANGE TEXT, "
                      "MINTICK REAL, EXPIRY TEXT, MULTIPLIER TEXT, [RIGHT] TEXT, STRIKE REAL, PRIMARY_EXCHANGE TEXT, "
                      "TRADING_CLASS TEXT, TRADING_HOURS TEXT, LONG_NAME TEXT, TIMEZONEID TEXT, CUSTOM_FIELD TEXT, "
                      "ALIASES TEXT, DELETED INTEGER)");
    vlx_test::raw_sql(
        path.string(),
        "INSERT INTO contract VALUES(12087792,'EUR','CASH','USD','IDEALPRO',0.00005,'','',NULL,0,'',"
        "'EUR.USD','','Euro','US/Eastern','{#spl#:100000}','EURUSD',0),"
        "(265598,'AAPL','STK','USD','SMART',0.01,'','',NULL,0,'NASDAQ','AAPL','','Apple','','','AAPL',0)");
    vlx_test::raw_sql(path.string(), "CREATE TABLE padding(b BLOB); INSERT INTO padding VALUES(zeroblob(" +
                                         std::to_string(bytes) + "))");
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct signed_in {
    vlx_test::web_service& svc;
    vlx_test::web_session s;
    explicit signed_in(vlx_test::web_service& service)
        : svc(service), s(service.login(service.options().user, service.options().password)) {}
    nettest::http_answer post(const std::string& action, const std::string& body) {
        return svc.as(s, "POST", "/api/" + action, body);
    }
    nettest::http_answer get(const std::string& target) { return svc.as(s, "GET", "/api/" + target); }
    std::string new_set(const std::string& name, int type) {
        const auto a = post("mapping_set_add", "{\"name\":" + quoted(name) + ",\"type\":" + std::to_string(type) + "}");
        EXPECT_EQ(a.status, 200) << a.body;
        const auto d = parsed(a.body);
        return d.IsObject() && d.HasMember("id") ? d["id"].GetString() : "0";
    }
    // The search's page once it answered or failed.
    rapidjson::Document finished(int id) {
        rapidjson::Document d;
        vlx_test::eventually(
            [&] {
                d = parsed(get("mapping_search?id=" + std::to_string(id)).body);
                return d.IsObject() && (d["answered"].GetBool() || d["error"].GetStringLength() > 0);
            },
            30s, 50ms);
        return d;
    }
};

TEST(MappingService, UploadsPassTheirOwnBodyLimitAndEveryOtherRequestKeepsItsOwn) {
    vlx_test::web_service svc;
    ASSERT_TRUE(svc.ok()) << svc.error();
    signed_in op(svc);
    ASSERT_FALSE(op.s.cookie.empty());

    // No target at all: the long explanation.
    const auto search = op.post("mapping_search_start", R"({"symbol":"EUR"})");
    EXPECT_EQ(search.status, 409);
    EXPECT_EQ(error_of(search).rfind("No connected target.\n\nThe contract search asks a connected TWS/Gateway.", 0),
              0u)
        << search.body;

    // A CSV of 2 MiB and an older database of 3 MiB: far above the 64 KiB every other request gets.
    const std::string set = op.new_set("Big", 1);
    const auto csv = op.post("mapping_import", "{\"set\":\"" + set + "\",\"filename\":\"big.CSV\",\"data\":\"" +
                                                   base64(csv_file(300, 2u << 20)) + "\"}");
    ASSERT_EQ(csv.status, 200) << csv.body.substr(0, 400);
    EXPECT_EQ(parsed(csv.body)["count"].GetInt(), 300);
    vlx_test::temp_dir scratch;
    const std::string legacy = legacy_file(scratch / "contracts.db", 3u << 20);
    ASSERT_GT(legacy.size(), 3u << 20);
    const auto old =
        op.post("mapping_import_legacy", "{\"filename\":\"contracts.db\",\"data\":\"" + base64(legacy) + "\"}");
    ASSERT_EQ(old.status, 200) << old.body.substr(0, 400);
    EXPECT_EQ(parsed(old.body)["count"].GetInt(), 2);
    EXPECT_EQ(uploads_left(svc.data()), "");

    // Without a usable extension the same file is an older contract database into the chosen set.
    for (const char* name : {"x", "x."}) {
        const auto a = op.post("mapping_import", "{\"set\":\"" + set + "\",\"filename\":\"" + name + "\",\"data\":\"" +
                                                     base64(legacy) + "\"}");
        EXPECT_EQ(a.status, 200) << a.body.substr(0, 400);
        EXPECT_NE(parsed(a.body)["message"].GetString(), std::string()) << name;
    }
    for (const char* data : {"", "not base64!"}) {
        const auto a =
            op.post("mapping_import", "{\"set\":\"" + set + "\",\"filename\":\"a.csv\",\"data\":\"" + data + "\"}");
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(error_of(a), "The file could not be read.");
    }

    // 70 KiB to another action, 25 MiB to an import: refused before anything runs.
    const auto other = op.post("mapping_set_add", "{\"name\":\"" + std::string(70 << 10, 'n') + "\",\"type\":0}");
    EXPECT_EQ(other.status, 413);
    const auto huge = op.post("mapping_import", "{\"set\":\"" + set + "\",\"filename\":\"a.csv\",\"data\":\"" +
                                                    std::string(25u << 20, 'A') + "\"}");
    EXPECT_EQ(huge.status, 413);

    // Many large uploads at once: beyond the frontend's bound for large bodies the answer is 503, never a crash.
    const std::string body = "{\"filename\":\"c.db\",\"data\":\"" + base64(std::string(6u << 20, 'z')) + "\"}";
    std::atomic<int> busy{0}, answered{0}, other_status{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 10; ++i)
        senders.emplace_back([&] {
            const auto a = op.post("mapping_import_legacy", body);
            if (a.status == 503) ++busy;
            else if (a.status == 400) ++answered;
            else other_status = a.status;
        });
    for (auto& t : senders) t.join();
    EXPECT_EQ(other_status.load(), 0);
    EXPECT_GT(busy.load(), 0);
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(uploads_left(svc.data()), "");
    EXPECT_EQ(op.get("mapping_sets").status, 200) << "the frontend still serves";

    // The audit names the imports by set and file name.
    const std::string audit = svc.log("web_audit.log");
    EXPECT_NE(audit.find("mapping_import|200 " + set + " big.CSV"), std::string::npos) << audit;
    EXPECT_NE(audit.find("mapping_import_legacy|200 legacy contracts.db"), std::string::npos) << audit;
}

using mapping_road = vlx_test::shared_set_road;

TEST_F(mapping_road, TheSearchFindsContractsAtTheTargetAndAddsTheTickedOnesToAnySet) {
    vlx_test::web_service svc(*f);
    ASSERT_TRUE(svc.ok()) << svc.error();
    signed_in op(svc);

    // Until a target is synchronised the start is refused with one of the two waiting texts.
    int first = 0;
    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            const auto a = op.post("mapping_search_start", R"({"symbol":"nq","sec_type":"fut"})");
            if (a.status == 200) first = parsed(a.body)["id"].GetInt();
            else
                EXPECT_TRUE(error_of(a).rfind("The target is still connecting.", 0) == 0 ||
                            error_of(a).rfind("No connected target.", 0) == 0)
                    << a.body;
            return a.status == 200;
        },
        60s, 200ms))
        << svc.output();
    auto nq = op.finished(first);
    ASSERT_TRUE(nq["answered"].GetBool()) << nq["error"].GetString();
    ASSERT_EQ(nq["rows"].Size(), 5u);
    EXPECT_EQ(nq["rows"][0]["uid"].GetInt(), 563947701);
    EXPECT_STREQ(nq["rows"][0]["conid"].GetString(), "563947701");
    EXPECT_STREQ(nq["rows"][0]["symbol"].GetString(), "NQH7");
    EXPECT_STREQ(nq["rows"][0]["underlying"].GetString(), "NQ");
    EXPECT_STREQ(nq["rows"][0]["type"].GetString(), "FUT");
    EXPECT_TRUE(nq["age_ms"].IsInt64());

    // A TWS that sends each contract twice: each is listed once.
    tws.set_repeat_contract_details(true);
    const int eur_id =
        parsed(op.post("mapping_search_start", R"({"symbol":"EUR","sec_type":"CASH"})").body)["id"].GetInt();
    const auto eur = op.finished(eur_id);
    EXPECT_TRUE(eur["answered"].GetBool());
    EXPECT_EQ(eur["rows"].Size(), 1u);
    tws.set_repeat_contract_details(false);

    // Neither symbol nor contract id: the start answers, the search fails.
    const auto empty = op.post("mapping_search_start", R"({"currency":"USD"})");
    ASSERT_EQ(empty.status, 200);
    const auto failed = op.finished(parsed(empty.body)["id"].GetInt());
    EXPECT_FALSE(failed["answered"].GetBool());
    EXPECT_STREQ(failed["error"].GetString(), "Error in security request.  code=-1");

    // The ticked contracts go to a symbol-to-contract set and, from the same search, to a contract-sourced one.
    // Both futures carry the symbol NQ, which a table maps once: the second is skipped, and the answer says so.
    const std::string a = op.new_set("Futures A", 0), b = op.new_set("Futures B", 3),
                      symbols = op.new_set("Symbols", 1);
    const std::string two = "\"uids\":[563947701,563947703]";
    for (const std::string& set : {a, b}) {
        const auto added = op.post("mapping_search_add",
                                   "{\"set\":\"" + set + "\",\"search\":" + std::to_string(first) + "," + two + "}");
        ASSERT_EQ(added.status, 200) << added.body;
        const auto d = parsed(added.body);
        EXPECT_EQ(d["count"].GetInt(), 1);
        EXPECT_EQ(d["skipped"].GetInt(), 1);
        EXPECT_STREQ(d["message"].GetString(),
                     "1 contract(s) added.\n\nSome were skipped: within one set a source may appear only once, and a "
                     "contract may be the target of only one source.");
    }
    const auto rows_a = parsed(op.get("mapping_rows?set=" + a).body);
    ASSERT_EQ(rows_a["rows"].Size(), 1u);
    EXPECT_STREQ(rows_a["rows"][0]["symbol"].GetString(), "NQ");
    EXPECT_STREQ(rows_a["rows"][0]["t_conid"].GetString(), "563947701");
    const auto rows_b = parsed(op.get("mapping_rows?set=" + b).body);
    ASSERT_EQ(rows_b["rows"].Size(), 1u);
    EXPECT_STREQ(rows_b["rows"][0]["s_conid"].GetString(), "563947701") << "a contract-sourced set: the source side";
    // The EUR search's contract joins the first table: one search added to, another one too.
    const auto eur_added = op.post("mapping_search_add",
                                   "{\"set\":" + a + ",\"search\":" + std::to_string(eur_id) + ",\"uids\":[12087792]}");
    EXPECT_EQ(eur_added.status, 200) << eur_added.body;
    EXPECT_EQ(parsed(op.get("mapping_rows?set=" + a).body)["rows"].Size(), 2u);
    EXPECT_EQ(parsed(op.get("mapping_rows?set=" + a).body)["rows"][0]["conv_fac"].GetDouble(), 100000.0)
        << "a forex contract's factor";

    const auto strings = op.post(
        "mapping_search_add", "{\"set\":" + a + ",\"search\":" + std::to_string(first) + ",\"uids\":[\"563947701\"]}");
    EXPECT_EQ(strings.status, 400);
    EXPECT_EQ(error_of(strings), "Select the contracts to add.");
    const auto no_side = op.post("mapping_search_add", "{\"set\":" + symbols + ",\"search\":999," + two + "}");
    EXPECT_EQ(no_side.status, 400);
    EXPECT_EQ(error_of(no_side), "This set has no IBKR side - there is no contract to add.");

    // Eight newer searches drop the first: its page and its add tell that it ended.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(op.post("mapping_search_start", R"({"symbol":"AAPL"})").status, 200);
    EXPECT_EQ(op.get("mapping_search?id=" + std::to_string(first)).body,
              "{\"error\":\"The search has ended - search again.\",\"answered\":false,\"rows\":[]}");
    const auto ended =
        op.post("mapping_search_add", "{\"set\":" + a + ",\"search\":" + std::to_string(first) + "," + two + "}");
    EXPECT_EQ(ended.status, 404);
    EXPECT_EQ(error_of(ended), "The search has ended - search again.");
}

TEST_F(mapping_road, ASharedSetAsksBeforeAChangeAndAReceivedSetRefusesIt) {
    vlx_test::web_service svc(*f);
    ASSERT_TRUE(svc.ok()) << svc.error();
    signed_in op(svc);

    const auto sets = parsed(op.get("mapping_sets").body);
    std::string shared, row;
    for (const auto& s : sets["sets"].GetArray()) {
        const std::string name = s["name"].GetString();
        EXPECT_EQ(s["hub"].GetBool(), name == "Received") << name;
        if (name == "to IB") {
            shared = s["id"].GetString();
            EXPECT_EQ(s["used_by"].GetInt(), 2);
        }
        if (name == "Received") {
            EXPECT_STREQ(s["display"].GetString(), "Received  -  S-IB   (read-only, from the sending copier)");
        }
    }
    ASSERT_FALSE(shared.empty()) << op.get("mapping_sets").body;
    const auto rows = parsed(op.get("mapping_rows?set=" + shared).body);
    ASSERT_EQ(rows["rows"].Size(), 1u);
    row = rows["rows"][0]["id"].GetString();
    EXPECT_EQ(rows["rows"][0]["conv_fac"].GetDouble(), 100.0);

    // The download, read back into a new set of the same type: the same row.
    const auto csv = op.get("file/mapping_export?set=" + shared);
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.fields.at("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv.fields.at("content-disposition"), "attachment; filename=\"to IB_S-IB.csv\"");
    const std::string copy = op.new_set("Copy", 0);
    const auto back = op.post("mapping_import", "{\"set\":" + copy + ",\"filename\":\"to IB_S-IB.csv\",\"data\":\"" +
                                                    base64(csv.body) + "\"}");
    ASSERT_EQ(back.status, 200) << back.body;
    const auto copied = parsed(op.get("mapping_rows?set=" + copy).body);
    ASSERT_EQ(copied["rows"].Size(), 1u);
    EXPECT_STREQ(copied["rows"][0]["symbol"].GetString(), "AAPL");
    EXPECT_STREQ(copied["rows"][0]["t_conid"].GetString(), std::to_string(vlx_test::k_road_conid).c_str());
    EXPECT_EQ(copied["rows"][0]["conv_fac"].GetDouble(), 100.0);
    EXPECT_TRUE(vlx_test::eventually(
        [&] { return svc.log().find("[EXPORT] 1 mapping(s) downloaded as to IB_S-IB.csv (web)") != std::string::npos; },
        10s));
    const auto none = op.get("file/mapping_export");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.fields.at("content-type"), "text/plain; charset=utf-8");

    // Removing a row of the set both connectors use: asked once, then done.
    const std::string del = "{\"set\":\"" + shared + "\",\"rows\":[\"" + row + "\"]";
    const auto asked = op.post("mapping_rows_delete", del + "}");
    ASSERT_EQ(asked.status, 200);
    EXPECT_EQ(std::string(parsed(asked.body)["confirm"].GetString()).rfind("\"to IB\" is used by 2 connectors.", 0), 0u)
        << asked.body;
    EXPECT_EQ(parsed(op.get("mapping_rows?set=" + shared).body)["rows"].Size(), 1u);
    const auto removed = op.post("mapping_rows_delete", del + ",\"confirmed\":true}");
    EXPECT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(parsed(op.get("mapping_rows?set=" + shared).body)["rows"].Size(), 0u);

    const auto refused = op.post("mapping_set_edit", "{\"set\":" + std::to_string(hub_set) + ",\"name\":\"Mine\"}");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(error_of(refused).rfind("This table comes from the sending copier", 0), 0u) << refused.body;
}

}  // namespace

}  // namespace web_mapping_service_test
