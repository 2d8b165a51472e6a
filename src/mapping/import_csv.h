#pragma once
// A mapping set as a ";"-separated text file: a header comment naming the set and its type, a column line, and one
// line per row that names its target contract by its IB fields, so a file written on one installation can be read
// on another, where the contracts are created as needed.
//
// The reader saves each row on its own: a row it cannot import is skipped and counted, the rows after it are still
// read; a wrong type, a missing `source` column or an over-long header or column line stop it, and rows saved
// before stay. Fields that hold ";" or a double quote, or start with "#", are written quoted, as the reader reads
// them.
#include <cstdint>
#include <string>
#include <vector>

#include "src/mapping/mapping_records.h"

namespace mapping {

class mapping_db;

// What one import did; English texts for the log, translated ones for the operator.
struct csv_result {
    int32_t added = 0;
    int32_t contracts_created = 0;
    int32_t updated = 0;
    int32_t rejected = 0;
    std::string first_problem;
    std::string error;
    std::string first_problem_tr;
    std::string error_tr;
};

// The type's tag in the header line and in the page's set list: "S-IB", "S-S", "IB-S", "IB-IB", else "?".
const char* set_type_name(int type);

// The fields of one line. A field that begins with a double quote runs to the next lone double quote (two in a row
// stand for one), separators included; outside quotes a carriage return is dropped.
std::vector<std::string> csv_split(const std::string& line, char separator);
// Without spaces and tabs at both ends.
std::string csv_trim(const std::string& text);

// The header comment line and the column line, each ended by a line feed.
std::string csv_head(const std::string& set_name, int type);
// One data line (ended by a line feed) of a row; target is the basket's name, the target symbol or the target
// contract's symbol, contract the target contract (empty for a basket or symbol row).
std::string csv_line(const mapping_row& row, const std::string& kind, const std::string& target,
                     const contract_row& contract, const std::string& order_default);

// Reads the file at path into the set of that type. The file names no source contract: into a set whose source is
// an IB contract (IB-S, IB-IB) only the rows it already holds are read, a new one is rejected.
csv_result import_set_csv(mapping_db& store, int64_t set, int type, const std::string& path);

}  // namespace mapping
