#pragma once
// The tie between a connection and its statements. The connection cuts it when it goes, so a statement that
// lives longer reports to nobody instead of to freed memory; it also counts the statements still prepared.
#include <atomic>
#include <shared_mutex>

namespace qv_sqlite {

class db;

struct owner_link {
    std::shared_mutex guard;
    db* owner = nullptr;
    std::atomic<int> live{0};
};

}  // namespace qv_sqlite
