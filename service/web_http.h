#pragma once
// The small helpers of every web answer: reading headers, the same-origin test, the session cookie, query strings
// and percent-decoding; content types by file extension; the security headers; JSON and error answers; JSON string
// escaping. Stateless apart from whether the web frontend serves TLS, which its start sets before any request.
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

#include "service/net/endpoint.h"

namespace web {

// Set by the web frontend's start before its threads run; read by same_origin and security_headers.
void set_serving_tls(bool tls);
bool serving_tls();

// The value of the header (name in lower case, as the endpoint stores it), or empty.
std::string header(const net::http_request& request, const std::string& name);
// No or an empty Origin, or an Origin equal byte for byte to "https://" (under TLS) or "http://" followed by the
// Host header. No case folding, no default ports: anything else is foreign.
bool same_origin(const net::http_request& request);
// The value of the first "vlx_session=" part of the Cookie header (blanks before a part dropped), or empty.
std::string session_token(const net::http_request& request);
// Pairs split at "&", empty parts skipped, key and value decoded with plus as blank; duplicates kept in order.
std::vector<std::pair<std::string, std::string>> query_params(const std::string& query);
// "%" and two hex digits become that byte (also a zero byte: callers that cannot take one refuse it); any other "%"
// stays. "+" becomes a blank only when plus_as_blank (query strings, not paths).
std::string url_decode(const std::string& text, bool plus_as_blank);
// By the extension, exact and case-sensitive; unknown ones are "application/octet-stream".
std::string content_type_of(const std::string& path);
// Appends the content-security policy, nosniff, DENY, no-referrer, HSTS under TLS, and "no-store" for the API.
void security_headers(net::http_response& response, bool api);
// The API's JSON answer: security headers (API), the status, "application/json; charset=utf-8", the body as given.
net::http_response json_response(int status, std::string body);
// json_response with {"error":<message>}.
net::http_response error_response(int status, const std::string& message);
// The text as a complete JSON string literal, quotes included: '"' and '\' escaped, \b \t \n \f \r, other bytes
// below 0x20 as \u00XX (upper-case hex); every other byte, "/" and UTF-8 included, unchanged.
std::string json_escape(const std::string& text);
// A string member of the document's root object up to its first zero byte; empty in every other case (also for a
// document that failed to parse).
std::string json_str(const rapidjson::Document& document, const char* name);

}  // namespace web
