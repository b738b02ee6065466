// The server's choice of a suite from the client's list and its own, and
// the key-exchange and authentication masks its keys allow.
#include <cstring>
#include <initializer_list>

#include "../config/config_local.h"
#include "hs_local.h"
#include "tessarn/x509_purpose.h"

namespace {

constexpr uint32_t kPskFamily = 0x1C8;
constexpr uint64_t kOpServerPreference = 0x400000;
constexpr uint64_t kOpPrioritizeChaCha = 0x200000;
constexpr uint32_t kValid = 0x1, kMaySign = 0x2, kExplicitSign = 0x100, kRpk = 0x1000;

bool is_tls12(const SSL_CONNECTION *s)
{
    return s->version == TLS1_2_VERSION || (ssl_method_is_dtls(s->ssl.method) && s->version == DTLS1_2_VERSION);
}

bool is_tls13_family(const SSL_CONNECTION *s)
{
    return s->version == TLS1_3_VERSION || s->version == DTLS1_3_VERSION;
}

// A negative idx turns into a huge size_t and fails the range test, so it gives 0 just as an index
// past the end or a missing flag array does.
uint32_t flags_of(const SSL_CONNECTION *s, int idx)
{
    return s->valid_flags != nullptr && (size_t)idx < s->ssl_pkey_num ? s->valid_flags[idx] : 0;
}

// A suite's version range holds the connection's version.
bool version_fits(const SSL_CONNECTION *s, const SSL_CIPHER *c)
{
    // A bound of 0 means the suite does not exist for that protocol family.
    if (ssl_method_is_dtls(s->ssl.method)) {
        if (c->min_dtls == 0 || c->max_dtls == 0)
            return false;
        // DTLS versions count down: 0xFEFF is below 0xFEFD.
        auto rank = [](int v) { return v == 0x0100 ? 0xFF00 : v; };
        // The comparisons are reversed because newer DTLS versions are smaller numbers. For a
        // suite with both bounds 0xFEFD, version 0xFEFF fails the first test, as 0xFEFF <= 0xFEFD
        // is false. The rank step places 0x0100 at 0xFF00, older than 0xFEFF.
        return rank(s->version) <= rank(c->min_dtls) && rank(s->version) >= rank(c->max_dtls);
    }
    return c->min_tls != 0 && c->max_tls != 0 && s->version >= c->min_tls && s->version <= c->max_tls;
}

bool any_usable_key(const SSL_CONNECTION *s)
{
    for (size_t i = 0; i < s->ssl_pkey_num; i++)
        if (ssl_key_slot_usable(s, (int)i))
            return true;
    return false;
}

}  // namespace

// A slot counts only with both certificate and private key. This looks at what is loaded, while
// ssl_compute_key_masks goes by the rated flags in valid_flags.
int ssl_key_slot_usable(const SSL_CONNECTION *s, int idx)
{
    if (s->cert == nullptr || idx < 0 || (size_t)idx >= s->ssl_pkey_num)
        return 0;
    const CERT_PKEY *k = &s->cert->pkeys[idx];
    return k->x509 != nullptr && k->privatekey != nullptr;
}

// Turns the rated key slots into the two masks that ssl3_pick_server_cipher tests suites against.
// It reads valid_flags, so the chains have to be rated first. Without a CERT the old masks stay.
void ssl_compute_key_masks(SSL_CONNECTION *s)
{
    CERT *c = s->cert;
    if (c == nullptr)
        return;
    // DHE needs a source of parameters: a set key, a callback, automatic choice or a shared
    // finite-field group.
    const bool dhe = c->dh_tmp != nullptr || c->dh_tmp_cb != nullptr || c->dh_tmp_auto != 0
                     || tls1_pick_shared_group(s, -2, TSRN_GROUP_CLASS_FFDHE) != 0;
    const bool tls12 = is_tls12(s);
    auto usable = [&](int i) { return (flags_of(s, i) & kValid) != 0; };
    auto rpk = [&](int i) { return (flags_of(s, i) & kRpk) != 0; };
    // Holds only for TLS 1.2 and DTLS 1.2, and only when the slot carries the explicit signing
    // flag as well as the valid flag.
    auto explicit_sign = [&](int i) {
        return usable(i) && (flags_of(s, i) & kExplicitSign) != 0 && tls12;
    };
    uint32_t mask_k = 0, mask_a = 0;
    if (usable(5) || usable(6)) {
        mask_k |= SSL_kGOST | SSL_kGOST18;
        mask_a |= SSL_aGOST12;
    }
    if (usable(4)) {
        mask_k |= SSL_kGOST;
        mask_a |= SSL_aGOST01;
    }
    // Slot 0 serves for both RSA key exchange and authentication. Slot 1 can only sign, so it adds
    // authentication and leaves SSL_kRSA out.
    if (usable(0)) {
        mask_k |= SSL_kRSA;
        mask_a |= SSL_aRSA;
    } else if (explicit_sign(1)) {
        mask_a |= SSL_aRSA;
    }
    if (dhe)
        mask_k |= SSL_kDHE;
    if (usable(2))
        mask_a |= SSL_aDSS;
    mask_a |= SSL_aNULL;
    // A raw public key flag counts without the valid flag, since there need be no certificate
    // chain behind it.
    if (rpk(0)) {
        mask_a |= SSL_aRSA;
        mask_k |= SSL_kRSA;
    }
    if (rpk(3))
        mask_a |= SSL_aECDSA;
    if (tls12) {
        if (rpk(1))
            mask_a |= SSL_aRSA;
        if (rpk(7) || rpk(8))
            mask_a |= SSL_aECDSA;
    }
    // An ECC certificate enables ECDSA only with digital-signature usage.
    if (usable(3) && (flags_of(s, 3) & kMaySign) != 0 && c->pkeys[3].x509 != nullptr
        && (X509_key_usage_bits(c->pkeys[3].x509) & KU_DIGITAL_SIGNATURE) != 0)
        mask_a |= SSL_aECDSA;
    // Slots 7 and 8 matter only when slot 3 or a raw public key has not already enabled ECDSA.
    if ((mask_a & SSL_aECDSA) == 0 && (explicit_sign(7) || explicit_sign(8)))
        mask_a |= SSL_aECDSA;
    mask_a |= SSL_aPSK;
    mask_k |= SSL_kECDHE | SSL_kPSK | SSL_kECDHEPSK;
    // The RSA-PSK and DHE-PSK bits follow from their base bits, so this must come after all the
    // steps that can set those. With no keys and no DHE source the result is ECDHE, PSK and
    // ECDHE-PSK for key exchange, and anonymous and PSK for authentication.
    if (mask_k & SSL_kRSA)
        mask_k |= SSL_kRSAPSK;
    if (mask_k & SSL_kDHE)
        mask_k |= SSL_kDHEPSK;
    s->mask_k = mask_k;
    s->mask_a = mask_a;
}

// Walks one list in order of preference and takes the first suite that also stands in the other
// list and passes the version, key, group and security checks. The client's order rules unless the
// option or a Suite B flag turns it round. Returns null when nothing fits.
const SSL_CIPHER *ssl3_pick_server_cipher(SSL_CONNECTION *s, TESSARN_STACK *clnt,
                                          TESSARN_STACK *srvr)
{
    TESSARN_STACK *prio = clnt, *allow = srvr, *tmp = nullptr;
    const bool suiteb = s->cert != nullptr && (s->cert->cert_flags & 0x30000U) != 0;
    if (suiteb || (s->options & kOpServerPreference) != 0) {
        prio = srvr;
        allow = clnt;
        auto is_chacha = [](const void *p) {
            return (static_cast<const SSL_CIPHER *>(p)->algorithm_enc & SSL_CHACHA20POLY1305) != 0;
        };
        // ChaCha20 moves to the front only if the client itself lists it first and the server has
        // such a suite. Suite B mode ignores the option.
        if (!suiteb && (s->options & kOpPrioritizeChaCha) != 0 && TESSARN_sk_num(clnt) > 0
            && is_chacha(TESSARN_sk_value(clnt, 0))) {
            bool server_has = false;
            for (int i = 0; i < TESSARN_sk_num(srvr); i++)
                server_has = server_has || is_chacha(TESSARN_sk_value(srvr, i));
            if (server_has && (tmp = TESSARN_sk_new_null()) != nullptr) {
                bool ok = true;
                // Pass 0 copies the ChaCha20 suites and pass 1 the rest, each in the server's
                // order: AES-a, ChaCha-a, AES-b, ChaCha-b becomes ChaCha-a, ChaCha-b, AES-a,
                // AES-b.
                for (int pass = 0; pass < 2 && ok; pass++)
                    for (int i = 0; i < TESSARN_sk_num(srvr) && ok; i++) {
                        const void *c = TESSARN_sk_value(srvr, i);
                        if (is_chacha(c) == (pass == 0))
                            ok = TESSARN_sk_push(tmp, c) > 0;
                    }
                if (ok) {
                    prio = tmp;
                } else {
                    // A failed copy is not an error: prio still points to srvr, so the choice goes
                    // on in the plain server order.
                    TESSARN_sk_free(tmp);
                    tmp = nullptr;
                }
            }
        }
    }
    const bool tls13 = is_tls13_family(s);
    bool prefer_sha256 = false;
    // TLS 1.3 suites name no key exchange or authentication, so the masks are needed for older
    // versions only. Rating comes first because the masks are built from its flags.
    if (!tls13) {
        tls1_rate_all_cert_chains(s);
        ssl_compute_key_masks(s);
    } else if (s->psk_server_callback != nullptr && !any_usable_key(s)) {
        // With no certificate key the handshake has to rest on a PSK, and an external PSK without
        // a hash of its own is tied to SHA-256 in TLS 1.3.
        prefer_sha256 = true;
    }
    const SSL_CIPHER *chosen = nullptr, *fallback = nullptr;
    for (int i = 0; i < TESSARN_sk_num(prio) && chosen == nullptr; i++) {
        const SSL_CIPHER *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(prio, i));
        if (!version_fits(s, c))
            continue;
        if (!tls13) {
            const uint32_t alg_k = c->algorithm_mkey, alg_a = c->algorithm_auth;
            // A suite whose key exchange lies wholly within the PSK family is of no use without a
            // callback to look the key up.
            if ((alg_k & ~kPskFamily) == 0 && s->psk_server_callback == nullptr)
                continue;
            // SRP suites are open to a server that looks SRP users up.
            const bool srp = (s->srp_ctx.mask & SSL_kSRP) != 0;
            // Key exchange and authentication must each overlap the masks; a match in one of them
            // is not enough.
            if ((alg_k & (s->mask_k | (srp ? SSL_kSRP : 0))) == 0
                || (alg_a & (s->mask_a | (srp ? SSL_aSRP : 0))) == 0)
                continue;
            if ((alg_k & (SSL_kDHE | SSL_kDHEPSK)) != 0 && !tls1_ffdhe_group_available(s))
                continue;
            if ((alg_k & (SSL_kECDHE | SSL_kECDHEPSK)) != 0 && !tls1_ecdhe_group_available(s, c->id))
                continue;
        }
        bool allowed = false;
        for (int j = 0; j < TESSARN_sk_num(allow) && !allowed; j++)
            allowed = TESSARN_sk_value(allow, j) == c;
        if (!allowed || !ssl_security_check(s, 0x10002, c->strength_bits, 0, const_cast<SSL_CIPHER *>(c)))
            continue;
        // A fingerprinted client gets an ECDHE-ECDSA suite only when
        // nothing else fits.
        if (s->ecdhe_ecdsa_fallback && (c->algorithm_mkey & SSL_kECDHE) != 0
            && (c->algorithm_auth & SSL_aECDSA) != 0) {
            // Only the first such suite is remembered, which keeps the order of preference if the
            // fallback is used in the end.
            if (fallback == nullptr)
                fallback = c;
            continue;
        }
        if (prefer_sha256) {
            // The low byte of algorithm2 is the index of the suite's handshake digest.
            const EVP_MD *md = ssl_digest_by_index(s->ssl.ctx, (int)(c->algorithm2 & 0xFF));
            if (md != nullptr && EVP_MD_is_a(md, "SHA2-256"))
                chosen = c;
            else if (fallback == nullptr)
                fallback = c;
            continue;
        }
        chosen = c;
    }
    // Frees the reordered list, if one was made. The chosen pointer was taken from the list's
    // elements, which are the same ones srvr holds.
    TESSARN_sk_free(tmp);
    return chosen != nullptr ? chosen : fallback;
}

int ssl3_write_cert_types(SSL_CONNECTION *s, WPACKET *pkt)
{
    const CERT *c = s->cert;
    // A configured list replaces the computed one entirely and is written as it stands.
    if (c != nullptr && c->ctype != nullptr)
        return WPACKET_copy_bytes(pkt, c->ctype, c->ctype_len);
    // The authentication kinds the own signature schemes leave disabled;
    // the computation runs on the connection's masks, which are restored.
    const uint32_t mask_a = s->mask_a, mask_k = s->mask_k;
    const int min_v = s->mask_min_version, max_v = s->mask_max_version;
    const int computed = ssl_compute_disabled_masks(s);
    const uint32_t disabled = s->mask_a;
    // The restore comes before the result is checked, so a failed computation leaves the
    // connection's masks and version bounds unchanged too.
    s->mask_a = mask_a;
    s->mask_k = mask_k;
    s->mask_min_version = min_v;
    s->mask_max_version = max_v;
    if (!computed)
        return 0;
    // Before a suite is chosen alg_k is 0, and no GOST types are written.
    const uint32_t alg_k = s->new_cipher != nullptr ? s->new_cipher->algorithm_mkey : 0;
    // Plain numeric comparisons: the DTLS versions count as above 0x0303.
    const int v = s->version;
    if (v >= TLS1_VERSION && (alg_k & SSL_kGOST) != 0)
        for (unsigned t : {22u, 67u, 68u, 238u, 239u})
            if (!WPACKET_put_bytes_u8(pkt, t))
                return 0;
    if (v >= TLS1_2_VERSION && (alg_k & SSL_kGOST18) != 0)
        for (unsigned t : {67u, 68u})
            if (!WPACKET_put_bytes_u8(pkt, t))
                return 0;
    // A set bit in disabled leaves the type out: 1 goes with RSA, 2 with DSS and 64 with ECDSA,
    // the last only from TLS 1.0 on.
    if ((disabled & SSL_aRSA) == 0 && !WPACKET_put_bytes_u8(pkt, 1))
        return 0;
    if ((disabled & SSL_aDSS) == 0 && !WPACKET_put_bytes_u8(pkt, 2))
        return 0;
    if (v >= TLS1_VERSION && (disabled & SSL_aECDSA) == 0 && !WPACKET_put_bytes_u8(pkt, 64))
        return 0;
    return 1;
}

// Stores a copy of the list. An empty or null list clears the setting and succeeds, after which
// ssl3_write_cert_types computes the types again.
int ssl3_set_cert_types(CERT *c, const unsigned char *p, size_t len)
{
    TSRN_free(c->ctype);
    c->ctype = nullptr;
    c->ctype_len = 0;
    if (p == nullptr || len == 0)
        return 1;
    // The list travels behind a one-byte length, hence the limit of 255. The former list is
    // already released here, so a refused call leaves none set.
    if (len > 0xFF)
        return 0;
    if ((c->ctype = static_cast<unsigned char *>(TSRN_memdup(p, len))) == nullptr)
        return 0;
    c->ctype_len = len;
    return 1;
}
