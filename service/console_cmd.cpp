#include "service/console_cmd.h"

#include "src/routing/loadtest/loadtest.h"

namespace console_cmd {
namespace {
std::vector<line> not_available(const char* what) { return {{std::string(what) + " not available in this build", console_ui::muted}}; }
}  // namespace

std::vector<line> sources() { return not_available("the source list is"); }
std::vector<line> targets() { return not_available("the target list is"); }
std::vector<line> routes() { return not_available("the route list is"); }
std::vector<line> signals() { return not_available("today's signals are"); }

std::vector<std::vector<console_ui::part>> positions() {
    return {{{"the target positions are not available in this build", console_ui::muted}}};
}

std::vector<line> report(int errors, int warnings) {
    std::vector<line> lines = not_available("today's signals are");
    lines.push_back({"errors of this run: " + std::to_string(errors), errors > 0 ? console_ui::error : console_ui::plain});
    lines.push_back({"warnings of this run: " + std::to_string(warnings), warnings > 0 ? console_ui::warning : console_ui::plain});
    lines.push_back({routing::loadtest_copier_time_line(routing::loadtest_snapshot()), console_ui::plain});
    return lines;
}

}  // namespace console_cmd
