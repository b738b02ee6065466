// The DSA signature value and the DER-level signing and verification.
// The record has the layout of the ECDSA value, so one DER coder serves both.
#include <cstddef>
#include <string.h>

#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/dsa.h"
#include "crypto/ecdsa.h"
#include "internal/der.h"

static_assert(sizeof(DSA_SIGNATURE) == sizeof(ECDSA_SIG));
static_assert(offsetof(DSA_SIGNATURE, r) == offsetof(ECDSA_SIG, r));
static_assert(offsetof(DSA_SIGNATURE, s) == offsetof(ECDSA_SIG, s));

namespace {

const ECDSA_SIG *as_ecdsa(const DSA_SIGNATURE *sig)
{
    return reinterpret_cast<const ECDSA_SIG *>(sig);
}

}  // namespace

extern "C" {

DSA_SIGNATURE *DSA_SIGNATURE_create(void)
{
    return static_cast<DSA_SIGNATURE *>(TSRN_zalloc(sizeof(DSA_SIGNATURE)));
}

void DSA_SIGNATURE_release(DSA_SIGNATURE *sig)
{
    if (sig == nullptr)
        return;
    BN_release_wiped(sig->r);
    BN_release_wiped(sig->s);
    TSRN_free(sig);
}

void DSA_SIGNATURE_peek(const DSA_SIGNATURE *sig, const BIGNUM **r, const BIGNUM **s)
{
    if (r != nullptr)
        *r = sig->r;
    if (s != nullptr)
        *s = sig->s;
}

int DSA_SIGNATURE_adopt(DSA_SIGNATURE *sig, BIGNUM *r, BIGNUM *s)
{
    if (r == nullptr || s == nullptr)
        return 0;
    BN_release_wiped(sig->r);
    BN_release_wiped(sig->s);
    sig->r = r;
    sig->s = s;
    return 1;
}

DSA_SIGNATURE *DSA_SIGNATURE_from_der(DSA_SIGNATURE **psig, const unsigned char **pp, long length)
{
    // Both records are allocated and released the same way, so the ECDSA
    // reader can create, fill and, on failure, release a DSA value.
    ECDSA_SIG *held = psig != nullptr ? reinterpret_cast<ECDSA_SIG *>(*psig) : nullptr;
    ECDSA_SIG *sig = d2i_ECDSA_SIG(psig != nullptr ? &held : nullptr, pp, length);
    if (sig == nullptr)
        return nullptr;
    if (psig != nullptr)
        *psig = reinterpret_cast<DSA_SIGNATURE *>(sig);
    return reinterpret_cast<DSA_SIGNATURE *>(sig);
}

int DSA_SIGNATURE_to_der(const DSA_SIGNATURE *sig, unsigned char **pp)
{
    return i2d_ECDSA_SIG(as_ecdsa(sig), pp);
}

int DSA_max_signature_bytes(const DSA *dsa)
{
    if (dsa->params.q == nullptr)
        return -1;
    WPACKET pkt;
    size_t len;
    if (!WPACKET_init_measure(&pkt, 0))
        return 0;
    if (!tsrn_encode_der_dsa_sig(&pkt, dsa->params.q, dsa->params.q) ||
        !WPACKET_get_total_written(&pkt, &len) || !WPACKET_finish(&pkt)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    return (int)len;
}

int tsrn_dsa_sign_der(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
                      unsigned int *siglen, DSA *dsa, unsigned int nonce_type,
                      const char *digestname, TSRN_LIB_CTX *libctx, const char *propq)
{
    (void)type;
    // A key without q has no signature size: a failure, never a huge length.
    if (dsa->params.q == nullptr) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        *siglen = 0;
        return 0;
    }
    if (sig == nullptr) {
        *siglen = (unsigned int)DSA_max_signature_bytes(dsa);
        return 1;
    }
    // The built-in table honours the nonce type for keys of any library
    // context (the default context included); foreign tables sign their way.
    DSA_SIGNATURE *s;
    if (dsa->meth == DSA_builtin_method())
        s = tsrn_dsa_do_sign_int(dgst, dlen, dsa, nonce_type, digestname, libctx, propq);
    else
        s = dsa->meth->sign(dgst, dlen, dsa);
    if (s == nullptr) {
        *siglen = 0;
        return 0;
    }
    const int len = i2d_ECDSA_SIG(as_ecdsa(s), &sig);
    DSA_SIGNATURE_release(s);
    if (len < 0) {
        *siglen = 0;
        return 0;
    }
    *siglen = (unsigned int)len;
    return 1;
}

int DSA_verify_der(int type, const unsigned char *dgst, int dgst_len, const unsigned char *sigbuf,
                   int siglen, DSA *dsa)
{
    (void)type;
    DSA_SIGNATURE *s = DSA_SIGNATURE_create();
    if (s == nullptr)
        return -1;
    int ret = -1;
    if (tsrn_ecdsa_sig_from_canonical_der(reinterpret_cast<ECDSA_SIG *>(s), sigbuf, siglen))
        ret = DSA_check_signature(dgst, dgst_len, s, dsa);
    DSA_SIGNATURE_release(s);
    return ret;
}

}  // extern "C"
