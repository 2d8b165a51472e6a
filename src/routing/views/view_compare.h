#pragma once
// How the trading views order their rows: texts with ASCII case folding only (so the order does not depend on the
// process locale), stamps byte by byte, numbers by value. Each answers <0, 0 or >0; 0 also for numbers that cannot
// be ordered (NaN), so such rows fall to the view's fixed tie-break instead of breaking the sort's ordering.
#include <string>

namespace core::trading {

int fold_compare(const std::string& a, const std::string& b);
int byte_compare(const std::string& a, const std::string& b);
int number_compare(double a, double b);

}  // namespace core::trading
