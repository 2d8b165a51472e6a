/*
 * Holds constant text without logic. A caller puts one of the requests into its AI question, as
 * the per-source report does with kSourceRequest, and names the answer's language in a separate
 * field. The constants are inline, so several sources can include them and share one definition.
 */
#pragma once
// What the performance pages tell a chat model: one system prompt for the dashboard and the per-source report, and
// each page's own request. Fixed English texts; the answer's language is asked for separately.
namespace perf_dashboard {

// Adjacent literals join without a break, so each rule needs its own "\n- ". The rule on absent
// figures matches the pages, which print a dash where nothing was measured.
inline constexpr const char* kSystemPrompt =
    "You read the performance of copy-trading SOURCES for an operator who already has every figure in front of him.\n"
    "RULES:\n"
    "- Do NOT restate numbers and do NOT compute new ones. The figures are computed elsewhere; you contribute "
    "judgement and nothing else.\n"
    "- Where the evidence is too thin to judge, say so. \"Not enough trades\" is a correct answer.\n"
    "- A figure that is absent was not measured. Never treat it as zero.\n"
    "- Money is price points x size at the SOURCE's own prices, so it is not account currency and not what the "
    "target actually got.\n"
    "- Plain text, no markdown headings, no tables, no preamble.";

// Asks for a verdict per source first and for a comparison across them last, so it presumes more
// than one source.
inline constexpr const char* kDashboardRequest =
    "These are several sources of one operator. For EACH source, at most three sentences:\n"
    "- keep / watch / stop, and the ONE figure that decides it;\n"
    "- the source's character in a few words: how often it trades, how long it holds, whether outliers carry it, "
    "long vs short, its best and worst symbol;\n"
    "- the weakness that would show first if it degraded.\n"
    "In a last paragraph: which SINGLE source would you block first, and what would have to be true for that to be "
    "the wrong call? If no case is clear enough, say so.\n"
    "You are advising, not acting: nothing you write blocks anything.";

// Uses the same three verdicts as kDashboardRequest, but for a digest that holds a single source.
inline constexpr const char* kSourceRequest =
    "This is ONE source. In at most eight short sentences:\n"
    "1. What character does this source have - how often it trades, how long it holds, whether it lives off many "
    "small wins or few large ones, and whether outliers carry the result.\n"
    "2. Where it is strong and where it is weak: side (long/short), symbol, hour, weekday - only where the evidence is "
    "thick enough to say.\n"
    "3. The weakness that would show FIRST if it degraded, and what the operator could watch for it.\n"
    "Then one line: keep / watch / stop, and the ONE figure that decides it.";

}  // namespace perf_dashboard
