// The wide interop matrix (FULL_ cases: TESSARN_FULL_INTEROP=1 or the full
// test run): every suite, group and server certificate both peers speak,
// both directions, and the features the peers expose (resumption, DTLS, PSK,
// early data, post-handshake authentication, key update, raw public keys,
// client certificates, max_fragment_length, ALPN and SNI).
#include "peer_pair.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using interop::Args;
using interop::Pairing;
using interop::kExport;
using interop::kPsk;
using interop::kTls12;
using interop::kTls13;
using interop::operator+;

struct MatrixPeers {
    const char *a, *b;
};

std::vector<Pairing> matrix_rows()
{
    std::vector<Pairing> rows;
    // Both directions of a pairing with the same options.
    const auto both_ways = [&](const std::string &name, const MatrixPeers &p, const Args &both,
                               const std::string &leaf, const Args &server = {},
                               const Args &client = {}) {
        rows.push_back({std::string(p.a) + "_to_" + p.b + "_" + name, p.b, p.a, both, server,
                        client, leaf, {}, {}});
        rows.push_back({std::string(p.b) + "_to_" + p.a + "_" + name, p.a, p.b, both, server,
                        client, leaf, {}, {}});
    };
    const MatrixPeers gw{"gnutls", "wolfssl"}, gm{"gnutls", "mbedtls"}, gb{"gnutls", "botan"},
        wm{"wolfssl", "mbedtls"}, wb{"wolfssl", "botan"}, mb{"mbedtls", "botan"};
    const auto id = [](std::string s) {
        for (auto &c : s)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return s;
    };

    // TLS 1.3 (GnuTLS and wolfSSL): suites, groups, server certificates.
    for (const char *suite : {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384",
                              "TLS_CHACHA20_POLY1305_SHA256", "TLS_AES_128_CCM_SHA256"})
        both_ways(std::string("tls13_") + suite, gw, kTls13 + Args{"--suites", suite}, "p256");
    for (const char *group : {"x25519", "x448", "secp256r1", "secp384r1", "secp521r1",
                              "ffdhe2048", "ffdhe3072"})
        both_ways(std::string("tls13_") + group, gw, kTls13 + Args{"--groups", group}, "p256");
    // (An RSA-PSS key: the wolfSSL server signs with rsa_pss_rsae, which
    // GnuTLS rightly refuses, so that leaf pairs GnuTLS with itself.)
    for (const char *leaf : {"rsa", "p256", "p384", "ed25519", "ed448"})
        both_ways(std::string("tls13_cert_") + leaf, gw, kTls13, leaf);
    rows.push_back({"gnutls_to_gnutls_tls13_cert_rsapss", "gnutls", "gnutls", kTls13, {}, {},
                    "rsapss", {}, {}});
    for (const char *scheme : {"rsa_pss_rsae_sha256", "rsa_pss_rsae_sha384"})
        both_ways(std::string("tls13_") + scheme, gw, kTls13 + Args{"--sigalgs", scheme}, "rsa");

    // TLS 1.2 suites over every pair that speaks them.
    const struct {
        const char *suite, *leaf;
    } suites12[] = {
        {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "p256"},
        {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "p384"},
        {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "rsa"},
        {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "rsa"},
        {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "rsa"},
        {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "p256"},
    };
    for (const auto &s : suites12)
        for (const auto &p : {gw, gm, gb, wm, wb, mb})
            both_ways("tls12_" + id(s.suite), p, kTls12 + Args{"--suites", s.suite}, s.leaf);
    // (An RSA leaf: mbedTLS takes the group list for the certificate's curve too.)
    for (const char *group : {"x25519", "secp256r1", "secp384r1"})
        for (const auto &p : {gm, gb})
            both_ways(std::string("tls12_") + group, p, kTls12 + Args{"--groups", group}, "rsa");

    // Older versions where both ends still speak them.
    for (const char *v : {"1.0", "1.1"})
        for (const auto &p : {gm, gb, mb})
            both_ways("tls1" + std::string(v + 2), p, {"--min", v, "--max", v}, "rsa");

    // DTLS 1.2, with a resumption where GnuTLS is one end. (The mbedTLS
    // client's resumption answers the wolfSSL and Botan servers' cookie with
    // a hello they ask a cookie for again, and the wolfSSL DTLS client
    // rejects the mbedTLS server's flight: those pairings are left out.)
    for (const auto &p : {gw, gm, gb})
        both_ways("dtls12", p, Args{"--proto", "dtls"} + kTls12, "p256", {}, {"--resume", "1"});
    for (const auto &p : {gm, gb, mb})
        both_ways("dtls10", p, {"--proto", "dtls", "--min", "1.1", "--max", "1.1"}, "rsa");
    both_ways("dtls12", wb, Args{"--proto", "dtls"} + kTls12, "p256");
    both_ways("dtls12", mb, Args{"--proto", "dtls"} + kTls12, "p256");

    // PSK (TLS 1.2 suites) and resumption.
    for (const auto &p : {gm, gb, mb})
        both_ways("psk_tls12", p, kTls12 + kPsk, "");
    both_ways("tls13_resume2", gw, kTls13, "p256", {"--tickets", "2"}, {"--resume", "2"});
    for (const auto &p : {gm, gb, wm, wb, mb})
        both_ways("tls12_resume", p, kTls12, "rsa", {}, {"--resume", "1"});

    // Exporters of every pair agree (TLS 1.2; TLS 1.3 between GnuTLS and
    // wolfSSL), and the key logs of GnuTLS and mbedTLS.
    for (const auto &p : {gw, gm, gb, wm, wb, mb})
        both_ways("tls12_exporter", p, kTls12 + kExport, "p256");
    both_ways("tls13_exporter", gw, kTls13 + kExport, "p256");
    both_ways("tls12_keylog", gm, kTls12 + Args{"--keylog"}, "p256");

    // HelloRetryRequest: the server takes only a group the client sent no
    // key share for (the wolfSSL server with its cookie).
    rows.push_back({"gnutls_to_wolfssl_hrr_cookie", "wolfssl", "gnutls", kTls13,
                    {"--groups", "secp384r1", "--hrr-cookie"},
                    {"--groups", "x25519,secp256r1,secp384r1"}, "p256", {}, {}});
    rows.push_back({"wolfssl_to_gnutls_hrr", "gnutls", "wolfssl", kTls13, {"--groups", "secp521r1"},
                    {"--groups", "x25519,secp521r1"}, "p256", {}, {}});

    // Client certificates asked for during the handshake.
    for (const auto &p : {gw, gm, gb})
        both_ways("tls12_client_cert", p, kTls12, "p256",
                  {"--verify-client", "--ca", "interop/certs/root-ca.pem"},
                  {"--cert", "interop/keys/p384-chain.pem", "--key", "interop/keys/p384.key"});
    both_ways("tls13_client_cert", gw, kTls13, "p256",
              {"--verify-client", "--ca", "interop/certs/root-ca.pem"},
              {"--cert", "interop/keys/ed25519-chain.pem", "--key", "interop/keys/ed25519.key"});

    // The TLS 1.3 features of GnuTLS (and wolfSSL where it has them).
    const Args client_cert = {"--cert", "interop/keys/rsa-chain.pem", "--key",
                              "interop/keys/rsa.key"};
    both_ways("tls13_post_handshake_auth", gw, kTls13 + Args{"--post-handshake-auth"}, "p256",
              {"--ca", "interop/certs/root-ca.pem"}, client_cert);
    rows.back().server_lines = {"post-handshake-auth ok"};
    rows[rows.size() - 2].server_lines = {"post-handshake-auth ok"};
    both_ways("tls13_server_key_update", gw, kTls13, "p256", {"--key-update"});
    both_ways("tls13_client_key_update", gw, kTls13, "p256", {}, {"--key-update"});
    both_ways("tls13_alpn_sni", gw, kTls13 + Args{"--alpn", "h2,http/1.1"}, "p256",
              {"--sni", "localhost"});
    rows.back().server_lines = rows[rows.size() - 2].server_lines = {"sni localhost",
                                                                    "alpn h2"};
    rows.push_back({"wolfssl_to_gnutls_max_frag", "gnutls", "wolfssl", kTls13, {},
                    {"--max-frag", "1024"}, "p256", {}, {}});
    rows.push_back({"gnutls_to_gnutls_early_data", "gnutls", "gnutls", kTls13 + Args{"--early-data"},
                    {}, {"--resume", "1"}, "p256", {"early-data 15"}, {}});
    rows.push_back({"gnutls_to_gnutls_raw_public_keys", "gnutls", "gnutls", kTls13 + Args{"--rpk"},
                    {}, {}, "ed25519", {}, {}});
    rows.push_back({"gnutls_to_gnutls_psk_tls13", "gnutls", "gnutls",
                    kTls13 + Args{"--psk-identity", "tessarn-client", "--psk-key",
                                  "0123456789abcdef0123456789abcdef"},
                    {}, {}, "", {}, {}});
    // The OCSP staple of the GnuTLS server (the leaf of the OCSP test data,
    // which the shared root does not issue: the client does not verify).
    rows.push_back({"gnutls_to_gnutls_ocsp_staple", "gnutls", "gnutls", kTls13,
                    {"--cert", "interop/keys/ocsp-leaf-chain.pem", "--key",
                     "interop/keys/ocsp-leaf.key", "--ocsp", TESSARN_TEST_VECTORS_DIR "/ocsp/resp_good.der"},
                    {}, "", {}, {}});
    std::error_code ec;
    const auto staple = std::filesystem::file_size(TESSARN_TEST_VECTORS_DIR "/ocsp/resp_good.der", ec);
    rows.back().client_lines = {"ocsp-staple " + std::to_string(ec ? 0 : staple)};
    rows.push_back(rows.back());
    rows.back().name = "gnutls_to_gnutls_ocsp_staple_tls12";
    rows.back().both = kTls12;
    return rows;
}

class InteropMatrix : public testing::TestWithParam<Pairing> {};

TEST_P(InteropMatrix, FULL_Pair)
{
    INTEROP_REQUIRE_PEERS(GetParam());
    interop::run_pairing(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Full, InteropMatrix, testing::ValuesIn(matrix_rows()), interop::row_name);

} // namespace
