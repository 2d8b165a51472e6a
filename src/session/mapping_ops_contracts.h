#pragma once
// The mapping page's ways of filling a set from outside: contracts found by a search at the broker, a CSV file of
// this or another installation, an older contract database. Each creates the contracts it names and has the IB
// target facade reload its contract list. Same contract as mapping_ops.h: no lock, no state, nothing thrown.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/mapping/mapping_records.h"
#include "src/session/mapping_ops.h"

class qv_ib_contract;

namespace core::mapping_ops {

// The search form of the page.
struct search_fields {
    std::string symbol;
    std::string underlying;
    std::string sec_type;
    std::string currency;
    std::string exchange;
    std::string expiry;
    std::string strike;
    std::string right;
    std::string conid;
    std::string multiplier;
};

// Empty when a contract search can run now, else the reason; connecting tells that the target is still connecting.
std::string search_unavailable(bool& connecting);
// The search request: TAG=VALUE records joined by "#" in tag order, the values in upper case. CID, CUR, EXC, SBL,
// SET and UDL always; MUL and SRK when they read above 0; RGT and EXP when not empty. "#", "=" and control
// characters are dropped from the values, so a value can never end its record or be dropped for holding one.
std::string search_definition(const search_fields& fields);
// The contract as a row of the mapping store (uid 0; exchange "SMART" when it has none; the primary exchange,
// trading hours, time zone and custom field empty). A null contract gives an empty row.
mapping::contract_row contract_of(const std::shared_ptr<qv_ib_contract>& contract);
// The side found contracts go to: 1 the target (type 0), 0 the source (types 2, 3), -1 none.
int bulk_side(int type);
// A CASH contract, or a CFD on a national currency against another currency (a metal or fund code is none).
bool is_forex_contract(const mapping::contract_row& contract);
// Stores each contract (one already stored under its IB key keeps its uid and what the found one does not say) and
// maps it on the side (0 source, else target) with the factor 100000 for forex, else -1; the facade reloads when
// something was added. Hub-gated; never code 1.
answer bulk_add(int64_t set, int side, const std::vector<mapping::contract_row>& contracts);

// The set as CSV text and a proposed file name; the number of rows written, -1 when the set is not found or the
// store is closed.
int32_t export_csv(int64_t set, std::string& text, std::string& file_name);
// Reads the file into the set: as CSV when the extension is csv (any case), else as an older contract database.
answer import_file(int64_t set, const std::string& path, const std::string& extension);
// Imports an older contract database into the set "imported" and the session's legacy contract map.
answer import_legacy_db(const std::string& path);

}  // namespace core::mapping_ops
