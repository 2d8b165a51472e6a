#pragma once
// The import of an older contract database (an SQLite file with a table `contract` whose contracts list the source
// symbols that trade them): each contract becomes a contract of the mapping store, each of its aliases a row of the
// named set that targets it, with the contract's lot factor as the row's factor.
//
// The file is opened read-only with its schema untrusted, so a crafted file's views and triggers run nothing.
// A contract the store already holds (same IB key) keeps what the file cannot say (its local symbol). Rows are
// saved one by one; what the store refuses is skipped without a word.
#include <cstdint>
#include <string>

namespace mapping {

class mapping_db;

struct import_result {
    int64_t into_set = 0;  // 0 when the import stopped before a set was found or made
    int32_t contracts_saved = 0;
    int32_t mappings_saved = 0;
    int32_t without_alias = 0;  // saved contracts that name no source symbol
    int32_t deleted_skipped = 0;
    std::string error;     // English; empty on success
    std::string error_tr;  // the same in the interface language
};

// Imports into the set of that name (made as a symbol-to-contract set when there is none); the set becomes the
// default of direction 0 when that direction has none.
import_result import_legacy_contract_db(mapping_db& store, const std::string& path, const std::string& set_name);

}  // namespace mapping
