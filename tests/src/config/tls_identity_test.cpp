#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "src/config/platform.h"
#include "src/config/tls_identity.h"
#include "src/core/core_events.h"
#include "tests/src/core/view_host.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using vlx_test::slurp;
using vlx_test::spit;

namespace {

struct x509_free {
    void operator()(X509* p) const { X509_free(p); }
};
struct pkey_free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using x509_ptr = std::unique_ptr<X509, x509_free>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;

x509_ptr load_cert(const fs::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return {};
    x509_ptr c(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return c;
}

pkey_ptr load_key(const fs::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return {};
    pkey_ptr k(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return k;
}

std::string sha256(const unsigned char* data, size_t size) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(data, size, md, &len, EVP_sha256(), nullptr), 1);
    return std::string(reinterpret_cast<char*>(md), len);
}

// The fingerprint worked out from the certificate's DER bytes with a formatting of our own.
std::string expected_fingerprint(X509* cert) {
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    std::string md = sha256(der, static_cast<size_t>(n));
    OPENSSL_free(der);
    std::string out;
    char pair[4];
    for (unsigned char b : md) {
        std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : ":%02X", b);
        out += pair;
    }
    return out;
}

// The pin worked out from the key file, so it also proves that key and certificate belong together.
std::string expected_pin(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int n = i2d_PUBKEY(key, &der);
    std::string md = sha256(der, static_cast<size_t>(n));
    OPENSSL_free(der);
    unsigned char b64[64];
    int m = EVP_EncodeBlock(b64, reinterpret_cast<const unsigned char*>(md.data()), static_cast<int>(md.size()));
    return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(m));
}

std::string host_name() {
    std::string h = platform::computer_name();
    return h.empty() ? "localhost" : h;
}

std::string name_entry(X509_NAME* name, int nid) {
    char buf[256] = {};
    X509_NAME_get_text_by_NID(name, nid, buf, sizeof buf);
    return buf;
}

std::string alt_names(X509* cert, bool& critical) {
    int at = X509_get_ext_by_NID(cert, NID_subject_alt_name, -1);
    if (at < 0) return {};
    X509_EXTENSION* ext = X509_get_ext(cert, at);
    critical = X509_EXTENSION_get_critical(ext) != 0;
    BIO* bio = BIO_new(BIO_s_mem());
    X509V3_EXT_print(bio, ext, 0, 0);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(len));
    BIO_free(bio);
    return text;
}

struct file_state {
    std::string bytes;
    ino_t inode = 0;
    mode_t mode = 0;
};
file_state state_of(const fs::path& p) {
    file_state s;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        s.inode = st.st_ino;
        s.mode = st.st_mode & 07777;
    }
    s.bytes = slurp(p);
    return s;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct TlsIdentity : ::testing::Test {
    void SetUp() override {
        tls_identity::detail::reset_for_tests();
        core::set_host(&view);
    }
    void TearDown() override {
        core::set_host(nullptr);
        tls_identity::detail::reset_for_tests();
    }
    fs::path cert() const { return tmp / "api_cert.pem"; }
    fs::path key() const { return tmp / "api_key.pem"; }
    // Every string of the identity is empty: nothing of a failed call is kept.
    static void expect_not_ready() {
        EXPECT_EQ(tls_identity::fingerprint(), "");
        EXPECT_EQ(tls_identity::public_key_pin(), "");
        EXPECT_EQ(tls_identity::cert_path(), "");
        EXPECT_EQ(tls_identity::key_path(), "");
    }

    vlx_test::view_host view;
    vlx_test::temp_dir tmp;
};

TEST_F(TlsIdentity, CreatesOnceAndReusesThePairOnLaterStarts) {
    ASSERT_TRUE(tls_identity::ensure(tmp.str()));
    const std::string fp = tls_identity::fingerprint();
    const std::string pin = tls_identity::public_key_pin();
    EXPECT_EQ(tls_identity::cert_path(), cert().string());
    EXPECT_EQ(tls_identity::key_path(), key().string());
    EXPECT_EQ(view.count("TLS identity: new certificate created (" + cert().string() + ")"), 1);
    EXPECT_EQ(view.count("TLS identity: SHA-256 " + fp), 1);
    EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"api_cert.pem", "api_key.pem"}));

    // The first success fixes the identity for the process: another folder is not even looked at.
    vlx_test::temp_dir other;
    EXPECT_TRUE(tls_identity::ensure(other.str()));
    EXPECT_EQ(tls_identity::cert_path(), cert().string());
    EXPECT_TRUE(fs::is_empty(other.path()));

    // A later start reuses the pair as it is.
    const file_state c = state_of(cert()), k = state_of(key());
    tls_identity::detail::reset_for_tests();
    view.lines.clear();
    ASSERT_TRUE(tls_identity::ensure(tmp.str()));
    EXPECT_EQ(tls_identity::fingerprint(), fp);
    EXPECT_EQ(tls_identity::public_key_pin(), pin);
    EXPECT_EQ(view.count("TLS identity: SHA-256 " + fp), 1);
    EXPECT_EQ(view.find("new certificate"), nullptr);
    const file_state c2 = state_of(cert()), k2 = state_of(key());
    EXPECT_EQ(c2.bytes, c.bytes);
    EXPECT_EQ(c2.inode, c.inode);
    EXPECT_EQ(k2.bytes, k.bytes);
    EXPECT_EQ(k2.inode, k.inode);
}

TEST_F(TlsIdentity, AMissingKeyMakesANewIdentity) {
    ASSERT_TRUE(tls_identity::ensure(tmp.str()));
    const std::string fp = tls_identity::fingerprint();
    const std::string pin = tls_identity::public_key_pin();
    fs::remove(key());
    tls_identity::detail::reset_for_tests();
    ASSERT_TRUE(tls_identity::ensure(tmp.str()));
    EXPECT_NE(tls_identity::fingerprint(), fp);
    EXPECT_NE(tls_identity::public_key_pin(), pin);
    auto k = load_key(key());
    ASSERT_TRUE(k);
    EXPECT_EQ(tls_identity::public_key_pin(), expected_pin(k.get()));
}

TEST_F(TlsIdentity, AnUnreadableCertificateIsNeverReplaced) {
    spit(cert(), "not a certificate\n");
    spit(key(), "-----BEGIN PRIVATE KEY-----\nkept as it is\n-----END PRIVATE KEY-----\n");
    const file_state c = state_of(cert()), k = state_of(key());
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(tls_identity::ensure(tmp.str()));
        expect_not_ready();
    }
    const std::string line = "TLS identity: certificate unreadable (" + cert().string() + ")";
    EXPECT_EQ(view.count(line), 2);
    ASSERT_NE(view.find(line), nullptr);
    EXPECT_EQ(view.find(line)->level, 1);
    const file_state c2 = state_of(cert()), k2 = state_of(key());
    EXPECT_EQ(c2.bytes, c.bytes);
    EXPECT_EQ(c2.inode, c.inode);
    EXPECT_EQ(k2.bytes, k.bytes);
    EXPECT_EQ(k2.inode, k.inode);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // Once the operator removes one of the two files, the next call creates a new pair.
    fs::remove(cert());
    EXPECT_TRUE(tls_identity::ensure(tmp.str()));
    EXPECT_NE(slurp(key()), k.bytes);
}

TEST_F(TlsIdentity, AMissingFolderIsNotCreated) {
    const fs::path missing = tmp / "missing";
    EXPECT_FALSE(tls_identity::ensure(missing.string()));
    expect_not_ready();
    const auto* line = view.find("TLS identity: could not create ");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "TLS identity: could not create " + (missing / "api_cert.pem").string());
    EXPECT_EQ(line->level, 1);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(TlsIdentity, TheKeyIsPrivateWhateverTheUmask) {
    const mode_t old = ::umask(0);
    const bool ok = tls_identity::ensure(tmp.str());
    ::umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(state_of(key()).mode, 0600u);
    EXPECT_EQ(state_of(cert()).mode, 0644u);
    EXPECT_EQ(slurp(key()).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);  // unencrypted PKCS#8
    EXPECT_EQ(names_in(tmp.path()).size(), 2u);                             // no temporary file left behind
}

// A key another hand left readable (a restored backup, a moved folder) is made the owner's alone at the next start.
TEST_F(TlsIdentity, AWidelyReadableKeyIsMadePrivateAndKept) {
    ASSERT_TRUE(tls_identity::ensure(tmp.str()));
    const std::string fp = tls_identity::fingerprint();
    fs::permissions(key(), fs::perms(0644));
    const file_state k = state_of(key());
    tls_identity::detail::reset_for_tests();
    ASSERT_TRUE(tls_identity::ensure(tmp.str()));
    EXPECT_EQ(tls_identity::fingerprint(), fp);
    const file_state k2 = state_of(key());
    EXPECT_EQ(k2.mode, 0600u);
    EXPECT_EQ(k2.bytes, k.bytes);
    EXPECT_EQ(k2.inode, k.inode);
    EXPECT_EQ(state_of(cert()).mode, 0644u);
}

TEST_F(TlsIdentity, FingerprintAndPinMatchAnIndependentComputation) {
    ASSERT_TRUE(tls_identity::ensure(tmp.str()));
    const std::string fp = tls_identity::fingerprint();
    const std::string pin = tls_identity::public_key_pin();
    EXPECT_EQ(fp.size(), 95u);
    EXPECT_TRUE(std::regex_match(fp, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}"))) << fp;
    EXPECT_EQ(pin.size(), 44u);
    EXPECT_EQ(pin.back(), '=');

    auto c = load_cert(cert());
    auto k = load_key(key());
    ASSERT_TRUE(c && k);
    EXPECT_EQ(fp, expected_fingerprint(c.get()));
    EXPECT_EQ(pin, expected_pin(k.get()));

    // The command-line tool, where it is installed, agrees.
    auto r = vlx_test::run_child({"openssl", "x509", "-in", cert().string(), "-noout", "-fingerprint", "-sha256"});
    if (r.exit_code == 0) {
        auto eq = r.out.find('=');
        ASSERT_NE(eq, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(eq + 1), fp + "\n");
    }
}

TEST_F(TlsIdentity, TheCertificateIsASelfSignedP256CertificateForThisHost) {
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(tls_identity::ensure(tmp.str()));
    auto c = load_cert(cert());
    auto k = load_key(key());
    ASSERT_TRUE(c && k);
    const std::string host = host_name();

    EXPECT_EQ(X509_get_version(c.get()), X509_VERSION_3);
    EXPECT_EQ(name_entry(X509_get_subject_name(c.get()), NID_commonName), "Vantolux API @ " + host);
    EXPECT_EQ(name_entry(X509_get_subject_name(c.get()), NID_organizationName), "Vantolux");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(c.get()), X509_get_issuer_name(c.get())), 0);

    bool critical = true;
    EXPECT_EQ(alt_names(c.get(), critical), "DNS:localhost, IP Address:127.0.0.1, DNS:" + host);
    EXPECT_FALSE(critical);
    EXPECT_EQ(X509_get_ext_count(c.get()), 1);

    int days = 0, secs = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(c.get()), X509_get0_notAfter(c.get())), 1);
    EXPECT_EQ(days, 36500);
    EXPECT_EQ(secs, 0);
    EXPECT_LE(X509_cmp_time(X509_get0_notBefore(c.get()), nullptr), 0);  // not in the future
    std::time_t early = before - 1;
    EXPECT_GT(X509_cmp_time(X509_get0_notBefore(c.get()), &early), 0);  // and not earlier than the call

    const ASN1_INTEGER* serial = X509_get0_serialNumber(c.get());
    EXPECT_EQ(ASN1_STRING_type(serial), V_ASN1_INTEGER);  // positive
    EXPECT_LE(ASN1_STRING_length(serial), 16);
    EXPECT_GE(ASN1_STRING_length(serial), 8);  // random, so short only by a rare run of leading zero bytes

    EXPECT_EQ(X509_get_signature_nid(c.get()), NID_ecdsa_with_SHA256);
    EXPECT_EQ(X509_verify(c.get(), k.get()), 1);
    EXPECT_EQ(X509_check_private_key(c.get(), k.get()), 1);
    EXPECT_TRUE(EVP_PKEY_is_a(k.get(), "EC"));
    char group[64] = {};
    size_t group_len = 0;
    ASSERT_EQ(EVP_PKEY_get_group_name(k.get(), group, sizeof group, &group_len), 1);
    EXPECT_STREQ(group, "prime256v1");
}

TEST(TlsIdentityThreadState, ReleaseClearsThisThreadsErrors) {
    ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
    ASSERT_NE(ERR_peek_error(), 0u);
    tls_identity::release_thread_state();
    EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
