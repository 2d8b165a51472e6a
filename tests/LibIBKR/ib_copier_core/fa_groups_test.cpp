// FA groups from TWS's XML: trimming, skipped groups, text that is not XML, and a document that names an external
// entity, which must never be fetched or expanded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LibIBKR/ib_copier_core/FaGroups.h"
#include "tests/support/temp_dir.h"

using rororudu::FaGroups;

namespace {

// Holds four cases in one text: padded names and accounts, an empty account, a group whose name is
// blank and a group without a list.
const char* kAlpha = R"(<?xml version="1.0" encoding="UTF-8"?>
<ListOfGroups>
  <Group>
    <name>  Alpha  </name>
    <ListOfAccts varName="list">
      <String> U1 </String>
      <String></String>
      <String>U2</String>
    </ListOfAccts>
    <defaultMethod>NetLiq</defaultMethod>
  </Group>
  <Group><name> </name><ListOfAccts><String>U3</String></ListOfAccts></Group>
  <Group><name>Beta</name></Group>
</ListOfGroups>)";

}  // namespace

TEST(FaGroups, ParsesTrimmedGroupsAndSkipsUnnamedOnes) {
    FaGroups fa;
    EXPECT_FALSE(fa.resolve_group("Alpha"));
    EXPECT_EQ(fa.parse(kAlpha), 2u);
    EXPECT_TRUE(fa.ready());
    EXPECT_EQ(fa.group_names(), (std::vector<std::string>{"Alpha", "Beta"}));
    // Filled beforehand to show that the result replaces the old content and is not appended to
    // it.
    std::vector<std::string> accounts{"left over"};
    EXPECT_EQ(fa.accounts_of("Alpha", accounts), 2u);
    EXPECT_EQ(accounts, (std::vector<std::string>{"U1", "U2"}));
    EXPECT_EQ(fa.accounts_of("Beta", accounts), 0u);   // a group without ListOfAccts
    EXPECT_EQ(fa.accounts_of("alpha", accounts), 0u);  // names are exact
    EXPECT_TRUE(accounts.empty());
    EXPECT_EQ(fa.resolve_group("Beta"), "Beta");
    // An unknown or empty name falls back to the first group of the document, here Alpha.
    EXPECT_EQ(fa.resolve_group("Gamma"), "Alpha");
    EXPECT_EQ(fa.resolve_group(""), "Alpha");
    EXPECT_EQ(fa.raw_xml(), kAlpha);
}

TEST(FaGroups, TextThatIsNotXmlLeavesNoGroupButIsKept) {
    FaGroups fa;
    fa.parse(kAlpha);
    // The object already holds two groups, so this also checks that a failed parse drops the old
    // ones while the new text is stored.
    EXPECT_EQ(fa.parse("this is not xml <"), 0u);
    EXPECT_FALSE(fa.ready());
    EXPECT_TRUE(fa.group_names().empty());
    EXPECT_EQ(fa.raw_xml(), "this is not xml <");
    EXPECT_FALSE(fa.resolve_group("Alpha"));
}

TEST(FaGroups, ExternalEntityIsNeitherFetchedNorExpanded) {
    vlx_test::temp_dir dir;
    const auto secret = dir / "secret.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // parser could look for it.
    std::ofstream(secret) << "U_SECRET";
    // Declares one entity that points to the file and one with its text inline, to cover fetching
    // and plain expansion separately.
    const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE ListOfGroups [ <!ENTITY leak SYSTEM \"file://" +
                            secret.string() +
                            "\"> <!ENTITY big \"U_BIG\"> ]>\n"
                            "<ListOfGroups><Group><name>Alpha</name><ListOfAccts>"
                            "<String>&leak;</String><String>&big;</String><String>U1</String>"
                            "</ListOfAccts></Group></ListOfGroups>";
    FaGroups fa;
    // The count is left unchecked: the parser may refuse the document or leave the references out,
    // as long as neither text turns up as an account.
    fa.parse(xml);
    std::vector<std::string> accounts;
    fa.accounts_of("Alpha", accounts);
    for (const auto& a : accounts) {
        EXPECT_EQ(a.find("U_SECRET"), std::string::npos) << a;
        EXPECT_EQ(a.find("U_BIG"), std::string::npos) << a;
    }
}
