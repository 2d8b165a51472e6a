#pragma once
// The subject and body of the two mails to Client Mode customers, per interface language: the built-in texts (English,
// translated through the catalogues) unless the operator stored a text of his own in config.json. The placeholders in
// braces are filled in by the caller just before sending.
#include <string>

#include "src/config/i18n.h"

namespace core::mail {

// 0: a new subscription (the mail that carries the token); any other value: the subscription ended.
enum kind : int { subscribe = 0, cancel = 1 };

std::string default_subject(int k, i18n::lang l);
std::string default_body(int k, i18n::lang l);

// The stored text when it is not empty, else the built-in one.
std::string subject(int k, i18n::lang l);
std::string body(int k, i18n::lang l);

// Stores both texts of one kind and language in the configuration document; a text equal to the built-in one is
// stored empty, so the built-in text (and any later change of its translation) stays in force. Nothing is stored
// without a configuration. False when nothing was stored.
bool set_text(int k, i18n::lang l, const std::string& subject, const std::string& body);

namespace detail {
// "/Mail/texts/subscribe|cancel/<language code>/<field>"; languages outside the ten give "en".
std::string text_key(int k, i18n::lang l, const char* field);
}  // namespace detail

}  // namespace core::mail
