#pragma once
// qv_bridge_protocol::parser: reads one tag text (";1=<category>;<tag>=<value>...", the form of protocol.h)
// and answers questions about it. The tag numbers are those of the EA reports that older EAs sent in this form
// (categories 80 to 85 and 1000 to 1009: orders, history, positions, sync, balance); the copier itself reads
// its EAs' reports as JSON, so nothing feeds the parser today.
//
// A tag's value is the text after the first ";<tag>=" up to the next ";" or the end, trimmed of blanks, tabs and
// line ends; a tag that occurs twice answers its first value; a text that does not start with ";" loses its
// first field. Absent tags answer the accessor's default, numbers that do not convert read as strtol/strtod
// make of them (numbers are read without the locale). Many accessors read once and keep the result in a cache
// that later calls answer from, even after command(text) replaced the text.
//
// Not safe to share between threads: the caches fill without a lock. The statics work on the caller's texts.
#include <cstdint>
#include <memory>

#include "liball/std/qv_mfc_str.h"
#include "liball/std/system_time.h"

class zorb_contract;

namespace qv_bridge_protocol {

class parser {
public:
    explicit parser(const qv_mfc_str& text);
    virtual ~parser();

    const qv_mfc_str& command() const { return command_; }
    // Replaces the text; every cache still answers for the old one.
    void command(const qv_mfc_str& text) { command_ = text; }
    // A contract a user of the parser attaches; the parser never reads it.
    void set_ib_contract(std::shared_ptr<zorb_contract> contract) { contract_ = std::move(contract); }
    std::shared_ptr<zorb_contract> get_ib_contract() const { return contract_; }

    // Typed reads of one tag: the default is formatted ("%d", "%f", "%lld", "%llu"), looked up as the value of
    // an absent tag and converted like any value (strtol cut to 32 bits, strtod, strtoll, an unsigned decimal
    // number or 0), so tag_d's default comes back with six decimals.
    int tag_i(int tag, int def) const;
    double tag_d(int tag, double def) const;
    long long tag_i64(int tag, long long def) const;
    unsigned long long tag_ui64(int tag, unsigned long long def) const;
    qv_mfc_str tag_s(int tag, const qv_mfc_str& def) const;

    // The category (tag 1), -2 when absent; cached.
    int category();
    int type() { return category(); }
    qv_mfc_str type_s();  // the category's name
    bool is_admin() { return category() == 20; }
    bool is_order() { return category() == 80; }
    bool is_history() { return category() == 81; }
    bool is_position() { return category() == 82; }
    bool is_sync() { return category() == 83; }
    bool is_balance_equity() { return category() == 84; }
    bool is_close_ticket() { return category() == 85; }
    // Tag 800 for category 20 (-2 when absent), -1 for every other category; cached.
    int admin_command();

    const qv_mfc_str& symbol();       // 60, upper-cased then trimmed; cached
    const qv_mfc_str& ticket();       // 61; cached
    unsigned long long ticket_i64();  // 61 as an unsigned decimal number, 0 when it is none; cached when not 0
    int order_status() const { return tag_i(62, -1); }
    int order_type() const { return tag_i(63, -1); }
    const qv_mfc_str& action();        // 63: "BUY", "SELL", "CLOSE_BY" or empty; cached
    const qv_mfc_str& order_type_s();  // 63 read with default 0: "MKT", "LMT", "STP", "STPLMT" or empty; cached
    double price() const { return tag_d(64, 0); }
    double mt_target() const { return tag_d(65, 0); }
    double mt_stop() const { return tag_d(66, 0); }
    double lots() const { return tag_d(67, 0); }
    int expiry() const { return tag_i(68, 0); }
    qv_mfc_str tif() const;       // 69: 1 "DAY", 2 "GTD", anything else "GTC"
    long long magic() const;      // 70, 0 whatever fails
    const qv_mfc_str& comment();  // 71; cached
    qv_mfc_str location() const { return tag_s(74, qv_mfc_str()); }
    qv_mfc_str alias() const { return tag_s(75, qv_mfc_str()); }
    int mt_version();  // 77, 0; cached when above 0
    long long open_time() const { return tag_i64(78, 0); }
    qv_mfc_str open_time_str() const;  // "%Y-%m-%d %H:%M:%S" UTC, empty for 0 or less
    bool open_time_write(_SYSTEMTIME& record) const;
    double stop_limit() const { return tag_d(79, 0); }
    double price_current() const { return tag_d(80, 0); }
    long long setup_time() const { return tag_i64(81, 0); }
    unsigned long long position_id();  // 82; cached when not 0
    double mt_positions() const { return tag_d(83, 0); }
    double current_positions() const { return mt_positions(); }
    qv_mfc_str ea_version() const { return tag_s(85, qv_mfc_str()); }
    long long close_time() const { return tag_i64(86, 0); }
    qv_mfc_str close_time_str() const;
    bool close_time_write(_SYSTEMTIME& record) const;
    bool close_time_valid() const { return close_time() > 1970; }
    bool is_closed_history() { return close_time_valid() && category() == 81; }
    int deal_type() const { return tag_i(87, -1); }
    qv_mfc_str action_from_deal_mt5() const;  // 87: 0 "BUY", 1 "SELL", else empty
    double position_target() const { return tag_d(89, 0); }
    double position_stop() const { return tag_d(90, 0); }
    double close_price();  // 91; cached
    qv_mfc_str company() const { return tag_s(92, qv_mfc_str()); }
    qv_mfc_str mt_account() const { return tag_s(93, qv_mfc_str()); }
    double balance() const { return tag_d(94, 0); }
    double equity() const { return tag_d(95, 0); }
    int DealEntryType() const { return tag_i(96, -1); }
    int transaction_type() const { return tag_i(97, -1); }
    double mt_positions_prev() const { return tag_d(99, 0); }
    unsigned long long position_id_prev() const { return tag_ui64(101, 0); }
    qv_mfc_str detection_time() const { return tag_s(500, qv_mfc_str()); }
    // Tag 500 ("YYYY-MM-DD hh:mm:ss.mmm", 23 characters) into the record; false for another length.
    bool detection_time(_SYSTEMTIME& record) const;
    long long transid();  // 501; cached when above 0
    qv_mfc_str ea_logfile_name() const { return tag_s(504, qv_mfc_str()); }
    int copy_mode();  // 505, 0; cached when above 0

    // The terminal's folder name from company (92), account (93) and version (77); cached.
    const qv_mfc_str& mt_account_ident();

    // Tickets named in the comment (71).
    unsigned long long ticket_from() { return TicketFromExpression(comment(), "from"); }
    unsigned long long ticket_to() { return TicketFromExpression(comment(), "to"); }
    unsigned long long From();     // the "from" ticket, cached when not 0
    unsigned long long HedgeBy();  // the "hedge" ticket, cached when not 0
    // The number after "close hedge by #" (case-sensitive); shares HedgeBy's cache.
    unsigned long long ticket_hedge();
    bool partial_close_hedge();  // the comment holds "partial close" (case-sensitive)
    // The comment holds "partial" and, at least one character later, "close" (case-sensitive); cached.
    bool PartialClose();

    // Appends the trimmed values of tags 60, 61, 64, 79, 65, 66, 67, 68, 70, 71 and 63 joined by ";".
    void get_fingerprint(qv_mfc_str& out) const;
    // Whether a market order or a history record is at least seconds old, by its open time (78) or close time
    // (86). The age is measured in UTC; the second argument plays no part.
    bool has_timeout(int seconds, bool, bool use_open_time);
    // "transid=<501> v=<version> s=<symbol as last read>\t<message>".
    qv_mfc_str get_log_string(const qv_mfc_str& message);
    // One readable line of the fields, by category; cached.
    const qv_mfc_str& dump();

    // The trimmed value of the first field of the tag; def when the text has none.
    static qv_mfc_str extract_tag(int tag, const qv_mfc_str& text, const qv_mfc_str& def);
    // Removes the first field of the tag from the text and answers its untrimmed value; def, text unchanged,
    // when there is none.
    static qv_mfc_str remove_tag(int tag, qv_mfc_str& text, const qv_mfc_str& def);
    // Writes value into every whole field equal to the first field of the tag; false when the tag is absent.
    static bool replace_tag_value(int tag, qv_mfc_str& text, const qv_mfc_str& value);
    // The category (tag 1, untrimmed, strtol) of a text; -1 when it has no tag 1.
    static int get_category(const qv_mfc_str& text);
    // The first run of digits after the first "#" that follows the keyword (found anywhere, ignoring case);
    // 0 when either text is empty, the keyword or the "#" is missing, no digit follows or it does not fit 64 bits.
    static unsigned long long TicketFromExpression(const gtstring<char>& text, const gtstring<char>& key);
    // The folder name of one MetaTrader terminal: "%s_%s_v%d" of the company with A-Z lowered, the account as it
    // is and the version. Blanks and punctuation stay: whoever joins it to a path checks it (qv_file::join_checked).
    static qv_mfc_str make_plugin_folder_name(const qv_mfc_str& company, const qv_mfc_str& account, int version);

private:
    std::shared_ptr<zorb_contract> contract_;
    qv_mfc_str command_;
    qv_mfc_str ticket_;
    qv_mfc_str action_;
    qv_mfc_str symbol_;
    qv_mfc_str order_type_;
    qv_mfc_str dump_;
    qv_mfc_str account_ident_;
    qv_mfc_str comment_;
    int category_ = -1;
    int admin_command_ = -1;
    int mt_version_ = 0;
    int copy_mode_ = -1;
    long long transid_ = 0;
    unsigned long long position_id_ = 0;
    unsigned long long ticket_number_ = 0;
    qv_mfc_str transid_text_;
    double close_price_;
    unsigned long long from_ = 0;
    unsigned long long hedge_ = 0;
    int partial_close_ = -1;
};

}  // namespace qv_bridge_protocol
