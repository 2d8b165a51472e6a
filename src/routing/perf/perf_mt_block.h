#pragma once
// The per-source report's closing block in the shape of MetaTrader's Strategy Tester report: settings, sixteen rows
// of results under MetaTrader's names, why the equity figures are a dash, the balance chart the caller drew, and the
// lists of deals (ledger events) and closed trades, each cut to its newest list_limit entries. A pure function of
// its input and the calling thread's language.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/perf/perf_ledger.h"
#include "src/routing/perf/perf_stats.h"
#include "src/routing/perf/perf_trades.h"

namespace routing::perf {

struct mt_block_input {
    std::string name;
    std::string kind;
    std::string company;
    std::string account;
    std::string ea_version;
    std::string connected;  // translated
    std::string window;     // translated
    std::string time_zone;
    double deposit = 0;  // 0 or less: none
    int32_t offset_minutes = 0;
    int64_t ledger_events = 0;
    std::string balance_html;  // HTML; empty: no balance section
    std::string balance_note;  // HTML
    const std::vector<trade>* trades = nullptr;  // borrowed; null: none
    const std::vector<row>* rows = nullptr;      // borrowed, ledger order; null: none
    int32_t list_limit = 400;                    // 0 or less: all
};

std::string mt_block(const mt_block_input& in);

namespace mtdetail {
// A settings row; nothing for an empty value. The label is escaped, the value inserted as it is.
std::string kv(const std::string& label, const std::string& value);
// Three label/value pairs; a pair with both empty gives two empty cells.
std::string res3(const std::string& l1, const std::string& v1, const std::string& l2, const std::string& v2,
                 const std::string& l3, const std::string& v3);
std::string signed_v(bool known, double value, int decimals);
std::string money_pct(bool known, double money, double fraction);
std::string side_won(const side_stats& s);
std::string count_pct(int n, int total);
}  // namespace mtdetail

}  // namespace routing::perf
