#pragma once
// The file format of mappings.db: the twelve schema statements (tables first, indexes recognised by " INDEX "),
// the columns that older files lack, and the nine built-in order defaults.
#include <array>

namespace mapping::schema {

inline constexpr int version = 2;

extern const std::array<const char*, 13> statements;

struct added_column {
    const char* table;
    const char* column;
    const char* type;
};
extern const std::array<added_column, 13> added_columns;

struct builtin_default {
    const char* sec_type;
    const char* name;
    const char* tif;
};
extern const std::array<builtin_default, 9> builtin_defaults;

// True for the statements that create an index, which run in the second pass.
bool is_index_statement(const char* statement);

}  // namespace mapping::schema
