#pragma once
// The lists and the report that the service console prints. The console frontend that reads them from the copier
// is not part of this build: each list says so in one line instead of showing anything.
#include <string>
#include <vector>

#include "service/console_ui.h"

namespace console_cmd {

struct line {
    std::string text;
    console_ui::tone tone = console_ui::plain;
};

std::vector<line> sources();
std::vector<line> targets();
std::vector<line> routes();
std::vector<line> signals();
std::vector<std::vector<console_ui::part>> positions();
// The error and warning counts of this run, with what can be said of today's signals.
std::vector<line> report(int errors, int warnings);

}  // namespace console_cmd
