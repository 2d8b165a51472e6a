/*
 * Checks how contract_features reads a contract's settings text and writes it back. ParseFeatures
 * accepts a JSON document or the older form of numbers split by bars, and SaveFeatures turns the
 * fields into JSON again. The fake facade records the calls made to the store, so the tests also
 * pin down which texts cause a write: a converted older text does, while JSON and unreadable text
 * do not.
 */
#include "src/ibutcontract/contract_features.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>

#include "tests/src/ibutcontract/fakes.h"

class ContractFeatures : public ::testing::Test {
protected:
    // The facade is installed for all contract code at once, so TearDown takes it out again before
    // the next test.
    void SetUp() override { ib_contract_facade::install(facade); }
    void TearDown() override { ib_contract_facade::install(nullptr); }
    std::shared_ptr<fake_facade> facade = std::make_shared<fake_facade>();
    std::shared_ptr<qv_ib_contract> native = make_ib(11, "STK", "AAPL");
};

TEST_F(ContractFeatures, JsonDocumentsAndTheirDefaults) {
    contract_features f(native, nullptr);
    EXPECT_FALSE(f.ParseFeatures(""));
    EXPECT_EQ(f.spl, -1);
    EXPECT_FALSE(f.spl_set);

    EXPECT_TRUE(f.ParseFeatures("{}"));
    EXPECT_EQ(f.spl, -1);
    EXPECT_FALSE(f.spl_set);
    EXPECT_EQ(f.pm, 1);
    EXPECT_EQ(f.po, 0);
    EXPECT_EQ(f.tif(), "GTC");
    EXPECT_FALSE(f.rth || f.etonly || f.hidden || f.aon);
    EXPECT_EQ(f.atrdays, 5);

    EXPECT_TRUE(f.ParseFeatures(
        R"({"spl":25,"pm":2,"po":-0.5,"tif":"DAY","rth":true,"etonly":true,"hidden":true,"aon":true,"atrdays":3})"));
    EXPECT_EQ(f.spl, 25);
    EXPECT_TRUE(f.spl_set);
    // The factor is applied before the offset: 100 * 2 - 0.5 = 199.5, while the other order would
    // give 199.
    EXPECT_EQ(f.ApplyPriceTransformation(100), 199.5);
    EXPECT_EQ(f.tif(), "DAY");
    EXPECT_TRUE(f.rth && f.etonly && f.hidden && f.aon);
    EXPECT_EQ(f.atrdays, 3);

    // Members of another type read as their defaults; a later document resets what it does not name.
    EXPECT_TRUE(f.ParseFeatures(R"({"spl":"25","tif":7,"rth":1,"atrdays":2.5})"));
    EXPECT_EQ(f.spl, -1);
    EXPECT_EQ(f.tif(), "GTC");
    EXPECT_FALSE(f.rth);
    EXPECT_EQ(f.atrdays, 5);
    EXPECT_EQ(f.pm, 1);

    // Zero and negative numbers count as given, so spl_set, not the sign of spl, tells a real
    // value from the default -1.
    for (double given : {0.0, -3.0}) {
        EXPECT_TRUE(f.ParseFeatures("{\"spl\":" + std::to_string(given) + "}"));
        EXPECT_TRUE(f.spl_set);
        EXPECT_EQ(f.spl, given);
    }
    EXPECT_TRUE(f.ParseFeatures(R"({"spl":-987654})"));
    EXPECT_FALSE(f.spl_set);
    EXPECT_EQ(f.spl, -1);
    EXPECT_TRUE(facade->calls().empty());
}

TEST_F(ContractFeatures, OlderNumberFormIsConvertedInTheStore) {
    contract_features f(native, nullptr);
    // The older text holds spl, po and pm in that order, so the factor comes last here.
    EXPECT_TRUE(f.ParseFeatures("100|0.5|2"));
    EXPECT_EQ(f.spl, 100);
    EXPECT_TRUE(f.spl_set);
    EXPECT_EQ(f.po, 0.5);
    EXPECT_EQ(f.pm, 2);
    auto calls = facade->calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string prefix = "UPDATE_CONTRACT_CUSTOM_FIELD 11 ";
    ASSERT_EQ(calls[0].rfind(prefix, 0), 0u);
    rapidjson::Document d;
    d.Parse(calls[0].substr(prefix.size()).c_str());
    ASSERT_TRUE(d.IsObject());
    EXPECT_EQ(d["spl"].GetDouble(), 100);
    EXPECT_EQ(d["po"].GetDouble(), 0.5);
    EXPECT_EQ(d["pm"].GetDouble(), 2);

    contract_features g(native, nullptr);
    EXPECT_TRUE(g.ParseFeatures("100"));
    EXPECT_EQ(g.spl, 100);
    EXPECT_EQ(g.po, 0);
    EXPECT_EQ(g.pm, 1);
    // An empty middle field falls back to po 0 without shifting the 3 out of the pm place.
    EXPECT_TRUE(g.ParseFeatures("7||3"));
    EXPECT_EQ(g.spl, 7);
    EXPECT_EQ(g.po, 0);
    EXPECT_EQ(g.pm, 3);
}

TEST_F(ContractFeatures, UnreadableTextIsKeptNotOverwritten) {
    // One bad field rejects the whole text: "100|x" does not leave spl at 100. "1e999" is too
    // large for a double.
    for (const char* text : {"abc", "{\"spl\":100,", "100|x", "nan", "1e999", "<&;=>"}) {
        contract_features f(native, nullptr);
        EXPECT_FALSE(f.ParseFeatures(text)) << text;
        EXPECT_EQ(f.spl, -1) << text;
        EXPECT_FALSE(f.spl_set) << text;
    }
    EXPECT_TRUE(facade->calls().empty());
}

TEST_F(ContractFeatures, SaveKeepsOrderAndExtraMembers) {
    contract_features fresh(native, nullptr);
    EXPECT_EQ(
        fresh.SaveFeatures(),
        R"({"spl":-1.0,"pm":1.0,"po":0.0,"tif":"GTC","rth":false,"etonly":false,"hidden":false,"aon":false,"atrdays":5})");

    contract_features f(native, nullptr);
    // Members keep the place they had in the parsed text, unknown ones included, and the missing
    // ones follow in the fixed order.
    ASSERT_TRUE(f.ParseFeatures(R"({"note":"keep <me>","spl":3})"));
    f.tif_value = "IOC";
    EXPECT_EQ(
        f.SaveFeatures(),
        R"({"note":"keep <me>","spl":3.0,"pm":1.0,"po":0.0,"tif":"IOC","rth":false,"etonly":false,"hidden":false,"aon":false,"atrdays":5})");

    f.spl = std::nan("");
    EXPECT_EQ(f.SaveFeatures(), "");  // JSON cannot hold it: no document rather than a broken one
}
