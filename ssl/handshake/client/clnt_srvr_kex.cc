// The TLS 1.2 ServerKeyExchange: the PSK identity hint, the server's
// ephemeral ECDHE or finite-field DH key or SRP parameters, and the signature over both
// randoms and the parameters.
#include <cstring>

#include "tessarn/bn.h"
#include "tessarn/param_build.h"

#include "../../config/sigalg_local.h"
#include "../../session/ssl_sess_local.h"
#include "../statem_local.h"
#include "clnt_local.h"

namespace {

// Each exchange parser consumes its parameters from the packet, stores them in the connection or
// session, and reports the key expected to have signed them. The entry point remembers where the
// message began, so the signature check covers precisely the bytes the parsers consumed, including
// any PSK hint. If no key is reported, the exchange is accepted only for suites that allow
// unsigned parameters, and the message must end there. Ephemeral ECDHE and DH keys end up in
// s->exts.peer_tmp, which is cleared at the start so that no key from an earlier exchange
// survives.
constexpr int kPssPadding = 6;
constexpr int kSaltIsDigestLength = -1;
// The limit is inclusive: a hint of 256 bytes passes, one of 257 is refused.
constexpr size_t kMaxHint = 256;

MSG_PROCESS_RETURN ske_fail(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return MSG_PROCESS_ERROR;
}

}  // namespace

int tls_process_ske_psk_preamble(SSL_CONNECTION *s, PACKET *pkt)
{
    PACKET hint;
    if (!PACKET_get_length_prefixed_2(pkt, &hint)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return 0;
    }
    if (PACKET_remaining(&hint) > kMaxHint) {
        tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_DATA_LENGTH_TOO_LONG, nullptr);
        return 0;
    }
    SSL_SESSION *sess = s->session;
    // The session owns the hint. It is cleared right after being freed, so an empty hint, or a
    // failed copy, leaves no pointer to the old string.
    TSRN_free(sess->psk_identity_hint);
    sess->psk_identity_hint = nullptr;
    if (PACKET_remaining(&hint) > 0 && !PACKET_strndup(&hint, &sess->psk_identity_hint)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

int tls_process_ske_ecdhe(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **pkey)
{
    unsigned int curve_type = 0, group = 0;
    PACKET point;
    // An X25519 exchange reads 03 00 1D 20 and then 32 bytes: curve type 3 (named group), group
    // 29, point length 32, public key. Type and group are checked before the point is looked at.
    if (!PACKET_get_1(pkt, &curve_type) || !PACKET_get_net_2(pkt, &group)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT, nullptr);
        return 0;
    }
    // Only named groups of our own list.
    if (curve_type != 3 || !tls1_group_id_acceptable(s, (uint16_t)group, 1)) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CURVE, nullptr);
        return 0;
    }
    // This key holds only the group's parameters at first; the server's public value is added
    // further down.
    EVP_PKEY *key = ssl_generate_param_group(s, (uint16_t)group);
    if (key == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_UNABLE_TO_FIND_ECDH_PARAMETERS, nullptr);
        return 0;
    }
    EVP_PKEY_free(s->exts.peer_tmp);
    // The connection takes the key over before the point is parsed, so the error returns below
    // have nothing to free.
    s->exts.peer_tmp = key;
    if (!PACKET_get_length_prefixed_1(pkt, &point)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return 0;
    }
    // The length and validity of the point depend on the group, so the decoding is left to the key
    // object. A refusal is the peer's error, hence illegal_parameter.
    if (tls1_set_peer_encoded_key(key, PACKET_data(&point), PACKET_remaining(&point)) <= 0) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_ECPOINT, nullptr);
        return 0;
    }
    const uint32_t auth = s->new_cipher->algorithm_auth;
    *pkey = (auth & (SSL_aECDSA | SSL_aRSA)) != 0 ? get_peer_public_key(s) : nullptr;
    // Recorded only once the point has been accepted, so a refused exchange does not change the
    // session's group.
    s->session->kex_group = group;
    return 1;
}

namespace {

// One big-endian number with a 2-byte length; null when short or out of memory
// (the alert has been raised).
BIGNUM *ske_get_bn2(SSL_CONNECTION *s, PACKET *pkt)
{
    PACKET v;
    if (!PACKET_get_length_prefixed_2(pkt, &v)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return nullptr;
    }
    BIGNUM *bn = BN_from_bytes_be(PACKET_data(&v), (int)PACKET_remaining(&v), nullptr);
    if (bn == nullptr)
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_BN_LIB, nullptr);
    return bn;
}

// The server's DH key from p, g and its public value, checked before use.
EVP_PKEY *ske_dh_key(SSL_CONNECTION *s, const BIGNUM *p, const BIGNUM *g, const BIGNUM *pub)
{
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    TSRN_PARAM *params = nullptr;
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *pctx = nullptr, *kctx = nullptr;
    // The branches form one chain in which the first failing step raises its alert and the later
    // ones are skipped. All of them then meet at the common cleanup. The three numbers remain the
    // caller's.
    if (bld == nullptr || !TSRN_PARAM_BLD_push_BN(bld, "p", p) || !TSRN_PARAM_BLD_push_BN(bld, "g", g)
        || !TSRN_PARAM_BLD_push_BN(bld, "pub", pub) || (params = TSRN_PARAM_BLD_to_param(bld)) == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    } else if ((pctx = EVP_PKEY_CTX_new_from_name(sctx->libctx, "DH", sctx->propq)) == nullptr
               || EVP_PKEY_fromdata_init(pctx) <= 0
               || EVP_PKEY_fromdata(pctx, &key, EVP_PKEY_KEYPAIR, params) <= 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_DH_VALUE, nullptr);
    } else if ((kctx = EVP_PKEY_CTX_new_from_pkey(sctx->libctx, key, sctx->propq)) == nullptr
               || EVP_PKEY_param_check_quick(kctx) != 1 || EVP_PKEY_public_check(kctx) != 1) {
        // Refuses the public values 0, 1, p-1 and p and beyond.
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DH_VALUE, nullptr);
        // Freeing and clearing the key makes the function return null, which is how the caller
        // learns that the values were refused.
        EVP_PKEY_free(key);
        key = nullptr;
    } else if (!ssl_security_check(s, SSL_SECOP_TMP_DH, EVP_PKEY_get_security_bits(key), 0, key)) {
        tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_DH_KEY_TOO_SMALL, nullptr);
        EVP_PKEY_free(key);
        key = nullptr;
    }
    // The pointers start as null and these functions accept null, so the cleanup is correct
    // whichever step failed.
    EVP_PKEY_CTX_free(kctx);
    EVP_PKEY_CTX_free(pctx);
    TSRN_PARAM_free(params);
    TSRN_PARAM_BLD_free(bld);
    return key;
}

}  // namespace

int tls_process_ske_srp(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **pkey)
{
    PACKET prime, generator, salt, server_pub;
    // The fields are prime, generator, salt and server public value, in that order. The salt alone
    // has a 1-byte length; reading it with two would shift what follows.
    if (!PACKET_get_length_prefixed_2(pkt, &prime) || !PACKET_get_length_prefixed_2(pkt, &generator)
        || !PACKET_get_length_prefixed_1(pkt, &salt)
        || !PACKET_get_length_prefixed_2(pkt, &server_pub)) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return 0;
    }
    TLS_SRP_STATE &st = s->srp_ctx;
    // The two arrays run in parallel, so slot i receives value i. Reordering one without the other
    // would store a number under the wrong parameter.
    BIGNUM **slots[] = {&st.N, &st.g, &st.s, &st.B};
    PACKET *values[] = {&prime, &generator, &salt, &server_pub};
    for (size_t i = 0; i < sizeof(slots) / sizeof(slots[0]); i++) {
        // The old number is released before being replaced. If the conversion fails the slot is
        // left null, not pointing at freed memory.
        BN_release(*slots[i]);
        *slots[i] = BN_from_bytes_be(PACKET_data(values[i]), (int)PACKET_remaining(values[i]), nullptr);
        if (*slots[i] == nullptr) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_BN_LIB, nullptr);
            return 0;
        }
    }
    // The check needs all four numbers in place, so it follows the loop, and it must pass before
    // the exchange is accepted.
    if (!srp_verify_server_param(s))
        return 0;
    // Only SRP suites with RSA or DSS authentication sign the parameters. For the others the key
    // is null, which the caller takes as an unsigned exchange.
    const uint32_t auth = s->new_cipher->algorithm_auth;
    *pkey = (auth & (SSL_aRSA | SSL_aDSS)) != 0 ? get_peer_public_key(s) : nullptr;
    return 1;
}

int tls_process_ske_dhe(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **pkey)
{
    // Prime, generator and public value are read in wire order. A failed read turns the rest into
    // null without touching the packet again, so one alert is raised and a single test on key
    // covers every case.
    BIGNUM *p = ske_get_bn2(s, pkt);
    BIGNUM *g = p != nullptr ? ske_get_bn2(s, pkt) : nullptr;
    BIGNUM *pub = g != nullptr ? ske_get_bn2(s, pkt) : nullptr;
    EVP_PKEY *key = pub != nullptr ? ske_dh_key(s, p, g, pub) : nullptr;
    BN_release(p);
    BN_release(g);
    BN_release(pub);
    if (key == nullptr)
        return 0;
    // peer_tmp takes ownership of the new key, and the previous one is freed first. The numbers
    // were already released, since the key no longer needs them.
    EVP_PKEY_free(s->exts.peer_tmp);
    s->exts.peer_tmp = key;
    const uint32_t auth = s->new_cipher->algorithm_auth;
    *pkey = (auth & (SSL_aRSA | SSL_aDSS)) != 0 ? get_peer_public_key(s) : nullptr;
    return 1;
}

namespace {

// Checks the signature over the randoms and params against the server key.
MSG_PROCESS_RETURN verify_ske(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY *pkey,
                              const unsigned char *params, size_t paramslen)
{
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    // Protocol versions with signature algorithms name the scheme in two bytes before the
    // signature, and it must suit the server's key. Older versions send no such field, so the
    // default for the key type is recorded instead.
    if ((s->ssl.method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) != 0) {
        unsigned int sigalg = 0;
        if (!PACKET_get_net_2(pkt, &sigalg))
            return ske_fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT);
        if (tls12_check_peer_sigalg(s, (uint16_t)sigalg, pkey) <= 0)
            return MSG_PROCESS_ERROR;
    } else if (!tls1_record_default_peer_sigalg(s, pkey)) {
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, SSL_R_LEGACY_SIGALG_DISALLOWED_OR_UNSUPPORTED);
    }
    // The digest may stay null for schemes that hash internally, such as Ed25519. That is why the
    // name passed to the verification setup is optional.
    const EVP_MD *md = nullptr;
    if (s->peer_sigalg == nullptr || !tls1_sigalg_digest(sctx, s->peer_sigalg, &md))
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_DIGEST_ALGORITHM);
    PACKET sig;
    // The signature is the last field, so bytes behind it are an error.
    if (!PACKET_get_length_prefixed_2(pkt, &sig) || PACKET_remaining(pkt) != 0)
        return ske_fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    unsigned char *tbs = nullptr;
    // The signed data is the client random, the server random and the raw parameters. For the
    // X25519 example of 36 parameter bytes that makes 32 + 32 + 36 = 100 bytes. A length of zero
    // means it could not be built.
    const size_t tbslen = construct_key_exchange_tbs(s, &tbs, params, paramslen);
    // The result starts as an error and changes only after the signature has verified, so the
    // other branches fail without setting it.
    MSG_PROCESS_RETURN ret = MSG_PROCESS_ERROR;
    if (tbslen == 0) {
        // its failure raised the alert
    } else if (mctx == nullptr
               || EVP_DigestVerifyInit_ex(mctx, &pctx, md != nullptr ? EVP_MD_get0_name(md) : nullptr,
                                          sctx->libctx, sctx->propq, pkey, nullptr)
                      <= 0
               || (s->peer_sigalg->sig == EVP_PKEY_RSA_PSS
                   && (EVP_PKEY_CTX_choose_rsa_padding(pctx, kPssPadding) <= 0
                       || EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, kSaltIsDigestLength) <= 0))) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB, nullptr);
    } else if (EVP_DigestVerify(mctx, PACKET_data(&sig), PACKET_remaining(&sig), tbs, tbslen) <= 0) {
        tsrn_statem_fatal(s, SSL_AD_DECRYPT_ERROR, SSL_R_BAD_SIGNATURE, nullptr);
    } else {
        ret = MSG_PROCESS_CONTINUE_READING;
    }
    // pctx belongs to mctx and goes with it, so it is not freed separately.
    TSRN_free(tbs);
    EVP_MD_CTX_free(mctx);
    return ret;
}

}  // namespace

MSG_PROCESS_RETURN tls_process_key_exchange(SSL_CONNECTION *s, PACKET *pkt)
{
    EVP_PKEY_free(s->exts.peer_tmp);
    s->exts.peer_tmp = nullptr;
    const SSL_CIPHER *c = s->new_cipher;
    if (c == nullptr || s->session == nullptr)
        return ske_fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    const uint32_t mkey = c->algorithm_mkey;
    // Taken before the PSK hint is read, because the signed parameters begin at the first byte of
    // the message.
    const unsigned char *start = PACKET_data(pkt);
    if ((mkey & SSL_PSK) != 0 && !tls_process_ske_psk_preamble(s, pkt))
        return MSG_PROCESS_ERROR;
    EVP_PKEY *pkey = nullptr;
    // These two exchanges carry only the identity hint, which has already been read, so pkey stays
    // null.
    if ((mkey & (SSL_kPSK | SSL_kRSAPSK)) != 0) {
        // nothing more
    } else if ((mkey & (SSL_kECDHE | SSL_kECDHEPSK)) != 0) {
        if (!tls_process_ske_ecdhe(s, pkt, &pkey))
            return MSG_PROCESS_ERROR;
    } else if ((mkey & (SSL_kDHE | SSL_kDHEPSK)) != 0) {
        if (!tls_process_ske_dhe(s, pkt, &pkey))
            return MSG_PROCESS_ERROR;
    } else if ((mkey & SSL_kSRP) != 0) {
        if (!tls_process_ske_srp(s, pkt, &pkey))
            return MSG_PROCESS_ERROR;
    } else if (mkey != 0) {
        return ske_fail(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
    }
    // The parsers have stopped at the end of the parameters, so the distance from start is their
    // length, and pkt now points at the signature fields.
    if (pkey != nullptr)
        return verify_ske(s, pkt, pkey, start, (size_t)(PACKET_data(pkt) - start));
    if ((c->algorithm_auth & (SSL_aNULL | SSL_aSRP)) == 0 && (mkey & SSL_PSK) == 0) {
        // The exchange should have been signed.
        if (ssl3_check_cert_and_algorithm(s))
            tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_DATA, nullptr);
        // The certificate check raises its own alert when it fails; the decode error is raised
        // only when it passes. Either way the handshake ends with a single alert.
        return MSG_PROCESS_ERROR;
    }
    // An unsigned exchange has nothing after its parameters, so the message must be used up here.
    if (PACKET_remaining(pkt) != 0)
        return ske_fail(s, SSL_AD_DECODE_ERROR, SSL_R_EXTRA_DATA_IN_MESSAGE);
    return MSG_PROCESS_CONTINUE_READING;
}
