// The server's reading of the ClientKeyExchange (TLS 1.2 and earlier): the
// PSK identity, the RSA-wrapped premaster under implicit rejection, the DHE
// and ECDHE values against the server's ephemeral key, SRP's A, and the GOST
// exchanges, which end where no provider offers their algorithms.
#include <cstring>

#include "../config/config_local.h"
#include "kex_cke.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/params.h"
#include "tessarn/rsa.h"
#include "tessarn/sslerr.h"
#include "tessarn/tls1.h"

namespace {

// Turns the client's key exchange message into the session's master secret.
// tls_process_client_key_exchange picks a reader from the cipher's key exchange bits. For PSK
// suites the preamble runs first, consumes the identity from the packet and leaves the key in
// s->s3.hs.psk, where ssl_generate_master_secret finds it. DHE and ECDHE need the server's
// ephemeral key in s->kex_tmp_pkey and use it up on success. A reader returns 0 on failure, and
// the dispatcher then drops the PSK. The post-process step afterwards settles whether the cached
// handshake messages stay for a signature check.
constexpr size_t kSkeMaxIdentity = 256;
// Size of the stack buffer offered to the PSK callback, and the largest length accepted back from
// it.
constexpr size_t kSkeMaxPsk = 512;
// Two version bytes followed by 46 random bytes, the fixed size of a TLS RSA premaster.
constexpr size_t kSkeRsaPremaster = 48;
constexpr int kSkeTlsPadding = 7;  // PKCS#1 v1.5 for TLS, implicit rejection
constexpr uint64_t kSkeOptNegotiatedVersion = 0x800000ULL;

// Pointer and length are reset together because ssl_generate_master_secret sizes its buffer from
// psklen without looking at the pointer first.
void ske_drop_psk(SSL_CONNECTION *s)
{
    TSRN_clear_free(s->s3.hs.psk, s->s3.hs.psklen);
    s->s3.hs.psk = nullptr;
    s->s3.hs.psklen = 0;
}

// The shared part of DHE and ECDHE: the client's value into a key with the
// server key's parameters, then the secret straight to the master secret.
int ske_ephemeral(SSL_CONNECTION *s, const PACKET *value)
{
    EVP_PKEY *skey = s->kex_tmp_pkey;
    EVP_PKEY *ckey = EVP_PKEY_new();
    int ok = 0;
    // The new key is empty, so it must take the server key's group before a bare public value can
    // be read into it.
    if (ckey == nullptr || EVP_PKEY_copy_parameters(ckey, skey) <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_COPY_PARAMETERS_FAILED);
    } else if (EVP_PKEY_set_encoded_public_key(ckey, PACKET_data(value),
                                               PACKET_remaining(value)) <= 0) {
        // A value the group refuses is the peer's fault, hence illegal_parameter; the failure
        // above is local and reported as an internal error.
        TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
    } else if (ssl_derive(s, skey, ckey, 1) != 0) {
        ok = 1;
        // The ephemeral key serves one successful exchange. With the pointer cleared, another DHE
        // or ECDHE message would stop at the missing key check. After a failure the key stays with
        // the connection.
        EVP_PKEY_free(s->kex_tmp_pkey);
        s->kex_tmp_pkey = nullptr;
    }
    EVP_PKEY_free(ckey);
    return ok;
}

}  // namespace

// Reads a 2-byte length and the identity from the front of pkt and leaves what follows for the
// next reader. On success the session holds the identity and s->s3.hs holds a heap copy of the
// key; every failure raises a fatal alert and returns 0.
int tls_process_cke_psk_preamble(SSL_CONNECTION *s, PACKET *pkt)
{
    PACKET id;
    if (!PACKET_get_length_prefixed_2(pkt, &id)) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    // Checked before anything is copied: 256 bytes pass, 257 end the handshake.
    if (PACKET_remaining(&id) > kSkeMaxIdentity) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_DATA_LENGTH_TOO_LONG);
        return 0;
    }
    if (s->psk_server_callback == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_PSK_NO_SERVER_CB);
        return 0;
    }
    // The pointer is cleared right after the free, so a failing copy leaves the session without an
    // identity instead of with a dangling one.
    TSRN_free(s->session->psk_identity);
    s->session->psk_identity = nullptr;
    if (!PACKET_strndup(&id, &s->session->psk_identity)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char psk[kSkeMaxPsk];
    // An identity with a zero byte inside is not the text the callback
    // would see: it is never looked up and counts as not found.
    const unsigned int psklen =
        PACKET_contains_zero_byte(&id)
            ? 0
            : s->psk_server_callback(SSL_CONNECTION_GET_SSL(s), s->session->psk_identity, psk,
                                     sizeof(psk));
    int ok = 0;
    // The length comes from application code, which may claim more than it was offered. 512 is
    // accepted; 513 would make the memcpy below read past psk.
    if (psklen > kSkeMaxPsk) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if (psklen == 0) {
        TSRN_HS_FATAL(s, SSL_AD_UNKNOWN_PSK_IDENTITY, SSL_R_PSK_IDENTITY_NOT_FOUND);
    } else {
        // A key left from earlier is wiped and freed before its pointer is overwritten, otherwise
        // it would leak.
        ske_drop_psk(s);
        s->s3.hs.psk = static_cast<unsigned char *>(TSRN_malloc(psklen));
        if (s->s3.hs.psk == nullptr) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        } else {
            memcpy(s->s3.hs.psk, psk, psklen);
            s->s3.hs.psklen = psklen;
            ok = 1;
        }
    }
    // Every path after the callback comes through here, failures included, so the key does not
    // linger on the stack.
    TESSARN_wipe(psk, sizeof(psk));
    return ok;
}

// Implicit rejection: a bad padding, version or length yields a random
// premaster of the right size, so nothing here branches on the padding and
// the handshake goes on to fail at the Finished check.
int tls_process_cke_rsa(SSL_CONNECTION *s, PACKET *pkt)
{
    // The key comes from the certificate's RSA slot, not from an ephemeral key, so kex_tmp_pkey
    // plays no part in this exchange.
    EVP_PKEY *rsa = s->cert != nullptr ? s->cert->pkeys[SSL_PKEY_RSA].privatekey : nullptr;
    if (rsa == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_MISSING_RSA_CERTIFICATE);
        return 0;
    }
    PACKET enc;
    // At version 0x0100 the ciphertext has no length prefix and is simply the rest of the packet.
    // Otherwise a 2-byte length must cover the remainder exactly: a 256-byte ciphertext makes a
    // 258-byte body.
    if (s->version == 0x0100) {
        enc = *pkt;
    } else if (!PACKET_get_length_prefixed_2(pkt, &enc) || PACKET_remaining(pkt) != 0) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    auto *pms = static_cast<unsigned char *>(TSRN_malloc(kSkeRsaPremaster));
    if (pms == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(ctx->libctx, rsa, ctx->propq);
    if (pctx == nullptr) {
        TSRN_clear_free(pms, kSkeRsaPremaster);
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return 0;
    }
    // The parameters are built from the addresses of these two locals, so both must stay in scope
    // until the parameters have been set.
    unsigned int client_version = (unsigned int)s->client_version;
    unsigned int negotiated = (unsigned int)s->version;
    TSRN_PARAM params[3];
    int n = 0;
    // The version inside the premaster is the one the client offered in its hello, which can be
    // higher than the negotiated one; comparing against the offer exposes a rollback.
    params[n++] = TSRN_PARAM_construct_uint("tls-client-version", &client_version);
    if ((s->options & kSkeOptNegotiatedVersion) != 0)
        params[n++] = TSRN_PARAM_construct_uint("tls-negotiated-version", &negotiated);
    params[n] = TSRN_PARAM_construct_end();
    // Goes in as the buffer's size and comes back as the number of bytes written, so it is set
    // here and tested again after the decryption.
    size_t outlen = kSkeRsaPremaster;
    int ok = 0;
    if (EVP_PKEY_decrypt_init(pctx) <= 0 ||
        EVP_PKEY_CTX_choose_rsa_padding(pctx, kSkeTlsPadding) <= 0 ||
        EVP_PKEY_CTX_set_params(pctx, params) <= 0 ||
        EVP_PKEY_decrypt(pctx, pms, &outlen, PACKET_data(&enc), PACKET_remaining(&enc)) <= 0 ||
        outlen != kSkeRsaPremaster) {
        TSRN_HS_FATAL(s, SSL_AD_DECRYPT_ERROR, SSL_R_DECRYPTION_FAILED);
        TSRN_clear_free(pms, kSkeRsaPremaster);
    } else {
        // The last argument hands pms over: it is wiped and freed inside, whether or not the
        // derivation succeeds, so it must not be freed here as in the branch above.
        ok = ssl_generate_master_secret(s, pms, kSkeRsaPremaster, 1);
    }
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

// Expects a 2-byte length and a public value that fill the body exactly. A 256-byte value arrives
// as 01 00 and 256 bytes, 258 in all; one byte more is a decode error.
int tls_process_cke_dhe(SSL_CONNECTION *s, PACKET *pkt)
{
    PACKET value;
    if (!PACKET_get_length_prefixed_2(pkt, &value) || PACKET_remaining(pkt) != 0) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_DH_PUBLIC_VALUE_LENGTH_IS_WRONG);
        return 0;
    }
    // ske_ephemeral uses this key without a check of its own, so its presence must be settled
    // here.
    if (s->kex_tmp_pkey == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_MISSING_TMP_DH_KEY);
        return 0;
    }
    if (PACKET_remaining(&value) == 0) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_MISSING_TMP_DH_KEY);
        return 0;
    }
    return ske_ephemeral(s, &value);
}

// Unlike DHE, the point has a 1-byte length. An uncompressed P-256 point of 65 bytes arrives as
// 0x41 and the point, 66 bytes in all. An empty body and an empty point are refused separately,
// with different alerts.
int tls_process_cke_ecdhe(SSL_CONNECTION *s, PACKET *pkt)
{
    if (PACKET_remaining(pkt) == 0) {
        // No ephemeral point: fixed ECDH client keys are not supported.
        TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_MISSING_TMP_ECDH_KEY);
        return 0;
    }
    PACKET value;
    if (!PACKET_get_length_prefixed_1(pkt, &value) || PACKET_remaining(&value) == 0 ||
        PACKET_remaining(pkt) != 0) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (s->kex_tmp_pkey == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_MISSING_TMP_ECDH_KEY);
        return 0;
    }
    return ske_ephemeral(s, &value);
}

int tls_process_cke_srp(SSL_CONNECTION *s, PACKET *pkt)
{
    unsigned int len = 0;
    const unsigned char *data = nullptr;
    if (!PACKET_get_net_2(pkt, &len) || !PACKET_get_bytes(pkt, &data, len)) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_SRP_A_LENGTH);
        return 0;
    }
    TLS_SRP_STATE &st = s->srp_ctx;
    BIGNUM *A = BN_from_bytes_be(data, (int)len, nullptr);
    if (A == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_BN_LIB);
        return 0;
    }
    // The SRP state takes ownership of A before the range check, so none of the later error
    // returns has to free it.
    BN_release(st.A);
    st.A = A;
    // A must lie between 1 and N-1. A multiple of N would force the shared secret to a value known
    // without the password, and below N zero is the one multiple left. With N = 23, both 0 and 23
    // are refused and 22 passes.
    if (st.N == nullptr || BN_compare_magnitude(A, st.N) >= 0 || BN_test_zero(A)) {
        TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_SRP_PARAMETERS);
        return 0;
    }
    // The copy is made before the old name is freed, so a failed allocation leaves the session's
    // name intact. Without a login the session's name becomes null.
    char *login = st.login != nullptr ? TSRN_strdup(st.login) : nullptr;
    if (st.login != nullptr && login == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    TSRN_free(s->session->srp_username);
    s->session->srp_username = login;
    if (!srp_generate_server_master_secret(s)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// No provider offers GOST key transport: with no key of the slot the
// exchange ends as a missing key would, else at the failed context.
int tls_process_cke_gost(SSL_CONNECTION *s, PACKET *)
{
    // GOST12 suites try the 512-bit slot, then the 256-bit one, then GOST01; other suites look at
    // GOST01 alone.
    const bool g12 = s->new_cipher != nullptr && (s->new_cipher->algorithm_auth & SSL_aGOST12);
    EVP_PKEY *key = nullptr;
    if (s->cert != nullptr) {
        if (g12) {
            key = s->cert->pkeys[SSL_PKEY_GOST12_512].privatekey;
            if (key == nullptr)
                key = s->cert->pkeys[SSL_PKEY_GOST12_256].privatekey;
        }
        if (key == nullptr)
            key = s->cert->pkeys[SSL_PKEY_GOST01].privatekey;
    }
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    // A missing key gives a null context, so both cases share one error path below.
    EVP_PKEY_CTX *pctx =
        key != nullptr ? EVP_PKEY_CTX_new_from_pkey(ctx->libctx, key, ctx->propq) : nullptr;
    if (pctx == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return 0;
    }
    // The result picks the alert and the reason; the exchange returns 0 either way.
    const int init = EVP_PKEY_decrypt_init(pctx);
    EVP_PKEY_CTX_free(pctx);
    TSRN_HS_FATAL(s, init <= 0 ? SSL_AD_INTERNAL_ERROR : SSL_AD_DECODE_ERROR,
                  init <= 0 ? ERR_R_INTERNAL_ERROR : SSL_R_DECRYPTION_FAILED);
    return 0;
}

// Returns 0 on every path. The cipher and the ukm are checked first; after that, the presence of a
// GOST12 key merely selects the reported reason. There is no fallback to the GOST01 slot here.
int tls_process_cke_gost18(SSL_CONNECTION *s, PACKET *)
{
    unsigned char ukm[32];
    if (cke_gost18_cipher_id(s) == 0 || !cke_gost_ukm(s, ukm)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TESSARN_wipe(ukm, sizeof(ukm));
    EVP_PKEY *key = nullptr;
    if (s->cert != nullptr) {
        key = s->cert->pkeys[SSL_PKEY_GOST12_512].privatekey;
        if (key == nullptr)
            key = s->cert->pkeys[SSL_PKEY_GOST12_256].privatekey;
    }
    TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR,
                  key == nullptr ? SSL_R_BAD_HANDSHAKE_STATE : ERR_R_EVP_LIB);
    return 0;
}

MSG_PROCESS_RETURN tls_process_client_key_exchange(SSL_CONNECTION *s, PACKET *pkt)
{
    // Without a cipher the mask is 0, which matches no branch and ends at the unknown cipher
    // error.
    const uint32_t alg_k = s->new_cipher != nullptr ? s->new_cipher->algorithm_mkey : 0;
    int ok;
    // This branch is entered when the preamble fails. When it succeeds, the chain goes on with pkt
    // already past the identity, so a DHE-PSK message reaches the DHE reader as if it were plain
    // DHE.
    if ((alg_k & SSL_PSK) != 0 && !tls_process_cke_psk_preamble(s, pkt)) {
        ok = 0;
    } else if ((alg_k & SSL_kPSK) != 0) {
        if (PACKET_remaining(pkt) != 0) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            ok = 0;
        } else {
            // No other secret exists for plain PSK; ssl_generate_master_secret puts zeros of the
            // PSK's length in its place.
            ok = ssl_generate_master_secret(s, nullptr, 0, 0);
        }
    } else if ((alg_k & (SSL_kRSA | SSL_kRSAPSK)) != 0) {
        ok = tls_process_cke_rsa(s, pkt);
    } else if ((alg_k & (SSL_kDHE | SSL_kDHEPSK)) != 0) {
        ok = tls_process_cke_dhe(s, pkt);
    } else if ((alg_k & (SSL_kECDHE | SSL_kECDHEPSK)) != 0) {
        ok = tls_process_cke_ecdhe(s, pkt);
    } else if ((alg_k & SSL_kSRP) != 0) {
        ok = tls_process_cke_srp(s, pkt);
    } else if ((alg_k & SSL_kGOST) != 0) {
        ok = tls_process_cke_gost(s, pkt);
    } else if ((alg_k & SSL_kGOST18) != 0) {
        ok = tls_process_cke_gost18(s, pkt);
    } else {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_UNKNOWN_CIPHER_TYPE);
        ok = 0;
    }
    if (!ok) {
        // A failure may come after the preamble stored the key but before the master secret
        // consumed it, so it is dropped here for all readers at once.
        ske_drop_psk(s);
        return MSG_PROCESS_ERROR;
    }
    return MSG_PROCESS_CONTINUE_PROCESSING;
}

// With no client certificate (or one proved by the key agreement) the
// cached records are digested and dropped; otherwise they stay for the
// CertificateVerify.
WORK_STATE tls_post_process_client_key_exchange(SSL_CONNECTION *s, WORK_STATE)
{
    const bool peer = s->session != nullptr &&
                      (s->session->peer != nullptr || s->session->peer_rpk != nullptr);
    if (s->statem.no_cert_verify != 0 || !peer)
        return ssl3_digest_cached_records(s, 0) ? WORK_FINISHED_CONTINUE : WORK_ERROR;
    // The client's signature covers these cached messages, so without them the coming
    // CertificateVerify could not be checked.
    if (!s->s3.hs.buf_on) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return WORK_ERROR;
    }
    return ssl3_digest_cached_records(s, 1) ? WORK_FINISHED_CONTINUE : WORK_ERROR;
}
