// The RSA signature context shared by the context and parameter code
// (rsa_sig.cc) and the signing and verification paths (rsa_sig_ops.cc).
#ifndef TESSARN_PROVIDERS_SIGNATURE_RSA_SIG_H
#define TESSARN_PROVIDERS_SIGNATURE_RSA_SIG_H

#include <cstddef>
#include <cstdint>

#include "crypto/rsa.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

namespace tsrn_rsasig {

constexpr size_t kNameSize = 50;

struct Ctx {
    TSRN_LIB_CTX *libctx;
    char *propq;
    RSA *key;
    int operation;
    unsigned is_sigalg : 1;
    unsigned digest_changeable : 1;
    unsigned mgf1_digest_set : 1;
    unsigned update_allowed : 1;
    unsigned final_allowed : 1;
    unsigned oneshot_allowed : 1;
    EVP_MD *digest;
    EVP_MD_CTX *digest_ctx;
    int digest_nid;
    char digest_name[kNameSize];
    int padding;
    EVP_MD *mgf1_digest;
    int mgf1_digest_nid;
    char mgf1_digest_name[kNameSize];
    int salt_length;
    int min_salt_length;
    unsigned char *signature;
    size_t signature_len;
    unsigned char *scratch;
};

// Padding numbers of the signature context.
constexpr int kPadPkcs1 = 1;
constexpr int kPadNone = 3;
constexpr int kPadOaep = 4;
constexpr int kPadX931 = 5;
constexpr int kPadPss = 6;

// Modulus length in bytes; digest length, 0 without a usable digest.
size_t rsa_size(const Ctx *ctx);
size_t digest_size(const Ctx *ctx);

// Digest and MGF1 set-up, and the padding/digest consistency check.
int setup_md(Ctx *ctx, const char *name, const char *props);
int setup_mgf1_md(Ctx *ctx, const char *name, const char *props);
int check_padding(const Ctx *ctx, const char *mdname, const char *mgf1name, int mdnid);

// Parameter entries.
int set_ctx_params(void *vctx, const TSRN_PARAM params[]);
int sigalg_set_ctx_params(void *vctx, const TSRN_PARAM params[]);
int get_ctx_params(void *vctx, TSRN_PARAM params[]);
const TSRN_PARAM *gettable_ctx_params(void *vctx, void *provctx);
const TSRN_PARAM *settable_ctx_params(void *vctx, void *provctx);
const TSRN_PARAM *sigalg_settable_ctx_params(void *vctx, void *provctx);
// Replaces the stored signature of a verify-message operation.
int store_signature(Ctx *ctx, const unsigned char *sig, size_t siglen);

// Operation entries.
int sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs,
         size_t tbslen);
int verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
           size_t tbslen);
int verify_recover(void *vctx, unsigned char *out, size_t *outlen, size_t outsize,
                   const unsigned char *sig, size_t siglen);
int message_update(void *vctx, const unsigned char *data, size_t len);
int sign_message_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize);
int verify_message_final(void *vctx);
int digest_update(void *vctx, const unsigned char *data, size_t len);
int digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize);
int digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen);

}  // namespace tsrn_rsasig

#endif
