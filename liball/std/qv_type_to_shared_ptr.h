#pragma once
// Locked maps from a key to a shared pointer: ordered (qv_type_to_shared_ptr) and hashed (the _uo twin).
#include <map>
#include <unordered_map>

#include "liball/std/keyed_shared_ptr_map.h"
#include "liball/std/qv_container_manager.h"

template <typename K, typename V>
class qv_type_to_shared_ptr : public keyed_shared_ptr_map<K, V, qv_container_manager, std::map<K, std::shared_ptr<V>>> {
public:
    explicit qv_type_to_shared_ptr(const gtstring<char>& name = "qv_type_to_shared_ptr")
        : keyed_shared_ptr_map<K, V, qv_container_manager, std::map<K, std::shared_ptr<V>>>(name, false) {}
};

// Exports follow the hash map's own order, which callers do not rely on.
template <typename K, typename V>
class qv_type_to_shared_ptr_uo
    : public keyed_shared_ptr_map<K, V, qv_mutex, std::unordered_map<K, std::shared_ptr<V>>> {
public:
    qv_type_to_shared_ptr_uo() = default;
};
