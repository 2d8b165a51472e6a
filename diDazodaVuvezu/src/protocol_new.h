#pragma once
// qv_mt_protocol: one JSON message of an expert advisor (EA), as it arrives over the bridge. The root is an object
// with short top-level keys; "msgt" says what the message is: 0 register, 1 unregister, 2 account info, 3 sync,
// 4 trade, 6 end of boarding, 20 a target line; any other type is unknown to the copier.
//
// Reads follow the document's strict typed getters: an integer field must be a JSON integer in the signed 32-bit
// range, a ticket or id a non-negative integer up to 2^64-1, a text a JSON string; anything absent or of another
// type reads as the field's default. Floating fields are the one exception: get_dbl here accepts any JSON number,
// so "lots":1 reads 1.0 as "lots":1.0 does. Common JSON writers print 1.0 as 1, and an EA built with one would
// otherwise see its one-lot trade refused as zero size. Every reader of an EA message's floats uses this get_dbl.
//
// Text that is not well-formed JSON (or is longer than max_text) fails as a whole: the document has no root and
// every accessor answers its default. Most accessors read their field once and keep it (the caches below), so a
// message answers the same on every call and a position id forced by the caller wins over the message's "pid".
//
// Threads: the document's getters take its lock, the caches take none. A message is parsed once on the bridge's
// message thread and then read by one thread at a time (the source's intake, then its dispatch thread).
#include <cstdint>
#include <memory>

#include "liball/std/json_qv.h"
#include "liball/std/qv_mfc_str.h"

class zorb_contract;

class qv_mt_protocol : public json_qv::doc {
public:
    // The bridge takes no larger message; a longer text is refused rather than parsed.
    static constexpr size_t max_text = 16u * 1024u * 1024u;

    // Parses the text at once when it is not empty.
    explicit qv_mt_protocol(const qv_mfc_str& message = qv_mfc_str());
    ~qv_mt_protocol() override;
    qv_mt_protocol(const qv_mt_protocol&) = delete;
    qv_mt_protocol& operator=(const qv_mt_protocol&) = delete;

    // Parses the text into the document and keeps it as the raw text; true when it parsed.
    bool do_parse(const qv_mfc_str& message);
    bool parse_ok() const { return parsed_; }
    // The text exactly as it arrived, for logs and for readers that keep it.
    const qv_mfc_str& raw_text() const { return raw_; }
    // Microseconds of the copy-path clock at which the source's intake took the message; 0 until it is set.
    int64_t arrival_us() const { return arrival_us_; }
    void set_arrival_us(int64_t stamp) { arrival_us_ = stamp; }
    // The wall clock at that moment, microseconds since 1970: the time of the trail's line of the message's arrival.
    int64_t received_wall_us() const { return received_wall_us_; }
    void set_received_wall_us(int64_t us) { received_wall_us_ = us; }
    // The source's steady clock at that moment (its ticks since the clock's epoch; 0 until set): a held message's
    // age counts from it, however long it waited in the dispatch queue before it was stacked.
    int64_t intake_steady_ticks() const { return intake_steady_ticks_; }
    void set_intake_steady_ticks(int64_t ticks) { intake_steady_ticks_ = ticks; }

    // Any JSON number at the path as a double, else the default (see above).
    double get_dbl(const text& path, double def) const;

    int msgt();                          // "/msgt", -1
    bool IsAdminCommand();               // true unless the type is 2, 3 or 4
    int mt_version();                    // "/mtv", 0: 4 MetaTrader 4, 5 MetaTrader 5 netting, 54 MetaTrader 5 hedging
    qv_mfc_str account() const;          // "/acc_name"
    qv_mfc_str company() const;          // "/company"
    qv_mfc_str location() const;         // "/location"
    qv_mfc_str ea_logfile_name() const;  // "/lgfn"
    qv_mfc_str sync_str() const;         // "/sync"
    qv_mfc_str orders_str() const;       // "/ords": order tickets joined by "^"
    qv_mfc_str net_str() const;          // "/net": symbol=signed volume entries joined by "^"
    const qv_mfc_str& symbol();          // "/sbl", a-z upper-cased, then white space trimmed at both ends
    int copy_mode();                     // "/cpym", -1
    uint64_t ticket();                   // "/tck", 0
    uint64_t deal();                     // "/deal", 0
    uint64_t posid();                    // "/pid", 0
    void posid(uint64_t id);             // sets the position id only while it is still 0
    void force_posid(uint64_t id);
    int transtype();                    // "/trans", -1
    double lots();                      // "/lots", -1
    int mt_ordertype();                 // "/ot", -1
    int PositionType();                 // "/pot", -1
    const qv_mfc_str& ordertype();      // "MKT", "LMT", "STP", "STPLMT" for "ot" 0..7, else empty
    const qv_mfc_str& action();         // "BUY" for even, "SELL" for odd "ot" 0..7, else empty
    qv_mfc_str action_from_deal_mt5();  // "/dt": 0 "BUY", 1 "SELL", else empty
    const qv_mfc_str& comment();        // "/cnt" as sent

    // Tickets named in the comment: "from #12", "to #12", "close hedge by #12" (keywords ignore case).
    uint64_t ticket_from();
    uint64_t ticket_to();
    uint64_t ticket_hedge();
    // 1 when the comment holds "partial" and, at or after it, "close" (ignoring case); else 0.
    int partial_close();

    // The first run of digits after the first "#" that follows the keyword (found anywhere, ignoring case);
    // 0 when either text is empty, the keyword or the "#" is missing, no digit follows or the number is too big.
    static uint64_t TicketFromExpression(const qv_mfc_str& text, const qv_mfc_str& keyword);
    // The terminal's folder name (see qv_bridge_protocol::parser::make_plugin_folder_name).
    static qv_mfc_str make_plugin_folder_name(const qv_mfc_str& company, const qv_mfc_str& account, int version);
    // FNV-1a 64 of the folder name of company, account and version: the key of the terminal's source.
    uint64_t mtinstance_hash();

    // A contract a caller may attach; the message itself never reads it.
    void set_ib_contract(std::shared_ptr<zorb_contract> contract) { contract_ = std::move(contract); }
    std::shared_ptr<zorb_contract> get_ib_contract() const { return contract_; }

private:
    qv_mfc_str text_at(const char* path) const;

    bool parsed_ = false;
    int msgt_ = -1;
    qv_mfc_str symbol_;
    int copy_mode_ = -1;
    uint64_t ticket_ = 0;
    uint64_t posid_ = 0;
    uint64_t deal_ = 0;
    int transtype_ = -1;
    int deal_type_ = -1;
    int mt_version_ = 0;
    double lots_ = 0;
    int position_type_ = -1;
    int mt_ordertype_ = -1;
    qv_mfc_str action_;
    qv_mfc_str ordertype_;
    qv_mfc_str comment_;
    uint64_t instance_hash_ = 0;
    std::shared_ptr<zorb_contract> contract_;
    qv_mfc_str raw_;
    int64_t arrival_us_ = 0;
    int64_t received_wall_us_ = 0;
    int64_t intake_steady_ticks_ = 0;
};
