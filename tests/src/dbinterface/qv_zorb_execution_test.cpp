// The execution record: its price and cost differences and its log text.
#include "src/dbinterface/qv_zorb_execution.h"

#include <gtest/gtest.h>

#include "src/contracts/qv_ib_contract.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"

namespace {

// Both differences are MT price minus IB price for a buy, with the sign turned round for a sell.
// The cost difference then multiplies this by shares, contract multiplier and factor.
TEST(ExecutionRecord, PriceAndCostDifferences) {
    auto map = std::make_shared<zorb_contract_map>(nullptr);
    auto es = std::make_shared<qv_ib_contract>(30);
    // The multiplier is looked up by conid in the contract map installed for the whole process, so
    // contract 30 must be in that map before any cost is asked for.
    es->multiplier_value = 100;
    ASSERT_TRUE(map->update_contract(std::make_shared<zorb_contract>(es, nullptr)));
    contract_session::install_contract_map(map);

    qv_zorb_execution e;
    EXPECT_EQ(e.total, 2147483647);
    e.buy = true;
    e.mt_price = 101.0;
    e.price = 100.5;
    EXPECT_DOUBLE_EQ(e.ib_mt_price_diff_signed(), 0.5);
    e.buy = false;
    EXPECT_DOUBLE_EQ(e.ib_mt_price_diff_signed(), -0.5);
    e.buy = true;
    e.shares = 3;
    e.conid = 30;
    // 0.5 price difference * 3 shares * multiplier 100 = 150. With factor 2 below it doubles to
    // 300, and with the unknown contract 31 only 0.5 * 3 * 2 = 3 is left.
    EXPECT_DOUBLE_EQ(e.ib_mt_costs_diff_signed(), 150.0);  // factor 0 counts as 1
    e.factor = 2;
    EXPECT_DOUBLE_EQ(e.ib_mt_costs_diff_signed(), 300.0);
    e.conid = 31;  // unknown contract: multiplier 1
    EXPECT_DOUBLE_EQ(e.ib_mt_costs_diff_signed(), 3.0);
    // An MT price of 0 counts as no price, so the difference is 0 and not 0 - 100.5.
    e.mt_price = 0;
    EXPECT_DOUBLE_EQ(e.ib_mt_price_diff_signed(), 0.0);
    // The map outlives the test unless it is taken out here, and later tests would then find
    // contract 30.
    contract_session::install_contract_map(nullptr);
}

TEST(ExecutionRecord, LogText) {
    qv_zorb_execution e;
    e.buy = false;
    e.shares = 2;
    e.ib_symbol = "ESZ6";
    e.price = 5001.25;
    e.ticket = "4001";
    e.positionid = 77;
    e.uid = 9;
    e.account = "DU1";
    e.position_after = -2;
    e.category = "entry";
    e.time = "20261213 10:00:00";
    e.execid = "0001.01";
    qv_mfc_str line;
    e.log(line);
    EXPECT_EQ(line.str(),
              "SLD 2 ESZ6 @5001.25000000 ticket=4001 posid=77 uid=9 acc=DU1 ib-vol=-2 cat=entry "
              "time=20261213 10:00:00 id=0001.01");
    // Only the prefix with the given number is fixed, so the rest of the id is not compared.
    EXPECT_EQ(qv_zorb_execution::VirtualId(5).str().rfind("qvvex_5_", 0), 0u);
}

TEST(ExecutionRecord, HtmlRowEscapesWhatTheBrokerAndTheEaReported) {
    qv_zorb_execution e;
    e.buy = true;
    e.shares = 3;
    e.ib_symbol = "S&P<500>";
    e.mt_symbol = "US500\"x";
    e.price = 1.5;
    e.ticket = "7";
    // The largest unsigned 64-bit value: formatted as a signed number it would come out as -1.
    e.positionid = 18446744073709551615ULL;
    e.category = "entry";
    e.account = "DU1";
    e.mt_account = "<b>";
    e.position_after = 3;
    e.time = "t";
    e.execid = "0001.01";
    // The row starts with old text to show that to_html replaces the content of the string and
    // does not append to it.
    qv_mfc_str row("stale");
    e.to_html(row);
    const std::string c = "<td align=\"center\">";
    EXPECT_EQ(row.str(), "<tr>" + c + "S&amp;P&lt;500&gt;</td>" + c + "US500&quot;x</td>" +
                             "<td class=\"pos_size\" align=\"center\">BOT</td>" + c + "3</td>" + c + "1.50000000</td>" +
                             c + "0.00000000</td>" + c + "7</td>" + c + "18446744073709551615</td>" + c + "entry</td>" +
                             c + "DU1</td>" + c + "&lt;b&gt;</td>" + c + "3</td>" + c + "t</td>" + c + "0001.01</td></tr>");
    e.buy = false;
    e.to_html(row);
    EXPECT_NE(row.str().find("<td class=\"neg_size\" align=\"center\">SLD</td>"), std::string::npos);
}

}  // namespace
