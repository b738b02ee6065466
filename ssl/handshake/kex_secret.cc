// What the key exchange hands the key schedules: the shared secret of
// TLS 1.3 and the premaster of earlier versions (with the PSK layout of the
// PSK suites), and the hello randoms with their downgrade sentinels.
#include <cstring>

#include "hs_local.h"
#include "internal/time.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"

namespace {

// Feeds the outcome of a key exchange into the key schedule and fills the hello randoms.
// ssl_use_shared_secret is the fork: TLS 1.3 goes on to the handshake secret, earlier versions to
// ssl_generate_master_secret, which joins in the PSK for PSK suites and writes the master key into
// the session. ssl_make_hello_random shares no state with them beyond the connection.
constexpr uint32_t kPskFamily = 0x1C8;  // kPSK, kRSAPSK, kECDHEPSK, kDHEPSK
constexpr uint32_t kModeClientTime = 0x20;
constexpr uint32_t kModeServerTime = 0x40;

bool conn_is_tls13(const SSL_CONNECTION *s)
{
    return s->version == TLS1_3_VERSION || s->version == DTLS1_3_VERSION;
}

}  // namespace

int ssl_generate_master_secret(SSL_CONNECTION *s, unsigned char *pms, size_t pmslen, int free_pms)
{
    tsrn_hs_keys &h = s->s3.hs;
    const SSL_CIPHER *c = s->new_cipher;
    const uint32_t alg_k = c != nullptr ? c->algorithm_mkey : 0;
    int ok = 0;
    // Takes this path when alg_k has at least one bit and none outside the PSK family.
    if (c != nullptr && s->session != nullptr && (alg_k & ~kPskFamily) == 0 && alg_k != 0) {
        // other secret (plain PSK: zeros of the PSK's length) and PSK, each
        // after its 2-byte length.
        const size_t other = (alg_k & SSL_kPSK) != 0 ? h.psklen : pmslen;
        // Two 2-byte lengths plus both parts. Plain PSK with a 16-byte key gives 4 + 16 + 16 = 36
        // bytes: 00 10, 16 zeros, 00 10, the key. A 32-byte ECDHE secret with that key gives 52.
        const size_t len = 4 + other + h.psklen;
        auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
        if (buf == nullptr) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
            goto done;
        }
        buf[0] = (unsigned char)(other >> 8);
        buf[1] = (unsigned char)other;
        if ((alg_k & SSL_kPSK) != 0)
            memset(buf + 2, 0, other);
        else if (other != 0)
            memcpy(buf + 2, pms, other);
        buf[2 + other] = (unsigned char)(h.psklen >> 8);
        buf[3 + other] = (unsigned char)h.psklen;
        if (h.psklen != 0)
            memcpy(buf + 4 + other, h.psk, h.psklen);
        // The key is now inside buf and is not needed again, so the connection's copy is wiped at
        // once.
        if (h.psk != nullptr)
            TSRN_clear_free(h.psk, h.psklen);
        h.psk = nullptr;
        h.psklen = 0;
        ok = s->ssl.method->enc->master_secret_generate(s, s->session->master_key, buf, len,
                                                        &s->session->master_key_length);
        TSRN_clear_free(buf, len);
    } else if (s->session != nullptr) {
        ok = s->ssl.method->enc->master_secret_generate(s, s->session->master_key, pms, pmslen,
                                                        &s->session->master_key_length);
    } else {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
done:
    // Reached on failure too, so the premaster is wiped in any case. With free_pms 0 the memory
    // itself remains the caller's to release.
    if (pms != nullptr) {
        if (free_pms)
            TSRN_clear_free(pms, pmslen);
        else
            TESSARN_wipe(pms, pmslen);
    }
    // Drops the client's reference without freeing it, so that no later step finds a premaster
    // that has been used.
    if (!s->server) {
        s->s3.premaster = nullptr;
        s->s3.premaster_len = 0;
    }
    return ok;
}

int ssl_use_shared_secret(SSL_CONNECTION *s, unsigned char *secret, size_t len)
{
    if (!conn_is_tls13(s))
        return ssl_generate_master_secret(s, secret, len, 0);
    tsrn_hs_keys &h = s->s3.hs;
    // Without resumption there is no PSK, so the early secret is derived here from empty input. On
    // a hit this is skipped, which leaves the early secret already in h untouched.
    if (!s->hit && !tls13_generate_secret(s, ssl_handshake_digest(s), nullptr, nullptr, 0, h.early_secret))
        return 0;
    return tls13_derive_handshake_secret(s, secret, len);
}

int ssl_make_hello_random(SSL_CONNECTION *s, int server, unsigned char *result, size_t len,
                          int downgrade)
{
    if (len < 4)
        return 0;
    TSRN_LIB_CTX *libctx = s->ssl.ctx->libctx;
    int ret;
    if ((s->mode & (server ? kModeServerTime : kModeClientTime)) != 0) {
        const uint32_t now = (uint32_t)tsrn_time2seconds(tsrn_time_now());
        result[0] = (unsigned char)(now >> 24);
        result[1] = (unsigned char)(now >> 16);
        result[2] = (unsigned char)(now >> 8);
        result[3] = (unsigned char)now;
        // The clock takes the first four bytes, so a 32-byte random keeps 28 random ones.
        ret = RAND_bytes_ex(libctx, result + 4, len - 4, 0);
    } else {
        ret = RAND_bytes_ex(libctx, result, len, 0);
    }
    if (ret <= 0)
        return ret;
    if (len < 9)
        return 0;
    static const unsigned char kDowngrade[7] = {'D', 'O', 'W', 'N', 'G', 'R', 'D'};
    if (downgrade == 1 || downgrade == 2) {
        // Must follow the random fill, since it overwrites the tail. In a 32-byte random, bytes 24
        // to 30 become DOWNGRD and byte 31 is 1 for a TLS 1.2 downgrade or 0 for an older version.
        memcpy(result + len - 8, kDowngrade, 7);
        result[len - 1] = downgrade == 1 ? 0x01 : 0x00;
    }
    return ret;
}
