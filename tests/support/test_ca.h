#pragma once
// A throw-away certificate authority for TLS peers in tests: a CA, a server certificate it signed for "localhost",
// 127.0.0.1 and ::1, and a self-signed one it did not sign, written as PEM files into a folder.
#include <string>

namespace vlx_test {

struct test_ca {
    // Makes the keys and certificates in folder; throws std::runtime_error when OpenSSL fails.
    explicit test_ca(const std::string& folder);
    std::string ca_file;      // the authority's certificate
    std::string cert_file;    // server certificate signed by the authority
    std::string key_file;     // its key
    std::string rogue_cert;   // self-signed server certificate for the same names
    std::string rogue_key;
};

}  // namespace vlx_test
