// The older order object: its one-line description, its multi-line dump and its log lines.
#include "src/contracts/ib_text.h"
#include "src/core/zorbex_log.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/routing/older_model/mtorder.h"

// Describes the order from the values it holds now, without asking the facade for a fresh status.
// The ticket text is read from the cache and not built here, so "ticket=" stays empty until
// something else has called ticket_str. Without a contract the symbol is empty and conid is 0.
mt_ib_order::text mt_ib_order::GetDescription(const text& prefix, const text& suffix, bool) {
    const auto contract = get_contract(false);
    text cached_ticket;
    {
        // Only the copy is made under the lock; the formatting below then works on a text no other
        // thread can rebuild.
        guard g(member_lock_);
        cached_ticket = ticket_text_;
    }
    text line;
    line.FormatV("%s %s %s %s", prefix.c_str(), order_category(category).c_str(), action.c_str(), order_type.c_str());
    line.AppendFormatV(" %d", order_size);
    line.AppendFormatV(" mt=%s", mt_symbol.c_str());
    line.AppendFormatV(" ticket=%s", cached_ticket.c_str());
    line.AppendFormatV(" lmt=%.8f", lmt_price);
    line.AppendFormatV(" aux=%.8f", aux_price);
    line.AppendFormatV(" uid=%lld", uid);
    line.AppendFormatV(" sbl=%s", contract ? contract->symbol().c_str() : "");
    line.AppendFormatV(" status=%s", ib_text::order_status_to_string(status).c_str());
    line.AppendFormatV(" filled=%d", filled_qty);
    // The same member carries two meanings, so the label follows the terminal version: 5 and 54
    // print "pos-id", 4 and an unset 0 print "root".
    if (mt_version() >= 5) line.AppendFormatV(" pos-id=%llu", static_cast<unsigned long long>(position_id));
    else line.AppendFormatV(" root=%llu", static_cast<unsigned long long>(position_id));
    line.AppendFormatV(" mt-stop=%.8f", mt_stop_level);
    line.AppendFormatV(" mt-target=%.8f", mt_target_level);
    line.AppendFormatV(" conid=%d", contract ? contract->uidc() : 0);
    line.AppendFormatV(" magic=%lld", magic);
    line.AppendFormatV(" allocation=%s", alloc_name().c_str());
    line.AppendFormatV(" permid=%d", perm_id);
    // log passes its message as the suffix, so the message ends the line.
    line.AppendFormatV(" %s", suffix.c_str());
    return line;
}

// Unlike GetDescription this goes through ticket_str(false), which builds the ticket text when the
// cache is empty, so the dump can show a ticket that an earlier log line left blank.
mt_ib_order::text mt_ib_order::fingerprint() {
    const text ib_symbol = local_symbol();
    const text ticket_text = ticket_str(false);
    const text error = last_error();
    const text status_name(ib_text::order_status_to_string(status));
    const text location = mt_location();
    const auto contract = get_contract(false);
    text out;
    // The cast matches "%u" and keeps the low 32 bits of the magic number: -1 reads 4294967295
    // here but -1 in GetDescription.
    out.FormatV(
        " MT symbol\t: %s\r\n IB symbol\t: %s\r\n ticket\t\t: %s\r\n position-id\t: %lld\r\n action\t\t: %s\r\n"
        " ordertype \t: %s\r\n lmt-price \t: %.8f\r\n stp-price \t: %.8f\r\n mt target \t: %.8f\r\n"
        " mt stop \t: %.8f\r\n lots \t\t: %.2f\r\n ordersize \t: %d\r\n expiry\t\t: %s\r\n tif\t\t: %s\r\n"
        " account\t: %s\r\n magic\t\t: %u\r\n comment\t: %s\r\n last error\t: %s\r\n",
        mt_symbol.c_str(), ib_symbol.c_str(), ticket_text.c_str(), static_cast<long long>(position_id), action.c_str(),
        order_type.c_str(), lmt_price, aux_price, mt_target_level, mt_stop_level, lots, order_size, expiry.c_str(),
        tif.c_str(), account.c_str(), static_cast<unsigned int>(magic), comment.c_str(), error.c_str());
    out += " ";
    out += std::string(79, '-').c_str();
    out += "\r\n";
    out.AppendFormatV(
        " order status\t: %s\r\n mt version\t: %d\r\n mt location\t: %s\r\n uid\t\t: %lld\r\n"
        " oid\t\t: %d\r\n permid\t\t: %d\r\n conid\t\t: %d",
        status_name.c_str(), mt_version(), location.c_str(), uid, order_id, perm_id, contract ? contract->uidc() : 0);
    return out;
}

// The local shared pointer keeps the source alive during the call, even if the order is given
// another owner meanwhile. Without a source, log returns at its first test and nothing is written.
void mt_ib_order::log_me(const text& prefix, const text& line, int level, const text& ticket_text) {
    if (const source_ptr source = pinstance()) {
        source->log_order(shared_from_this(), prefix, line, level, ticket_text);
        return;
    }
    // Without a source there is no log to write to; no shared reference is needed either.
    log(weak_from_this().lock(), prefix, line, level, text(), nullptr);
}

void mt_ib_order::log(const ptr& order, const text& prefix, const text& line, int level, const text& ticket_text,
                      const source_ptr& source) {
    // Both tests come before the description is built, because GetDescription looks up the
    // contract and that lookup can itself write an error line.
    if (!source) return;
    const auto source_log = source->logger();
    if (!source_log) return;
    text entry;
    // An order's description replaces the ticket text passed in, which counts only without an
    // order: prefix "A", ticket "12_t" and line "b" give "A ticket=12_t b".
    if (order) entry = order->GetDescription(prefix, line, false);
    else if (ticket_text.empty()) entry.FormatV("%s %s", prefix.c_str(), line.c_str());
    else entry.FormatV("%s ticket=%s %s", prefix.c_str(), ticket_text.c_str(), line.c_str());
    // The entry is an argument and not the format, so a percent sign in a message or symbol is
    // printed as it stands.
    zorbex_log::printa(source_log, level, "log", false, "%s", entry);
}
