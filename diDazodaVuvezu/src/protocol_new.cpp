/*
 * Turns one JSON message into the inherited document and answers typed questions about it. The
 * constructor or do_parse fills the document, then each accessor looks up one fixed path through
 * the typed getters. Many accessors keep what they read in a member whose starting value also
 * means "not read yet", so a missing field is looked up again on the next call. do_parse leaves
 * those members alone, so the parse belongs before the first accessor call. Order texts, comment
 * tickets and the source key are built on top of these plain reads.
 */
#include "diDazodaVuvezu/src/protocol_new.h"

#include <string>

#include "diDazodaVuvezu/src/mt_enum_text.h"
#include "diDazodaVuvezu/src/protocol_parser.h"
#include "liball/std/fnv1a.h"

namespace {

// The order-type table of the trade message covers the types 0..7; close-by (8) names nothing here.
int known_order_type(int ot) { return ot >= 0 && ot <= 7 ? ot : -1; }

}  // namespace

// The result of the parse shows only in parse_ok(); an empty text skips the parse and leaves it
// false.
qv_mt_protocol::qv_mt_protocol(const qv_mfc_str& message) {
    if (!message.empty()) do_parse(message);
}

qv_mt_protocol::~qv_mt_protocol() = default;

bool qv_mt_protocol::do_parse(const qv_mfc_str& message) {
    raw_ = message;
    // The length test comes first, so a text above 16777216 bytes does not reach the JSON parser.
    // raw_ is already set by then and keeps the text even when it is refused.
    parsed_ = message.length() <= max_text && parse_a(message, false, text());
    if (!parsed_) {
        // A failed parse leaves no root, whatever the document held before.
        std::lock_guard<std::recursive_mutex> hold(mtx_);
        SetNull();
    }
    return parsed_;
}

double qv_mt_protocol::get_dbl(const text& path, double def) const {
    // The lock is held until the number is read, because v points into the document.
    std::lock_guard<std::recursive_mutex> hold(mtx_);
    const rapidjson::Value* v = find(path);
    return v && v->IsNumber() ? v->GetDouble() : def;
}

qv_mfc_str qv_mt_protocol::text_at(const char* path) const { return get_str(path, text()); }

int qv_mt_protocol::msgt() {
    if (msgt_ == -1) msgt_ = get_int("/msgt", -1);
    return msgt_;
}

bool qv_mt_protocol::IsAdminCommand() {
    const int type = msgt();
    // A message without a readable type has type -1 and so answers true here.
    return type != 2 && type != 3 && type != 4;
}

int qv_mt_protocol::mt_version() {
    if (mt_version_ <= 0) mt_version_ = get_int("/mtv", 0);
    return mt_version_;
}

qv_mfc_str qv_mt_protocol::account() const { return text_at("/acc_name"); }
qv_mfc_str qv_mt_protocol::company() const { return text_at("/company"); }
qv_mfc_str qv_mt_protocol::location() const { return text_at("/location"); }
qv_mfc_str qv_mt_protocol::ea_logfile_name() const { return text_at("/lgfn"); }
qv_mfc_str qv_mt_protocol::sync_str() const { return text_at("/sync"); }
qv_mfc_str qv_mt_protocol::orders_str() const { return text_at("/ords"); }
qv_mfc_str qv_mt_protocol::net_str() const { return text_at("/net"); }

const qv_mfc_str& qv_mt_protocol::symbol() {
    if (symbol_.empty()) {
        // Works on a local copy, so symbol_ receives only the finished text: " eurusd.m " becomes
        // "EURUSD.M". Bytes outside a-z keep their value.
        qv_mfc_str s = text_at("/sbl");
        for (char& c : s.str())
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        s.trim();
        symbol_ = s;
    }
    return symbol_;
}

int qv_mt_protocol::copy_mode() {
    if (copy_mode_ == -1) copy_mode_ = get_int("/cpym", -1);
    return copy_mode_;
}

uint64_t qv_mt_protocol::ticket() {
    if (ticket_ == 0) ticket_ = get_uint64("/tck", 0);
    return ticket_;
}

uint64_t qv_mt_protocol::deal() {
    if (deal_ == 0) deal_ = get_uint64("/deal", 0);
    return deal_;
}

uint64_t qv_mt_protocol::posid() {
    if (posid_ == 0) posid_ = get_uint64("/pid", 0);
    return posid_;
}

void qv_mt_protocol::posid(uint64_t id) {
    // The test looks at the cache, not at the message: posid(7) before the first posid() hides a
    // "pid" of 9, while after posid() has read 9 it changes nothing.
    if (posid_ == 0) posid_ = id;
}

// Passing 0 returns the cache to its unread state, so the next posid() reads "/pid" again.
void qv_mt_protocol::force_posid(uint64_t id) { posid_ = id; }

int qv_mt_protocol::transtype() {
    if (transtype_ < 0) transtype_ = get_int("/trans", -1);
    return transtype_;
}

double qv_mt_protocol::lots() {
    if (lots_ <= 0) lots_ = get_dbl("/lots", -1);
    return lots_;
}

int qv_mt_protocol::mt_ordertype() {
    // Type 0 is a real order type but also passes this test; it is simply read again with the same
    // answer.
    if (mt_ordertype_ <= 0) mt_ordertype_ = get_int("/ot", -1);
    return mt_ordertype_;
}

int qv_mt_protocol::PositionType() {
    if (position_type_ == -1) position_type_ = get_int("/pot", -1);
    return position_type_;
}

const qv_mfc_str& qv_mt_protocol::ordertype() {
    // Type 8 is turned into -1 before the lookup, so it gets the same text as an unknown type.
    if (ordertype_.empty()) ordertype_ = metatrader_common::iordertype2string(known_order_type(mt_ordertype()));
    return ordertype_;
}

const qv_mfc_str& qv_mt_protocol::action() {
    if (action_.empty()) action_ = metatrader_common::iaction2string(known_order_type(mt_ordertype()));
    return action_;
}

qv_mfc_str qv_mt_protocol::action_from_deal_mt5() {
    if (deal_type_ < 0) deal_type_ = get_int("/dt", -1);
    switch (deal_type_) {
        case 0: return "BUY";
        case 1: return "SELL";
        default: return qv_mfc_str();
    }
}

const qv_mfc_str& qv_mt_protocol::comment() {
    if (comment_.empty()) comment_ = text_at("/cnt");
    return comment_;
}

uint64_t qv_mt_protocol::ticket_from() { return TicketFromExpression(comment(), "from"); }
uint64_t qv_mt_protocol::ticket_to() { return TicketFromExpression(comment(), "to"); }
uint64_t qv_mt_protocol::ticket_hedge() { return TicketFromExpression(comment(), "hedge"); }

int qv_mt_protocol::partial_close() {
    const qv_mfc_str& c = comment();
    const size_t at = c.findi("partial");
    // The search for "close" starts where "partial" was found, so "Partial close" gives 1 and
    // "close partial" gives 0.
    return at != qv_mfc_str::npos && c.findi("close", at) != qv_mfc_str::npos ? 1 : 0;
}

uint64_t qv_mt_protocol::TicketFromExpression(const qv_mfc_str& text, const qv_mfc_str& keyword) {
    return qv_bridge_protocol::parser::TicketFromExpression(text, keyword);
}

qv_mfc_str qv_mt_protocol::make_plugin_folder_name(const qv_mfc_str& company, const qv_mfc_str& account, int version) {
    return qv_bridge_protocol::parser::make_plugin_folder_name(company, account, version);
}

uint64_t qv_mt_protocol::mtinstance_hash() {
    // 0 marks a key not yet computed. Company "Broker Ltd", account "123" and version 5 hash the
    // text "broker ltd_123_v5", so any change to the folder name format also changes the key.
    if (instance_hash_ == 0)
        instance_hash_ = fnv1a_64(make_plugin_folder_name(company(), account(), mt_version()).str());
    return instance_hash_;
}
