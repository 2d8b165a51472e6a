#pragma once
// One execution of a copy that belongs to a source order: built by the execution intake for every such fill, shared
// between the process-wide execution list, the executions view, a live-feed item and the source's orders database.
// Once filled, nothing changes it.
#include <cstdint>
#include <limits>

#include "liball/std/qv_mfc_str.h"

class qv_zorb_execution {
public:
    using text = qv_mfc_str;

    qv_zorb_execution() = default;
    qv_zorb_execution(const qv_zorb_execution&) = default;
    qv_zorb_execution& operator=(const qv_zorb_execution&) = default;
    virtual ~qv_zorb_execution() = default;

    // The MetaTrader price minus the IB price for a buy (the reverse for a sell), 0 unless both are above 0: positive
    // when IB filled better.
    double ib_mt_price_diff_signed() const;
    // factor (1 when not above 0) x shares x the contract's multiplier (1 when unknown or not above 0) x the price
    // difference; the argument is not read.
    double ib_mt_costs_diff_signed(double unused = 0) const;
    // The one-line text of the source's execution log.
    void log(text& out) const;
    // One row of an HTML table of executions; every text the broker or the EA reported is escaped.
    void to_html(text& out) const;
    // The id of an execution the copier books by itself: "qvvex_<number>_<milliseconds since 1970>".
    static text VirtualId(uint64_t number);

    int64_t uid = 0;
    text execid;
    text mt_symbol;
    text ib_symbol;
    text account;
    text mt_account;
    text source_label;
    text category;
    text time;
    bool buy = false;  // "BOT"; a sale is "SLD"
    text ticket;
    uint64_t positionid = 0;
    int shares = 0;
    // A second size beside shares, read by the executions view; nothing of the intake sets it.
    int total = std::numeric_limits<int>::max();
    int mt_version = 0;
    double price = 0.0;
    // The target's position in the contract after the fill; the largest finite double while unknown.
    double position_after = std::numeric_limits<double>::max();
    double mt_price = 0.0;
    double factor = 0.0;
    int conid = 0;
    int target_id = 0;
};
