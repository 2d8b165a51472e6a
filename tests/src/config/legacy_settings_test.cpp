#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "src/config/legacy_settings.h"

namespace ls = legacy_settings;

namespace {

// Every present field as "name=value", in the order of the fields; absent fields do not appear.
std::string describe(const ls::values& v) {
    std::string out;
    auto add = [&](const char* name, const std::string& value) {
        out += (out.empty() ? "" : " ") + std::string(name) + "=" + value;
    };
    auto num = [&](const char* name, const std::optional<int>& x) {
        if (x) add(name, std::to_string(*x));
    };
    auto flag = [&](const char* name, const std::optional<bool>& x) {
        if (x) add(name, *x ? "true" : "false");
    };
    num("dt", v.default_transmission);
    num("rtd", v.replace_timer_delay_ms);
    num("wc", v.wait_closed_ms);
    num("pw", v.postwait_ms);
    flag("exec", v.exec_dump);
    flag("tws", v.tws_setup_read);
    num("ttl", v.stacked_entry_ttl);
    num("board", v.boarding_timeout);
    if (v.contract_info_url) add("ci", "[" + *v.contract_info_url + "]");
    return out;
}

struct parse_case {
    const char* what;
    std::string xml;
    std::string expected;
};

}  // namespace

TEST(LegacySettings, ParseTable) {
    const std::vector<parse_case> cases = {
        {"empty text", "", ""},
        {"unrelated text", "<html><body>hello</body></html>", ""},
        {"a whole file",
         "<?xml version=\"1.0\"?>\n<settings>\n"
         "  <mt default_transmission=\"2\" replaceTimerDelay=\" 1 5\n00 \"/>\n"
         "  <install wait_closed_ms=\"3000\" postwait_ms=\"-250\"></install>\n"
         "  <logging execdump=\"1\" level=\"4\"/>\n"
         "  <docsread><other v=\"0\"/><twssetup v=\"7\"/></docsread>\n"
         "  <misc><stacked_entry_ttl> 45 </stacked_entry_ttl>\n<boarding_timeout>\t120\r\n</boarding_timeout></misc>\n"
         "  <IB><ci>\n  https://example.org/ci?a=1#b=2\r\n#c=3  \t</ci></IB>\n"
         "</settings>\n",
         "dt=2 rtd=1500 wc=3000 pw=-250 exec=true tws=true ttl=45 board=120 ci=[https://example.org/ci?a=1&b=2&c=3]"},
        {"single quotes are not read", "<mt default_transmission='2'/>", ""},
        {"attribute must follow a blank", "<mt xdefault_transmission=\"2\"/>", ""},
        {"blanks around the equals sign", "<mt\n\tdefault_transmission = \"4\">", "dt=4"},
        {"names are compared with case", "<MT default_transmission=\"5\"/><Logging execdump=\"1\"/>", ""},
        {"a longer tag name is another element", "<mtx default_transmission=\"1\"/><mt default_transmission=\"3\"/>",
         "dt=3"},
        {"the first tag wins, even without the attribute",
         "<mt replaceTimerDelay=\"9\"/><mt default_transmission=\"3\"/>", "rtd=9"},
        {"a commented-out element is ignored",
         "<!-- <mt default_transmission=\"1\"/> --><mt default_transmission=\"6\"/>", "dt=6"},
        {"a comment that forms once another is cut out",
         "<!<!-- a -->-- <mt default_transmission=\"1\"/> --><mt default_transmission=\"4\"/>", "dt=4"},
        {"an unterminated comment runs to the end",
         "<mt default_transmission=\"1\"/><!-- <install wait_closed_ms=\"5\"/>", "dt=1"},
        {"execdump 0 is false", "<logging execdump=\"0\"/>", "exec=false"},
        {"logging without execdump is absent, not false", "<logging level=\"3\"/>", ""},
        {"twssetup outside docsread is not read", "<twssetup v=\"1\"/><docsread></docsread>", ""},
        {"twssetup with v 0", "<docsread>\n<twssetup v=\"0\" />\n</docsread>", "tws=false"},
        {"an empty docsread element has no content", "<docsread/><twssetup v=\"1\"/>", ""},
        {"misc values outside misc are not read", "<stacked_entry_ttl>45</stacked_entry_ttl><misc/>", ""},
        {"a CDATA section is no plain text", "<misc><stacked_entry_ttl><![CDATA[45]]></stacked_entry_ttl></misc>", ""},
        {"misc ends at its first closing tag", "<misc><misc></misc><boarding_timeout>5</boarding_timeout></misc>", ""},
        {"a character entity is not decoded", "<mt default_transmission=\"&#50;\"/>", ""},
        {"a link of blanks only is absent", "<IB><ci> \t\r\n </ci></IB>", ""},
        {"ci outside IB is not read", "<ci>https://x</ci><IB></IB>", ""},
        {"an empty ci is absent", "<IB a=\"1\"><ci></ci></IB>", ""},
    };
    for (const parse_case& c : cases) EXPECT_EQ(describe(ls::parse(c.xml)), c.expected) << c.what << "\n" << c.xml;
}

TEST(LegacySettings, ToIntTable) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<int>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"42", 42},
        {" 1 5\n00 ", 1500},
        {"-0", 0},
        {"+7", 7},
        {"- 3", -3},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ls::detail::to_int(in), out) << (in ? "\"" + *in + "\"" : std::string("absent"));
}

TEST(LegacySettings, StripComments) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a<!-- b -->c<!--d-->e", "ace"}, {"a<!-- b", "a"}, {"a<!-->b", "a"}, {"a<!--->b-->c", "ac"},
        {"a<!<!--x-->--y-->z", "az"},     {"a<!-", "a<!-"}, {"-->a", "-->a"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ls::detail::strip_comments(in), out) << in;
}

TEST(LegacySettings, TagParts) {
    using namespace ls::detail;
    EXPECT_EQ(open_tag("<a><mt x=\"1\"/>", "mt"), " x=\"1\"/");
    EXPECT_EQ(open_tag("<mt>", "mt"), "");
    EXPECT_EQ(open_tag("<mtx y=\"1\">", "mt"), "");
    EXPECT_EQ(attr(" a=\"\"", "a"), std::optional<std::string>(""));
    EXPECT_EQ(attr(" a=\"x &amp; y\"", "a"), std::optional<std::string>("x &amp; y"));
    EXPECT_EQ(inner("<IB x=\"1\">\n<ci>u</ci>\n</IB >", "IB"), "\n<ci>u</ci>\n");
    EXPECT_EQ(text_of("<ci></ci>", "ci"), std::optional<std::string>(""));
    EXPECT_EQ(text_of("<ci><b>u</b></ci>", "ci"), std::nullopt);
}

// The patterns run over whole files: a large element or one that never closes must neither crash the matcher
// nor hide a value that is there.
TEST(LegacySettings, LargeFilesAreReadWithoutFailing) {
    const std::string filler(1 << 20, 'x');
    EXPECT_EQ(describe(ls::parse("<misc>" + filler + "<boarding_timeout>9</boarding_timeout></misc>")), "board=9");
    EXPECT_EQ(describe(ls::parse("<mt default_transmission=\"1\"/><misc>" + filler)), "dt=1");
    EXPECT_EQ(describe(ls::parse("<mt a=\"" + filler + "\" default_transmission=\"8\">")), "dt=8");
    EXPECT_EQ(describe(ls::parse("<!--" + filler + "--><mt default_transmission=\"2\"/>")), "dt=2");
}
