#pragma once
// The process-wide list of open database files, which the shutdown reads before it shuts SQLite down.
#include "liball/std/gtstring.h"

namespace qv_sqlite::open_list {

void add(const gtstring<char>& path);
// Removes the first entry equal to the path.
void remove(const gtstring<char>& path);

}  // namespace qv_sqlite::open_list
