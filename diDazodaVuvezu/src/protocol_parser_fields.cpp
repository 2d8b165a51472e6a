// The accessors of the tag text parser that do more than one typed read: the cached ones, times, tickets.
#include "diDazodaVuvezu/src/protocol_parser.h"

#include <cfloat>
#include <string>

#include "diDazodaVuvezu/src/mt_enum_text.h"
#include "diDazodaVuvezu/src/protocol.h"
#include "liball/std/qv_mfc_str_util.h"

namespace qv_bridge_protocol {

namespace {

// The slot answers once it holds a value above 0; until then every call reads again.
template <typename T, typename Read>
T kept_when_positive(T& slot, Read read) {
    // The fresh value is returned even when it is not kept. That is why copy_mode(), whose slot
    // starts at -1, still answers 0 for an absent tag.
    if (slot > 0) return slot;
    const T value = read();
    if (value > 0) slot = value;
    return value;
}

}  // namespace

int parser::category() {
    // -1 means not read yet and -2 means absent, so a missing category is remembered too and is
    // not looked up again.
    if (category_ == -1) category_ = tag_i(1, -2);
    return category_;
}

qv_mfc_str parser::type_s() { return category2string(category()); }

int parser::admin_command() {
    if (admin_command_ != -1) return admin_command_;
    // Tag 800 is read only for category 20. Other categories leave the slot at -1, and the
    // category itself comes from its own cache.
    if (category() != 20) return -1;
    admin_command_ = tag_i(800, -2);
    return admin_command_;
}

const qv_mfc_str& parser::symbol() {
    if (symbol_.empty()) {
        qv_mfc_str s = tag_s(60, qv_mfc_str());
        // The change is made on a local copy and covers only a-z, so suffix characters such as "."
        // or "#" stay as sent.
        for (char& c : s.str())
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        symbol_ = s.Trim(" \t\r\n");
    }
    return symbol_;
}

const qv_mfc_str& parser::ticket() {
    if (ticket_.empty()) ticket_ = tag_s(61, qv_mfc_str());
    return ticket_;
}

unsigned long long parser::ticket_i64() {
    // Converts the cached text of ticket(), so both accessors answer from the same read of tag 61.
    // A result of 0 is converted again on the next call.
    if (ticket_number_ == 0) ticket_number_ = cs_to_ui64(ticket());
    return ticket_number_;
}

const qv_mfc_str& parser::action() {
    // An absent tag 63 is looked up as -1 here but as 0 in order_type_s(), so a text without the
    // tag is treated as order type 0 there and as no known type here. Type 8 is passed on
    // unfiltered, which is how "CLOSE_BY" can be answered.
    if (action_.empty()) action_ = metatrader_common::iaction2string(tag_i(63, -1));
    return action_;
}

const qv_mfc_str& parser::order_type_s() {
    if (order_type_.empty()) order_type_ = metatrader_common::iordertype2string(tag_i(63, 0));
    return order_type_;
}

qv_mfc_str parser::tif() const { return metatrader5::itif2string(tag_i(69, 0)); }

long long parser::magic() const { return tag_i64(70, 0); }

const qv_mfc_str& parser::comment() {
    if (comment_.empty()) comment_ = tag_s(71, qv_mfc_str());
    return comment_;
}

int parser::mt_version() {
    return kept_when_positive(mt_version_, [this] { return tag_i(77, 0); });
}

qv_mfc_str parser::open_time_str() const { return seconds_to_datetime(open_time(), qv_mfc_str()); }
qv_mfc_str parser::close_time_str() const { return seconds_to_datetime(close_time(), qv_mfc_str()); }
bool parser::open_time_write(_SYSTEMTIME& record) const { return parse_ISO8601_time_sec(record, open_time()); }
bool parser::close_time_write(_SYSTEMTIME& record) const { return parse_ISO8601_time_sec(record, close_time()); }

unsigned long long parser::position_id() {
    if (position_id_ == 0) position_id_ = tag_ui64(82, 0);
    return position_id_;
}

qv_mfc_str parser::action_from_deal_mt5() const {
    switch (deal_type()) {
        case 0: return "BUY";
        case 1: return "SELL";
        default: return qv_mfc_str();
    }
}

double parser::close_price() {
    // The starting value is no ordinary price, so the first call settles the answer, even when it
    // is the 0 of an absent tag.
    if (close_price_ == -DBL_MAX) close_price_ = tag_d(91, 0);
    return close_price_;
}

// The inner call is the overload without arguments, which supplies the text of tag 500.
bool parser::detection_time(_SYSTEMTIME& record) const { return parse_ISO8601_time(record, detection_time()); }

long long parser::transid() {
    return kept_when_positive(transid_, [this] { return tag_i64(501, 0); });
}

int parser::copy_mode() {
    return kept_when_positive(copy_mode_, [this] { return tag_i(505, 0); });
}

const qv_mfc_str& parser::mt_account_ident() {
    // The version is read from the text and not through mt_version(), so all three parts come from
    // the text held at the first call. The name contains at least "__v0", so it is never empty and
    // is kept from then on.
    if (account_ident_.empty()) account_ident_ = make_plugin_folder_name(company(), mt_account(), tag_i(77, 0));
    return account_ident_;
}

unsigned long long parser::From() {
    if (from_ == 0) from_ = ticket_from();
    return from_;
}

unsigned long long parser::HedgeBy() {
    // Accepts "hedge" in any case with a "#" anywhere after it, which is looser than the phrase
    // ticket_hedge() needs.
    if (hedge_ == 0) hedge_ = TicketFromExpression(comment(), "hedge");
    return hedge_;
}

unsigned long long parser::ticket_hedge() {
    // The shared cache makes the order of calls matter. For the comment "Hedge #12" this answers 0
    // when called first, but 12 once HedgeBy() has stored it.
    if (hedge_ != 0) return hedge_;
    static const std::string phrase = "close hedge by #";
    const std::string& c = comment().str();
    const size_t at = c.find(phrase);
    hedge_ = at == std::string::npos ? 0 : cs_to_ui64(qv_mfc_str(c.substr(at + phrase.size())));
    return hedge_;
}

bool parser::partial_close_hedge() { return comment().str().find("partial close") != std::string::npos; }

bool parser::PartialClose() {
    // Both answers, 0 and 1, replace the -1, so the comment is searched only once, even when
    // nothing is found.
    if (partial_close_ == -1) {
        const std::string& c = comment().str();
        const size_t at = c.find("partial");
        // "partial" has seven letters, so the search for "close" begins right behind it: "partial
        // hedge close" counts and "close partial" does not. partial_close_hedge() is stricter and
        // needs the two words with one blank between them.
        partial_close_ = at != std::string::npos && c.find("close", at + 7) != std::string::npos ? 1 : 0;
    }
    return partial_close_ == 1;
}

}  // namespace qv_bridge_protocol
