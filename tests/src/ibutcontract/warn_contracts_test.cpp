/*
 * Checks the expiry warnings that contract records file in the session's contract map and the HTML
 * list made from them. A record finds the map and the MT symbols through contract_session, so the
 * fixture installs both before a record is asked to check itself. Each warning is kept under its
 * contract, and the texts are escaped on export.
 */
#include "src/ibutcontract/warn_contracts.h"

#include <gtest/gtest.h>

#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "tests/src/contracts/local_zone.h"
#include "tests/src/ibutcontract/fakes.h"

class ExpiryWarnings : public ::testing::Test {
protected:
    void SetUp() override {
        fix_test_time_zone();
        map = std::make_shared<zorb_contract_map>(nullptr);
        contract_session::install_contract_map(map);
        contract_session::install_mt_symbols([](int32_t) { return std::vector<std::string>{"ES", "US500<x>"}; });
    }
    void TearDown() override {
        contract_session::install_contract_map(nullptr);
        contract_session::install_mt_symbols(nullptr);
    }
    // Returns a shared record because one without a shared owner files no warning.
    std::shared_ptr<zorb_contract> future(int32_t uid, const std::string& expiry, const char* symbol = "ESZ5") {
        auto ib = make_ib(uid, "FUT", symbol);
        ib->SetExpiry(expiry);
        return std::make_shared<zorb_contract>(ib, nullptr);
    }
    std::shared_ptr<zorb_contract_map> map;
};

TEST_F(ExpiryWarnings, KindsByHoursLeft) {
    // The extra 120 seconds keep the whole hours at 30 while the test runs.
    std::string soon = local_stamp(30 * 3600 + 120, true);
    future(1, soon)->check_warn_expiry();
    // 73 hours ahead is still too early for a warning.
    future(2, local_stamp(73 * 3600 + 120, true))->check_warn_expiry();
    // Less than one full hour left already reads as expired, though the stamp lies 59 minutes
    // ahead.
    std::string gone = local_stamp(59 * 60, true);
    future(3, gone)->check_warn_expiry();
    future(4, local_stamp(3600 + 600, true))->check_warn_expiry();
    future(5, "")->check_warn_expiry();
    // Contracts 1, 3 and 4 are listed; 2 is too far off and 5 has no expiry.
    EXPECT_EQ(map->warn_contracts.size(), 3);
    EXPECT_EQ(map->warn_contracts.ExportHTML(),
              "<ul><li>WARNING: ESZ5 FUT USD " + soon + " ES,US500&lt;x&gt; expires in 30 hours expired=no</li>" +
                  "<li>ATTENTION: ESZ5 FUT USD " + gone + " - ES,US500&lt;x&gt; IS EXPIRED expired=yes</li>" +
                  "<li>WARNING: ESZ5 FUT USD " + local_stamp(3600 + 600, true) +
                  " ES,US500&lt;x&gt; expires in 1 hours expired=no</li></ul>");
}

TEST_F(ExpiryWarnings, LaterWarningReplacesAndTextsAreEscaped) {
    auto c = future(7, local_stamp(30 * 3600, true), "A&B\"<script>");
    c->check_warn_expiry();
    // Same contract, so this takes the place of the 30 hour warning and the size stays 1.
    c->warn_invalid();
    EXPECT_EQ(map->warn_contracts.size(), 1);
    std::string html = map->warn_contracts.ExportHTML().str();
    EXPECT_NE(html.find("ATTENTION: A&amp;B&quot;&lt;script&gt; FUT"), std::string::npos) << html;
    EXPECT_NE(html.find("IS INVALID expired=yes"), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    map->warn_contracts.clear();
    EXPECT_EQ(map->warn_contracts.ExportHTML(), "<ul></ul>");

    // A record not owned by a shared pointer, or without a session map, files nothing and does not throw.
    zorb_contract loose(make_ib(8, "FUT", "X"), nullptr);
    loose.warn_invalid();
    // The fixture still holds the map, so its size can be read after the session has let go of it.
    contract_session::install_contract_map(nullptr);
    c->warn_invalid();
    EXPECT_EQ(map->warn_contracts.size(), 0);
    map->warn_contracts.warn_contract(nullptr, "x", 1);
    EXPECT_EQ(map->warn_contracts.size(), 0);
}
