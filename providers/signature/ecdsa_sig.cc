// The default provider's ECDSA signature: the plain "ECDSA" row and nine
// sigalg rows over EC keys, DER signatures with random or RFC 6979 nonces.
#include "dl_sig_impl.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"

namespace {

// Adapts the EC_KEY functions to the interface that tsrn_sig::DlSig expects, so the shared
// signature code runs over EC keys. The key calls forward unchanged; sign is the one member that
// makes a choice, between a random and a derived nonce.
struct EcdsaTraits {
    using Key = EC_KEY;
    static constexpr bool kDsaRules = false;

    static int up_ref(EC_KEY *k) { return EC_KEY_up_ref(k); }
    static void release(EC_KEY *k) { EC_KEY_free(k); }
    // A missing key gives size 0 here, not a call into ECDSA_size with null.
    static int max_size(const EC_KEY *k) { return k != nullptr ? ECDSA_size(k) : 0; }
    static int sign(tsrn_sig::DlSigCtx<EcdsaTraits> *c, const unsigned char *tbs, int tbslen,
                    unsigned char *sig, unsigned int *siglen)
    {
        // Nonce type 0 means a random nonce: the two null arguments are the precomputed nonce
        // values, so the signer generates its own.
        if (c->nonce_type == 0)
            return ECDSA_sign_ex(0, tbs, tbslen, sig, siglen, nullptr, nullptr, c->key);
        // Deterministic nonces depend on a digest. An empty digest_name is passed as null, so the
        // callee sees "no name" and not an empty one.
        return tsrn_ecdsa_deterministic_sign(tbs, tbslen, sig, siglen, c->key, c->nonce_type,
                                             c->digest_name[0] != '\0' ? c->digest_name : nullptr,
                                             c->libctx, c->propq);
    }
    static int verify(EC_KEY *k, const unsigned char *tbs, int tbslen, const unsigned char *sig,
                      int siglen)
    {
        return ECDSA_verify(0, tbs, tbslen, sig, siglen, k);
    }
    static int write_algid(WPACKET *pkt, EC_KEY *k, int nid)
    {
        return tsrn_DER_w_algorithmIdentifier_ECDSA_with_MD(pkt, DER_NO_CONTEXT, k, nid);
    }
    static const char **key_types()
    {
        static const char *types[] = {"EC", nullptr};
        return types;
    }
};

using Ecdsa = tsrn_sig::DlSig<EcdsaTraits>;

}  // namespace

TSRN_DL_SIG_TABLES(ecdsa, Ecdsa);
