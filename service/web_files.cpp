// The file branches of the route table: help pages from the help folder and the browser application's files from
// the web root. Neither needs a session; neither can name a file outside its folder.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "service/web_http.h"
#include "service/web_server.h"
#include "service/web_views.h"
#include "src/config/i18n.h"
#include "src/session/shell_ops.h"

namespace web {

namespace {

// Turns a request path into a file answer in two ways, and tests whether a Host header names the
// local machine. Both file functions percent-decode the path once before checking it, so an
// encoded ".." is met in its decoded form, and they answer 400 for a refused name. help_file then
// compares canonical paths, while static_file falls back to index.html for a name without an
// extension.
const char* const k_text = "text/plain; charset=utf-8";

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    // The length test comes first because s.size() - n would wrap around for a text shorter than
    // the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

net::http_response help_file(const net::http_request& request) {
    net::http_response r;
    // Set before the checks, so the 400 and 404 answers carry these headers too. The sandbox lacks
    // allow-same-origin, so a help page's scripts run in an opaque origin, apart from the
    // application's.
    r.headers = {{"Content-Security-Policy",
                  "sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox; default-src 'self'; script-src "
                  "'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src "
                  "'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Referrer-Policy", "no-referrer"}};
    if (state().tls) r.headers.emplace_back("Strict-Transport-Security", "max-age=31536000");
    // The caller must have matched a prefix of six characters: substr throws when the decoded path
    // is shorter than that.
    std::string name = url_decode(request.path, false).substr(6);
    if (name.empty() || name.back() == '/') name += "index.html";
    // A leading slash is refused because joining an absolute path to root would discard root. The
    // ".." test is a plain text search, so a name such as "a..b" is refused as well.
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos || name.find('\0') != std::string::npos || name.front() == '/') {
        r.status = 400;
        r.content_type = k_text;
        return r;
    }
    std::error_code ec1, ec2;
    // weakly_canonical resolves symbolic links in the part that exists, so a link leading out of
    // the folder shows up in the comparison below.
    const std::filesystem::path root = std::filesystem::weakly_canonical(core::shell::help_root(), ec1);
    const std::filesystem::path file = std::filesystem::weakly_canonical(root / name, ec2);
    const std::string root_text = root.string(), file_text = file.string();
    std::error_code ec3;
    std::string body;
    // The slash test after the common prefix matters: with the root "/srv/help", the file
    // "/srv/help2/a" shares the first nine characters but has "2" where the slash must be.
    const bool inside = !ec1 && !ec2 && !root_text.empty() && file_text.size() > root_text.size() + 1 &&
                        file_text.compare(0, root_text.size(), root_text) == 0 && file_text[root_text.size()] == '/';
    if (!inside || !std::filesystem::is_regular_file(file, ec3) || !views::read_whole(file.string(), body)) {
        r.status = 404;
        r.content_type = k_text;
        r.body = i18n::tr("The help is not installed next to this service.");
        return r;
    }
    r.status = 200;
    r.body = std::move(body);
    // These extensions are absent from the table behind content_type_of, which would answer
    // "application/octet-stream" for them.
    if (ends_with(file_text, ".gif")) r.content_type = "image/gif";
    else if (ends_with(file_text, ".jpg") || ends_with(file_text, ".jpeg")) r.content_type = "image/jpeg";
    else if (ends_with(file_text, ".webp")) r.content_type = "image/webp";
    else if (ends_with(file_text, ".mp4")) r.content_type = "video/mp4";
    else r.content_type = content_type_of(file_text);
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

net::http_response static_file(const net::http_request& request) {
    std::string path = url_decode(request.path, false);
    if (path.empty() || path == "/") path = "/index.html";
    // "%00" decodes to a NUL byte, which would cut the name where the system reads it.
    if (path.find("..") != std::string::npos || path.find('\\') != std::string::npos ||
        path.find(':') != std::string::npos || path.find('\0') != std::string::npos ||
        (path.size() > 1 && path[1] == '/'))
        return error_response(400, "bad path");
    const std::filesystem::path root = state().web_root;
    // The leading slash is dropped to keep the name relative; an absolute right side would replace
    // root.
    std::filesystem::path file = root / path.substr(1);
    std::error_code ec;
    // With no such file, "/orders/12" gets the index page, whereas "/app.js" keeps its name and
    // ends in the 404 below.
    if (!std::filesystem::is_regular_file(file, ec) && !file.filename().has_extension()) file = root / "index.html";
    net::http_response r;
    r.status = 200;
    security_headers(r, false);
    std::string body;
    if (!std::filesystem::is_regular_file(file, ec) || !views::read_whole(file.string(), body)) {
        if (path == "/index.html") {
            r.content_type = "text/html; charset=utf-8";
            r.body =
                "<!doctype html><meta charset=utf-8><title>Vantolux</title><body style='font-family:sans-serif;"
                "margin:2em'><h1>Vantolux</h1><p>The web frontend is not installed next to this service (folder "
                "<code>web</code>). The API answers under <code>/api</code>.</p></body>";
        } else {
            r.status = 404;
            r.content_type = k_text;
        }
        return r;
    }
    r.body = std::move(body);
    r.content_type = content_type_of(file.string());
    // Browsers may keep a file under /assets/ for a year without asking again, so changed content
    // there needs a new file name.
    r.headers.emplace_back("Cache-Control", path.size() >= 8 && path.compare(0, 8, "/assets/") == 0
                                                ? "public, max-age=31536000, immutable"
                                                : "no-cache");
    return r;
}

bool local_host_header(const net::http_request& request) {
    std::string host = header(request, "host");
    // Drop the port: after the closing bracket of an IPv6 literal, else after the last colon.
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        // The brackets stay on: "[::1]:8080" becomes "[::1]".
        host = host.substr(0, close + 1);
    } else if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
        host = host.substr(0, colon);
    }
    return net::is_loopback(host);
}

}  // namespace web
