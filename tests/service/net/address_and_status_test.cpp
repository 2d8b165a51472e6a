// The address test that other subsystems judge peers by, and the status line of every answer.
#include <gtest/gtest.h>

#include <string>

#include "service/net/endpoint.h"

namespace {

// Runs two functions of the endpoint's header over tables of inputs, with no socket opened. The
// first table asks net::is_loopback for a verdict on the text of an address, so look-alike host
// names stand beside other spellings of one address. The second asks net::status_line for the text
// that follows the HTTP version in an answer. Both loops go on after a mismatch and print the
// input that failed.
TEST(NetIsLoopback, LocalhostOrALoopbackAddressLiteral) {
    struct row {
        std::string address;
        bool loopback;
    };
    // One row gives a length of 15 because its text holds a zero byte: nine characters of address,
    // the zero, then five more. Without the length the string would end at the zero and equal the
    // first row.
    const row rows[] = {
        {"127.0.0.1", true},
        {"127.255.3.9", true},
        {"::1", true},
        {"[::1]", true},
        {"localhost", true},
        {"::ffff:127.0.0.1", true},
        {"[::ffff:127.0.0.1]", true},
        {"0000:0000:0000:0000:0000:0000:0000:0001", true},
        // Any spelling of ::1 is the same address.
        {"0:0:0:0:0:0:0:1", true},
        // Host names that only look like a loopback address.
        {"127.example.com", false},
        {"127.", false},
        {"127", false},
        {"127.0.0.1.nip.io", false},
        {"localhost.", false},
        {"1270.0.0.1", false},
        {"128.0.0.1", false},
        {"[127.0.0.1]", false},
        {std::string("127.0.0.1\0.evil", 15), false},
        {"", false},
        {"0.0.0.0", false},
        {"::", false},
        {"LOCALHOST", false},
        {"Localhost", false},
        {"192.168.1.20", false},
        {"10.0.0.1", false},
        {"12", false},
        {"::ffff:10.0.0.1", false},
        {"::ffff:127.evil.com", false},
        // What a listener on every interface gives for a local IPv4 peer.
        {"0000:0000:0000:0000:0000:ffff:7f00:0001", false},
        {"0000:0000:0000:0000:0000:0000:0000:0002", false},
        {"example.com", false},
    };
    for (const row& r : rows) EXPECT_EQ(net::is_loopback(r.address), r.loopback) << '"' << r.address << '"';
}

TEST(NetStatusLine, KnownCodesAndFallbacksByClass) {
    struct row {
        int code;
        const char* line;
    };
    // A code without its own phrase falls back by range: 201, 302, 0 and -5 give 200 OK, 418 gives
    // 400 Bad Request, 501 and 999 give 500 Internal Server Error.
    const row rows[] = {
        {101, "101 Switching Protocols"},
        {200, "200 OK"},
        {204, "204 No Content"},
        {304, "304 Not Modified"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {405, "405 Method Not Allowed"},
        {409, "409 Conflict"},
        {413, "413 Payload Too Large"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {503, "503 Service Unavailable"},
        {201, "200 OK"},
        {302, "200 OK"},
        {0, "200 OK"},
        {-5, "200 OK"},
        {418, "400 Bad Request"},
        {499, "400 Bad Request"},
        {501, "500 Internal Server Error"},
        {599, "500 Internal Server Error"},
        {999, "500 Internal Server Error"},
    };
    for (const row& r : rows) EXPECT_STREQ(net::status_line(r.code), r.line) << r.code;
}

}  // namespace
