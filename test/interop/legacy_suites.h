// The TLS 1.0-1.2 suites of the interop tables, by key exchange and suite
// family: the IANA names the peer programs read and our names. Shared by
// the cases of our client against the server peers and of our server
// against the client peers.
#ifndef TESSARN_INTEROP_LEGACY_SUITES_H
#define TESSARN_INTEROP_LEGACY_SUITES_H

#include <cstddef>
#include <utility>
#include <vector>

namespace interop {

enum LegacyKex { kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kDhePsk, kEcdhePsk, kRsaPsk, kSrp, kSrpRsa };
enum LegacyFamily { kCbc, kGcm, kCcm, kChacha };

inline const char *const kLegacyKexNames[] = {"RSA", "DHE-RSA", "ECDHE-RSA", "ECDHE-ECDSA", "PSK",
                                       "DHE-PSK", "ECDHE-PSK", "RSA-PSK", "SRP-SHA", "SRP-SHA-RSA"};
inline const char *const kLegacyFamilyNames[] = {"AES-CBC", "AES-GCM", "AES-CCM", "ChaCha20-Poly1305"};

// One suite of a (key exchange, family): the IANA name the peers read and
// our name. `tls12` marks suites that exist only in TLS 1.2; `wide` marks the
// AES-256 / SHA-384 variants of the FULL_ cases.
struct LegacySuite {
    LegacyKex kex;
    LegacyFamily family;
    bool tls12;
    bool wide;
    const char *iana;
    const char *ours;
};

inline const LegacySuite kLegacySuites[] = {
    {kRsa, kCbc, false, false, "TLS_RSA_WITH_AES_128_CBC_SHA", "AES128-SHA"},
    {kRsa, kGcm, true, false, "TLS_RSA_WITH_AES_128_GCM_SHA256", "AES128-GCM-SHA256"},
    {kRsa, kCcm, true, false, "TLS_RSA_WITH_AES_128_CCM", "AES128-CCM"},
    {kDheRsa, kCbc, false, false, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "DHE-RSA-AES128-SHA"},
    {kDheRsa, kGcm, true, false, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "DHE-RSA-AES128-GCM-SHA256"},
    {kDheRsa, kCcm, true, false, "TLS_DHE_RSA_WITH_AES_128_CCM", "DHE-RSA-AES128-CCM"},
    {kDheRsa, kChacha, true, false, "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
     "DHE-RSA-CHACHA20-POLY1305"},
    {kEcdheRsa, kCbc, false, false, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA-AES128-SHA"},
    {kEcdheRsa, kGcm, true, false, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
     "ECDHE-RSA-AES128-GCM-SHA256"},
    {kEcdheRsa, kChacha, true, false, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
     "ECDHE-RSA-CHACHA20-POLY1305"},
    {kEcdheEcdsa, kCbc, false, false, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA",
     "ECDHE-ECDSA-AES128-SHA"},
    {kEcdheEcdsa, kGcm, true, false, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
     "ECDHE-ECDSA-AES128-GCM-SHA256"},
    {kEcdheEcdsa, kCcm, true, false, "TLS_ECDHE_ECDSA_WITH_AES_128_CCM", "ECDHE-ECDSA-AES128-CCM"},
    {kEcdheEcdsa, kChacha, true, false, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
     "ECDHE-ECDSA-CHACHA20-POLY1305"},
    {kPsk, kCbc, false, false, "TLS_PSK_WITH_AES_128_CBC_SHA", "PSK-AES128-CBC-SHA"},
    {kPsk, kGcm, true, false, "TLS_PSK_WITH_AES_128_GCM_SHA256", "PSK-AES128-GCM-SHA256"},
    {kPsk, kCcm, true, false, "TLS_PSK_WITH_AES_128_CCM", "PSK-AES128-CCM"},
    {kPsk, kChacha, true, false, "TLS_PSK_WITH_CHACHA20_POLY1305_SHA256", "PSK-CHACHA20-POLY1305"},
    {kDhePsk, kCbc, false, false, "TLS_DHE_PSK_WITH_AES_128_CBC_SHA", "DHE-PSK-AES128-CBC-SHA"},
    {kDhePsk, kGcm, true, false, "TLS_DHE_PSK_WITH_AES_128_GCM_SHA256", "DHE-PSK-AES128-GCM-SHA256"},
    {kEcdhePsk, kCbc, false, false, "TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA", "ECDHE-PSK-AES128-CBC-SHA"},
    {kEcdhePsk, kChacha, true, false, "TLS_ECDHE_PSK_WITH_CHACHA20_POLY1305_SHA256",
     "ECDHE-PSK-CHACHA20-POLY1305"},
    {kRsaPsk, kCbc, false, false, "TLS_RSA_PSK_WITH_AES_128_CBC_SHA", "RSA-PSK-AES128-CBC-SHA"},
    {kRsaPsk, kGcm, true, false, "TLS_RSA_PSK_WITH_AES_128_GCM_SHA256", "RSA-PSK-AES128-GCM-SHA256"},
    {kSrp, kCbc, false, false, "TLS_SRP_SHA_WITH_AES_128_CBC_SHA", "SRP-AES-128-CBC-SHA"},
    {kSrpRsa, kCbc, false, false, "TLS_SRP_SHA_RSA_WITH_AES_128_CBC_SHA", "SRP-RSA-AES-128-CBC-SHA"},
    // Wider variants.
    {kEcdheRsa, kGcm, true, true, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384",
     "ECDHE-RSA-AES256-GCM-SHA384"},
    {kEcdheEcdsa, kGcm, true, true, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384",
     "ECDHE-ECDSA-AES256-GCM-SHA384"},
    {kEcdheRsa, kCbc, true, true, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256",
     "ECDHE-RSA-AES128-SHA256"},
    {kPsk, kCbc, true, true, "TLS_PSK_WITH_AES_128_CBC_SHA256", "PSK-AES128-CBC-SHA256"},
    {kEcdhePsk, kCbc, true, true, "TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA256",
     "ECDHE-PSK-AES128-CBC-SHA256"},
};

inline bool legacy_has_cert(LegacyKex k)
{
    return k != kPsk && k != kDhePsk && k != kEcdhePsk && k != kSrp;
}

inline bool legacy_is_psk(LegacyKex k)
{
    return k == kPsk || k == kDhePsk || k == kEcdhePsk || k == kRsaPsk;
}

inline bool legacy_is_srp(LegacyKex k) { return k == kSrp || k == kSrpRsa; }

inline const char *legacy_version_text(int v) { return v == 10 ? "1.0" : v == 11 ? "1.1" : "1.2"; }

// The PSK both sides of the PSK rows use.
inline const char kLegacyPskIdentity[] = "client1";
inline const char kLegacyPskHex[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// What a peer speaks here: its lowest version (up to TLS 1.2), its key
// exchanges, and the (key exchange, family) pairs its build lacks.
struct LegacyPeer {
    const char *peer;
    int min_version;  // 10, 11 or 12
    std::vector<LegacyKex> kex;
    std::vector<std::pair<LegacyKex, LegacyFamily>> missing;
};

struct LegacyRow {
    const char *peer;
    int version;  // 10, 11, 12
    const LegacySuite *suite;
};

// Every (peer, version, suite) the peers speak; `wide` picks the FULL_ variants.
inline std::vector<LegacyRow> legacy_rows(const LegacyPeer *peers, size_t npeers, bool wide)
{
    std::vector<LegacyRow> rows;
    for (size_t p = 0; p < npeers; p++)
        for (int v = peers[p].min_version; v <= 12; v++)
            for (const LegacySuite &s : kLegacySuites) {
                bool has = false;
                for (LegacyKex k : peers[p].kex)
                    has = has || k == s.kex;
                for (const auto &m : peers[p].missing)
                    has = has && !(m.first == s.kex && m.second == s.family);
                if (has && s.wide == wide && (v == 12 || !s.tls12))
                    rows.push_back({peers[p].peer, v, &s});
            }
    return rows;
}

// The protocol version number of 10, 11 or 12.
inline int legacy_proto(int v) { return 0x0301 + (v - 10); }

}  // namespace interop

#endif
