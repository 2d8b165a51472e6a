// The Reports screen with the real service on a folder whose ledger holds two sources (the road's configured
// source and one only the ledger knows) and whose AI reading names a cloud provider without a key: the consent is
// asked in the browser, and nothing can leave the machine (tests/browser/reports_screen.js).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/road/road_folder.h"
#include "tests/support/web_service.h"

namespace reports_screen_test {

namespace {

namespace fs = std::filesystem;

// Twelve closed trades with a stop for each source, a day apart.
bool seed_ledger(const fs::path& file, const std::vector<std::pair<int64_t, std::string>>& sources) {
    // A false return covers an open failure as well as a failed statement. SQLite creates a
    // missing file on open, but not a missing folder, so the ledger's folder must already be
    // there.
    sqlite3* db = nullptr;
    if (sqlite3_open(file.string().c_str(), &db) != SQLITE_OK) return false;
    // The schema and every insert go into one string, run by a single call below. IF NOT EXISTS
    // lets the rows be added to a ledger that already has the table.
    std::string sql =
        "CREATE TABLE IF NOT EXISTS source_events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts_recv_us INTEGER NOT NULL, "
        "source_id INTEGER NOT NULL, source TEXT, oid INTEGER NOT NULL, position_id INTEGER NOT NULL, symbol TEXT, "
        "conid INTEGER, kind TEXT NOT NULL, entry INTEGER, is_buy INTEGER, pos_is_buy INTEGER, qty REAL, pos_qty REAL, "
        "qty_unit TEXT, price REAL, price_kind TEXT NOT NULL, sl REAL, tp REAL, mt_type TEXT, stop_limit REAL, "
        "src_position REAL, verdict TEXT NOT NULL, reason TEXT, targets TEXT);";
    const int64_t start = 1'760'000'000'000'000;
    // Both sources get the same order and position numbers, 1 to 12, so only source_id and the
    // name keep their trades apart.
    for (const auto& [id, name] : sources)
        for (int i = 0; i < 12; ++i) {
            const int64_t t = start + int64_t(i) * 86'400'000'000;
            const std::string common = std::to_string(id) + ",'" + name + "'," + std::to_string(i + 1) + "," +
                                       std::to_string(i + 1) + ",'EURUSD',";
            sql += "INSERT INTO source_events(ts_recv_us,source_id,source,oid,position_id,symbol,kind,entry,is_buy,"
                   "pos_is_buy,qty,price,price_kind,sl,verdict) VALUES(" +
                   std::to_string(t) + "," + common + "'open',0,1,1,1,100,'fill',99,'copied');";
            // The close comes one hour after its open, in microseconds, and is a sell that ends a
            // long position. Trades 0, 3, 6 and 9 leave at 99, the stop, and lose 1; the other
            // eight leave at 102 and gain 2 against a risk of 1. Each source thus has 8 winners
            // and 4 losers.
            sql += "INSERT INTO source_events(ts_recv_us,source_id,source,oid,position_id,symbol,kind,entry,is_buy,"
                   "pos_is_buy,qty,price,price_kind,sl,verdict) VALUES(" +
                   std::to_string(t + 3'600'000'000) + "," + common + "'close',1,0,1,1," + (i % 3 ? "102" : "99") +
                   ",'fill',0,'copied');";
        }
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
    // PNG stores its numbers with the high byte first: 00 00 04 B0 is 4 * 256 + 176 = 1200. The
    // cast to uint8_t comes first because a signed char such as B0 would otherwise widen to a
    // negative number and spoil the upper bits.
    auto be = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    // Width starts at byte 16 and height at byte 20, after the signature and the header chunk's
    // length and type. The length is tested before either is read, so a shorter string gives 0 x
    // 0, which matches no expected format.
    return png.size() >= 24 ? std::make_pair(be(16), be(20)) : std::make_pair(0u, 0u);
}

}  // namespace

TEST(BrowserReports, ConsentInTheBrowserReportsAndAGermanPublicationWithItsImages) {
    std::string why;
    ASSERT_TRUE(vlx_test::web_service::browser_ready(why)) << why;
    vlx_test::road_folder road({.tws_port = 0, .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"}});
    ASSERT_TRUE(road.ok()) << road.error();
    // The ledger is filled before the service starts, and id 777 appears in no configuration
    // written here.
    ASSERT_TRUE(seed_ledger(road.path() / "data/performance.db", {{road.source_id(), "road"}, {777, "ledger only"}}));
    // A cloud provider and no key: the question is asked, and even a yes sends nothing.
    const fs::path config = road.path() / "config/config.json";
    std::string text = vlx_test::slurp(config);
    // The last brace closes the root object, so the section becomes its final member. The leading
    // comma requires that the object already holds one.
    text.insert(text.rfind('}'), ", \"AI\": {\"enabled\": true, \"provider\": \"OpenAI\", \"model\": \"gpt-test\"}");
    vlx_test::spit(config, text);

    vlx_test::web_service service(road);
    ASSERT_TRUE(service.ok()) << service.error();
    vlx_test::expect_browser_ok(service.run_node("reports_screen.js", {std::to_string(road.source_id())}));

    // The script has finished by now, so what follows checks the files its publication left on
    // disk.
    const fs::path root = service.data() / "data/reports/publish";
    ASSERT_TRUE(fs::is_directory(root));
    size_t folders = 0;
    for (const auto& folder : fs::directory_iterator(root)) {
        ++folders;
        const std::map<std::string, std::pair<uint32_t, uint32_t>> formats = {
            {"web_card_1200x630.png", {1200, 630}},
            {"youtube_1920x1080.png", {1920, 1080}},
            {"feed_1080x1350.png", {1080, 1350}},
            {"story_reel_1080x1920.png", {1080, 1920}}};
        for (const auto& [file, size] : formats)
            EXPECT_EQ(png_size(vlx_test::slurp(folder.path() / file)), size) << file;
        const std::string page = vlx_test::slurp(folder.path() / "vidad_odiduz.html");
        // The name must stand in the page in escaped form, so that its angle brackets and
        // ampersand show as text and not as markup.
        EXPECT_NE(page.find("&lt;Bravo &amp; Co&gt;"), std::string::npos);
        EXPECT_NE(page.find("Demokonten."), std::string::npos);
    }
    EXPECT_EQ(folders, 1u) << "a consent round leaves no folder";
    EXPECT_EQ(service.log().find("sk-"), std::string::npos);
}

}  // namespace reports_screen_test
