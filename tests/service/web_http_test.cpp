// The helpers of every web answer: the request readers, the same-origin test, content types, the security headers
// and the JSON answers.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <utility>
#include <vector>

#include "service/web_http.h"

namespace web_http_test {

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

// Table-driven checks of the web:: helpers: a row pairs an input with the exact result wanted, and
// a failure prints which row it was. request() turns a header map into the request that the
// cookie, header and origin readers take; the answer tests inspect the finished
// net::http_response. The TLS flag is state shared by the whole process: it changes what
// same_origin accepts and which headers security_headers adds. Tests that depend on it hold a
// tls_flag for the scope of their calls.
net::http_request request(std::map<std::string, std::string> headers) {
    net::http_request r;
    r.headers = std::move(headers);
    return r;
}

// Restores the process-wide TLS flag that a test changes.
struct tls_flag {
    // The member initializer runs before the constructor body, so the old value is saved before
    // the new one is set.
    bool was = web::serving_tls();
    explicit tls_flag(bool tls) { web::set_serving_tls(tls); }
    ~tls_flag() { web::set_serving_tls(was); }
};

TEST(WebHttpRequest, SessionCookie) {
    const struct {
        const char* cookie;
        const char* token;
    } rows[] = {
        {"vlx_session=abc", "abc"},
        {"theme=dark; vlx_session=first; vlx_session=second", "first"},
        {"theme=dark;   vlx_session=t ", "t "},  // blanks before a part dropped, after the value kept
        {"vlx_session=", ""},
        {"vlx_session; other=1", ""},  // the name alone is no token
        {"xvlx_session=abc", ""},
        {"VLX_SESSION=abc", ""},
        {"a=vlx_session=abc", ""},
        {"vlx_session; vlx_session=late", "late"},
        {";;", ""},
        {"", ""},
    };
    // The text is split at ";" and the name must match exactly, letter case included. The first
    // part with the name and a "=" wins: in "vlx_session; vlx_session=late" the bare name is
    // passed over and "late" is returned.
    for (const auto& r : rows) EXPECT_EQ(web::session_token(request({{"cookie", r.cookie}})), r.token) << r.cookie;
    EXPECT_EQ(web::session_token(request({})), "");
    EXPECT_EQ(web::header(request({{"cookie", "x"}}), "cookie"), "x");
    EXPECT_EQ(web::header(request({{"cookie", "x"}}), "Cookie"), "");
}

TEST(WebHttpRequest, QueryStringsAndPercentDecoding) {
    // Parts split at "&", empty ones vanish, and the first "=" ends the name, so "c=1=2" gives the
    // value "1=2". Repeated names stay in their order, and a part with an empty name is kept.
    EXPECT_EQ(web::query_params("a=1&&flag&b=x%20y+z&a=2&=v&k=&c=1=2"),
              (pairs{{"a", "1"}, {"flag", ""}, {"b", "x y z"}, {"a", "2"}, {"", "v"}, {"k", ""}, {"c", "1=2"}}));
    EXPECT_EQ(web::query_params(""), pairs{});
    EXPECT_EQ(web::query_params("&&"), pairs{});
    EXPECT_EQ(web::query_params("n%61me=%e2%82%ac"), (pairs{{"name", "\xe2\x82\xac"}}));

    // A "%" not followed by two hex digits stays, and decoding goes on with the next character: in
    // "%%41" the first "%" is kept and %41 becomes "A". The fields are std::string so that a
    // decoded zero byte counts in the comparison.
    const struct {
        std::string text;
        bool plus;
        std::string decoded;
    } rows[] = {
        {"a+b", false, "a+b"},  // paths keep "+"
        {"a+b", true, "a b"},
        {"%2F%2f", false, "//"},
        {"%zz%4", false, "%zz%4"},
        {"%", false, "%"},
        {"100%", true, "100%"},
        {"%%41", false, "%A"},
        {"%00", false, std::string(1, '\0')},  // a zero byte: the callers refuse it
        {"%C3%A4", false, "\xc3\xa4"},
        {"%2B", true, "+"},
    };
    for (const auto& r : rows) EXPECT_EQ(web::url_decode(r.text, r.plus), r.decoded) << r.text;
}

TEST(WebHttpRequest, SameOriginPlainAndUnderTls) {
    // A missing or empty Origin passes. Any other must equal the scheme, "://" and the Host text
    // exactly: the scheme follows the TLS flag, letter case isn't folded, port 80 isn't implied
    // and a trailing slash is a mismatch.
    const struct {
        std::map<std::string, std::string> headers;
        bool plain;
        bool tls;
    } rows[] = {
        {{}, true, true},
        {{{"origin", ""}, {"host", "h:1"}}, true, true},
        {{{"origin", "http://127.0.0.1:8743"}, {"host", "127.0.0.1:8743"}}, true, false},
        {{{"origin", "https://127.0.0.1:8743"}, {"host", "127.0.0.1:8743"}}, false, true},
        {{{"origin", "http://Localhost:8743"}, {"host", "localhost:8743"}}, false, false},
        {{{"origin", "http://localhost"}, {"host", "localhost:80"}}, false, false},
        {{{"origin", "http://localhost:8743/"}, {"host", "localhost:8743"}}, false, false},
        {{{"origin", "http://evil.example"}, {"host", "localhost:8743"}}, false, false},
        {{{"origin", "null"}, {"host", "localhost:8743"}}, false, false},
    };
    for (bool tls : {false, true}) {
        tls_flag flag(tls);
        for (const auto& r : rows)
            EXPECT_EQ(web::same_origin(request(r.headers)), tls ? r.tls : r.plain)
                << (tls ? "tls " : "plain ") << (r.headers.count("origin") ? r.headers.at("origin") : "-");
    }
}

TEST(WebHttpRequest, JsonStringMembers) {
    rapidjson::Document d;
    d.Parse(R"({"user":"ann","n":5,"b":true,"z":null,"cut":"ab\u0000cd","dup":"first","dup":"second"})");
    EXPECT_EQ(web::json_str(d, "user"), "ann");
    EXPECT_EQ(web::json_str(d, "cut"), "ab");
    EXPECT_EQ(web::json_str(d, "dup"), "first");
    for (const char* name : {"n", "b", "z", "missing"}) EXPECT_EQ(web::json_str(d, name), "") << name;
    for (const char* text : {"[\"user\"]", "{\"user\":", "\"user\""}) {
        rapidjson::Document other;
        other.Parse(text);
        EXPECT_EQ(web::json_str(other, "user"), "") << text;
    }
}

TEST(WebHttpAnswer, ContentTypesByExactExtension) {
    // The extension is what follows the last dot of the last path part, letter case included:
    // "a.b.png" is a PNG, while the dot in "dir.js/file" belongs to the folder. An unknown one
    // falls back to application/octet-stream.
    const struct {
        const char* path;
        const char* type;
    } rows[] = {
        {"app.js", "text/javascript; charset=utf-8"},
        {"/web/css/site.css", "text/css; charset=utf-8"},
        {"logo.svg", "image/svg+xml"},
        {"a.b.png", "image/png"},
        {"favicon.ico", "image/x-icon"},
        {"index.html", "text/html; charset=utf-8"},
        {"data.json", "application/json"},
        {"app.webmanifest", "application/manifest+json"},
        {"font.woff2", "font/woff2"},
        {"INDEX.HTML", "application/octet-stream"},
        {"page.htm", "application/octet-stream"},
        {".html", "application/octet-stream"},  // a leading dot is no extension
        {"dir.js/file", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& r : rows) EXPECT_EQ(web::content_type_of(r.path), r.type) << r.path;
}

TEST(WebHttpAnswer, SecurityHeadersInOrder) {
    const pairs common = {
        {"Content-Security-Policy",
         "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
         "frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    const std::pair<std::string, std::string> hsts{"Strict-Transport-Security", "max-age=31536000"};
    const std::pair<std::string, std::string> no_store{"Cache-Control", "no-store"};
    const struct {
        bool tls;
        bool api;
        pairs extra;
    } rows[] = {{false, false, {}}, {false, true, {no_store}}, {true, false, {hsts}}, {true, true, {hsts, no_store}}};
    for (const auto& r : rows) {
        tls_flag flag(r.tls);
        net::http_response resp;
        // A header set earlier must survive in front, which shows that security_headers appends to
        // the list.
        resp.headers.emplace_back("X-Before", "1");
        web::security_headers(resp, r.api);
        pairs want = {{"X-Before", "1"}};
        want.insert(want.end(), common.begin(), common.end());
        want.insert(want.end(), r.extra.begin(), r.extra.end());
        EXPECT_EQ(resp.headers, want) << "tls " << r.tls << " api " << r.api;
    }
}

TEST(WebHttpAnswer, JsonAndErrorAnswers) {
    tls_flag flag(false);
    const net::http_response ok = web::json_response(201, "{\"ok\":true}");
    EXPECT_EQ(ok.status, 201);
    EXPECT_EQ(ok.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(ok.body, "{\"ok\":true}");
    // Four common headers and Cache-Control; with the TLS flag on, Strict-Transport-Security would
    // make six, hence the guard above.
    EXPECT_EQ(ok.headers.size(), 5u);
    EXPECT_EQ(ok.headers.back(), (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));

    const net::http_response e = web::error_response(403, "foreign \"origin\"\n");
    EXPECT_EQ(e.status, 403);
    EXPECT_EQ(e.body, "{\"error\":\"foreign \\\"origin\\\"\\n\"}");
    EXPECT_EQ(e.headers, ok.headers);
    rapidjson::Document d;
    d.Parse(e.body.c_str());
    EXPECT_EQ(web::json_str(d, "error"), "foreign \"origin\"\n");
}

TEST(WebHttpAnswer, JsonEscape) {
    const struct {
        std::string text;
        std::string escaped;
    } rows[] = {
        {"", "\"\""},
        {"line\n\ttab\x01\"q\"", "\"line\\n\\ttab\\u0001\\\"q\\\"\""},
        {"\\ / \b\f\r", "\"\\\\ / \\b\\f\\r\""},
        {std::string("\0\x1f\x7f", 3), "\"\\u0000\\u001F\x7f\""},
        {"\xc3\xa4 \xe2\x82\xac \xff", "\"\xc3\xa4 \xe2\x82\xac \xff\""},  // bytes from 0x80 unchanged
    };
    for (const auto& r : rows) EXPECT_EQ(web::json_escape(r.text), r.escaped) << r.text;
}

}  // namespace

}  // namespace web_http_test
