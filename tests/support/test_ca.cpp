/*
 * Generates three P-256 keys and three certificates in memory with OpenSSL, then writes them as
 * PEM files. The constructor makes the authority first, because its certificate and key sign the
 * server's; the third certificate signs itself. A failed check throws, and the smart pointers free
 * what was made until then.
 */
#include "tests/support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vlx_test {

namespace {

using key_ptr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using cert_ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns a failed OpenSSL or file step into an exception that names the step.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

key_ptr make_key() {
    key_ptr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code its issuer and subject; "hash" below reads the
    // subject's public key through it.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// issuer and issuer_key null: self-signed.
cert_ptr make_cert(EVP_PKEY* key, const char* cn, bool is_ca, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    cert_ptr cert(X509_new(), &X509_free);
    check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so a peer whose clock is slightly behind accepts it, until 30 days
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate is its own signer, so its subject, set just above, also
    // becomes its issuer name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (is_ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        add_ext(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers all fields and extensions set before.
    // X509_sign returns the signature's length, hence the test for more than 0.
    check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
    return cert;
}

void write_cert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "open certificate file");
    const bool ok = PEM_write_X509(f, cert) == 1;
    // Closed before the check, which may throw, so the file handle is not leaked.
    std::fclose(f);
    check(ok, "write certificate");
}

void write_key(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "open key file");
    // No cipher and no passphrase: the key is written unencrypted, and a server can load it
    // without a prompt.
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "write key");
}

}  // namespace

test_ca::test_ca(const std::string& folder)
    : ca_file(folder + "/ca.pem"),
      cert_file(folder + "/server_cert.pem"),
      key_file(folder + "/server_key.pem"),
      rogue_cert(folder + "/rogue_cert.pem"),
      rogue_key(folder + "/rogue_key.pem") {
    key_ptr ca_key = make_key();
    cert_ptr ca = make_cert(ca_key.get(), "Throw-away test CA", true, nullptr, nullptr, 1);
    key_ptr server_key = make_key();
    cert_ptr server = make_cert(server_key.get(), "localhost", false, ca.get(), ca_key.get(), 2);
    key_ptr other_key = make_key();
    // Same names and extensions as the server's certificate, but self-signed: a client that trusts
    // only the authority has just the missing signature to reject it for.
    cert_ptr other = make_cert(other_key.get(), "localhost", false, nullptr, nullptr, 3);
    write_cert(ca_file, ca.get());
    write_cert(cert_file, server.get());
    write_key(key_file, server_key.get());
    write_cert(rogue_cert, other.get());
    write_key(rogue_key, other_key.get());
}

}  // namespace vlx_test
