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

constexpr char kSha1[] = "SHA1";
constexpr char kSha224[] = "SHA2-224";
constexpr char kSha256[] = "SHA2-256";
constexpr char kSha384[] = "SHA2-384";
constexpr char kSha512[] = "SHA2-512";
constexpr char kSha3_224[] = "SHA3-224";
constexpr char kSha3_256[] = "SHA3-256";
constexpr char kSha3_384[] = "SHA3-384";
constexpr char kSha3_512[] = "SHA3-512";

}  // namespace

extern const TSRN_DISPATCH_ENTRY tsrn_dsa_signature_functions[] = TSRN_DL_SIG_PLAIN_TABLE(Dsa);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha1_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha1);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha224_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha224);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha256_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha256);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha384_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha384);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha512_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha512);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha3_224_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha3_224);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha3_256_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha3_256);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha3_384_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha3_384);
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha3_512_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Dsa, kSha3_512);
