// Signature schemes in a handshake: strength and permission, the usable own
// list, the shared list and validity flags, the check of the peer's scheme,
// the choice of this side's scheme and the disabled masks.
#include <cstring>

#include "config_local.h"
#include "sigalg_local.h"
#include "../ssl_later.h"
#include "internal/obj_nids.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/x509_cert.h"

namespace {

// Decides which signature schemes a connection may offer, accept and sign with. The filters build
// on each other: tls1_sigalg_permitted applies policy and strength,
// tls1_sigalg_usable_for_versions adds the version range, and key and slot checks follow. Both
// sides' lists are intersected into s->shared_sigalgs, which tls_choose_sigalg scans in order, so
// that list has to be built before the choice. The choice is left in s->sigalg, s->chosen_cert and
// s->cert->key, while the scheme accepted from the peer goes to s->peer_sigalg.
bool is_gost(int sig)
{
    return sig == NID_gost2012_256 || sig == NID_gost2012_512 || sig == NID_gost2001;
}

// MD5 is not covered here; tls1_sigalg_permitted tests for it separately.
bool weak_hash(int hash) { return hash == NID_SHA1 || hash == NID_SHA224; }

const SSL_CTX *ctx_of(const SSL_CONNECTION *s) { return SSL_CONNECTION_GET_CTX(s); }

bool in_list(uint16_t v, const uint16_t *l, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (l[i] == v)
            return true;
    return false;
}

bool dtls_of(const SSL_CONNECTION *s) { return ssl_method_is_dtls(s->ssl.method) != 0; }

int enabled_min_version(const SSL_CONNECTION *s)
{
    int lo = 0, hi = 0;
    // 0 stands for an unknown minimum, and the caller then skips its test on the lowest version.
    if (ssl_get_enabled_version_range(s, &lo, &hi, nullptr) != 0)
        return 0;
    return lo;
}

void fatal(SSL_CONNECTION *s, int alert, int reason) { tsrn_statem_fatal(s, alert, reason, nullptr); }

// A slot holding a certificate and key (or, with raw public keys, a key).
bool slot_usable(const SSL_CONNECTION *s, int idx)
{
    // The bound is the connection's own slot count, which can differ from SSL_PKEY_NUM, and it is
    // checked before pkeys is indexed.
    if (idx < 0 || (size_t)idx >= s->cert->ssl_pkey_num)
        return false;
    const CERT_PKEY *cpk = &s->cert->pkeys[idx];
    return cpk->x509 != nullptr && cpk->privatekey != nullptr;
}

bool cert_usable_with_sigalg(const SSL_CONNECTION *s, const TLS_SIGALG_RECORD *lu, X509 *x,
                             EVP_PKEY *pkey)
{
    if (pkey == nullptr || x == nullptr)
        return false;
    // Without a separate list of certificate schemes from the peer, the certificate's own
    // signature is not restricted.
    if (s->peer_cert_sigalgs == nullptr)
        return true;
    int mdnid = 0, pknid = 0;
    if (!X509_get_signature_info(x, &mdnid, &pknid, nullptr, nullptr))
        return false;
    (void)lu;
    for (size_t i = 0; i < s->peer_cert_sigalgslen; i++) {
        const TLS_SIGALG_RECORD *r = tls1_lookup_sigalg(ctx_of(s), s->peer_cert_sigalgs[i]);
        // What is compared is the signature on the certificate, made by its issuer, not the scheme
        // this key would sign with. One enabled entry with the same hash and key type is enough.
        if (r != nullptr && r->enabled && r->hash == mdnid && r->sig == pknid)
            return true;
    }
    return false;
}

bool slot_usable_with_sigalg(const SSL_CONNECTION *s, const TLS_SIGALG_RECORD *lu, int idx)
{
    // -1 selects the slot that belongs to the scheme itself.
    if (idx == -1)
        idx = lu->sig_idx;
    if (!slot_usable(s, idx))
        return false;
    const CERT_PKEY *cpk = &s->cert->pkeys[idx];
    return cert_usable_with_sigalg(s, lu, cpk->x509, cpk->privatekey);
}

bool pss_key_big_enough(const TLS_SIGALG_RECORD *lu, const SSL_CTX *ctx, EVP_PKEY *pkey)
{
    if (lu->sig != NID_RSASSA_PSS)
        return true;
    const EVP_MD *md = ssl_digest_by_index(ctx, lu->hash_idx);
    if (md == nullptr)
        return false;
    // PSS encoding needs room for the hash, a salt of the same length and 2 more bytes. For
    // SHA-512 that is 2 * 64 + 2 = 130 bytes, so a 1024-bit key of 128 bytes is too small, while
    // SHA-384 needs only 98.
    return EVP_PKEY_get_size(pkey) >= 2 * EVP_MD_get_size(md) + 2;
}

bool curve_matches(const TLS_SIGALG_RECORD *lu, EVP_PKEY *pkey)
{
    // Schemes that name no curve, and those for other key types, match any key.
    if (lu->curve == 0 || lu->sig != NID_id_ecPublicKey)
        return true;
    return tls1_group_id_curve_nid(tls1_key_group_id(pkey), 0) == lu->curve;
}

// Searched from front to back, so the 512-bit key is taken before the shorter ones when several
// are loaded.
constexpr int kGost01Order[] = {SSL_PKEY_GOST12_512, SSL_PKEY_GOST12_256, SSL_PKEY_GOST01};
constexpr int kGost12Order[] = {SSL_PKEY_GOST12_512, SSL_PKEY_GOST12_256};

// Finds the scheme assumed when none was negotiated. An idx of -1 derives the slot: a client takes
// its current one, a server the first slot type that fits the authentication of the new cipher.
// Returns null if there is no default or it is not permitted.
const TLS_SIGALG_RECORD *default_sigalg_for_cert(SSL_CONNECTION *s, int idx)
{
    static constexpr uint16_t kDefaults[SSL_PKEY_NUM] = {0x0201, 0, 0x0202, 0x0203, 0xEDED,
                                                         0x0840, 0x0841, 0, 0};
    if (idx == -1) {
        if (!s->server) {
            idx = (int)(s->cert->key - s->cert->pkeys);
        } else {
            idx = -1;
            const uint32_t auth = s->new_cipher != nullptr ? s->new_cipher->algorithm_auth : 0;
            for (size_t i = 0; i < SSL_PKEY_NUM; i++) {
                const SSL_CERT_LOOKUP *row = ssl_cert_lookup_by_idx(i, ctx_of(s));
                if ((row->amask & auth) == 0)
                    continue;
                idx = (int)i;
                // Suites that accept more than one GOST key type match this row first, so the slot
                // that really holds a private key has to be looked for. If none does, the matched
                // row stays.
                if (i == SSL_PKEY_GOST01 && auth != SSL_aGOST01) {
                    for (int g : kGost01Order)
                        if (s->cert->pkeys[g].privatekey != nullptr) {
                            idx = g;
                            break;
                        }
                } else if (i == SSL_PKEY_GOST12_256) {
                    // The same authentication bit covers both 2012 key sizes, so the 512-bit slot
                    // is tried before this one.
                    for (int g : kGost12Order)
                        if (s->cert->pkeys[g].privatekey != nullptr) {
                            idx = g;
                            break;
                        }
                }
                break;
            }
        }
    }
    if (idx < 0 || idx >= SSL_PKEY_NUM)
        return nullptr;
    const bool sigalgs = (s->ssl.method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) != 0;
    // Only RSA in protocol versions without signature schemes takes the other path, where the
    // combined MD5 and SHA-1 digest is used; other key types have their table entry in either
    // case.
    if (sigalgs || idx != SSL_PKEY_RSA) {
        const TLS_SIGALG_RECORD *lu = tls1_lookup_sigalg(ctx_of(s), kDefaults[idx]);
        // A 0 in the table marks a slot without a default, and such a slot must yield null
        // whatever the lookup returns.
        if (lu == nullptr || kDefaults[idx] == 0 || !lu->enabled
            || ssl_digest_by_index(ctx_of(s), lu->hash_idx) == nullptr
            || !tls1_sigalg_permitted(s, SSL_SECOP_SIGALG_SUPPORTED, lu))
            return nullptr;
        return lu;
    }
    const TLS_SIGALG_RECORD *md5sha1 = tls1_md5_sha1_sigalg();
    return tls1_sigalg_permitted(s, SSL_SECOP_SIGALG_SUPPORTED, md5sha1) ? md5sha1 : nullptr;
}

}  // namespace

int tls1_tls13_in_use(const SSL_CONNECTION *s)
{
    // This is the method's version. While it is still one of the any-version values, the result is
    // 0 even if TLS 1.3 is enabled.
    const int v = s->ssl.method->version;
    return v == TLS1_3_VERSION || v == DTLS1_3_VERSION;
}

int tls1_sigalg_strength_bits(const SSL_CTX *ctx, const TLS_SIGALG_RECORD *lu)
{
    if (lu->hash != 0) {
        const EVP_MD *md = ssl_digest_by_index(ctx, lu->hash_idx);
        // A digest that is not available gives 0 bits, which tls12_check_peer_sigalg treats as
        // unusable.
        if (md == nullptr || EVP_MD_get_size(md) <= 0)
            return 0;
        if (lu->hash == NID_MD5)
            return 39;
        if (lu->hash == NID_SHA1)
            return 64;
        if (lu->hash == NID_MD5_SHA1)
            return 67;
        // Half the digest length in bits, the cost of finding a collision: SHA-256 has 32 bytes,
        // so 4 * 32 = 128. The broken digests above get fixed lower figures instead.
        return 4 * EVP_MD_get_size(md);
    }
    if (lu->sig == NID_ED25519)
        return 128;
    if (lu->sig == NID_ED448)
        return 224;
    // Slots from SSL_PKEY_NUM upwards belong to the context's own scheme list, so the index is
    // shifted down before use. Slot SSL_PKEY_NUM + 2 reads entry 2, and an index past the end
    // falls through to 0.
    if (ctx != nullptr && lu->sig_idx >= SSL_PKEY_NUM
        && (size_t)(lu->sig_idx - SSL_PKEY_NUM) < ctx->sigalg_list_len)
        return (int)ctx->sigalg_list[lu->sig_idx - SSL_PKEY_NUM].secbits;
    return 0;
}

// Applies the rules that do not depend on a scheme's version range, then lets the security policy
// decide. op tells that policy whether the scheme is being offered, shared, checked or used for
// the masks.
int tls1_sigalg_permitted(const SSL_CONNECTION *s, int op, const TLS_SIGALG_RECORD *lu)
{
    if (lu == nullptr || !lu->enabled)
        return 0;
    const bool tls13 = tls1_tls13_in_use(s) != 0;
    if (lu->sig == NID_DSA && tls13)
        return 0;
    if (!s->server) {
        const int lo = enabled_min_version(s);
        const int v13 = dtls_of(s) ? DTLS1_3_VERSION : TLS1_3_VERSION;
        // A client whose lowest enabled version is already 1.3 has no use for DSA or the old
        // hashes, so it drops them even before a version is negotiated.
        if (lo != 0 && ssl_version_cmp(dtls_of(s), lo, v13) >= 0
            && (lu->sig == NID_DSA || lu->hash == NID_MD5 || weak_hash(lu->hash)))
            return 0;
    }
    if (ssl_cert_slot_disabled(ctx_of(s), (size_t)lu->sig_idx))
        return 0;
    if (is_gost(lu->sig) && tls13)
        return 0;
    // The policy receives the scheme in wire order, high byte first.
    unsigned char bytes[2] = {(unsigned char)(lu->sigalg >> 8), (unsigned char)lu->sigalg};
    return ssl_security_check(s, op, tls1_sigalg_strength_bits(ctx_of(s), lu), lu->hash, bytes);
}

int tls1_sigalg_usable_for_versions(const SSL_CONNECTION *s, const TLS_SIGALG_RECORD *lu)
{
    if (lu == nullptr || !lu->enabled)
        return 0;
    const bool dtls = dtls_of(s);
    const int lo = dtls ? lu->mindtls : lu->mintls, hi = dtls ? lu->maxdtls : lu->maxtls;
    // -1 marks a scheme that is not available in this protocol family, while 0 means no limit on
    // that side.
    if (lo == -1 || hi == -1)
        return 0;
    const int mv = s->ssl.method->version;
    int vmin = s->version, vmax = s->version;
    // Before negotiation the configured range counts; afterwards both ends are the one agreed
    // version.
    if (mv == TLS_ANY_VERSION || mv == DTLS_ANY_VERSION) {
        vmin = s->min_proto_version;
        vmax = s->max_proto_version;
    }
    // The scheme's range and the connection's must overlap. One that starts at TLS 1.3 is dropped
    // when the maximum is TLS 1.2, but kept when the maximum is 0, which means unbounded. The
    // comparison helper is told about DTLS because its numbers fall as versions rise.
    if (lo != 0 && vmax != 0 && ssl_version_cmp(dtls, lo, vmax) > 0)
        return 0;
    if (hi != 0 && vmin != 0 && ssl_version_cmp(dtls, hi, vmin) < 0)
        return 0;
    return tls1_sigalg_permitted(s, SSL_SECOP_SIGALG_SUPPORTED, lu);
}

int tls12_copy_sigalgs(SSL_CONNECTION *s, WPACKET *pkt, const uint16_t *psig, size_t psiglen)
{
    bool signing = false;
    const bool tls13 = tls1_tls13_in_use(s) != 0;
    for (size_t i = 0; i < psiglen; i++) {
        const TLS_SIGALG_RECORD *lu = tls1_lookup_sigalg(ctx_of(s), psig[i]);
        if (!tls1_sigalg_usable_for_versions(s, lu))
            continue;
        if (!WPACKET_put_bytes_u16(pkt, psig[i]))
            return 0;
        // RSA PKCS#1 and weak-hash schemes may be listed for certificates in TLS 1.3 but cannot
        // sign handshake messages there, so they do not count towards the one signing scheme that
        // is required.
        if (!tls13 || (lu->sig != NID_rsaEncryption && !weak_hash(lu->hash)))
            signing = true;
    }
    // On failure the packet may already hold some schemes, so the caller has to abandon it.
    if (!signing) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
        return 0;
    }
    return 1;
}

int tls1_build_shared_sigalgs(SSL_CONNECTION *s)
{
    const uint16_t *own;
    const size_t nown = tls1_get_own_sigalgs(s, 0, &own);
    const uint16_t *peer = s->peer_sigalgs;
    const size_t npeer = s->peer_sigalgslen;
    const bool server_order = (s->options & SSL_OP_SERVER_PREFERENCE) != 0
                              || (s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) != 0;
    // The order of the result follows pref, and filt only decides membership. With own A, B, C and
    // peer C, A the result is C, A by default and A, C under server preference.
    const uint16_t *pref = server_order ? own : peer, *filt = server_order ? peer : own;
    const size_t npref = server_order ? nown : npeer, nfilt = server_order ? npeer : nown;
    TSRN_free(s->shared_sigalgs);
    // The old list is cleared before anything can fail, so no stale pointer or length is left
    // behind.
    s->shared_sigalgs = nullptr;
    s->shared_sigalgslen = 0;
    // An empty list is not an error here; tls1_set_server_sigalgs turns it into an alert.
    if (npref == 0)
        return 1;
    // The preference list's length is an upper bound for the result, so the loop needs no check
    // for space.
    auto *shared = static_cast<const TLS_SIGALG_RECORD **>(
        TSRN_malloc(npref * sizeof(TLS_SIGALG_RECORD *)));
    if (shared == nullptr)
        return 0;
    size_t n = 0;
    for (size_t i = 0; i < npref; i++) {
        const TLS_SIGALG_RECORD *lu = tls1_lookup_sigalg(ctx_of(s), pref[i]);
        // The cheap lookups and the policy come before the search of the other list, and each of
        // them may drop the scheme.
        if (lu == nullptr || !lu->enabled || !tls1_sigalg_permitted(s, SSL_SECOP_SIGALG_SHARED, lu)
            || !in_list(pref[i], filt, nfilt))
            continue;
        shared[n++] = lu;
    }
    s->shared_sigalgs = shared;
    s->shared_sigalgslen = n;
    return 1;
}

namespace {

bool clear_flags(SSL_CONNECTION *s)
{
    // One flag word per slot, allocated on first use and zeroed on later calls, so that marks from
    // an earlier handshake do not carry over.
    if (s->valid_flags == nullptr) {
        s->valid_flags = static_cast<uint32_t *>(TSRN_zalloc(s->cert->ssl_pkey_num * sizeof(uint32_t)));
        return s->valid_flags != nullptr;
    }
    memset(s->valid_flags, 0, s->cert->ssl_pkey_num * sizeof(uint32_t));
    return true;
}

}  // namespace

int tls1_apply_peer_sigalgs(SSL_CONNECTION *s)
{
    if (!tls1_build_shared_sigalgs(s) || !clear_flags(s))
        return 0;
    const bool tls13 = tls1_tls13_in_use(s) != 0;
    for (size_t i = 0; i < s->shared_sigalgslen; i++) {
        const TLS_SIGALG_RECORD *lu = s->shared_sigalgs[i];
        // TLS 1.3 does not sign handshake messages with RSA PKCS#1, so such a scheme must not mark
        // its slot.
        if (tls13 && lu->sig == NID_rsaEncryption)
            continue;
        if ((size_t)lu->sig_idx >= s->cert->ssl_pkey_num
            || ssl_cert_slot_disabled(ctx_of(s), (size_t)lu->sig_idx))
            continue;
        // Neither this value nor the 2 written by tls1_set_server_sigalgs contains bit 0x1, which
        // tls_choose_sigalg requires of a server's slot. A mark from here is therefore not enough
        // for the slot to be chosen that way.
        if (s->valid_flags[lu->sig_idx] == 0)
            s->valid_flags[lu->sig_idx] = 0x102;
    }
    return 1;
}

// Rebuilds the shared list and the slot flags from what the client sent. A return of 0 means that
// a fatal alert has already been raised, so the caller only has to stop.
int tls1_set_server_sigalgs(SSL_CONNECTION *s)
{
    TSRN_free(s->shared_sigalgs);
    s->shared_sigalgs = nullptr;
    s->shared_sigalgslen = 0;
    if (!clear_flags(s)) {
        fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // When the client sent neither list, a slot is marked if its default scheme is permitted and
    // also in the own list. The shared list then stays empty without being an error.
    if (s->peer_sigalgs == nullptr && s->peer_cert_sigalgs == nullptr) {
        const uint16_t *own;
        const size_t nown = tls1_get_own_sigalgs(s, 1, &own);
        for (size_t i = 0; i < SSL_PKEY_NUM && i < s->cert->ssl_pkey_num; i++) {
            const TLS_SIGALG_RECORD *lu = default_sigalg_for_cert(s, (int)i);
            if (lu != nullptr && in_list(lu->sigalg, own, nown))
                s->valid_flags[i] = 2;
        }
        return 1;
    }
    if (!tls1_apply_peer_sigalgs(s)) {
        fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The client did send schemes, but none is acceptable to both sides, so there is nothing to
    // sign with.
    if (s->shared_sigalgslen == 0) {
        fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS);
        return 0;
    }
    return 1;
}

// Checks the scheme the peer signed with against its key, the version, Suite B, the own list and
// the policy, in that order. s->peer_sigalg is set only after the last check, so a failure leaves
// its former value in place.
int tls12_check_peer_sigalg(SSL_CONNECTION *s, uint16_t sig, EVP_PKEY *pkey)
{
    const bool tls13 = tls1_tls13_in_use(s) != 0;
    const uint32_t suiteb = s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS;
    size_t idx = 0;
    const SSL_CERT_LOOKUP *clu = ssl_cert_lookup_by_pkey(pkey, &idx, ctx_of(s));
    int pkeyid = clu != nullptr ? clu->nid : NID_UNDEF;
    if (tls13 && pkeyid == NID_DSA) {
        fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    // TLS 1.3 lets a plain RSA key sign only with PSS, so the key is treated as PSS and a PKCS#1
    // scheme fails the type check below.
    if (tls13 && pkeyid == NID_rsaEncryption)
        pkeyid = NID_RSASSA_PSS;
    const TLS_SIGALG_RECORD *lu = tls1_lookup_sigalg(ctx_of(s), sig);
    // A null clu means an unknown key type. It has to be excluded here because clu->nid is read
    // further down.
    if (!tls1_sigalg_usable_for_versions(s, lu) || clu == nullptr) {
        fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    if (tls13 && weak_hash(lu->hash)) {
        fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    // Before TLS 1.3 an RSA key may use either PKCS#1 or PSS, hence the second alternative.
    const bool type_ok = lu->sig == pkeyid
                         || (lu->sig == NID_RSASSA_PSS && pkeyid == NID_rsaEncryption);
    // An RSA key serves the RSA-PSS schemes of the RSA index.
    const size_t want_idx = (pkeyid == NID_RSASSA_PSS && clu->nid == NID_rsaEncryption) ? 0 : idx;
    // The key type alone cannot separate the PSS schemes for plain RSA keys from those for
    // PSS-only keys, but the slot index can.
    if (!type_ok || (size_t)lu->sig_idx != want_idx) {
        fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    if (pkeyid == NID_id_ecPublicKey) {
        // In TLS 1.3 an ECDSA scheme fixes the curve. In older versions it names only the hash, so
        // the curve is compared just for Suite B and otherwise checked against the acceptable
        // groups.
        if (tls13 || suiteb != 0) {
            if (!curve_matches(lu, pkey)) {
                fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CURVE);
                return 0;
            }
        }
        if (!tls13) {
            if (!tls1_group_id_acceptable(s, tls1_key_group_id(pkey), 1)) {
                fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CURVE);
                return 0;
            }
            // Suite B allows only ECDSA with P-256 and SHA-256 (0x0403) or P-384 and SHA-384
            // (0x0503).
            if (suiteb != 0 && sig != 0x0403 && sig != 0x0503) {
                fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_WRONG_SIGNATURE_TYPE);
                return 0;
            }
        }
    } else if (suiteb != 0) {
        fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    const uint16_t *own;
    const size_t nown = tls1_get_own_sigalgs(s, 1, &own);
    // A scheme missing from the own list is refused, except that SHA-1 is tolerated when neither
    // Suite B nor strict mode is on. The version and policy checks still apply to it.
    if (!in_list(sig, own, nown)
        && (lu->hash != NID_SHA1 || suiteb != 0
            || (s->cert->cert_flags & SSL_CERT_FLAG_TLS_STRICT) != 0)) {
        fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    const EVP_MD *md = nullptr;
    // Schemes with a built-in hash, such as Ed25519, have hash 0 and need no digest, so md stays
    // null for them.
    if (lu->hash != 0 && (md = ssl_digest_by_index(ctx_of(s), lu->hash_idx)) == nullptr) {
        fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_UNKNOWN_DIGEST);
        return 0;
    }
    unsigned char bytes[2] = {(unsigned char)(sig >> 8), (unsigned char)sig};
    const int bits = tls1_sigalg_strength_bits(ctx_of(s), lu);
    // The policy sees the digest actually loaded, and a strength of 0 is refused without asking
    // it.
    if (bits == 0
        || !ssl_security_check(s, SSL_SECOP_SIGALG_CHECK, bits, md != nullptr ? EVP_MD_get_type(md) : NID_UNDEF,
                               bytes)) {
        fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    s->peer_sigalg = lu;
    return 1;
}

// Returns the first shared scheme that a key can really use, in shared order. With a null pkey the
// connection's own slots are searched and x is ignored; otherwise the given key and certificate
// are tested.
const TLS_SIGALG_RECORD *tls1_find_tls13_sigalg(SSL_CONNECTION *s, X509 *x, EVP_PKEY *pkey)
{
    for (size_t i = 0; i < s->shared_sigalgslen; i++) {
        const TLS_SIGALG_RECORD *lu = s->shared_sigalgs[i];
        if (weak_hash(lu->hash) || lu->sig == NID_rsaEncryption || lu->sig == NID_DSA
            || !tls1_sigalg_usable_for_versions(s, lu))
            continue;
        if (lu->hash != 0 && ssl_digest_by_index(ctx_of(s), lu->hash_idx) == nullptr)
            continue;
        EVP_PKEY *key = pkey;
        if (key != nullptr) {
            size_t idx;
            // The key must belong to the scheme's slot type, and its certificate has to satisfy
            // the peer's certificate list as well.
            if (ssl_cert_lookup_by_pkey(key, &idx, ctx_of(s)) == nullptr
                || (int)idx != lu->sig_idx || !cert_usable_with_sigalg(s, lu, x, key))
                continue;
        } else {
            if (!slot_usable_with_sigalg(s, lu, -1))
                continue;
            key = s->cert->pkeys[lu->sig_idx].privatekey;
        }
        // This runs for both sources of the key: TLS 1.3 binds the curve to the scheme, and a
        // short RSA key cannot hold every PSS encoding.
        if (!curve_matches(lu, key) || !pss_key_big_enough(lu, ctx_of(s), key))
            continue;
        return lu;
    }
    return nullptr;
}

// Picks the scheme and slot for signing. A return of 1 does not prove that one was found: with
// fatalerrs off, or when no certificate is needed, s->sigalg stays null, so the caller must test
// it.
int tls_choose_sigalg(SSL_CONNECTION *s, int fatalerrs)
{
    const TLS_SIGALG_RECORD *lu = nullptr;
    // Earlier results are cleared first so that each early return leaves no outdated choice
    // behind.
    s->chosen_cert = nullptr;
    s->sigalg = nullptr;
    auto fail = [&](int alert, int reason) {
        if (!fatalerrs)
            return 1;
        fatal(s, alert, reason);
        return 0;
    };
    if (tls1_tls13_in_use(s)) {
        lu = tls1_find_tls13_sigalg(s, nullptr, nullptr);
        if (lu == nullptr)
            return fail(SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
    } else {
        const SSL_CIPHER *c = s->new_cipher;
        const uint32_t auth = c != nullptr ? c->algorithm_auth : 0;
        // Suites without certificate authentication, such as PSK, sign nothing, so having no
        // scheme is a normal outcome.
        if ((auth & (SSL_aRSA | SSL_aDSS | SSL_aECDSA | SSL_aGOST01 | SSL_aGOST12)) == 0)
            return 1;
        // A client without a usable certificate carries on, since it can do so without signing.
        if (!s->server && !slot_usable(s, (int)(s->cert->key - s->cert->pkeys)))
            return 1;
        const bool sigalgs = (s->ssl.method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) != 0;
        if (!sigalgs) {
            lu = default_sigalg_for_cert(s, -1);
            if (lu == nullptr)
                return fail(SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
        } else if (s->peer_sigalgs != nullptr) {
            // The loop ends at the first candidate that passes every test, so the order of the
            // shared list decides.
            for (size_t i = 0; i < s->shared_sigalgslen && lu == nullptr; i++) {
                const TLS_SIGALG_RECORD *cand = s->shared_sigalgs[i];
                if (!tls1_sigalg_usable_for_versions(s, cand))
                    continue;
                const int idx = cand->sig_idx;
                if (s->server) {
                    const SSL_CERT_LOOKUP *clu = ssl_cert_lookup_by_idx((size_t)idx, ctx_of(s));
                    // The slot's authentication type must be one the negotiated cipher calls for;
                    // an ECDSA slot does not serve an RSA suite.
                    if (clu == nullptr || (clu->amask & auth) == 0)
                        continue;
                    if (cand->sig == NID_RSASSA_PSS && c != nullptr
                        && (c->algorithm_mkey & SSL_kRSA) != 0)
                        continue;
                    if (s->valid_flags == nullptr || (s->valid_flags[idx] & 0x1) == 0)
                        continue;
                } else if (idx != (int)(s->cert->key - s->cert->pkeys)) {
                    continue;
                }
                if (!slot_usable_with_sigalg(s, cand, idx))
                    continue;
                EVP_PKEY *key = s->cert->pkeys[idx].privatekey;
                if (!pss_key_big_enough(cand, ctx_of(s), key))
                    continue;
                // Before TLS 1.3 the curve is tied to the hash only under Suite B.
                if ((s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) != 0
                    && !curve_matches(cand, key))
                    continue;
                lu = cand;
            }
            if (lu == nullptr) {
                if (c != nullptr && (c->algorithm_auth & (SSL_aGOST01 | SSL_aGOST12)) != 0
                    && (lu = default_sigalg_for_cert(s, -1)) != nullptr) {
                    // GOST suites fall back to the certificate's default scheme.
                } else {
                    return fail(SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
                }
            }
        } else {
            lu = default_sigalg_for_cert(s, -1);
            if (lu == nullptr)
                return fail(SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
            // A peer that sent no list is assumed to accept the default scheme, but it must also
            // be in the own list and have a usable slot.
            const uint16_t *own;
            const size_t nown = tls1_get_own_sigalgs(s, 1, &own);
            if (!in_list(lu->sigalg, own, nown) || !slot_usable_with_sigalg(s, lu, -1))
                return fail(SSL_AD_HANDSHAKE_FAILURE, SSL_R_WRONG_SIGNATURE_TYPE);
        }
    }
    s->chosen_cert = &s->cert->pkeys[lu->sig_idx];
    // Making the slot current keeps SSL_get_certificate in step with the signing key, while
    // chosen_cert is what the server-information lookup reads.
    s->cert->key = s->chosen_cert;
    s->sigalg = lu;
    return 1;
}

// Works out which authentication and key exchange types are ruled out; a set bit means disabled.
// SSL_get1_supported_ciphers calls this before filtering, and 0 means that no protocol version is
// enabled.
int tls1_compute_disabled_masks(SSL_CONNECTION *s)
{
    s->mask_a = 0;
    s->mask_k = 0;
    // These three types start as disabled, and each is released by the first own scheme that uses
    // it and is permitted. If only RSA schemes pass, the DSS and ECDSA bits remain set.
    uint32_t candidates = SSL_aRSA | SSL_aDSS | SSL_aECDSA;
    const uint16_t *own;
    const size_t nown = tls1_get_own_sigalgs(s, 1, &own);
    for (size_t i = 0; i < nown; i++) {
        const TLS_SIGALG_RECORD *lu = tls1_lookup_sigalg(ctx_of(s), own[i]);
        if (lu == nullptr || !lu->enabled)
            continue;
        const SSL_CERT_LOOKUP *clu = ssl_cert_lookup_by_idx((size_t)lu->sig_idx, ctx_of(s));
        if (clu == nullptr || (clu->amask & candidates) == 0)
            continue;
        if (tls1_sigalg_permitted(s, SSL_SECOP_SIGALG_MASK, lu))
            candidates &= ~clu->amask;
    }
    s->mask_a |= candidates;
    if (ssl_get_enabled_version_range(s, &s->mask_min_version, &s->mask_max_version, nullptr) != 0)
        return 0;
    // Without a client callback no pre-shared key can be supplied, so both halves of the PSK
    // suites are switched off.
    if (s->psk_client_callback == nullptr) {
        s->mask_a |= SSL_aPSK;
        s->mask_k |= SSL_PSK;
    }
    // SRP needs a login name as well as not being disabled in the context.
    if ((ctx_of(s)->disabled_mkey_mask & SSL_kSRP) != 0 || ctx_of(s)->srp_ctx.login == nullptr) {
        s->mask_a |= SSL_aSRP;
        s->mask_k |= SSL_kSRP;
    }
    return 1;
}

// Stands in for tls12_check_peer_sigalg when the peer names no scheme: the default for its key
// type is recorded. Returns 0, leaving s->peer_sigalg alone, if the key type is unknown or has no
// permitted default.
int tls1_record_default_peer_sigalg(SSL_CONNECTION *s, EVP_PKEY *pkey)
{
    size_t idx;
    if (ssl_cert_lookup_by_pkey(pkey, &idx, ctx_of(s)) == nullptr)
        return 0;
    const TLS_SIGALG_RECORD *lu = default_sigalg_for_cert(s, (int)idx);
    if (lu == nullptr)
        return 0;
    s->peer_sigalg = lu;
    return 1;
}

int tls1_sigalg_digest(const SSL_CTX *ctx, const TLS_SIGALG_RECORD *lu, const EVP_MD **pmd)
{
    *pmd = nullptr;
    // Success with a null *pmd is intended for schemes that hash internally, so callers must
    // accept a null digest when the result is 1.
    if (lu->hash == 0)
        return 1;
    // The legacy MD5+SHA-1 row lives outside the context's table and
    // carries no index of its own.
    const int idx = lu->hash_idx >= 0 ? lu->hash_idx : ssl_digest_index_of_nid(lu->hash);
    *pmd = ssl_digest_by_index(ctx, idx);
    return *pmd != nullptr;
}

int tls1_sigalgs_name_curve(const SSL_CONNECTION *s, int curve)
{
    const SSL_CTX *ctx = ctx_of(s);
    // The connection's configured list replaces the context's default completely; the two are not
    // merged.
    const uint16_t *list = s->cert->conf_sigalgs != nullptr ? s->cert->conf_sigalgs : ctx->tls12_sigalgs;
    const size_t n = s->cert->conf_sigalgs != nullptr ? s->cert->conf_sigalgslen : ctx->tls12_sigalgs_len;
    for (size_t i = 0; i < n; i++) {
        const TLS_SIGALG_RECORD *lu = tls1_lookup_sigalg(ctx, list[i]);
        // Only ECDSA entries tied to a curve can match, so a list without any gives 0 for every
        // real curve.
        if (lu != nullptr && lu->enabled && lu->sig == NID_id_ecPublicKey && lu->curve == curve)
            return 1;
    }
    return 0;
}
