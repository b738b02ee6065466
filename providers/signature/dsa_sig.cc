// The default provider's DSA signature: the plain "DSA" row and nine sigalg
// rows over DSA keys, DER signatures with random or RFC 6979 nonces.
#include "crypto/dsa.h"
#include "dl_sig_impl.h"
#include "tessarn/dsa.h"
#include "tessarn/dsaerr.h"

namespace {

struct DsaTraits {
    using Key = DSA;
    static constexpr bool kDsaRules = true;

    static int up_ref(DSA *k) { return DSA_retain(k); }
    static void release(DSA *k) { DSA_release(k); }
    // A key without q has no signature size: the size query fails with an
    // error instead of reporting a negative length.
    static int max_size(const DSA *k)
    {
        int n = k != nullptr ? DSA_max_signature_bytes(k) : -1;
        if (n <= 0)
            ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return n;
    }
    static int sign(tsrn_sig::DlSigCtx<DsaTraits> *c, const unsigned char *tbs, int tbslen,
                    unsigned char *sig, unsigned int *siglen)
    {
        return tsrn_dsa_sign_der(0, tbs, tbslen, sig, siglen, c->key, c->nonce_type,
                                 c->digest_name, c->libctx, c->propq);
    }
    static int verify(DSA *k, const unsigned char *tbs, int tbslen, const unsigned char *sig,
                      int siglen)
    {
        return DSA_verify_der(0, tbs, tbslen, sig, siglen, k);
    }
    static int write_algid(WPACKET *pkt, DSA *k, int nid)
    {
        return tsrn_DER_w_algorithmIdentifier_DSA_with_MD(pkt, DER_NO_CONTEXT, k, nid);
    }
    static const char **key_types()
    {
        static const char *types[] = {"DSA", nullptr};
        return types;
    }
};

using Dsa = tsrn_sig::DlSig<DsaTraits>;

}  // namespace

TSRN_DL_SIG_TABLES(dsa, Dsa);
