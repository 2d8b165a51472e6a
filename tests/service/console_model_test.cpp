// The console apart from the terminal: the kept lines, the keys on the input line and the scroll, the marks that
// keep peers' control bytes from the terminal, and the layout of lines in the output pane.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <string>
#include <vector>

#include "service/console_input.h"
#include "service/console_pane.h"
#include "service/console_store.h"
#include "service/console_text.h"
#include "service/console_ui.h"

// Each test file of this binary keeps its helpers in its own namespace: the files are compiled several to a unit.
namespace console_model_test {

namespace {

using namespace console_ui;

// Widths beyond ASCII come from the character type of a UTF-8 locale, as on the operator's terminal.
struct utf8_ctype {
    std::string kept = std::setlocale(LC_CTYPE, nullptr);
    utf8_ctype() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    ~utf8_ctype() { std::setlocale(LC_CTYPE, kept.c_str()); }
};

std::vector<std::string> texts(const std::vector<std::vector<glyph>>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(text_of(r));
    return out;
}

TEST(ConsoleStore, LinesTakeTheToneOfTheirFirstByteAndDropCarriageReturns) {
    line_store s;
    s.add_text("abc", error);
    s.add_text("def\n", plain);
    s.add_text("x\r\ny\n", info);
    s.add_text("\n", warning);
    ASSERT_EQ(s.rows(), 4u);
    EXPECT_EQ(s.row(0).text, "abcdef");
    EXPECT_EQ(s.row(0).tone, error);
    EXPECT_EQ(s.row(1).text, "x");
    EXPECT_EQ(s.row(2).text, "y");
    EXPECT_EQ(s.row(3).text, "");
    EXPECT_EQ(s.row(3).tone, warning);

    // A parts line completes what is pending, then stands as a line of its own.
    s.add_text("pending", muted);
    EXPECT_EQ(s.rows(), 5u);  // the partial line is a row
    s.add_parts({{"A ", plain, false}, {"-1", error, true}});
    ASSERT_EQ(s.rows(), 6u);
    EXPECT_EQ(s.row(4).text, "pending");
    EXPECT_EQ(s.row(4).tone, muted);
    EXPECT_EQ(s.row(5).text, "A -1");
    ASSERT_EQ(s.row(5).parts.size(), 2u);
    EXPECT_TRUE(s.row(5).parts[1].bold);
    EXPECT_TRUE(s.partial().text.empty());
}

TEST(ConsoleStore, KeepsTheNewest5000LinesAndThePartialLine) {
    line_store s;
    for (int i = 1; i <= 5001; ++i) s.add_text("l" + std::to_string(i) + "\n", plain);
    s.add_text("tail", plain);
    EXPECT_EQ(s.lines().size(), 5000u);
    EXPECT_EQ(s.lines().front().text, "l2");
    EXPECT_EQ(s.rows(), 5001u);
    EXPECT_EQ(s.row(5000).text, "tail");
}

// With no screen running, plain output gets every call's bytes as given, carriage returns included, in order; a
// parts line after a pending text gets no line feed of its own in between.
TEST(ConsolePlainOutput, BytesReachStandardOutputUnchangedAndInOrder) {
    ::testing::internal::CaptureStdout();
    say("progress 10%\r", plain);
    say("progress 99%\r\ndone\n", good);
    say("abc", plain);
    say_parts({{"x", plain, false}, {"y", error, true}});
    say("\x1b[2J\xc2\x9b", plain);  // a pipe is no terminal: no marks
    say("\n", plain);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "progress 10%\rprogress 99%\r\ndone\nabcxy\n\x1b[2J\xc2\x9b\n");
}

TEST(ConsoleText, ControlBytesAndInvalidUtf8BecomeMarks) {
    utf8_ctype u;
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"\x1b[31mred", "^[[31mred"},
        {"csi\xc2\x9b" "2J", "csi<9b>2J"},
        {std::string("nul\0x", 5), "nul^@x"},
        {"tab\tdel\x7f", "tab^Idel^?"},
        {"bad\xff\xc3", "bad<ff><c3>"},
        {"overlong\xc0\xaf", "overlong<c0><af>"},
        {"surrogate\xed\xa0\x80", "surrogate<ed><a0><80>"},
        {"caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(glyphs_of(c.text)), c.shown) << c.shown;
    EXPECT_EQ(width_of(glyphs_of("\x1b" "a\xe4\xb8\xad")), 2 + 1 + 2);

    // Plain output to a terminal keeps its line structure and tabs; nothing else gets through.
    EXPECT_EQ(terminal_safe("a\tb\r\nc\x1b]0;title\x07\xc2\x9b\xff\n"), "a\tb\r\nc^[]0;title^G<9b><ff>\n");
}

TEST(ConsoleText, WrapsAtBlanksByDisplayWidth) {
    utf8_ctype u;
    const std::string cjk = "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97";  // three characters, two cells each
    const std::string e_acute = "e\xcc\x81";                         // e and a combining acute: one cell
    const struct {
        std::string text;
        int width;
        std::vector<std::string> rows;
    } cases[] = {
        {"", 10, {""}},
        {"short", 10, {"short"}},
        {"one two three", 7, {"one two", "three"}},
        {"one  two", 4, {"one", "two"}},  // the blanks at the break are dropped
        {"  indented word", 10, {"  indented", "word"}},
        {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},  // a word longer than a row is broken
        {"ab " + cjk, 5, {"ab " + cjk.substr(0, 3), cjk.substr(3)}},  // broken where the row ends
        {cjk, 3, {cjk.substr(0, 3), cjk.substr(3, 3), cjk.substr(6)}},
        {cjk, 1, {cjk.substr(0, 3), cjk.substr(3, 3), cjk.substr(6)}},  // wider than the row: alone in it
        {e_acute + e_acute + e_acute + " x", 3, {e_acute + e_acute + e_acute, "x"}},
        {"\x1b[1m bold", 4, {"^[[1", "m", "bold"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(wrap(glyphs_of(c.text), c.width)), c.rows) << c.text << " / " << c.width;
}

TEST(ConsoleText, AnInputLineLeavesOutItsStartUntilTheCursorFits) {
    utf8_ctype u;
    const std::string cjk = "\xe4\xb8\xad";  // two cells
    const struct {
        std::string before;
        int cell, room;
        size_t skip;
    } cases[] = {
        {"", 1, 10, 0},          {"abc", 1, 10, 0},          {"abcdefghij", 1, 10, 1},
        {"abcdefghij", 1, 4, 7}, {cjk + cjk + "a", 1, 3, 2}, {cjk + "ab", 2, 3, 2},
        {"abc", 1, 0, 3},        {"abc", 3, 2, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glyphs_to_skip(glyphs_of(c.before), c.cell, c.room), c.skip) << c.before << " / " << c.room;

    // A long pasted line: drawn on every frame, so the work grows with its length, not with its square.
    const std::vector<glyph> pasted = glyphs_of(std::string(200000, 'x'));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(glyphs_to_skip(pasted, 1, 96), pasted.size() - 95);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(ConsolePane, ShowsTheNewestRowsWrappedAndCutsPartsLines) {
    utf8_ctype u;
    std::vector<line> lines = {
        {"old line", plain, {}},
        {"a long line that wraps", warning, {}},
        {"abcdefgh", plain, {{"abcd", plain, false}, {"efgh", error, true}}},
        {"", info, {}},
    };
    const auto rows = pane_rows(lines, 6, 5);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(text_of(rows[0][0].glyphs), "line");
    EXPECT_EQ(rows[0][0].tone, warning);
    EXPECT_EQ(text_of(rows[2][0].glyphs), "wraps");
    ASSERT_EQ(rows[3].size(), 2u);  // the parts line, cut at the pane's edge
    EXPECT_EQ(text_of(rows[3][0].glyphs) + text_of(rows[3][1].glyphs), "abcdef");
    EXPECT_TRUE(rows[3][1].bold);
    EXPECT_EQ(rows[3][1].tone, error);
    EXPECT_TRUE(rows[4][0].glyphs.empty());  // an empty line keeps its row
    EXPECT_EQ(pane_rows(lines, 40, 10).size(), 4u);
}

TEST(ConsoleKeys, ScrollKeysStayWithinTheRows) {
    const struct {
        size_t rows;
        int from;
        key k;
        int to;
    } cases[] = {
        {3, 0, key::page_up, 2},     {100, 4, key::page_down, 0}, {100, 0, key::page_up, 10},
        {100, 0, key::wheel_up, 3},  {100, 5, key::wheel_down, 2}, {100, 1, key::wheel_down, 0},
        {100, 0, key::ctrl_up, 1},   {100, 1, key::ctrl_down, 0},  {100, 0, key::home, 99},
        {100, 50, key::end, 0},      {0, 0, key::page_up, 0},      {1, 0, key::home, 0},
        {1, 0, key::wheel_up, 0},    {2, 0, key::ctrl_up, 1},      {3, 2, key::ctrl_up, 2},
    };
    for (const auto& c : cases) {
        input_model m;
        m.rows = c.rows;
        m.scroll = c.from;
        EXPECT_EQ(m.press(c.k), outcome::changed);
        EXPECT_EQ(m.scroll, c.to) << "rows " << c.rows << " from " << c.from << " key " << static_cast<int>(c.k);
    }
}

TEST(ConsoleKeys, HomeAndEndMoveTheViewOnlyWithAnEmptyInput) {
    input_model m;
    m.rows = 40;
    m.press(key::character, "ab");
    m.press(key::home);
    EXPECT_EQ(m.scroll, 0);
    EXPECT_EQ(m.cursor, 0u);
    m.scroll = 7;
    m.press(key::end);
    EXPECT_EQ(m.scroll, 7);
    EXPECT_EQ(m.cursor, 2u);
}

TEST(ConsoleKeys, HistoryKeepsNoRepeatAndWalksBothWays) {
    input_model m;
    m.rows = 50;
    const auto enter = [&](const std::string& text) {
        for (char c : text) m.press(key::character, std::string(1, c));
        m.scroll = 5;
        EXPECT_EQ(m.press(key::enter), outcome::entered);
        EXPECT_EQ(m.entered, text);
        EXPECT_EQ(m.scroll, 0);  // Enter brings the newest line back
        EXPECT_TRUE(m.text.empty());
    };
    enter("sources");
    enter("sources");
    enter("");  // handed on, not kept
    enter("routes");
    EXPECT_EQ(m.history, (std::vector<std::string>{"sources", "routes"}));

    EXPECT_EQ(m.press(key::down), outcome::ignored);  // at the newest position: nothing to show
    m.press(key::up);
    EXPECT_EQ(m.text, "routes");
    m.press(key::up);
    EXPECT_EQ(m.text, "sources");
    m.press(key::up);  // at the oldest it stays
    EXPECT_EQ(m.text, "sources");
    m.press(key::down);
    EXPECT_EQ(m.text, "routes");
    m.press(key::down);  // past the newest: empty again
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(m.press(key::down), outcome::ignored);

    input_model fresh;
    EXPECT_EQ(fresh.press(key::up), outcome::ignored);
    EXPECT_EQ(fresh.press(key::ctrl_c), outcome::exit);
}

TEST(ConsoleKeys, EditingMovesByWholeCharacters) {
    input_model m;
    for (const char* c : {"a", "\xc3\xa9", "\xe4\xb8\xad", "z"}) m.press(key::character, c);
    EXPECT_EQ(m.text, "a\xc3\xa9\xe4\xb8\xadz");
    m.press(key::left);
    m.press(key::left);  // before the CJK character
    EXPECT_EQ(m.cursor, 3u);
    m.press(key::backspace);  // removes the two-byte character
    EXPECT_EQ(m.text, "a\xe4\xb8\xadz");
    m.press(key::del);  // removes the three-byte one
    EXPECT_EQ(m.text, "az");
    m.press(key::character, "-");
    EXPECT_EQ(m.text, "a-z");
    EXPECT_EQ(m.press(key::other), outcome::ignored);

    // A recalled entry keeps the cursor where it was, within the new text and on a character's start.
    input_model r;
    r.history = {"x\xe4\xb8\xad", "longer text"};
    r.history_pos = 2;
    r.text = "abcdefgh";
    r.cursor = 3;
    r.press(key::up);
    EXPECT_EQ(r.cursor, 3u);
    r.press(key::up);
    EXPECT_EQ(r.cursor, 1u);  // the middle of the CJK character falls back to its start
}

}  // namespace

}  // namespace console_model_test
