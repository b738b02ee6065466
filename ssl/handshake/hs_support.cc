// Handshake support of the library core: received cipher lists into
// stacks, the raw-list cache and the GREASE values of a ClientHello.
#include <cstring>

#include "crypto/dane.h"
#include "hs_local.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"

namespace {

// With fatal set, the connection itself is failed with the alert. Otherwise only the reason goes
// on the error queue and alert is unused, so a caller can parse a list without ending a handshake.
void hs_error(SSL_CONNECTION *sc, int fatal, int alert, int reason)
{
    if (fatal)
        TSRN_HS_FATAL(sc, alert, reason);
    else
        ERR_raise(ERR_LIB_SSL, reason);
}

}  // namespace

int tsrn_bytes_to_cipher_list(SSL_CONNECTION *sc, const unsigned char *suites, size_t len,
                              TESSARN_STACK **skp, TESSARN_STACK **scsvs_out, int fatal)
{
    if (len == 0) {
        hs_error(sc, fatal, SSL_AD_ILLEGAL_PARAMETER, SSL_R_NO_CIPHERS_SPECIFIED);
        return 0;
    }
    if (len % 2 != 0) {
        hs_error(sc, fatal, SSL_AD_DECODE_ERROR, SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST);
        return 0;
    }
    TESSARN_STACK *sk = TESSARN_sk_new_null();
    TESSARN_STACK *scsvs = TESSARN_sk_new_null();
    bool ok = sk != nullptr && scsvs != nullptr;
    // Codes are read two bytes at a time, which the even-length check above makes sure stays
    // within the list. A failed push clears ok, which stops the loop and leads to the shared
    // cleanup.
    for (size_t i = 0; ok && i < len; i += 2) {
        const SSL_CIPHER *c = sc->ssl.method->cipher_from_bytes(suites + i);
        if (c == nullptr)
            continue;
        // The valid flag splits real suites from signalling codes; both stacks keep the order in
        // which the peer sent them.
        ok = TESSARN_sk_push(c->valid ? sk : scsvs, c) > 0;
    }
    if (!ok) {
        hs_error(sc, fatal, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        TESSARN_sk_free(sk);
        TESSARN_sk_free(scsvs);
        return 0;
    }
    if (skp != nullptr)
        *skp = sk;
    else
        TESSARN_sk_free(sk);
    if (scsvs_out != nullptr)
        *scsvs_out = scsvs;
    else
        TESSARN_sk_free(scsvs);
    return 1;
}

int ssl_cache_cipherlist(SSL_CONNECTION *sc, const unsigned char *suites, size_t len)
{
    if (len == 0) {
        TSRN_HS_FATAL(sc, SSL_AD_DECODE_ERROR, SSL_R_NO_CIPHERS_SPECIFIED);
        return 0;
    }
    if (len % 2 != 0) {
        TSRN_HS_FATAL(sc, SSL_AD_DECODE_ERROR, SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST);
        return 0;
    }
    // The old list goes first and the fields are emptied, so a failed copy leaves an empty cache
    // and not a dangling pointer. The length is set again only once the copy exists.
    TSRN_free(sc->raw_cipher_list);
    sc->raw_cipher_list = nullptr;
    sc->raw_cipher_list_len = 0;
    if ((sc->raw_cipher_list = static_cast<unsigned char *>(TSRN_memdup(suites, len))) == nullptr) {
        TSRN_HS_FATAL(sc, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    sc->raw_cipher_list_len = len;
    return 1;
}

// Random bytes are drawn once per fill and kept, so a slot gives the same value each time it is
// asked for. If the generator fails, the 0x42 filler makes slots 0 to 5 yield 0x4A4A, except slot
// 3, which becomes 0x5A5A.
uint16_t tsrn_grease_value(SSL_CONNECTION *s, int slot)
{
    tsrn_hs_keys &h = s->s3.hs;
    if (slot < 0 || slot > 5)
        return 0x0A0A;
    if (!h.grease_filled) {
        if (RAND_bytes_ex(s->ssl.ctx->libctx, h.grease, sizeof(h.grease), 0) <= 0)
            memset(h.grease, 0x42, sizeof(h.grease));
        h.grease_filled = 1;
    }
    // Keeps the high nibble, forces the low one to A and doubles the byte: 0x37 becomes 0x3A, then
    // 0x3A3A.
    auto value = [&](int i) {
        const unsigned v = (h.grease[i] & 0xF0U) | 0x0AU;
        return (uint16_t)(v * 0x0101U);
    };
    uint16_t ret = value(slot);
    // Slot 3 must differ from slot 2. Flipping one bit in both bytes keeps the GREASE form: 0x3A3A
    // becomes 0x2A2A.
    if (slot == 3 && ret == value(2))
        ret ^= 0x1010;
    return ret;
}

void dane_state_clear(SSL_DANE *dane) { tsrn_dane_clear(dane); }

void dane_record_free(danetls_record *rec) { tsrn_dane_record_free(rec); }

void tsrn_dane_forget_match(SSL_CONNECTION *s)
{
    if (s->dane != nullptr)
        tsrn_dane_reset_match(s->dane);
}

void tsrn_dane_release(SSL_CONNECTION *s)
{
    dane_state_clear(s->dane);
    tsrn_dane_free(s->dane);
    s->dane = nullptr;
}
