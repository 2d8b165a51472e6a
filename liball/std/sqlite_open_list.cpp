/*
 * Keeps one process-wide list of database paths behind a mutex of its own; add and remove change
 * it, and the count and the joined names are read from it under the same mutex.
 */
#include "liball/std/sqlite_open_list.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "liball/std/sqlite_db.h"

namespace qv_sqlite {
namespace {

// Created on first use and kept to the end of the process, so closes during static destruction still find it.
struct open_db_list {
    std::mutex qv_open_db_mutex;
    std::vector<gtstring<char>> qv_open_db_list;
};

open_db_list& list() {
    static auto* l = new open_db_list;
    return *l;
}

}  // namespace

void open_list::add(const gtstring<char>& path) {
    auto& l = list();
    std::lock_guard g(l.qv_open_db_mutex);
    // Duplicates are kept on purpose of the count: a path added twice needs two removes, and the
    // count goes 2, 1, 0.
    l.qv_open_db_list.push_back(path);
}

void open_list::remove(const gtstring<char>& path) {
    auto& l = list();
    std::lock_guard g(l.qv_open_db_mutex);
    auto it = std::find(l.qv_open_db_list.begin(), l.qv_open_db_list.end(), path);
    // A path that is not listed is ignored, so an extra remove does no harm.
    if (it != l.qv_open_db_list.end()) l.qv_open_db_list.erase(it);
}

unsigned open_database_count() {
    auto& l = list();
    std::lock_guard g(l.qv_open_db_mutex);
    return static_cast<unsigned>(l.qv_open_db_list.size());
}

gtstring<char> open_database_names() {
    auto& l = list();
    std::lock_guard g(l.qv_open_db_mutex);
    std::string out;
    for (const auto& p : l.qv_open_db_list) {
        if (!out.empty()) out += ", ";
        out += p.str();
    }
    return gtstring<char>(std::move(out));
}

}  // namespace qv_sqlite
