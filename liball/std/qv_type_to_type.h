#pragma once
// Locked maps from a key to a value copy: ordered (qv_type_to_type) and hashed (the _uo twin).
#include <map>
#include <unordered_map>

#include "liball/std/keyed_value_map.h"
#include "liball/std/qv_container_manager.h"

template <typename K, typename V>
class qv_type_to_type : public keyed_value_map<K, V, qv_container_manager, std::map<K, V>> {
public:
    // The owning flag is kept but has no effect on values.
    qv_type_to_type(const gtstring<char>& name, bool owning)
        : keyed_value_map<K, V, qv_container_manager, std::map<K, V>>(name, owning) {}
};

// Exports follow the hash map's own order, which callers do not rely on.
template <typename K, typename V>
class qv_type_to_type_uo : public keyed_value_map<K, V, qv_mutex, std::unordered_map<K, V>> {
public:
    qv_type_to_type_uo() = default;
};
