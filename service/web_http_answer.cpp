// Writing a web answer: content types, the security headers, JSON and error answers and JSON string escaping.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>

#include "service/web_http.h"
#include "service/web_json.h"

namespace web {
namespace {

// Assembles web answers from a status, a body and a fixed set of headers. An error passes from
// error_response through json::err, which quotes the message with json_escape, into json_response,
// which adds the API headers. security_headers appends and does not replace, so it must run once
// per response.
constexpr const char* k_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

struct extension_type {
    const char* extension;
    const char* type;
};

constexpr extension_type k_types[] = {
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".html", "text/html; charset=utf-8"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".woff2", "font/woff2"},
};

}  // namespace

std::string content_type_of(const std::string& path) {
    // Only the last extension counts: "app.min.js" is looked up as ".js". A file named just ".js"
    // has no extension and gets the default type.
    const std::string ext = std::filesystem::path(path).extension().string();
    for (const extension_type& t : k_types)
        if (ext == t.extension) return t.type;
    return "application/octet-stream";
}

void security_headers(net::http_response& response, bool api) {
    auto& h = response.headers;
    h.emplace_back("Content-Security-Policy", k_policy);
    h.emplace_back("X-Content-Type-Options", "nosniff");
    h.emplace_back("X-Frame-Options", "DENY");
    h.emplace_back("Referrer-Policy", "no-referrer");
    // Browsers ignore this header over plain HTTP, so it is sent only under TLS.
    if (serving_tls()) h.emplace_back("Strict-Transport-Security", "max-age=31536000");
    // Without api the caller chooses the caching, as static_file does after this call.
    if (api) h.emplace_back("Cache-Control", "no-store");
}

net::http_response json_response(int status, std::string body) {
    net::http_response r;
    security_headers(r, true);
    r.status = status;
    r.content_type = "application/json; charset=utf-8";
    r.body = std::move(body);
    return r;
}

net::http_response error_response(int status, const std::string& message) {
    return json_response(status, json::err(message));
}

// The same escaping as the JSON member writers: both are RapidJSON's writer, which copies UTF-8 bytes unchanged.
std::string json_escape(const std::string& text) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    // The explicit length carries a zero byte inside the text through to the escaping instead of
    // ending the text there.
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace web
