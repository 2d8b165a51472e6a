#pragma once
// The table "ib_contract" of the configuration database, where older installations kept their IB contracts. It
// is read once, in uid order, for the move into the mapping store; rows can also be saved and deleted. Every
// operation holds the database lock for its whole run; every value is bound, never spliced into the statement.
#include <cstdint>
#include <memory>
#include <vector>

#include "liball/std/gtstring.h"

class qv_ib_contract;
class zorbex_database;

class config_contract_table {
public:
    static constexpr const char* table = "ib_contract";

    // The configuration database (zorbex_config_database), which outlives this object.
    explicit config_contract_table(zorbex_database& database);

    // Appends one new contract per readable row (uid above 0) in ascending uid order; answers the size of out,
    // or -1 (out as it was) when the database cannot be opened or the table cannot be read.
    int load_contracts(std::vector<std::shared_ptr<qv_ib_contract>>& out);
    // Inserts or updates the contract's row; false for uid 0 or less and on failure (logged).
    bool save_contract(std::shared_ptr<qv_ib_contract> contract);
    bool delete_contract(int uidc);
    // Runs one statement of the program's own; false for the empty text.
    bool exec_contract_sql(const gtstring<char>& sql);

private:
    zorbex_database& db;
};
