#pragma once
// The order trace page: one self-contained HTML document that follows a source ticket through the copier - what the
// source sent, how the copier read it, one tab per target with each copy's outcome, numbers, latencies and steps, and
// the boxes that explain the trail's words. Built from the page kit (src/routing/perf/perf_page.h); the tabs switch
// by radio inputs and style rules alone, so the page needs no script beyond the kit's theme button.
//
// Every text taken from the trail or the page input is escaped with routing::perf::esc before it is placed; fixed
// captions pass through i18n::tr and are inserted as they come back (they may carry markup). Pure functions of their
// arguments: they read no file, keep no state and may run on any thread; captions follow the calling thread's
// language.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/routing/trail/trail_actions.h"

namespace routing::trace {

// What the page is rendered from besides the trail's actions.
struct page_input {
    int64_t ticket = 0;
    std::string trail_path;  // the trail file read; empty when the trail has no folder
    int32_t lines_read = 0;  // event lines read from it
    bool trail_read = false;  // whether the trail file opened
    std::map<int32_t, std::string> target_names;  // display tag of each target a leg reaches
    std::map<int64_t, std::pair<std::string, std::string>> ignored;  // ticket -> label and help of its ignore reason
};

// The whole page for input.ticket, from every action of the trail in the journal's order. A trail that did not open
// gives "NOT READ" (before any "NOT FOUND"), a ticket no action carries "NOT FOUND"; both end after that note.
std::string render(const std::vector<routing::trail::action>& actions, const page_input& input);

namespace detail {

// One table of trail steps; the target column only with show_target.
std::string steps_table(const std::vector<routing::trail::line>& lines, bool show_target, const page_input& input);
// The page's extra style element: the chips, step tables and action blocks, and the rules of `tabs` radio tabs.
std::string extra_css(std::size_t tabs);
// Context name, side, order type, lots and symbol of an action; plain text, the caller escapes it.
std::string action_title(const routing::trail::action& action);
// The target's tag, or the translated "target #1" with its id; plain text.
std::string target_name(const page_input& input, int target);
// The text without one pair of enclosing double quotes.
std::string unquote(const std::string& text);

// The distinct leg targets of the actions, in order of first appearance.
std::vector<int32_t> target_list(const std::vector<routing::trail::action>& actions);
// The radio inputs, the tab bar and the panels: the source tab, then one tab per target of the list.
std::string tabs_block(const std::vector<routing::trail::action>& actions, const std::vector<int32_t>& targets,
                       const page_input& input);
// The three boxes explaining the steps, the latencies and the numbers; the same for every ticket.
std::string explanation_section();

}  // namespace detail

}  // namespace routing::trace
