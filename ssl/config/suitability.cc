// Suitability of certificates, chains and cipher suites: key strength of
// certificates, the usability of a suite for a connection, and the rating
// of a certificate chain against what was negotiated.
#include "config_local.h"
#include "internal/obj_nids.h"
#include "sigalg_local.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/x509_cert.h"

// Judges whether keys, certificates, chains and cipher suites are good enough for a connection, or
// for a context when there is no connection yet. The key checks return 1 or a reason code, so
// callers must compare with 1 and not merely test for non-zero. The rating half folds signature,
// group, certificate type and issuer name tests into one bit mask, and for configured certificates
// keeps the result in s->valid_flags. It reads what the peer sent and what was negotiated, such as
// shared_sigalgs, peer_ctype and peer_ca_names, so a rating reflects the connection only as it
// stood when it ran.
int ssl_cert_key_security(SSL_CONNECTION *s, SSL_CTX *ctx, X509 *x, int is_ee)
{
    EVP_PKEY *pkey = X509_get0_pubkey(x);
    // A certificate with no readable key is not rejected here; it goes to the security check as -1
    // bits and that check decides.
    const int bits = pkey != nullptr ? EVP_PKEY_get_security_bits(pkey) : -1;
    const int op = is_ee ? SSL_SECOP_EE_KEY : SSL_SECOP_CA_KEY;
    const int ok = s != nullptr ? ssl_security_check(s, op, bits, 0, x)
                                : ssl_ctx_security_check(ctx, op, bits, 0, x);
    if (ok)
        return 1;
    return is_ee ? SSL_R_EE_KEY_TOO_SMALL : SSL_R_CA_KEY_TOO_SMALL;
}

// Accepts two layouts: x as the leaf with sk holding the other certificates, or a null x with the
// leaf at index 0 of sk. In the second case the loop starts at 1, so the leaf is not measured
// again as a CA key. The first failing certificate ends the walk and its reason code is returned.
int ssl_cert_chain_security(SSL_CONNECTION *s, TESSARN_STACK *sk, X509 *x)
{
    int start = 0;
    if (x == nullptr) {
        if (TESSARN_sk_num(sk) <= 0)
            return ERR_R_INTERNAL_ERROR;
        x = static_cast<X509 *>(TESSARN_sk_value(sk, 0));
        start = 1;
    }
    SSL_CTX *ctx = s != nullptr ? SSL_CONNECTION_GET_CTX(s) : nullptr;
    int r = ssl_cert_key_security(s, ctx, x, 1);
    if (r != 1)
        return r;
    for (int i = start; i < TESSARN_sk_num(sk); i++) {
        r = ssl_cert_key_security(s, ctx, static_cast<X509 *>(TESSARN_sk_value(sk, i)), 0);
        if (r != 1)
            return r;
    }
    return 1;
}

// Returns a new EVP_PKEY that the caller must free, or null. No path here frees dh.
EVP_PKEY *ssl_wrap_dh_params(struct dh_st *dh)
{
    if (dh == nullptr)
        return nullptr;
    EVP_PKEY *pkey = EVP_PKEY_new();
    if (pkey == nullptr || EVP_PKEY_set1_DH(pkey, dh) <= 0) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

// The sense is inverted: 1 means the suite must not be used. The bits in mask_k and mask_a mark
// disabled algorithms, so a single overlap rules the suite out.
int tls1_cipher_unusable(SSL_CONNECTION *s, const SSL_CIPHER *c, int op)
{
    if ((c->algorithm_mkey & s->mask_k) != 0 || (c->algorithm_auth & s->mask_a) != 0)
        return 1;
    // A zero maximum is no real bound, so it has to be caught before the range comparison below
    // uses it.
    if (s->mask_max_version == 0)
        return 1;
    if (s->ssl.type == SSL_TYPE_SSL_CONNECTION && s->user_ssl != nullptr
        && SSL_TYPE_IS_QUIC(s->user_ssl->type)) {
        // Only the low 16 bits identify the suite here: an id of 0x03001301 is compared as 0x1301.
        const uint32_t id = c->id & 0xFFFF;
        if (id != 0x1301 && id != 0x1302 && id != 0x1303)
            return 1;
    }
    const int dtls = ssl_method_is_dtls(s->ssl.method);
    const int lo = dtls ? c->min_dtls : c->min_tls, hi = dtls ? c->max_dtls : c->max_tls;
    // The suite's version range must overlap the enabled one. A suite limited to TLS 1.2 fails
    // against a TLS 1.3 minimum because hi is below it. The comparison goes through
    // ssl_version_cmp because DTLS version numbers fall as the protocol gets newer.
    if (ssl_version_cmp(dtls, lo, s->mask_max_version) > 0
        || ssl_version_cmp(dtls, hi, s->mask_min_version) < 0)
        return 1;
    return !ssl_security_check(s, op, c->strength_bits, 0, const_cast<SSL_CIPHER *>(c));
}

// ---- Chain rating ----

namespace {

// These bits share one word with the stored ratings. kExplicitSign covers two bits, 0x100 and 0x2,
// which survive a failed rating; kChainUsable is the bit that tells whether the chain passed.
constexpr uint32_t kChainUsable = 0x1, kExplicitSign = 0x102, kEeSig = 0x10, kCaSig = 0x20,
                   kEeParam = 0x40, kCaParam = 0x80, kCaName = 0x200, kCertType = 0x400,
                   kSuiteB = 0x800;

// Certificate-signature NIDs assumed when the peer sent no scheme list.
int default_signature_nid(size_t idx)
{
    switch (idx) {
    case SSL_PKEY_RSA:
        return NID_RSA_SHA1;
    case SSL_PKEY_DSA_SIGN:
        return NID_DSA_SHA1;
    case SSL_PKEY_ECC:
        return NID_ecdsa_with_SHA1;
    case SSL_PKEY_GOST01:
        return NID_id_GostR3411_94_with_GostR3410_2001;
    case SSL_PKEY_GOST12_256:
        return NID_id_tc26_signwithdigest_gost3410_2012_256;
    case SSL_PKEY_GOST12_512:
        return NID_id_tc26_signwithdigest_gost3410_2012_512;
    default:
        return -1;
    }
}

// Zero means the key type has no code, in which case the rating grants kCertType without
// consulting the peer's list.
int cert_type_code(int nid)
{
    return nid == NID_rsaEncryption ? 1 : nid == NID_DSA ? 2 : nid == NID_id_ecPublicKey ? 64 : 0;
}

bool at_least_tls12(const SSL_CONNECTION *s)
{
    const int dtls = ssl_method_is_dtls(s->ssl.method);
    return ssl_version_cmp(dtls, s->version, dtls ? DTLS1_2_VERSION : TLS1_2_VERSION) >= 0;
}

bool conf_has_sha1_scheme(const SSL_CONNECTION *s, int key_nid)
{
    for (size_t i = 0; i < s->cert->conf_sigalgslen; i++) {
        const TLS_SIGALG_RECORD *lu = tls1_lookup_sigalg(SSL_CONNECTION_GET_CTX(s), s->cert->conf_sigalgs[i]);
        if (lu != nullptr && lu->enabled && lu->hash == NID_SHA1 && lu->sig == key_nid)
            return true;
    }
    return false;
}

// Group limits concern EC keys only, so other key types pass, while a certificate without a
// readable key fails.
bool group_ok_for_ca(SSL_CONNECTION *s, X509 *ca)
{
    EVP_PKEY *pk = X509_get0_pubkey(ca);
    if (pk == nullptr)
        return false;
    if (!EVP_PKEY_is_a(pk, "EC"))
        return true;
    return tls1_group_id_acceptable(s, tls1_key_group_id(pk), 0) != 0;
}

// An empty name list places no restriction. Otherwise one match is enough, from the leaf or from
// any chain member.
bool names_meet(const SSL_CONNECTION *s, X509 *x, TESSARN_STACK *chain)
{
    const TESSARN_STACK *names = s->peer_ca_names;
    if (TESSARN_sk_num(names) <= 0)
        return true;
    if (tls1_issuer_in_ca_names(names, x))
        return true;
    for (int i = 0; i < TESSARN_sk_num(chain); i++)
        if (tls1_issuer_in_ca_names(names, static_cast<X509 *>(TESSARN_sk_value(chain, i))))
            return true;
    return false;
}

}  // namespace

int tls1_issuer_in_ca_names(const TESSARN_STACK *names, X509 *x)
{
    // The issuer is compared, not the subject, so a chain can match a CA the peer named even when
    // that CA's own certificate is left out.
    const X509_NAME *issuer = X509_get_issuer_name(x);
    for (int i = 0; i < TESSARN_sk_num(names); i++)
        if (X509_NAME_cmp(issuer, static_cast<const X509_NAME *>(TESSARN_sk_value(names, i))) == 0)
            return 1;
    return 0;
}

// default_nid selects the mode: -1 accepts everything, 0 tests against the negotiated schemes, and
// any other value must equal the certificate's signature NID exactly.
int tls1_cert_signature_acceptable(SSL_CONNECTION *s, X509 *x, int default_nid)
{
    if (default_nid == -1 || X509_self_signed(x, 0) == 1)
        return 1;
    const int sig_nid = X509_get_signature_nid(x);
    if (default_nid != 0)
        return sig_nid == default_nid;
    int mdnid = 0, pknid = 0;
    X509_get_signature_info(x, &mdnid, &pknid, nullptr, nullptr);
    auto matches = [&](const TLS_SIGALG_RECORD *lu) {
        // A scheme whose sigandhash is 0 must not match through the first test, hence the explicit
        // non-zero check. PSS schemes can also match by key type and digest.
        return lu != nullptr && lu->enabled
               && ((lu->sigandhash != 0 && lu->sigandhash == sig_nid)
                   || (lu->sig == NID_RSASSA_PSS && pknid == NID_rsaEncryption && mdnid == lu->hash));
    };
    // In TLS 1.3 the peer's separate certificate list replaces the shared one entirely; there is
    // no fallback to shared_sigalgs when nothing in it matches.
    if (tls1_tls13_in_use(s) && s->peer_cert_sigalgs != nullptr) {
        for (size_t i = 0; i < s->peer_cert_sigalgslen; i++)
            if (matches(tls1_lookup_sigalg(SSL_CONNECTION_GET_CTX(s), s->peer_cert_sigalgs[i])))
                return 1;
        return 0;
    }
    for (size_t i = 0; i < s->shared_sigalgslen; i++)
        if (matches(s->shared_sigalgs[i]))
            return 1;
    return 0;
}

int tls1_cert_params_acceptable(SSL_CONNECTION *s, X509 *x, int check_ee_md)
{
    EVP_PKEY *pk = X509_get0_pubkey(x);
    if (pk == nullptr)
        return 0;
    if (!EVP_PKEY_is_a(pk, "EC"))
        return 1;
    const uint16_t gid = tls1_key_group_id(pk);
    if (!tls1_group_id_acceptable(s, gid, !s->server))
        return 0;
    // The flag constant is used as a mask, so any of its bits turns this on. The digest is then
    // tied to the curve: group 23 needs ecdsa-with-SHA256 among the shared schemes, group 24 needs
    // SHA384, and other groups fail.
    if (check_ee_md && (s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) != 0) {
        int want;
        if (gid == 23)
            want = NID_ecdsa_with_SHA256;
        else if (gid == 24)
            want = NID_ecdsa_with_SHA384;
        else
            return 0;
        for (size_t i = 0; i < s->shared_sigalgslen; i++)
            if (s->shared_sigalgs[i]->sigandhash == want)
                return 1;
        return 0;
    }
    return 1;
}

// idx chooses the mode. With -1 the caller's x, pk and chain are tested, and failures only leave
// bits unset. With -2 the current key is rated, otherwise the given slot; there the arguments are
// replaced by stored values, and most failed tests jump straight to the end without kChainUsable.
int tls1_rate_cert_chain(SSL_CONNECTION *s, X509 *x, EVP_PKEY *pk, TESSARN_STACK *chain, int idx)
{
    CERT *c = s->cert;
    uint32_t rv = 0, check_flags = 0;
    const bool check = idx == -1;
    const uint32_t suiteb = c->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS;
    const bool strict = (c->cert_flags & (SSL_CERT_FLAG_SUITEB_128_LOS | SSL_CERT_FLAG_TLS_STRICT)) != 0;
    size_t slot = 0;
    uint32_t *pvalid = nullptr;
    if (check) {
        const SSL_CERT_LOOKUP *clu = x != nullptr && pk != nullptr
                                         ? ssl_cert_lookup_by_pkey(pk, &slot, SSL_CONNECTION_GET_CTX(s))
                                         : nullptr;
        if (clu == nullptr)
            return 0;
        // 0x50 is kEeSig with kEeParam. 0x6F0 adds kCaSig, kCaParam, kCaName and kCertType, so
        // strict mode also judges the rest of the chain and the peer's stated wishes.
        check_flags = strict ? 0x6F0 : 0x50;
    } else {
        CERT_PKEY *cpk = idx == -2 ? c->key : &c->pkeys[idx];
        slot = (size_t)(cpk - c->pkeys);
        x = cpk->x509;
        pk = cpk->privatekey;
        chain = cpk->chain;
    }
    // A slot outside the table, or a missing table, leaves pvalid null; the rating is then
    // returned but not stored.
    if (s->valid_flags != nullptr && slot < c->ssl_pkey_num)
        pvalid = &s->valid_flags[slot];
    const SSL_CERT_LOOKUP *clu = pk != nullptr ? ssl_cert_lookup_by_pkey(pk, nullptr, SSL_CONNECTION_GET_CTX(s))
                                               : nullptr;
    if (x == nullptr || pk == nullptr || clu == nullptr)
        goto end;
    if (suiteb != 0) {
        const int ok = X509_chain_check_suiteb(nullptr, x, reinterpret_cast<STACK_OF(X509) *>(chain), suiteb);
        if (ok == X509_V_OK)
            rv |= kSuiteB;
        else if (!check)
            goto end;
        // The Suite B verdict becomes a required bit as well, turning 0x6F0 into 0xEF0.
        if (check)
            check_flags |= kSuiteB;
    }
    if (at_least_tls12(s) && strict) {
        const int default_nid = s->peer_sigalgs != nullptr ? 0 : default_signature_nid(slot);
        if (c->conf_sigalgs != nullptr && !conf_has_sha1_scheme(s, clu->nid)) {
            if (!check)
                goto end;
        } else {
            if (tls1_tls13_in_use(s)) {
                if (tls1_find_tls13_sigalg(s, x, pk) != nullptr)
                    rv |= kEeSig;
            } else if (tls1_cert_signature_acceptable(s, x, default_nid)) {
                rv |= kEeSig;
            } else if (!check) {
                goto end;
            }
            // Set first and withdrawn at the first unacceptable certificate, so an empty chain
            // keeps the bit.
            rv |= kCaSig;
            for (int i = 0; i < TESSARN_sk_num(chain); i++) {
                if (tls1_cert_signature_acceptable(s, static_cast<X509 *>(TESSARN_sk_value(chain, i)),
                                                   default_nid))
                    continue;
                if (!check)
                    goto end;
                rv &= ~kCaSig;
                break;
            }
        }
    } else if (check) {
        rv |= kEeSig | kCaSig;
    }
    if (tls1_cert_params_acceptable(s, x, 1))
        rv |= kEeParam;
    else if (!check)
        goto end;
    if (!s->server) {
        // CA groups are examined only on a server in strict mode; a client gets the bit outright.
        rv |= kCaParam;
    } else if (strict) {
        rv |= kCaParam;
        for (int i = 0; i < TESSARN_sk_num(chain); i++) {
            if (group_ok_for_ca(s, static_cast<X509 *>(TESSARN_sk_value(chain, i))))
                continue;
            if (!check)
                goto end;
            rv &= ~kCaParam;
            break;
        }
    }
    if (!s->server && strict) {
        const int code = cert_type_code(clu->nid);
        if (code != 0) {
            bool found = false;
            for (size_t i = 0; i < s->peer_ctype_len; i++)
                found = found || s->peer_ctype[i] == code;
            if (found)
                rv |= kCertType;
            else if (!check)
                goto end;
        } else {
            rv |= kCertType;
        }
        if (names_meet(s, x, chain))
            rv |= kCaName;
        else if (!check)
            goto end;
    } else {
        rv |= kCaName | kCertType;
    }
    // A stored certificate that gets this far has passed every test that could end its rating. In
    // check mode all required bits must be present: 0x10 against 0x50 is not enough.
    if (!check || (rv & check_flags) == check_flags)
        rv |= kChainUsable;
end:
    // From TLS 1.2 on, the signing bits are carried over from the slot's previous value, so they
    // must be read before *pvalid is overwritten below. Earlier versions simply set them.
    if (at_least_tls12(s))
        rv |= pvalid != nullptr ? (*pvalid & kExplicitSign) : 0;
    else
        rv |= kExplicitSign;
    if (!check) {
        if (pvalid == nullptr)
            return (rv & kChainUsable) != 0 ? (int)rv : 0;
        if ((rv & kChainUsable) != 0) {
            *pvalid = rv;
        } else {
            *pvalid &= kExplicitSign;
            // A failed slot loses everything but its signing bits, so a rating from an earlier run
            // cannot linger.
            return 0;
        }
    }
    // In check mode this can be non-zero for an unusable chain, so callers must test the 0x1 bit.
    return (int)rv;
}

void tls1_rate_all_cert_chains(SSL_CONNECTION *s)
{
    // The null arguments are never looked at, because an idx of 0 or more loads the certificate,
    // key and chain from the slot.
    for (int i = 0; i < SSL_PKEY_NUM; i++)
        tls1_rate_cert_chain(s, nullptr, nullptr, nullptr, i);
}
