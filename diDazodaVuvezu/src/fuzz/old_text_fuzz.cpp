// Any bytes as a tag text and as a journal line: both parsers answer defaults or false, and never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diDazodaVuvezu/src/MTLogParser.h"
#include "diDazodaVuvezu/src/protocol_parser.h"

namespace {

// A single parser object answers all the getters, so anything one call leaves behind in it is also
// met by the calls after it.
void read_tag_text(const qv_mfc_str& text) {
    qv_bridge_protocol::parser p(text);
    p.category();
    p.admin_command();
    p.symbol();
    p.ticket_i64();
    p.action();
    p.order_type_s();
    p.price();
    p.lots();
    p.tif();
    p.magic();
    p.mt_version();
    p.open_time_str();
    p.close_time_str();
    _SYSTEMTIME t;
    p.open_time_write(t);
    p.close_time_write(t);
    p.detection_time(t);
    p.position_id();
    p.position_id_prev();
    p.close_price();
    p.transid();
    p.copy_mode();
    p.mt_account_ident();
    p.From();
    p.HedgeBy();
    p.ticket_hedge();
    p.PartialClose();
    p.partial_close_hedge();
    qv_mfc_str fingerprint;
    p.get_fingerprint(fingerprint);
    // Both values of the last flag are tried, so the two ways through the check are run on the
    // same text.
    p.has_timeout(60, false, true);
    p.has_timeout(60, false, false);
    p.get_log_string("x");
    p.dump();

    // The static helpers edit their argument in place, so they work on a copy. They build on each
    // other: get_category reads the text as the removal and the replacement left it.
    qv_mfc_str copy = text;
    qv_bridge_protocol::parser::remove_tag(62, copy, "x");
    qv_bridge_protocol::parser::replace_tag_value(1, copy, "9");
    qv_bridge_protocol::parser::get_category(copy);
}

void read_journal_line(const gtstring<char>& text) {
    MTLogParser::ParseResult result;
    // The answer of Parse is not looked at, so dump and ids also run on a result left by a line
    // that was rejected.
    MTLogParser::Parse(text, result);
    result.dump();
    result.ids();
    gtstring<char> prepared = text;
    MTLogParser::prepare(prepared);
    MTLogParser::ParseResult again(7);
    MTLogParser::Parse(prepared, again);
    // Assigning over a result that a parse has already written to exercises the replacement of
    // existing contents, and the dump then reads them back.
    again = result;
    again.dump();
}

}  // namespace

// The same bytes feed both parsers. Building the string with its length keeps zero bytes inside
// the input instead of ending the text at the first one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    read_tag_text(qv_mfc_str(bytes));
    read_journal_line(gtstring<char>(bytes));
    return 0;
}
