// The choices of the handshake benchmark, shared by our side and the
// GnuTLS side: the server keys, the TLS 1.2 suites and the resumption modes.
#ifndef TESSARN_BENCH_TLS_HANDSHAKE_CASES_H
#define TESSARN_BENCH_TLS_HANDSHAKE_CASES_H

#include <malloc.h>

#include <string>

#include "tessarn/ssl.h"

namespace hs_bench {

// ---- The choices ----

struct KeyCase {
    const char *name;
    const char *leaf;     // test/certs/<leaf>.pem and .key
    const char *scheme;   // our signature scheme name
    const char *gnutls;   // the GnuTLS priority keywords of that scheme
    const char *digest;   // the scheme's digest, nullptr for Ed25519
    bool pss;
    int version;          // TLS 1.3 or 1.2
    const char *suite12;  // TLS 1.2: our suite name
    const char *kx12;     // TLS 1.2: GnuTLS's key exchange keyword
};

inline const KeyCase kKeys[] = {
    {"Ed25519", "ed25519-leaf", "ed25519", "+SIGN-EDDSA-ED25519", nullptr, false, TLS1_3_VERSION,
     nullptr, nullptr},
    {"P256", "p256-leaf", "ecdsa_secp256r1_sha256", "+SIGN-ECDSA-SECP256R1-SHA256", "SHA256",
     false, TLS1_3_VERSION, nullptr, nullptr},
    {"RSA2048", "rsa-leaf", "rsa_pss_rsae_sha256", "+SIGN-RSA-PSS-RSAE-SHA256", "SHA256", true,
     TLS1_3_VERSION, nullptr, nullptr},
};

// TLS 1.2 with AES-128-GCM: ECDHE (X25519; P-256 is offered as well, as an
// ECDSA certificate on that curve requires) signed with P-256 or RSA-2048
// (rsa_pkcs1_sha256), and the RSA key exchange at the server.
inline const KeyCase kKeys12[] = {
    {"ECDHE_ECDSA_P256", "p256-leaf", "ecdsa_secp256r1_sha256", "+SIGN-ECDSA-SHA256", "SHA256",
     false, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", "+ECDHE-ECDSA"},
    {"ECDHE_RSA2048", "rsa-leaf", "rsa_pkcs1_sha256", "+SIGN-RSA-SHA256", "SHA256", false,
     TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", "+ECDHE-RSA"},
    {"RSA_KEX2048", "rsa-leaf", "rsa_pkcs1_sha256", "+SIGN-RSA-SHA256", "SHA256", false,
     TLS1_2_VERSION, "AES128-GCM-SHA256", "+RSA"},
};

// Full handshakes; TLS 1.3 resumption by ticket in psk_dhe_ke or psk_ke;
// TLS 1.2 resumption by session id (tickets off).
enum class Mode { kFull, kResumeDhe, kResumePsk, kResumeId };

inline std::string cert_path(const std::string &name)
{
    return std::string(TESSARN_BENCH_CERTS_DIR "/") + name;
}

// glibc's in-use heap bytes: counted the same way for both sides.
inline long heap_in_use()
{
    return (long)mallinfo2().uordblks;
}


inline const char *mode_name(Mode m)
{
    return m == Mode::kFull        ? "full"
           : m == Mode::kResumeDhe ? "resumed_psk_dhe"
           : m == Mode::kResumePsk ? "resumed_psk_ke"
                                   : "resumed_session_id";
}

}  // namespace hs_bench

#endif
