#include "liball/std/sqlite_value.h"

namespace qv_sqlite {

sql_value sql_value::blob(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    return sql_value(bytes(p, p + (p ? size : 0)));
}

}  // namespace qv_sqlite
