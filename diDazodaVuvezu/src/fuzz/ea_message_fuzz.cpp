// Any bytes as an EA message: the reader answers its defaults or the values it finds, and never crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diDazodaVuvezu/src/ident_token.h"
#include "diDazodaVuvezu/src/protocol_new.h"

// The entry point libFuzzer calls once per input. The bytes carry no terminating zero, so the
// length is passed explicitly. Results are dropped on purpose: only a crash or a sanitizer report
// counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qv_mfc_str text(std::string(reinterpret_cast<const char*>(data), size));
    qv_mt_protocol m(text);
    m.msgt();
    m.IsAdminCommand();
    m.mt_version();
    m.account();
    m.company();
    m.location();
    m.ea_logfile_name();
    m.sync_str();
    m.orders_str();
    m.net_str();
    m.symbol();
    m.copy_mode();
    m.ticket();
    m.deal();
    m.posid();
    m.transtype();
    m.lots();
    m.mt_ordertype();
    m.PositionType();
    m.ordertype();
    m.action();
    m.action_from_deal_mt5();
    m.ticket_from();
    m.ticket_to();
    m.ticket_hedge();
    m.partial_close();
    m.get_dbl("/price", 0);
    m.get_uint64("/pidb", 0);
    m.mtinstance_hash();
    // The token is built from whatever values the message yielded, while parse gets the raw input,
    // so both ends of ident_token see arbitrary text.
    ident_token::make(m.mt_version(), m.account(), m.company());
    ident_token::parse(text);
    qv_mt_protocol::TicketFromExpression(text, "from");
    return 0;
}
