#pragma once
// Sends one plain-text mail over SMTP through libcurl: the only way the copier sends mail. One synchronous transfer
// (at most 15 s to connect, 60 s in all) with TLS checks on; it runs on the mail worker, never on the core thread.
#include <string>

#include "src/clients/mail_settings.h"

namespace core::mail {

// True when the server took the mail. error is cleared first and says why when false is answered (a refusal of
// `usable`, a bad recipient, or libcurl's text). Never throws; logs "[MAIL] sent ..." or "[MAIL] NOT sent ...".
bool send(const settings& s, const std::string& to, const std::string& subject, const std::string& body,
          std::string& error);

namespace detail {
// The port a transfer uses: the configured one, or 587, 465 or 25 by security mode when it is below 1.
int port_used(const settings& s);
// "smtp://" or "smtps://", the server (between "[" and "]" when it holds a ":") and ":" with the port.
std::string url(const settings& s);
// CR and LF made spaces, then blanks trimmed from both ends.
std::string one_line(const std::string& text);
}  // namespace detail

}  // namespace core::mail
