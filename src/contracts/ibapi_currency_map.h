#pragma once
// The cash book: amounts by currency and account, as IB reports its "CashBalance" account values.
#include <map>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"

class ibapi_currency_map : public qv_mutex {
public:
    using text = gtstring<char>;

    ~ibapi_currency_map() override = default;

    // Removes every currency and account.
    void cleanup() override;
    void update(const text& currency, const text& account, double amount);
    double get(const text& currency, const text& account, double fallback) const;
    // The default only when the currency is unknown; a known currency without accounts sums to 0.
    double get_sum(const text& currency, double fallback) const;
    // One row per currency whose absolute total is at least the threshold.
    void html_snapshot(text& out, const text& separator, double threshold) const;

private:
    std::map<text, std::map<text, double>> book;
};
