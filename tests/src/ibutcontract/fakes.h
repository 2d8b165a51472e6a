#pragma once
// The contract model's fakes, and a configuration of fixed numbers.
#include <map>
#include <string>

#include "src/ibutcontract/contract_config.h"
#include "tests/src/contracts/fakes.h"

class fixed_config : public contract_config {
public:
    double number(const std::string& path, double fallback) const override {
        auto found = values.find(path);
        return found == values.end() ? fallback : found->second;
    }
    std::map<std::string, double> values;
};
