// The mapping page's file exchange: a set written as CSV, a file read into a set, an older contract database read
// into the set "imported".
#include <cctype>
#include <functional>
#include <utility>

#include "src/config/i18n.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/core/zorbex_log.h"
#include "src/ibutcontract/contract_features.h"
#include "src/ibutcontract/contract_session.h"
#include "src/mapping/import_csv.h"
#include "src/mapping/import_legacy.h"
#include "src/mapping/mapping_db.h"
#include "src/session/app.h"
#include "src/session/mapping_ops_contracts.h"
#include "src/session/mapping_ops_text.h"

namespace core::mapping_ops {
namespace {

// Has the facade reload its contracts from the store; the number it loaded, 0 without a facade.
int reload_contracts() {
    // Importing works without an installed facade; the contracts are then in the store only and
    // the count is 0.
    const auto facade = ib_contract_facade::installed();
    return facade ? facade->REFLECT_CONTRACTS_VEC(ib_contract_facade::text()) : 0;
}

// The message in the caller's language, and its English form written to the main log as "[IMPORT] ...".
std::string told(const char* function, const std::function<std::string(bool english)>& text) {
    // The text function runs twice, first for the log and then for the caller, so it must only
    // build text and change nothing. Its flag chooses between the two forms of an importer's
    // error, which arrive as finished strings and no longer follow the language scope.
    std::string english;
    {
        // The inner block ends this scope before the second call; without it the caller's message
        // would come out in English too.
        i18n::lang_scope en(i18n::en);
        english = text(true);
    }
    zorbex_log::printa(vlx_app::main(), 3, gtstring<char>(function), true, "[IMPORT] %s", english);
    return text(false);
}

// The answer of an import: done or failed, with the set, the rows it brought and the message.
answer imported(bool ok, int64_t set, int count, const char* title, std::string message) {
    answer a;
    a.code = ok ? answer::done : answer::failed;
    a.id = set;
    a.count = count;
    // The title arrives as marked source text and is translated here, whereas the message was
    // already built in the caller's language by told.
    a.title = tr_text(title);
    a.message = std::move(message);
    return a;
}

answer import_csv_file(const mapping::set_row& set, const std::string& path) {
    const auto r = mapping::import_set_csv(mapping::db(), set.id, set.set_type, path);
    const std::string message = told("import_file", [&](bool english) {
        // An error for the whole file replaces the counts. Rejected rows alone do not make the
        // import fail: they are counted in the message, and the answer stays done.
        if (!r.error.empty()) return fmt("Import failed: %s", english ? r.error : r.error_tr);
        if (r.rejected <= 0)
            return fmt(
                "%d new mapping(s), %d updated, %d contract(s) created.\n\n%d row(s) rejected", r.added, r.updated,
                r.contracts_created, r.rejected);
        return fmt(
            "%d new mapping(s), %d updated, %d contract(s) created.\n\n%d row(s) rejected - first: %s", r.added,
            r.updated, r.contracts_created, r.rejected, english ? r.first_problem : r.first_problem_tr);
    });
    // Runs after a failed import as well, so the facade's list matches whatever the store now
    // holds.
    reload_contracts();
    // The count covers new and changed rows: 3 added and 2 updated give 5. Rejected rows appear
    // only in the message.
    return imported(r.error.empty(), set.id, r.added + r.updated, i18n::mark("Import mapping set"), message);
}

answer import_database_file(const mapping::set_row& set, const std::string& path) {
    // The importer is given the set by name, not by id, which is why import_file turns away a set
    // whose name is empty.
    const auto r = mapping::import_legacy_contract_db(mapping::db(), path, set.name);
    reload_contracts();
    const std::string message = told("import_file", [&](bool english) {
        if (!r.error.empty()) return fmt("Import failed: %s", english ? r.error : r.error_tr);
        return fmt(
            "Imported %d contract(s) and %d mapping(s).\n\n%d contract(s) carry no source "
            "symbol yet, %d row(s) were marked deleted and skipped.",
            r.contracts_saved, r.mappings_saved, r.without_alias, r.deleted_skipped);
    });
    return imported(r.error.empty(), set.id, r.mappings_saved, i18n::mark("Import contract database"), message);
}

}  // namespace

int32_t export_csv(int64_t set, std::string& text, std::string& file_name) {
    // Cleared before the checks, so a failed export leaves no old text behind; file_name is left
    // as it was in that case.
    text.clear();
    auto& store = mapping::db();
    mapping::set_row found;
    // The value -1 separates a failed export from an empty set, which yields just the CSV head and
    // 0.
    if (set == 0 || !store.is_open() || !find_set(set, found)) return -1;
    // The fallback serves both the file name and the CSV head, so a set without a name is proposed
    // as "mapping_set_", its type's name and ".csv".
    const std::string name = found.name.empty() ? "mapping_set" : found.name;
    file_name = name + "_" + mapping::set_type_name(found.set_type) + ".csv";
    text = mapping::csv_head(name, found.set_type);
    int32_t written = 0;
    for (const auto& row : store.mappings(set)) {
        // Declared inside the loop so that each row starts with an empty contract; basket and
        // symbol rows pass it on empty rather than with the previous row's data.
        mapping::contract_row contract;
        std::string kind, target;
        if (row.target_kind == mapping::target_basket) {
            kind = "basket";
            mapping::basket_row b;
            // When the basket cannot be loaded the target stays empty, but the row is still
            // written and counted.
            if (store.basket_load(row.target_ref, b)) target = b.name;
        } else if (!row.target_symbol.empty()) {
            // Any row that is not a basket and has a target text counts as a symbol row; only rows
            // without such text are looked up as contracts.
            kind = "symbol";
            target = row.target_symbol;
        } else {
            kind = "contract";
            if (store.contract_load(row.target_ref, contract)) target = contract.symbol;
        }
        text += mapping::csv_line(row, kind, target, contract, order_default_name(row.order_default_id));
        ++written;
    }
    return written;
}

answer import_file(int64_t set, const std::string& path, const std::string& extension) {
    if (set == 0 || !mapping::db().is_open())
        return failed(i18n::mark("Import mapping set"), i18n::mark("The mapping store is not open."));
    mapping::set_row found;
    if (!find_set(set, found) || found.name.empty())
        return failed(i18n::mark("Import mapping set"), i18n::mark("The mapping set no longer exists."));
    std::string lower = extension;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a char above 127 can have. "CSV" and "Csv" both become "csv"; any other extension, even an
    // empty one, takes the database path.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "csv" ? import_csv_file(found, path) : import_database_file(found, path);
}

answer import_legacy_db(const std::string& path) {
    // The same file is read twice, here into the session's contract map and below into the store.
    // This count is only reported; the code of the answer depends on the store import alone.
    const int32_t legacy =
        contract_db_importer::zorb_import_contract_db(gtstring<char>(path), contract_session::contract_map());
    const auto r = mapping::import_legacy_contract_db(mapping::db(), path, "imported");
    // Has to run before the message is built, because the text quotes the number of contracts
    // loaded.
    const int loaded = reload_contracts();
    const std::string message = told("import_legacy_db", [&](bool english) {
        if (!r.error.empty()) return fmt("Import failed: %s", english ? r.error : r.error_tr);
        return fmt(
                   "Imported %d contract(s), %d mapping(s) into set \"imported\".\n\n%d contract(s) carry no MT "
                   "symbol yet, %d row(s) were marked deleted and skipped.\n\nLegacy contract map: %d entr(y/ies).",
                   r.contracts_saved, r.mappings_saved, r.without_alias, r.deleted_skipped, legacy) +
               "\n\n" + fmt("%d contract(s) are now in the contract page.", loaded);
    });
    // The set id comes from the importer, since the caller names only a file and not a set.
    return imported(r.error.empty(), r.into_set, r.mappings_saved, i18n::mark("Import contract database"), message);
}

}  // namespace core::mapping_ops
