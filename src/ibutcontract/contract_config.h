#pragma once
// The configuration the contract model reads: numbers of the compiled-in defaults document by JSON-pointer path
// (the lot defaults "/contract/DefSharesPerLot/..."). The configuration handler provides it; without one the
// compiled-in values apply.
#include <string>

class contract_config {
public:
    virtual ~contract_config() = default;
    // The number at the path, or the fallback when there is none.
    virtual double number(const std::string& path, double fallback) const = 0;
};
