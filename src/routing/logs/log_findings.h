#pragma once
// What went wrong in the lines a log page shows: the copier's own wordings explained (refused inside, no route,
// unmapped symbol, sent and never acknowledged), every other error line grouped by its shape so that a thousand
// repeats make one finding with a count. Bounded: at most 200 unanswered orders and 13 group findings.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/logs/log_read.h"

namespace routing::logread {

struct finding {
    std::string title;
    std::string advice;
    int64_t row = 0;  // index of the line it points to
    int rank = 4;     // 4 error, 3 warning
};

// The grouping key: each run of digits one '#', cut to 160 characters.
std::string error_shape(const std::string& text);
void diagnose(const std::vector<line>& lines, std::vector<finding>& out);

}  // namespace routing::logread

namespace core::diagnosis {

// diagnose, highest rank first (stable).
std::vector<routing::logread::finding> findings(const std::vector<routing::logread::line>& lines);

}  // namespace core::diagnosis
