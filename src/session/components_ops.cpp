/*
 * Answers for a platform without MetaTrader: nothing is available, a scan finds nothing, and a run
 * counts as one failure whose report carries the explanation.
 */
#include "src/session/components_ops.h"

#include "src/config/i18n.h"

namespace core::components {

bool available() { return false; }

std::string unavailable_text() {
    return i18n::tr(
        "MetaTrader runs on Windows: install the Vantolux components on the Windows machine (with the setup there, or "
        "with the components installer). The expert advisor then connects to this copier over the network.");
}

std::vector<terminal_row> scan(const std::string&, const std::function<bool()>&) { return {}; }

int run(const std::string&, bool, bool, std::string& report, const std::function<bool()>&) {
    // Overwrites whatever the caller had in report; the cancel callback is not asked.
    report = "   " + unavailable_text() + "\r\n";
    return 1;
}

}  // namespace core::components
