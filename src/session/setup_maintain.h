#pragma once
// Maintain Source Positions from the setup page: a preview that chooses the sources in scope (one connector, every
// source routed to one target, or all connectors), counts the copier's own open positions for them and writes the
// confirmation question; the run that arms them; the log line of a declined confirmation. The sources do the work
// (an IBKR source at once, the others at their next position report), and what they send goes through routing and
// the targets' order gate: nothing here places an order. Core thread (inside core::run_sync).
//
// The page's run builds the plan again with maintain_preview and runs it only when refused is 0.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class zorb_metatrader;

namespace core::setup {

struct maintain_plan {
    int target = 0;      // below 1: every target
    int64_t source = 0;  // signed id; 0: every source routed to the target
    int refused = 0;     // 0 may run, 1 the pair has no active connector, 2 no connected source in scope
    std::string title;
    std::string refusal;
    std::string scope;  // untranslated, for the log
    std::string question;
    int own_positions = 0;
    std::vector<std::shared_ptr<zorb_metatrader>> sources;
};

maintain_plan maintain_preview(int target_id, long long source_id);
// Arms the plan's sources; empty when every source was armed, else the TWS/Gateway text (an IBKR source whose
// connection has not finished reporting; the other sources are armed all the same).
std::string maintain_run(const maintain_plan& plan);
void maintain_declined(const maintain_plan& plan);

}  // namespace core::setup
