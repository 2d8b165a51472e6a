#pragma once
// What the routing engine needs of the source whose event it routes. The source object implements it; the engine
// holds it by a plain pointer for the length of one call and never keeps it.
#include <cstdint>
#include <memory>
#include <string>

#include "liball/std/qv_mfc_str.h"

class config_handler;
class qv_log;
class zorbex_mt_database;
struct zorbex_route;

namespace routing {

class executor_slot;
class position_book;

class routed_source {
public:
    enum kinds { metatrader = 0, ibkr = 1, signal_api = 2, client_mode = 3 };

    virtual ~routed_source() = default;
    virtual int source_kind() const = 0;
    // The terminal version of a MetaTrader source (4, 5 or 54); another value for other sources.
    virtual int mt_version() const = 0;
    // The version an IBKR source carries, and with it the type code the order registry books its copies under.
    static constexpr int ibkr_version = 100;
    // The raw 64-bit instance hash: the order registry books copies under it, read as int64.
    virtual uint64_t mtinstance_hash() const = 0;
    // The signed source id (the hash read as signed, its absolute value): connectors, exclusions, deferrals and
    // ignore notes name the source by it.
    virtual int64_t mtinstance_hash_signed() const = 0;
    virtual std::string display_name() const = 0;
    // The operator has the source switched on.
    virtual bool active() const = 0;
    // The source's terminal is reporting its orders again after it connected (boarding), or the quiet time after
    // that has not run out. Answered without taking any lock: a source's dispatch thread asks it.
    virtual bool boarding_or_quiet() const = 0;
    // The short identity text the performance ledger stores.
    virtual qv_mfc_str fingerprint_short() const = 0;
    // The name of the source's log folder; the event trail names the source by it.
    virtual qv_mfc_str log_name() const = 0;
    // The source's own log, or none.
    virtual std::shared_ptr<qv_log> logger() const = 0;
    // The source's own orders database (MetaTrader sources), or none.
    virtual std::shared_ptr<zorbex_mt_database> dbhandler() const = 0;
    // The connector's size factor: its multiplier, times the balance factor when that is armed and known.
    virtual double route_size_factor(const zorbex_route& connector) const = 0;
    // The configuration the source was made with (its config.json), or none.
    virtual std::shared_ptr<config_handler> configuration() const = 0;
    // The OCA group of a ticket's protective orders that have no parent: "oca_t<ticket>_<account>_<version>".
    virtual qv_mfc_str CreateOCAName(unsigned long long ticket) const = 0;
    // Notes that the copier closed the position at its targets.
    virtual void addPosidClosed(uint64_t position_id) = 0;
    // The source's position book and the slot of its executor, both held by the source for its whole life.
    virtual position_book& book() = 0;
    virtual executor_slot& exec_slot() = 0;
};

}  // namespace routing
