// The ECDSA signature value and its DER form SEQUENCE { INTEGER r, INTEGER s }.
#include <string.h>

#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/ecdsa.h"
#include "internal/der.h"

extern "C" {

ECDSA_SIG *ECDSA_SIG_new(void)
{
    // Zeroed memory leaves r and s null, which the encoder takes as "not set" and the decoder as
    // "still to be created".
    return static_cast<ECDSA_SIG *>(TSRN_zalloc(sizeof(ECDSA_SIG)));
}

void ECDSA_SIG_free(ECDSA_SIG *sig)
{
    if (sig == nullptr)
        return;
    BN_release_wiped(sig->r);
    BN_release_wiped(sig->s);
    TSRN_free(sig);
}

int ECDSA_SIG_set0(ECDSA_SIG *sig, BIGNUM *r, BIGNUM *s)
{
    // Both numbers are tested before anything is released, so a refused call leaves sig unchanged
    // and the caller still owns r and s. After success sig owns them and ECDSA_SIG_free releases
    // them.
    if (r == nullptr || s == nullptr)
        return 0;
    BN_release_wiped(sig->r);
    BN_release_wiped(sig->s);
    sig->r = r;
    sig->s = s;
    return 1;
}

// The pointers handed out are still owned by sig and go stale when it is freed or ECDSA_SIG_set0
// replaces its numbers.
void ECDSA_SIG_get0(const ECDSA_SIG *sig, const BIGNUM **r, const BIGNUM **s)
{
    if (r != nullptr)
        *r = sig->r;
    if (s != nullptr)
        *s = sig->s;
}

int i2d_ECDSA_SIG(const ECDSA_SIG *sig, unsigned char **out)
{
    if (sig == nullptr || sig->r == nullptr || sig->s == nullptr)
        return -1;
    WPACKET pkt;
    size_t len;
    // A first pass only measures the encoding, so the real pass can write into a buffer of exactly
    // that length.
    if (!WPACKET_init_measure(&pkt, 0))
        return -1;
    if (!tsrn_encode_der_dsa_sig(&pkt, sig->r, sig->s) || !WPACKET_get_total_written(&pkt, &len) ||
        !WPACKET_finish(&pkt)) {
        WPACKET_drop_subs(&pkt);
        return -1;
    }
    if (out == nullptr)
        return (int)len;
    unsigned char *buf = *out, *fresh = nullptr;
    // If *out is null a buffer is allocated; otherwise the caller's buffer must have room for the
    // measured length, as its size is not passed in.
    if (buf == nullptr && (buf = fresh = static_cast<unsigned char *>(TSRN_malloc(len))) == nullptr)
        return -1;
    if (!WPACKET_init_static_len(&pkt, buf, len, 0)) {
        TSRN_free(fresh);
        return -1;
    }
    if (!tsrn_encode_der_dsa_sig(&pkt, sig->r, sig->s) || !WPACKET_finish(&pkt)) {
        WPACKET_drop_subs(&pkt);
        TSRN_free(fresh);
        return -1;
    }
    // A fresh buffer is returned by its start and belongs to the caller, while a supplied pointer
    // is moved past the encoding so that further data can follow.
    if (fresh != nullptr)
        *out = fresh;
    else
        *out += len;
    return (int)len;
}

ECDSA_SIG *d2i_ECDSA_SIG(ECDSA_SIG **psig, const unsigned char **in, long len)
{
    if (len < 0)
        return nullptr;
    ECDSA_SIG *sig = psig != nullptr && *psig != nullptr ? *psig : ECDSA_SIG_new();
    if (sig == nullptr)
        return nullptr;
    if ((sig->r == nullptr && (sig->r = BN_create()) == nullptr) ||
        (sig->s == nullptr && (sig->s = BN_create()) == nullptr) ||
        tsrn_decode_der_dsa_sig(sig->r, sig->s, in, (size_t)len) == 0) {
        // Only an object created here is freed on failure; one supplied by the caller stays
        // theirs, possibly with newly created r and s.
        if (psig == nullptr || *psig != sig)
            ECDSA_SIG_free(sig);
        return nullptr;
    }
    if (psig != nullptr)
        *psig = sig;
    return sig;
}

int tsrn_ecdsa_sig_from_canonical_der(ECDSA_SIG *sig, const unsigned char *der, int len)
{
    if (len < 0)
        return 0;
    const unsigned char *p = der;
    unsigned char *again = nullptr;
    // The values are decoded into the existing sig, which must not be null. The copy p takes any
    // movement of the read position, so der still marks the start for the comparison.
    if (d2i_ECDSA_SIG(&sig, &p, len) == nullptr)
        return 0;
    // Only the canonical DER of the values, with nothing after it.
    const int n = i2d_ECDSA_SIG(sig, &again);
    // The lengths are compared first, which keeps memcmp inside both buffers and also refuses a
    // failed encoding, where n is -1.
    const int ok = n == len && memcmp(der, again, (size_t)len) == 0;
    if (again != nullptr)
        TSRN_clear_free(again, (size_t)n);
    return ok;
}

}  // extern "C"
