// Fuzz target for the mapping CSV import: any bytes as the file (the first byte picks the set type) are imported
// into a fresh set of a real mapping store without a crash, an escaping exception or undefined behaviour, and the
// outcome tells the truth: every English text has its translated twin, a problem is named when rows were rejected,
// the set holds exactly the rows counted as added, the store exactly the contracts counted as created, and every
// row saved has a source symbol, a finite conversion factor other than 0 and a target that exists.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/support/temp_folder.h"
#include "src/mapping/import_csv.h"
#include "src/mapping/mapping_db.h"

namespace {

struct fixture {
    mapping::mapping_db store;
    int64_t basket = 0;
    std::string file = (vlx_fuzz::scratch() / "in.csv").string();

    fixture() {
        if (!store.open((vlx_fuzz::scratch() / "mappings.db").string())) __builtin_trap();
        // A basket that a row can name.
        mapping::basket_row b;
        b.name = "B1";
        basket = store.basket_save(b);
        if (basket == 0) __builtin_trap();
    }
};

fixture& the() {
    static fixture f;
    return f;
}

void check_texts(const mapping::csv_result& r) {
    if (r.error.empty() != r.error_tr.empty()) __builtin_trap();
    if (r.first_problem.empty() != r.first_problem_tr.empty()) __builtin_trap();
    if ((r.rejected > 0) == r.first_problem.empty()) __builtin_trap();
    if (r.added < 0 || r.updated != 0 || r.rejected < 0 || r.contracts_created < 0) __builtin_trap();
}

void check_rows(fixture& f, int64_t set, const mapping::csv_result& r) {
    const auto rows = f.store.mappings(set);
    if (rows.size() != static_cast<size_t>(r.added)) __builtin_trap();
    for (const mapping::mapping_row& row : rows) {
        if (row.symbol.empty() || !std::isfinite(row.conv_fac) || row.conv_fac == 0) __builtin_trap();
        mapping::contract_row contract;
        switch (row.target_kind) {
            case mapping::target_contract:
                if (!f.store.contract_load(row.target_ref, contract)) __builtin_trap();
                break;
            case mapping::target_basket:
                if (row.target_ref != f.basket) __builtin_trap();
                break;
            case mapping::target_symbol_text:
                if (row.target_ref != 0) __builtin_trap();
                break;
            default: __builtin_trap();
        }
    }
}

// Takes the set and the contracts the import created away again.
void forget(fixture& f, int64_t set) {
    if (!f.store.set_delete(set)) __builtin_trap();
    for (const auto& c : f.store.contracts())
        if (!f.store.contract_delete_if_unused(c.uid)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    fixture& f = the();
    const int type = data[0] % 4;
    std::ofstream(f.file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 1),
                                                                    static_cast<std::streamsize>(size - 1));
    const int64_t set = f.store.set_create("fuzz", "", type);
    if (set == 0) __builtin_trap();

    const mapping::csv_result r = mapping::import_set_csv(f.store, set, type, f.file);
    check_texts(r);
    if (f.store.contracts().size() != static_cast<size_t>(r.contracts_created)) __builtin_trap();
    check_rows(f, set, r);
    forget(f, set);
    return 0;
}
