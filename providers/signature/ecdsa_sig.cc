// The default provider's ECDSA signature: the plain "ECDSA" row and nine
// sigalg rows over EC keys, DER signatures with random or RFC 6979 nonces.
#include "dl_sig_impl.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"

namespace {

struct EcdsaTraits {
    using Key = EC_KEY;
    static constexpr bool kDsaRules = false;

    static int up_ref(EC_KEY *k) { return EC_KEY_up_ref(k); }
    static void release(EC_KEY *k) { EC_KEY_free(k); }
    static int max_size(const EC_KEY *k) { return k != nullptr ? ECDSA_size(k) : 0; }
    static int sign(tsrn_sig::DlSigCtx<EcdsaTraits> *c, const unsigned char *tbs, int tbslen,
                    unsigned char *sig, unsigned int *siglen)
    {
        if (c->nonce_type == 0)
            return ECDSA_sign_ex(0, tbs, tbslen, sig, siglen, nullptr, nullptr, c->key);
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

extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_signature_functions[] =
    TSRN_DL_SIG_PLAIN_TABLE(Ecdsa);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha1_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha1);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha224_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha224);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha256_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha256);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha384_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha384);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha512_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha512);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha3_224_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha3_224);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha3_256_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha3_256);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha3_384_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha3_384);
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha3_512_signature_functions[] =
    TSRN_DL_SIG_SIGALG_TABLE(Ecdsa, kSha3_512);
