// The server's ServerKeyExchange of TLS 1.2 and earlier: the PSK identity
// hint, the ephemeral finite-field or elliptic-curve key, the SRP values,
// and the signature over both randoms and the parameters.
#include <cstring>

#include "../../config/config_local.h"
#include "../../config/sigalg_local.h"
#include "../../session/ssl_sess_local.h"
#include "../hs_local.h"
#include "srvr_local.h"
#include "../statem_local.h"
#include "tessarn/bn.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"

namespace {

// Builds the ServerKeyExchange body in wire order: PSK hint, key-exchange parameters, then
// signature. The entry function picks one parameter step from the suite's key-exchange bits; that
// step fills a SkeParts, and the entry alone writes its contents to the packet. The DHE and ECDHE
// steps also leave the new private key in s->kex_tmp_pkey, where it outlives the message. Signing
// comes last because it covers the bytes already written since the starting offset.
constexpr size_t kSkeMaxHint = 256;
constexpr int kSkePssPadding = 6;
constexpr int kSkeSaltIsDigest = -1;
constexpr unsigned int kNamedCurve = 3;
// SRP fills all four slots (N, g, s, B); DHE uses three (p, g, public value).
constexpr int kParamsMax = 4;

CON_FUNC_RETURN ske_fatal(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return CON_FUNC_ERROR;
}

// Raises the alert itself, so a caller that sees 0 from a parameter step just returns and does not
// raise a second one.
int ske_fail(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return 0;
}

// What the parameter step produced, released on every path.
struct SkeParts {
    BIGNUM *r[kParamsMax] = {};
    int count = 0;
    bool owned = false;  // numbers taken from a key, freed here
    int pad_last_to = 0;  // DHE: the public value padded to the size of p
    unsigned char *point = nullptr;
    size_t point_len = 0;
    uint16_t group = 0;
    ~SkeParts()
    {
        // Walks the whole array rather than the first count slots: ske_dhe sets count only after
        // all three reads succeed, so a failed read can leave filled slots while count is still 0.
        // SRP numbers belong to s->srp_ctx and must stay untouched, hence the flag.
        if (owned)
            for (BIGNUM *&b : r)
                BN_release(b);
        TSRN_free(point);
    }
};

// The finite-field parameters when no named group is shared: the automatic
// ones, the fixed ones of the certificate set, or its callback's.
EVP_PKEY *ske_dh_params(SSL_CONNECTION *s, bool *owned)
{
    // The order is a precedence: automatic parameters win over fixed ones, and the callback is
    // asked last. Only the automatic ones become the caller's to free; the other two are borrowed.
    // Null means no source produced any.
    CERT *cert = s->cert;
    *owned = true;
    if (cert->dh_tmp_auto != 0)
        return ssl_pick_auto_dh_params(s);
    if (cert->dh_tmp != nullptr) {
        *owned = false;
        return cert->dh_tmp;
    }
    if (cert->dh_tmp_cb != nullptr) {
        using dh_cb = EVP_PKEY *(*)(SSL *, int, int);
        *owned = false;
        return reinterpret_cast<dh_cb>(cert->dh_tmp_cb)(SSL_CONNECTION_GET_SSL(s), 0, 1024);
    }
    return nullptr;
}

int ske_dhe(SSL_CONNECTION *s, SkeParts *parts)
{
    // A key left from an earlier exchange is refused, since storing the new one over it would lose
    // the old pointer.
    if (s->kex_tmp_pkey != nullptr)
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    const uint16_t group = tls1_pick_shared_group(s, 0, TSRN_GROUP_CLASS_FFDHE);
    EVP_PKEY *key = nullptr;
    if (group != 0) {
        s->session->kex_group = group;
        key = ssl_generate_pkey_group(s, group);
        if (key == nullptr)
            return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    } else {
        bool owned = false;
        EVP_PKEY *params = ske_dh_params(s, &owned);
        if (params == nullptr)
            return ske_fail(s, SSL_AD_INTERNAL_ERROR, SSL_R_MISSING_TMP_DH_KEY);
        // Strength is checked before a key is generated, so weak parameters never yield one. The
        // result is kept in a flag so that the parameters can be released once, ahead of both
        // error returns.
        const bool strong = ssl_security_check(s, SSL_SECOP_TMP_DH,
                                               EVP_PKEY_get_security_bits(params), 0, params)
                            != 0;
        if (strong)
            key = ssl_generate_pkey_from_params(s, params);
        if (owned)
            EVP_PKEY_free(params);
        if (!strong)
            return ske_fail(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_DH_KEY_TOO_SMALL);
        if (key == nullptr)
            return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    }
    // The connection takes the key before the reads below, so a failing read needs no cleanup of
    // it here.
    s->kex_tmp_pkey = key;
    parts->owned = true;
    if (!EVP_PKEY_get_bignum_param(key, "p", &parts->r[0])
        || !EVP_PKEY_get_bignum_param(key, "g", &parts->r[1])
        || !EVP_PKEY_get_bignum_param(key, "pub", &parts->r[2]))
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    parts->count = 3;
    // Rounds bits up to bytes: a 2048-bit p gives (2048 + 7) / 8 = 256.
    parts->pad_last_to = (BN_bit_length(parts->r[0]) + 7) / 8;
    return 1;
}

int ske_ecdhe(SSL_CONNECTION *s, SkeParts *parts)
{
    if (s->kex_tmp_pkey != nullptr)
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    const uint16_t group = tls1_pick_shared_group(s, -2, TSRN_GROUP_CLASS_ECDHE);
    if (group == 0)
        return ske_fail(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_UNSUPPORTED_ELLIPTIC_CURVE);
    s->session->kex_group = group;
    s->kex_tmp_pkey = ssl_generate_pkey_group(s, group);
    if (s->kex_tmp_pkey == nullptr)
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_EC_LIB);
    // The encoded point is allocated for us and released by the SkeParts destructor. count stays 0
    // here, so the entry's number loop writes nothing for ECDHE.
    parts->point_len = EVP_PKEY_get_encoded_public_key(s->kex_tmp_pkey, &parts->point);
    if (parts->point_len == 0)
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_EC_LIB);
    parts->group = group;
    return 1;
}

int ske_srp(SSL_CONNECTION *s, SkeParts *parts)
{
    const TLS_SRP_STATE &st = s->srp_ctx;
    if (st.N == nullptr || st.g == nullptr || st.s == nullptr || st.B == nullptr)
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, SSL_R_CANNOT_FIND_SRP_SERVER_PARAM);
    // Borrowed pointers: owned stays false. The order is the wire order, and the entry relies on
    // the salt being at index 2.
    parts->r[0] = st.N;
    parts->r[1] = st.g;
    parts->r[2] = st.s;
    parts->r[3] = st.B;
    parts->count = 4;
    return 1;
}

bool put_number(WPACKET *pkt, const BIGNUM *bn, size_t len_bytes, int pad_to)
{
    // The length prefix counts the padding. With pad_to 256, a 2040-bit value has n = 255 and goes
    // out as 256 bytes with one leading zero; with pad_to 0 it takes its minimal 255.
    const int n = (BN_bit_length(bn) + 7) / 8;
    const int len = pad_to > n ? pad_to : n;
    unsigned char *out = nullptr;
    return WPACKET_allocate_prefixed_bytes(pkt, (size_t)len, &out, len_bytes)
           && BN_to_bytes_be_padded(bn, out, len) == len;
}

// The signature over the randoms and the parameters written from param_off.
int ske_sign(SSL_CONNECTION *s, WPACKET *pkt, size_t param_off)
{
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    const TLS_SIGALG_RECORD *lu = s->sigalg;
    const EVP_MD *md = nullptr;
    EVP_PKEY *pkey = s->chosen_cert != nullptr ? s->chosen_cert->privatekey : nullptr;
    if (lu == nullptr || pkey == nullptr || !tls1_sigalg_digest(ctx, lu, &md))
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    size_t written = 0;
    // If the packet held 4 bytes at the start and holds 40 now, the last 36 are the parameters.
    if (!WPACKET_get_total_written(pkt, &written) || written < param_off)
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // The signed data is copied out before anything more is written.
    const size_t paramslen = written - param_off;
    unsigned char *tbs = nullptr;
    const size_t tbslen =
        construct_key_exchange_tbs(s, &tbs, WPACKET_current_ptr(pkt) - paramslen, paramslen);
    if (tbslen == 0)
        return 0;
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    int ok = 0;
    // Signing takes two passes. The first call only asks for the largest size, which is reserved
    // behind a two-byte length; the second signs in place and sets siglen to the real size, which
    // is then committed. A DER ECDSA signature may reserve 72 bytes and commit 70. The pointer
    // comparison confirms that the committed bytes are the ones signed.
    size_t siglen = 0;
    unsigned char *sig = nullptr, *sig2 = nullptr;
    // The scheme identifier is written only for versions that negotiate schemes. It is not part of
    // the signed data, which was copied above.
    if ((s->ssl.method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) != 0
        && !WPACKET_put_bytes_u16(pkt, lu->sigalg)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    } else if (mctx == nullptr
               || EVP_DigestSignInit_ex(mctx, &pctx, md != nullptr ? EVP_MD_get0_name(md) : nullptr,
                                        ctx->libctx, ctx->propq, pkey, nullptr)
                      <= 0
               || (lu->sig == EVP_PKEY_RSA_PSS
                   && (EVP_PKEY_CTX_choose_rsa_padding(pctx, kSkePssPadding) <= 0
                       || EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, kSkeSaltIsDigest) <= 0))) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
    } else if (EVP_DigestSign(mctx, nullptr, &siglen, tbs, tbslen) <= 0
               || !WPACKET_sub_reserve_bytes(pkt, siglen, &sig, 2)
               || EVP_DigestSign(mctx, sig, &siglen, tbs, tbslen) <= 0
               || !WPACKET_allocate_prefixed_bytes(pkt, siglen, &sig2, 2) || sig != sig2) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    } else {
        ok = 1;
    }
    // pctx belongs to mctx and goes with it.
    EVP_MD_CTX_free(mctx);
    TSRN_free(tbs);
    return ok;
}

}  // namespace

CON_FUNC_RETURN tls_construct_server_key_exchange(SSL_CONNECTION *s, WPACKET *pkt)
{
    const SSL_CIPHER *c = s->new_cipher;
    if (c == nullptr || s->session == nullptr || s->cert == nullptr)
        return ske_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // Taken before the first write, so that bytes already in the packet stay out of the signature.
    size_t param_off = 0;
    if (!WPACKET_get_total_written(pkt, &param_off))
        return ske_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    const uint32_t mkey = c->algorithm_mkey;
    SkeParts parts;
    int ok = 1;
    // Leaves parts empty, so the number loop and the point block below write nothing.
    if ((mkey & (SSL_kPSK | SSL_kRSAPSK)) != 0) {
        // Only the identity hint.
    } else if ((mkey & (SSL_kDHE | SSL_kDHEPSK)) != 0) {
        ok = ske_dhe(s, &parts);
    } else if ((mkey & (SSL_kECDHE | SSL_kECDHEPSK)) != 0) {
        ok = ske_ecdhe(s, &parts);
    } else if ((mkey & SSL_kSRP) != 0) {
        ok = ske_srp(s, &parts);
    } else {
        return ske_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_UNKNOWN_KEY_EXCHANGE_TYPE);
    }
    if (!ok)
        return CON_FUNC_ERROR;
    // Anonymous, SRP-authenticated and PSK suites go unsigned: ECDHE with an RSA certificate is
    // signed, while DHE-PSK sends its parameters bare.
    const bool signed_ske =
        (c->algorithm_auth & (SSL_aNULL | SSL_aSRP)) == 0 && (mkey & SSL_PSK) == 0;
    // A signing key without a chosen scheme is our own failure, not the
    // peer's.
    if (signed_ske && s->sigalg == nullptr)
        return ske_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    if ((mkey & SSL_PSK) != 0) {
        const char *hint = s->cert->psk_identity_hint;
        // A missing hint still goes out as a zero length, because the field is mandatory in PSK
        // suites. 256 bytes pass; 257 fail the handshake instead of being cut.
        const size_t len = hint != nullptr ? strlen(hint) : 0;
        if (len > kSkeMaxHint || !WPACKET_put_prefixed_bytes(pkt, hint, len, 2))
            return ske_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    for (int i = 0; i < parts.count; i++) {
        // The SRP salt has a one-byte length, the other numbers two. Padding applies to the last
        // number only, and pad_last_to is nonzero just for DHE.
        const bool srp_salt = (mkey & SSL_kSRP) != 0 && i == 2;
        const int pad = i == parts.count - 1 ? parts.pad_last_to : 0;
        if (!put_number(pkt, parts.r[i], srp_salt ? 1 : 2, pad))
            return ske_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    // Only ECDHE sets a point: curve type, two-byte group, then the point behind a one-byte
    // length.
    if (parts.point != nullptr
        && (!WPACKET_put_bytes_u8(pkt, kNamedCurve) || !WPACKET_put_bytes_u16(pkt, parts.group)
            || !WPACKET_put_prefixed_bytes(pkt, parts.point, parts.point_len, 1)))
        return ske_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    if (signed_ske && !ske_sign(s, pkt, param_off))
        return CON_FUNC_ERROR;
    return CON_FUNC_SUCCESS;
}
