/*
 * Checks the HTML that ai::section builds from a section_input and a title. switched_on supplies
 * an enabled input without a reading, and each test changes the fields that pick the outcome:
 * switched off, no reading, or a reading with its tags. Long expected fragments fix the order of
 * neighbouring elements as well as their text. The paragraph splitting is checked directly through
 * as_paragraphs.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/routing/ai/ai_section.h"

namespace ai = routing::ai;

namespace {

// Advances one character after a match, so overlapping matches count too.
size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

ai::section_input switched_on() {
    ai::section_input in;
    in.enabled = true;
    in.provider = "OpenAI";
    in.model = "gpt<x>";
    in.stamp = "2026-12-14 22:30";
    in.redacted = true;
    in.local = false;
    return in;
}

}  // namespace

TEST(AiSection, SwitchedOffShowsOnlyTheHeadAndTheOffBox) {
    auto in = switched_on();
    in.enabled = false;
    // With ok and text set as well, the test shows that enabled decides first.
    in.ok = true;
    in.text = "ignored";
    const std::string s = ai::section(in, "which source to keep, watch or stop");
    // rfind from position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(s.rfind("<section class=\"ai\"><h2>AI reading &mdash; which source to keep, watch or stop</h2>"
                      "<div class=\"aibox off\"><p><b>Switched off.</b>",
                      0),
              0u)
        << s;
    EXPECT_EQ(s.substr(s.size() - 16), "</div></section>");
    for (const char* absent : {"aimeta", "ignored", "details"}) EXPECT_EQ(s.find(absent), std::string::npos) << absent;
}

TEST(AiSection, NoReadingShowsTheReasonEscapedUnderTheMetaLine) {
    auto in = switched_on();
    in.error = "the send was declined <for this run>";
    const std::string s = ai::section(in, "a \"title\"");
    EXPECT_NE(s.find("&mdash; a &quot;title&quot;</h2><div class=\"aibox bad\"><div class=\"aimeta\">"
                     "<span class=\"tag\">OpenAI</span><span class=\"tag\">gpt&lt;x&gt;</span>"
                     "<span class=\"tag warn\">sent to a provider &ndash; names and money removed</span>"
                     "<span class=\"tag\">2026-12-14 22:30</span></div>"
                     "<p><b>No reading.</b> the send was declined &lt;for this run&gt;</p></div>"
                     "<details class=\"why\">"),
              std::string::npos)
        << s;
    EXPECT_EQ(count_of(s, "<p><b>No reading.</b>"), 1u);
    EXPECT_EQ(s.substr(s.size() - 10), "</section>");
}

TEST(AiSection, AReadingWithItsTagsAndParagraphs) {
    auto in = switched_on();
    in.ok = true;
    in.text = "<script>alert(1)</script>";
    in.elapsed_ms = 1234;
    in.usage.known = true;
    in.usage.input_tokens = 900;
    in.usage.output_tokens = 120;
    in.redacted = false;
    std::string s = ai::section(in, "t");
    EXPECT_NE(s.find("<div class=\"aibox\">"), std::string::npos);
    EXPECT_NE(s.find("NOT redacted</span><span class=\"tag\">2026-12-14 22:30</span><span class=\"tag\">1234 ms</span>"
                     "<span class=\"tag\">900 in / 120 out tokens</span></div><p>&lt;script&gt;"),
              std::string::npos)
        << s;
    EXPECT_EQ(s.find("<script>"), std::string::npos);

    in.local = true;  // whatever redacted says
    // Zero time, unknown usage and an empty stamp each drop their tag, leaving provider, model and
    // local: the three counted below.
    in.elapsed_ms = 0;
    in.usage.known = false;
    in.stamp.clear();
    s = ai::section(in, "t");
    EXPECT_NE(s.find("<span class=\"tag good\">local &ndash; nothing left this machine</span></div>"),
              std::string::npos)
        << s;
    // The piece stops before the closing quote so that class "tag good" is counted along with
    // plain "tag".
    EXPECT_EQ(count_of(s, "<span class=\"tag"), 3u);

    struct paragraph_case {
        const char* text;
        const char* html;
    };
    // A pair of line feeds splits paragraphs and a single one becomes a break. With three in a row
    // the first two split, so the third opens the next paragraph as a break.
    const paragraph_case cases[] = {
        {"a\nb\n\nc\nd", "<p>a<br>b</p><p>c<br>d</p>"},
        {"a\r\nb\r\n\r\nc", "<p>a<br>b<br><br>c</p>"},  // CR LF lines never start a paragraph
        {"a\n\n\nb", "<p>a</p><p><br>b</p>"},
        {"", "<p></p>"},
        {"x & y", "<p>x &amp; y</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ai::secdetail::as_paragraphs(c.text), c.html) << c.text;
}
