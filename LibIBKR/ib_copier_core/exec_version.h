#pragma once
// TWS corrects an execution by reporting it again under an id that differs from the first only in the digits after
// the final period: "0000e0d5.6543a2b1.01.02" replaces "0000e0d5.6543a2b1.01.01". The correction stands for the
// whole execution (its shares replace those reported before), and the higher number is the newer version. Only TWS
// execution ids are read this way: the ids other targets give their deals can look alike and mean two deals.
#include <optional>
#include <string_view>

namespace rororudu {

struct exec_version {
    std::string_view base;  // the id up to and with its final period: the same for every version of one execution
    long number = 0;        // the digits after the final period
};

// The version of a TWS execution id; none when no final period is followed by one to nine digits and nothing else.
std::optional<exec_version> split_exec_version(std::string_view exec_id);

}  // namespace rororudu
