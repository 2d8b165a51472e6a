/*
 * Holds the layout of the mapping database as plain tables of data: the statements that create
 * tables and indexes, the columns to add to tables that lack them, and the built-in order
 * defaults. The create statements use IF NOT EXISTS, so they can run on every open. Order matters
 * on an existing file: tables first, then the added columns, then the indexes, because
 * ux_set_owner and ux_set_default name columns that an existing mapping_set may lack.
 * is_index_statement lets a caller hold the index statements back for that last step.
 */
#include "src/mapping/mapping_schema.h"

#include <cstring>

namespace mapping::schema {

// Foreign-key enforcement stays off on this connection: the REFERENCES clauses describe the format, and the
// operations that delete remove or check the dependent rows themselves.
const std::array<const char*, 13> statements = {
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS mapping_set(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, comment TEXT, "
    "owner_source_uid INTEGER, owner_target_id INTEGER, from_template_id INTEGER, default_for INTEGER, "
    "created INTEGER)",
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_set_owner ON mapping_set(owner_source_uid, owner_target_id) "
    "WHERE owner_source_uid IS NOT NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_set_default ON mapping_set(default_for) WHERE default_for IS NOT NULL",
    "CREATE TABLE IF NOT EXISTS contract(uid INTEGER PRIMARY KEY, conid INTEGER NOT NULL DEFAULT 0, "
    "symbol TEXT NOT NULL, local_symbol TEXT, sec_type TEXT NOT NULL DEFAULT '', exchange TEXT, "
    "primary_exchange TEXT, currency TEXT, expiry TEXT, strike REAL NOT NULL DEFAULT 0, [right] TEXT, "
    "multiplier TEXT, min_tick REAL NOT NULL DEFAULT 0, trading_class TEXT, long_name TEXT, trading_hours TEXT, "
    "time_zone TEXT, custom TEXT)",
    "CREATE TABLE IF NOT EXISTS basket(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
    "kind INTEGER NOT NULL DEFAULT 0, comment TEXT, created INTEGER)",
    "CREATE TABLE IF NOT EXISTS order_default(id INTEGER PRIMARY KEY, name TEXT NOT NULL, sec_type TEXT, "
    "builtin INTEGER NOT NULL DEFAULT 0, tif TEXT NOT NULL DEFAULT 'DAY', outside_rth INTEGER NOT NULL DEFAULT 0, "
    "order_type TEXT NOT NULL DEFAULT 'MKT', algo TEXT, algo_params TEXT, account TEXT, fa_group TEXT, "
    "fa_method TEXT, fa_percentage TEXT, created INTEGER)",
    "CREATE TABLE IF NOT EXISTS basket_leg(id INTEGER PRIMARY KEY, "
    "basket_id INTEGER NOT NULL REFERENCES basket(id) ON DELETE CASCADE, seq INTEGER NOT NULL DEFAULT 0, "
    "contract_uid INTEGER NOT NULL REFERENCES contract(uid), action_is_buy INTEGER NOT NULL DEFAULT 1, "
    "conv_fac REAL NOT NULL DEFAULT 1.0, default_size REAL NOT NULL DEFAULT 1.0, "
    "order_default_id INTEGER REFERENCES order_default(id))",
    "CREATE TABLE IF NOT EXISTS mapping(id INTEGER PRIMARY KEY, "
    "set_id INTEGER NOT NULL REFERENCES mapping_set(id) ON DELETE CASCADE, symbol TEXT NOT NULL, ib_key TEXT, "
    "target_kind INTEGER NOT NULL DEFAULT 0, target_ref INTEGER NOT NULL, conv_fac REAL NOT NULL DEFAULT 1.0, "
    "invert INTEGER NOT NULL DEFAULT 0, order_default_id INTEGER REFERENCES order_default(id), created INTEGER, "
    "UNIQUE(set_id, symbol), UNIQUE(set_id, ib_key))",
    "CREATE INDEX IF NOT EXISTS ix_mapping_set ON mapping(set_id)",
    "CREATE INDEX IF NOT EXISTS ix_leg_basket ON basket_leg(basket_id, seq)",
    "CREATE INDEX IF NOT EXISTS ix_contract_conid ON contract(conid)",
    // Resolution compares the symbol key; without this index every miss would scan the whole set.
    "CREATE INDEX IF NOT EXISTS ix_mapping_key ON mapping(set_id, "
    "UPPER(TRIM(symbol,' '||char(9)||char(10)||char(13))))",
};

// Each entry is table, column and declaration. The four owner, template and default columns also
// stand in the CREATE TABLE text; the other nine exist only here, so a newly created file needs
// this list as well. SQLite has no IF NOT EXISTS for ADD COLUMN, so a column must be known to be
// absent before it is added. A NOT NULL column needs a default other than NULL, as set_type has;
// the rest read as NULL in older rows.
const std::array<added_column, 13> added_columns = {{
    {"mapping_set", "owner_source_uid", "INTEGER"},
    {"mapping_set", "owner_target_id", "INTEGER"},
    {"mapping_set", "from_template_id", "INTEGER"},
    {"mapping_set", "default_for", "INTEGER"},
    {"mapping_set", "set_type", "INTEGER NOT NULL DEFAULT 0"},
    {"mapping", "source_ref", "INTEGER"},
    {"mapping", "target_symbol", "TEXT"},
    {"mapping_set", "hub_from", "TEXT"},
    {"mapping_set", "hub_name", "TEXT"},
    {"basket", "hub_from", "TEXT"},
    {"basket", "hub_name", "TEXT"},
    {"order_default", "hub_from", "TEXT"},
    {"order_default", "hub_name", "TEXT"},
}};

// Security type, display name and time in force; only CRYPTO differs from DAY. The order type is
// not listed, and the table's own default for it is MKT. The array size must follow the number of
// entries, since a size too large would leave empty ones at the end.
const std::array<builtin_default, 9> builtin_defaults = {{
    {"STK", "Stock - default", "DAY"},
    {"CASH", "Forex - default", "DAY"},
    {"FUT", "Future - default", "DAY"},
    {"OPT", "Option - default", "DAY"},
    {"FOP", "Future option - def", "DAY"},
    {"CFD", "CFD - default", "DAY"},
    {"IND", "Index - default", "DAY"},
    {"CRYPTO", "Crypto - default", "IOC"},
    {"", "Fallback - default", "DAY"},
}};

// The blanks around INDEX matter: they match both "CREATE INDEX" and "CREATE UNIQUE INDEX", but no
// part of a longer word. The test is case-sensitive and searches the whole text, so a table
// statement must not contain that word between blanks.
bool is_index_statement(const char* statement) {
    return std::strncmp(statement, "CREATE", 6) == 0 && std::strstr(statement, " INDEX ") != nullptr;
}

}  // namespace mapping::schema
