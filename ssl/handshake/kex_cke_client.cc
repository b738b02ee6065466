// The client's ClientKeyExchange (TLS 1.2 and earlier) for every key
// exchange: the PSK identity first where a PSK is used, then the RSA-wrapped
// premaster, the DHE or ECDHE public value, the GOST key transport or SRP's
// A; and the post-work that turns the premaster into the master secret.
#include <cstring>

#include "crypto/srp.h"
#include "kex_cke.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/rand.h"
#include "tessarn/sslerr.h"
#include "tessarn/tls1.h"
#include "tessarn/x509_cert.h"

namespace {

// The longest identity taken from the PSK callback, without its terminator; the buffer that
// receives it is one byte longer.
constexpr size_t kCkeMaxIdentity = 256;
constexpr size_t kCkeMaxPsk = 512;
constexpr size_t kCkeRsaPremaster = 48;
constexpr uint32_t kCkeCommonSsl = ERR_LIB_SSL | ERR_RFLAG_COMMON;
constexpr uint32_t kCkeMagma = 0x400000U, kCkeKuznyechik = 0x800000U;

// Runs when building the ClientKeyExchange fails, whichever step failed. Each length must still
// match its pointer here, since it tells TSRN_clear_free how much to wipe. Pointers and lengths
// are reset together so that later code finds no stale secret.
void cke_drop_secrets(SSL_CONNECTION *s)
{
    TSRN_clear_free(s->s3.premaster, s->s3.premaster_len);
    s->s3.premaster = nullptr;
    s->s3.premaster_len = 0;
    TSRN_clear_free(s->s3.hs.psk, s->s3.hs.psklen);
    s->s3.hs.psk = nullptr;
    s->s3.hs.psklen = 0;
}

// Takes ownership of pms, which must be a heap block of len bytes. A premaster left from before is
// wiped and freed first, so pms must not be the block already stored.
void cke_set_premaster(SSL_CONNECTION *s, unsigned char *pms, size_t len)
{
    TSRN_clear_free(s->s3.premaster, s->s3.premaster_len);
    s->s3.premaster = pms;
    s->s3.premaster_len = len;
}

// A raw public key wins over a certificate. The result is borrowed from the session, so callers
// must not free it; null means there is no session or the peer supplied neither form.
EVP_PKEY *cke_peer_key(SSL_CONNECTION *s)
{
    if (s->session == nullptr)
        return nullptr;
    if (s->session->peer_rpk != nullptr)
        return s->session->peer_rpk;
    return s->session->peer != nullptr ? X509_get0_pubkey(s->session->peer) : nullptr;
}

// Both the DHE and the ECDHE public value: a key like the server's, the
// shared secret kept as premaster, the encoded value with its length.
int cke_ephemeral(SSL_CONNECTION *s, WPACKET *pkt, bool ec)
{
    EVP_PKEY *peer = s->exts.peer_tmp;
    if (peer == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The peer key supplies the parameters, so both keys share one group. The new key belongs to
    // this function and is freed at the end, after the derivation and the encoding have used it.
    EVP_PKEY *mine = ssl_generate_pkey_from_params(s, peer);
    if (mine == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ec ? kCkeCommonSsl : ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The encoding is a heap buffer released on every path below. Its length prefix is one byte
    // for ECDHE and two for DHE: a 65-byte point is sent as 0x41 plus the point, while a 256-byte
    // DHE value is preceded by 0x01 0x00.
    unsigned char *enc = nullptr;
    size_t enclen = 0;
    int ok = 0;
    // The last argument 0 keeps the shared secret as premaster and does not feed it to the key
    // schedule; tls_client_key_exchange_post_work picks it up later.
    if (ssl_derive(s, mine, peer, 0) == 0) {
        // ssl_derive raised the alert
    } else if ((enclen = EVP_PKEY_get_encoded_public_key(mine, &enc)) == 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ec ? ERR_R_EC_LIB : ERR_R_INTERNAL_ERROR);
    } else if (!WPACKET_put_prefixed_bytes(pkt, enc, enclen, ec ? 1 : 2)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else {
        ok = 1;
    }
    TSRN_free(enc);
    EVP_PKEY_free(mine);
    return ok;
}

}  // namespace

// Asks the application's callback for an identity and key, keeps the key in the handshake state
// and the identity in the session, and writes the identity with a 2-byte length. The key itself is
// never put in the packet. A return of 0 comes after a fatal alert.
int tls_construct_cke_psk_preamble(SSL_CONNECTION *s, WPACKET *pkt)
{
    if (s->psk_client_callback == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_PSK_NO_CLIENT_CB);
        return 0;
    }
    // The callback is told 256 bytes while the buffer holds 257 zeroed ones, so an identity that
    // fills the whole allowance still ends in a zero. If strnlen finds no zero in all 257 bytes,
    // the result exceeds the limit and is refused.
    char identity[kCkeMaxIdentity + 1];
    unsigned char psk[kCkeMaxPsk];
    memset(identity, 0, sizeof(identity));
    // An empty hint is passed to the callback as null, so the application sees one form of "no
    // hint".
    const char *hint = s->session != nullptr ? s->session->psk_identity_hint : nullptr;
    if (hint != nullptr && hint[0] == '\0')
        hint = nullptr;
    int ok = 0;
    unsigned char *psk_copy = nullptr;
    char *id_copy = nullptr;
    size_t idlen = 0;
    const unsigned int psklen =
        s->psk_client_callback(SSL_CONNECTION_GET_SSL(s), hint, identity, kCkeMaxIdentity, psk,
                               sizeof(psk));
    // The length comes from application code, so it is checked before it sizes an allocation or a
    // copy: above 512 is refused, and 0 means that no key was found.
    if (psklen > kCkeMaxPsk) {
        TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, ERR_R_INTERNAL_ERROR);
    } else if (psklen == 0) {
        TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_PSK_IDENTITY_NOT_FOUND);
    } else if ((idlen = strnlen(identity, sizeof(identity))) > kCkeMaxIdentity) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if ((psk_copy = static_cast<unsigned char *>(TSRN_malloc(psklen))) == nullptr ||
               (id_copy = TSRN_strndup(identity, idlen)) == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    } else {
        // Both copies exist by now, so an allocation failure leaves the earlier key and identity
        // untouched. Each local pointer is nulled once its block is handed over, which keeps the
        // cleanup below from freeing what the connection or session now owns.
        memcpy(psk_copy, psk, psklen);
        TSRN_clear_free(s->s3.hs.psk, s->s3.hs.psklen);
        s->s3.hs.psk = psk_copy;
        s->s3.hs.psklen = psklen;
        psk_copy = nullptr;
        TSRN_free(s->session->psk_identity);
        s->session->psk_identity = id_copy;
        id_copy = nullptr;
        if (!WPACKET_put_prefixed_bytes(pkt, identity, idlen, 2))
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        else
            ok = 1;
    }
    // psk_copy is still set only when the identity copy failed after the key copy was allocated.
    // The stack buffers are wiped on success and failure alike, as the callback may have filled
    // them in either case.
    if (psk_copy != nullptr)
        TSRN_clear_free(psk_copy, psklen);
    TSRN_free(id_copy);
    TESSARN_wipe(psk, sizeof(psk));
    TESSARN_wipe(identity, sizeof(identity));
    return ok;
}

// Builds a 48-byte premaster, encrypts it to the peer's RSA key straight into the packet behind a
// 2-byte length, and keeps the plaintext for the post-work. The steps form one chain in which the
// first failure skips the rest, and the cleanup at the end serves every outcome.
int tls_construct_cke_rsa(SSL_CONNECTION *s, WPACKET *pkt)
{
    EVP_PKEY *peer = cke_peer_key(s);
    if (peer == nullptr || !EVP_PKEY_is_a(peer, "RSA")) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    auto *pms = static_cast<unsigned char *>(TSRN_malloc(kCkeRsaPremaster));
    if (pms == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    // The premaster opens with the client_version field, high byte first, and not with a
    // separately looked-up negotiated version: 0x0303 gives 03 03. The other 46 bytes are random.
    pms[0] = (unsigned char)(s->client_version >> 8);
    pms[1] = (unsigned char)s->client_version;
    EVP_PKEY_CTX *pctx = nullptr;
    unsigned char *out = nullptr;
    size_t outlen = 0;
    int ok = 0;
    // The first encrypt call has no output buffer and only reports the size needed; the second
    // writes into the space reserved in the packet. With a 2048-bit key that is 256 bytes, or 258
    // with the length prefix.
    if (RAND_bytes_ex(ctx->libctx, pms + 2, kCkeRsaPremaster - 2, 0) <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_RAND_LIB);
    } else if (!WPACKET_open_sub_len(pkt, 2)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if ((pctx = EVP_PKEY_CTX_new_from_pkey(ctx->libctx, peer, ctx->propq)) == nullptr ||
               EVP_PKEY_encrypt_init(pctx) <= 0 ||
               EVP_PKEY_encrypt(pctx, nullptr, &outlen, pms, kCkeRsaPremaster) <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    } else if (!WPACKET_allocate_bytes(pkt, outlen, &out) ||
               EVP_PKEY_encrypt(pctx, out, &outlen, pms, kCkeRsaPremaster) <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_RSA_ENCRYPT);
    } else if (!WPACKET_close(pkt)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if (ssl_log_rsa_client_key_exchange(s, out, outlen, pms, kCkeRsaPremaster)) {
        // Ownership passes to the connection, and nulling pms keeps the wipe below away from the
        // stored secret. On the other branches pms is still set and is wiped and freed there.
        cke_set_premaster(s, pms, kCkeRsaPremaster);
        pms = nullptr;
        ok = 1;
    }
    EVP_PKEY_CTX_free(pctx);
    TSRN_clear_free(pms, kCkeRsaPremaster);
    return ok;
}

int tls_construct_cke_dhe(SSL_CONNECTION *s, WPACKET *pkt) { return cke_ephemeral(s, pkt, false); }

int tls_construct_cke_ecdhe(SSL_CONNECTION *s, WPACKET *pkt) { return cke_ephemeral(s, pkt, true); }

// Returns 0 without a suite or with another cipher, which tls_construct_cke_gost18 treats as
// failure. The Magma bit is tested first and would win if both were set.
int cke_gost18_cipher_id(const SSL_CONNECTION *s)
{
    const uint32_t enc = s->new_cipher != nullptr ? s->new_cipher->algorithm_enc : 0;
    if ((enc & kCkeMagma) != 0)
        return 1188;
    if ((enc & kCkeKuznyechik) != 0)
        return 1013;
    return 0;
}

// Hashes the client random and then the server random, 64 bytes in all, into 32 bytes at out,
// which must have that much room. The order matters, since swapping the randoms gives a different
// value. The chained tests stop at the first failure, and both objects are released either way.
int cke_gost_ukm(const SSL_CONNECTION *s, unsigned char *out)
{
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    EVP_MD *md = EVP_MD_fetch(ctx->libctx, "md_gost12_256", ctx->propq);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    unsigned int len = 0;
    const int ok = md != nullptr && mctx != nullptr && EVP_DigestInit_ex(mctx, md, nullptr) &&
                   EVP_DigestUpdate(mctx, s->s3.hs.client_random, 32) &&
                   EVP_DigestUpdate(mctx, s->s3.hs.server_random, 32) &&
                   EVP_DigestFinal_ex(mctx, out, &len) && len == 32;
    EVP_MD_CTX_free(mctx);
    EVP_MD_free(md);
    return ok;
}

// No provider offers the GOST algorithms: the exchange ends at the digest
// fetch, or at the missing peer key, with the alerts a full one would raise.
int tls_construct_cke_gost(SSL_CONNECTION *s, WPACKET *)
{
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    const bool gost12 = s->new_cipher != nullptr && (s->new_cipher->algorithm_auth & SSL_aGOST12);
    // The fetch only tests whether the digest is available; the object is released without hashing
    // anything.
    EVP_MD *md = EVP_MD_fetch(ctx->libctx, gost12 ? "md_gost12_256" : "md_gost94", ctx->propq);
    if (md == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_MD_free(md);
    if (cke_peer_key(s) == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_GOST_CERTIFICATE_SENT_BY_PEER);
        return 0;
    }
    TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_LIBRARY_BUG);
    return 0;
}

int tls_construct_cke_gost18(SSL_CONNECTION *s, WPACKET *)
{
    // The UKM is computed before the peer key is looked at, so an unsupported cipher or digest
    // gives an internal error even when the certificate is missing too. The value is not sent,
    // only wiped.
    unsigned char ukm[32];
    if (cke_gost18_cipher_id(s) == 0 || !cke_gost_ukm(s, ukm)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TESSARN_wipe(ukm, sizeof(ukm));
    if (cke_peer_key(s) == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_GOST_CERTIFICATE_SENT_BY_PEER);
        return 0;
    }
    TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    return 0;
}

int tls_construct_cke_srp(SSL_CONNECTION *s, WPACKET *pkt)
{
    const BIGNUM *A = s->srp_ctx.A;
    unsigned char *out = nullptr;
    // Rounds the bit length up to whole bytes: 1023 bits give (1023 + 7) / 8 = 128. The conversion
    // below must report the same count, or the reserved space would not match what was written.
    const int len = A != nullptr ? (BN_bit_length(A) + 7) / 8 : 0;
    if (A == nullptr || !WPACKET_open_sub_len(pkt, 2) ||
        !WPACKET_allocate_bytes(pkt, (size_t)len, &out) || BN_to_bytes_be(A, out) != len ||
        !WPACKET_close(pkt)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The login is copied before the session's old name is freed, so an allocation failure keeps
    // the old one. Without a login the session's name becomes null.
    char *login = s->srp_ctx.login != nullptr ? TSRN_strdup(s->srp_ctx.login) : nullptr;
    if (s->srp_ctx.login != nullptr && login == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    TSRN_free(s->session->srp_username);
    s->session->srp_username = login;
    return 1;
}

// The PSK identity has to come first in the message, so its preamble runs before the key-exchange
// part, and its failure skips that part. A plain PSK suite then adds nothing more. Without a
// negotiated suite the mask is 0 and the last branch raises an internal error.
int tls_construct_client_key_exchange(SSL_CONNECTION *s, WPACKET *pkt)
{
    const uint32_t alg_k = s->new_cipher != nullptr ? s->new_cipher->algorithm_mkey : 0;
    int ok;
    if ((alg_k & SSL_PSK) != 0 && !tls_construct_cke_psk_preamble(s, pkt))
        ok = 0;
    else if ((alg_k & (SSL_kRSA | SSL_kRSAPSK)) != 0)
        ok = tls_construct_cke_rsa(s, pkt);
    else if ((alg_k & (SSL_kDHE | SSL_kDHEPSK)) != 0)
        ok = tls_construct_cke_dhe(s, pkt);
    else if ((alg_k & (SSL_kECDHE | SSL_kECDHEPSK)) != 0)
        ok = tls_construct_cke_ecdhe(s, pkt);
    else if ((alg_k & SSL_kGOST) != 0)
        ok = tls_construct_cke_gost(s, pkt);
    else if ((alg_k & SSL_kGOST18) != 0)
        ok = tls_construct_cke_gost18(s, pkt);
    else if ((alg_k & SSL_kSRP) != 0)
        ok = tls_construct_cke_srp(s, pkt);
    else if ((alg_k & SSL_kPSK) != 0)
        ok = 1;
    else {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        ok = 0;
    }
    // A step may have stored the PSK or premaster before a later one failed, for example when the
    // PSK preamble succeeded and the RSA step did not, so both are dropped here.
    if (!ok)
        cke_drop_secrets(s);
    return ok;
}

// Relies on the state that tls_construct_client_key_exchange left behind. SRP branches off first
// because its message step stores no premaster, and the null check below would reject it.
int tls_client_key_exchange_post_work(SSL_CONNECTION *s)
{
    const uint32_t alg_k = s->new_cipher != nullptr ? s->new_cipher->algorithm_mkey : 0;
    if ((alg_k & SSL_kSRP) != 0)
        return srp_generate_client_master_secret(s);
    unsigned char *pms = s->s3.premaster;
    const size_t pmslen = s->s3.premaster_len;
    // The call at the end wipes and frees the premaster, so the connection gives up its pointer
    // first; otherwise a later cleanup would free the same block again.
    s->s3.premaster = nullptr;
    s->s3.premaster_len = 0;
    // Only a plain PSK suite may arrive without a premaster, because its master secret is built
    // from the PSK alone. For other exchanges a null here means the message step did not leave its
    // secret.
    if (pms == nullptr && (alg_k & SSL_kPSK) == 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return ssl_generate_master_secret(s, pms, pmslen, 1);
}
