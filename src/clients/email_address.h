#pragma once
// The one check of an e-mail address: the mailer's sender, copy-to and recipient, a shop's request and the
// operator's manual issue all pass through it. Bytes that could end a header or an SMTP command (controls, space)
// and the characters that delimit addresses are refused, so an accepted address is safe in the envelope and the text.
#include <string>

namespace routing::subscription {

// 5 to 254 bytes; one "@", not first; a domain of at least 3 bytes with a "." neither first nor last; no byte
// below 0x21, no 0x7F and none of " , ; < >. Bytes from 0x80 up are accepted.
bool email_ok(const std::string& address);

}  // namespace routing::subscription
