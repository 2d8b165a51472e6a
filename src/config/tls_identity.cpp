#include "src/config/tls_identity.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "src/config/platform.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"

namespace tls_identity {
namespace {

// Written only by ensure, while the listeners start; read afterwards. A non-empty fingerprint marks the identity
// as ready.
std::string g_cert_path;
std::string g_key_path;
std::string g_fingerprint;
std::string g_pin;

constexpr const char* k_cert_file = "api_cert.pem";
constexpr const char* k_key_file = "api_key.pem";
constexpr const char* k_organisation = "Vantolux";
constexpr long k_lifetime_seconds = 3153600000L;  // 36,500 days: the certificate is pinned, never renewed

template <typename T, void (*Free)(T*)>
struct openssl_free {
    void operator()(T* p) const { Free(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, openssl_free<EVP_PKEY, EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, openssl_free<X509, X509_free>>;
using bio_ptr = std::unique_ptr<BIO, openssl_free<BIO, BIO_free_all>>;
using bn_ptr = std::unique_ptr<BIGNUM, openssl_free<BIGNUM, BN_free>>;
using ext_ptr = std::unique_ptr<X509_EXTENSION, openssl_free<X509_EXTENSION, X509_EXTENSION_free>>;

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// A path whose status cannot be had counts as missing, like one that is not there.
bool exists(const std::string& path) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

std::string host_or_localhost() {
    std::string host = platform::computer_name();
    return host.empty() ? "localhost" : host;
}

bool add_name_entry(X509_NAME* name, const char* field, const std::string& value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value.c_str()),
                                      -1, -1, 0) == 1;
}

// The alternative names; a certificate whose names cannot be built from the host name is made without them.
void add_alt_names(X509* cert, const std::string& host) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::string value = "DNS:localhost,IP:127.0.0.1,DNS:" + host;
    ext_ptr ext(X509V3_EXT_nconf_nid(nullptr, &ctx, NID_subject_alt_name, value.c_str()));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) ERR_clear_error();
}

x509_ptr make_certificate(EVP_PKEY* key) {
    x509_ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return {};

    // A positive 128-bit serial, so that two certificates of the same name never share one.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return {};
    serial[0] &= 0x7f;
    bn_ptr bn(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))) return {};

    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), k_lifetime_seconds))
        return {};

    const std::string host = host_or_localhost();
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (!add_name_entry(name, "O", k_organisation) || !add_name_entry(name, "CN", "Vantolux API @ " + host) ||
        X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key) != 1)
        return {};
    add_alt_names(cert.get(), host);
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return {};
    return cert;
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return size > 0 && data ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// A new key and certificate, the key first. The key goes through the private-file writer (0600 from its first byte,
// temporary file and rename), so no other user can read it and a crash never leaves half a key.
bool create(const std::string& cert_path, const std::string& key_path) {
    // The configuration folder must be there already: a missing one is not made here.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(key_path).parent_path();
    if (!std::filesystem::is_directory(folder.empty() ? std::filesystem::path(".") : folder, ec)) return false;

    pkey_ptr key(EVP_EC_gen("P-256"));
    if (!key) return false;
    x509_ptr cert = make_certificate(key.get());
    if (!cert) return false;

    // The key's PEM text lives in secure memory, which is wiped when it is freed.
    bio_ptr key_pem(BIO_new(BIO_s_secmem()));
    bio_ptr cert_pem(BIO_new(BIO_s_mem()));
    if (!key_pem || !cert_pem ||
        PEM_write_bio_PKCS8PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(cert_pem.get(), cert.get()) != 1)
        return false;

    std::string key_text = bio_text(key_pem.get());
    const std::string cert_text = bio_text(cert_pem.get());
    const bool key_written =
        !key_text.empty() && !cert_text.empty() && platform::write_private_file(key_path, key_text);
    OPENSSL_cleanse(key_text.data(), key_text.size());
    if (!key_written) return false;
    // The certificate is public: written the same safe way, then opened to readers.
    if (!platform::write_private_file(cert_path, cert_text) || ::chmod(cert_path.c_str(), 0644) != 0) {
        // A new key beside an older certificate would be reused as a pair that does not match; without the key
        // the next start creates both again.
        ::unlink(key_path.c_str());
        return false;
    }
    return true;
}

x509_ptr read_certificate(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return {};
    x509_ptr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}

std::string fingerprint_of(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert, EVP_sha256(), md, &len) != 1 || len == 0) return {};
    char* hex = OPENSSL_buf2hexstr(md, static_cast<long>(len));  // upper-case pairs joined by ":"
    if (!hex) return {};
    std::string text = hex;
    OPENSSL_free(hex);
    return text;
}

}  // namespace

std::string public_key_pin_of(x509_st* cert) {
    unsigned char* der = nullptr;
    int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (n <= 0) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    bool ok = EVP_Digest(der, static_cast<size_t>(n), md, &len, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) return {};
    unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int m = EVP_EncodeBlock(b64, md, static_cast<int>(len));
    return m > 0 ? std::string(reinterpret_cast<const char*>(b64), static_cast<size_t>(m)) : std::string();
}

bool ensure(const std::string& folder) {
    if (!g_fingerprint.empty()) return true;
    const std::string cert_file = join(folder, k_cert_file);
    const std::string key_file = join(folder, k_key_file);

    if (!exists(cert_file) || !exists(key_file)) {
        if (!create(cert_file, key_file)) {
            ERR_clear_error();
            zorbex_log::printa(core::main_log(), 1, "ensure", true, "TLS identity: could not create %s", cert_file);
            return false;
        }
        zorbex_log::printa(core::main_log(), 3, "ensure", true, "TLS identity: new certificate created (%s)",
                           cert_file);
    } else if (!platform::keep_private_file(key_file)) {
        // A key another user can read lets that user answer as this copier to every receiver that pins it.
        zorbex_log::printa(core::main_log(), 2, "ensure", true,
                           "TLS identity: the rights of %s could not be limited to this user", key_file);
    }

    // The key is never read here: the listeners load it themselves from the key path.
    x509_ptr cert = read_certificate(cert_file);
    std::string fp = cert ? fingerprint_of(cert.get()) : std::string();
    if (fp.empty()) {
        ERR_clear_error();
        zorbex_log::printa(core::main_log(), 1, "ensure", true, "TLS identity: certificate unreadable (%s)", cert_file);
        return false;
    }
    g_pin = public_key_pin_of(cert.get());
    ERR_clear_error();
    g_cert_path = cert_file;
    g_key_path = key_file;
    g_fingerprint = fp;
    zorbex_log::printa(core::main_log(), 3, "ensure", true, "TLS identity: SHA-256 %s", g_fingerprint);
    return true;
}

const std::string& cert_path() { return g_cert_path; }
const std::string& key_path() { return g_key_path; }
const std::string& fingerprint() { return g_fingerprint; }
const std::string& public_key_pin() { return g_pin; }

void release_thread_state() { ERR_clear_error(); }

namespace detail {
void reset_for_tests() {
    g_cert_path.clear();
    g_key_path.clear();
    g_fingerprint.clear();
    g_pin.clear();
}
}  // namespace detail

}  // namespace tls_identity
