#pragma once
// The self-signed certificate and key that the copier's TLS listeners present. The pair is created once in the
// configuration folder and reused by every later start; the first successful ensure fixes it for the process.
#include <string>

struct x509_st;

namespace tls_identity {

// Makes the identity ready in folder: reuses "api_cert.pem" and "api_key.pem" when both are there, else creates a
// new P-256 key and certificate. True when the identity is ready; later calls answer true without looking again.
bool ensure(const std::string& folder);

// Empty until an ensure has succeeded.
const std::string& cert_path();
const std::string& key_path();
// SHA-256 of the certificate as 32 upper-case hex pairs joined by ":".
const std::string& fingerprint();
// SHA-256 of the certificate's SubjectPublicKeyInfo in standard Base64; receivers check it as "sha256//" + pin.
const std::string& public_key_pin();
// The same pin of any certificate (a peer's, as its TLS handshake presents it); empty when it cannot be computed.
std::string public_key_pin_of(x509_st* cert);

// Clears the calling thread's OpenSSL error queue.
void release_thread_state();

namespace detail {
// Tests only: forgets the identity of this process so that the next ensure starts again. The service never
// calls it; there the identity stays fixed once it is ready.
void reset_for_tests();
}  // namespace detail

}  // namespace tls_identity
