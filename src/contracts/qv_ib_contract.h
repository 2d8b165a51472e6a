#pragma once
// One Interactive Brokers contract as the copier records it: the broker's fields, our aliases, the custom field
// that carries the contract's features, the removed mark and a cached price format. Always held by shared_ptr;
// its uid is the broker's contract id.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"
#include "liball/std/qv_protected_vector.h"
#include "liball/std/qv_type_to_type.h"

// One leg of a combination contract; nothing in the copier fills legs, they are only released.
class qv_ib_contract_leg {
public:
    virtual ~qv_ib_contract_leg() = default;
};

class qv_ib_contract : public qv_mutex, public std::enable_shared_from_this<qv_ib_contract> {
public:
    using text = gtstring<char>;

    explicit qv_ib_contract(int32_t uid);
    ~qv_ib_contract() override;
    qv_ib_contract(const qv_ib_contract&) = delete;
    qv_ib_contract& operator=(const qv_ib_contract&) = delete;

    // Every field back to its initial value (uidc 0), legs released, quotes zeroed.
    virtual void Reset();
    // A different minimum tick drops the cached price format.
    virtual void mintick(double value);
    // The minimum tick, or 1.0 when it is missing (0 or less).
    virtual double mintick() const;

    void CleanUpLegs();
    void sec_type(const text& value);
    text sec_type() const { return sec_type_; }
    // "0" is how the broker says "no expiry"; it is stored as the empty text.
    void SetExpiry(const text& value);

    text get_price_formatter();
    text format_price(double price);
    // Options, futures and future options whose expiry has begun (a month-only expiry from the 10th on).
    bool IsExpired() const;

    double bid() const { return bid_.load(); }
    double ask() const { return ask_.load(); }
    double last() const { return last_.load(); }

    bool has_alias(const text& name) const;
    static bool has_alias(const text& list, const text& name);
    void aliases_clear();
    void alias_add(const text& name);
    // Replaces every alias by the pieces of a comma-separated list (empty pieces included).
    void aliases(const text& list);
    text aliases() const;
    text get_alias(int index) const;
    size_t export_aliases(std::vector<text>& out) const;
    // Adds the local symbol as alias (points removed for CASH and CFD); the empty text when nothing was added.
    text auto_create_aliases(bool force);

    // Returns the number of pieces.
    int valid_exchanges(const text& list);
    text valid_exchanges() const { return valid_exchanges_; }

    text custom_field() const;
    // The stored form: every double quote written as "#" (a "#" of the JSON as the escape \u0023 before).
    text custom_field_to_db() const;
    void custom_field_from_db(const text& stored);
    // Sets the in-memory custom field (plain JSON) under the object's lock.
    void custom_field(const text& value);

    int32_t uidc = 0;
    int32_t sec_type_code = -1;

private:
    std::atomic<double> bid_{0}, ask_{0}, last_{0};
    text custom_field_;
    text sec_type_;
    text valid_exchanges_;

public:
    qv_type_to_type<text, bool> alias_set{"qv_type_to_type", false};
    text price_format;
    text symbol;
    text currency;
    text expiry;
    double strike = 0;
    text right;
    text primary_exchange;
    text exchange = "SMART";
    text multiplier;
    double multiplier_value = 1.0;
    double min_tick = 0;
    text local_symbol;
    bool db_deleted = false;
    text long_name;
    text time_zone;
    text trading_hours;
    text trading_class;
    std::unique_ptr<std::vector<std::unique_ptr<qv_ib_contract_leg>>> legs;
    qv_protected_vector<text> valid_exchange_list{"qv_protected_vector"};
};
