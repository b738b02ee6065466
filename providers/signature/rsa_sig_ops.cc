// Signing, verification and verify-recover of the RSA signature context:
// one padding path each for PKCS#1 v1.5, none, X9.31 and PSS, the streaming
// message and digest entries, and the guards that keep one-shot, update and
// final calls in order.
#include <cstring>

#include "rsa_sig.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/proverr.h"

namespace tsrn_rsasig {
namespace {

// Turns a digest or a message into an RSA signature, checks one, or extracts what a signature
// holds, all on one shared Ctx. The signing and verifying entries consult the order flags kept
// there and end in sign_directly or verify_directly, which branch first on whether a digest is set
// and then on the padding. Message operations feed message_update and then a final call that
// closes the digest; their one-shot forms run the same steps back to back. The scratch buffer in
// Ctx is reused by several paths, so two calls must not run on one context at the same time.
constexpr size_t kMaxDigest = 64;

// Allocates the buffer on first use and keeps it in the context for later calls. It holds one
// modulus length, 256 bytes for a 2048-bit key, and callers must not write more than that. A
// failed allocation returns false without raising an error here.
bool ensure_scratch(Ctx *ctx)
{
    if (ctx->scratch == nullptr)
        ctx->scratch = static_cast<unsigned char *>(TSRN_zalloc(rsa_size(ctx)));
    return ctx->scratch != nullptr;
}

// Clears the buffer but keeps it allocated for reuse. The length comes from the key, not from the
// pointer, so ensure_scratch must have succeeded first.
void wipe_scratch(Ctx *ctx)
{
    TESSARN_wipe(ctx->scratch, rsa_size(ctx));
}

bool digest_is(const Ctx *ctx, const char *name)
{
    return ctx->digest != nullptr && EVP_MD_is_a(ctx->digest, name);
}

// With a digest set, tbs must be a finished digest; without one it is the raw input for the
// padding mode. *siglen is written only by a size query or on success, so after a failure it still
// holds the caller's value.
int sign_directly(Ctx *ctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                  const unsigned char *tbs, size_t tbslen)
{
    const size_t rsasize = rsa_size(ctx);
    // The size query comes before the other checks and never reads tbs, which lets
    // sign_message_final pass an unfilled digest with length 0.
    if (sig == nullptr) {
        *siglen = rsasize;
        return 1;
    }
    // The RSA calls below are given no buffer size, so room for a full modulus is demanded here: a
    // 2048-bit key needs 256 bytes, however short the digest is.
    if (sigsize < rsasize) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE,
                       "is %zu, should be at least %zu", sigsize, rsasize);
        return 0;
    }
    int ret = 0;
    if (ctx->digest != nullptr) {
        if (tbslen != digest_size(ctx)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH);
            return 0;
        }
        unsigned int sltmp = 0;
        // MDC2 signatures wrap the digest in a bare OCTET STRING instead of a DigestInfo, hence
        // the separate call and the restriction to PKCS#1 v1.5.
        if (digest_is(ctx, "MDC2")) {
            if (ctx->padding != kPadPkcs1) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                               "only PKCS#1 padding supported with MDC2");
                return 0;
            }
            if (RSA_sign_ASN1_OCTET_STRING(0, tbs, static_cast<unsigned int>(tbslen), sig, &sltmp,
                                           ctx->key) < 1) {
                ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
                return 0;
            }
            ret = static_cast<int>(sltmp);
        } else {
            switch (ctx->padding) {
            case kPadPkcs1:
                if (RSA_sign(ctx->digest_nid, tbs, static_cast<unsigned int>(tbslen), sig, &sltmp,
                             ctx->key) < 1) {
                    ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
                    return 0;
                }
                ret = static_cast<int>(sltmp);
                break;
            case kPadX931:
                // X9.31 puts one byte identifying the hash after the digest, so a 32-byte digest
                // takes 33 bytes of scratch. The test must stay ahead of the memcpy, because
                // scratch is only rsasize bytes long.
                if (rsasize < tbslen + 1) {
                    ERR_raise_data(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL,
                                   "RSA key size = %d, expected minimum = %d",
                                   static_cast<int>(rsasize), static_cast<int>(tbslen + 1));
                    return 0;
                }
                if (!ensure_scratch(ctx)) {
                    ERR_raise(ERR_LIB_PROV, ERR_R_PROV_LIB);
                    return 0;
                }
                std::memcpy(ctx->scratch, tbs, tbslen);
                ctx->scratch[tbslen] =
                    static_cast<unsigned char>(RSA_X931_digest_code(ctx->digest_nid));
                ret = RSA_encrypt_private(static_cast<int>(tbslen + 1), ctx->scratch, sig, ctx->key,
                                          kPadX931);
                // Wiping before ret is examined clears the copied digest whether or not the
                // private key operation worked.
                wipe_scratch(ctx);
                break;
            case kPadPss: {
                // A minimum of -1 skips these checks. read_saltlen applies the limit too, but
                // set_ctx_params runs it before a new digest is set up, so it is tested again
                // against the digest now in force. A minimum of 32 with the salt tied to a 20-byte
                // SHA-1 digest is refused.
                if (ctx->min_salt_length != -1) {
                    const int dsize = static_cast<int>(digest_size(ctx));
                    if (ctx->salt_length == RSA_PSS_SALT_DIGEST && ctx->min_salt_length > dsize) {
                        ERR_raise_data(
                            ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                            "minimum salt length set to %d, but the digest only gives %d",
                            ctx->min_salt_length, dsize);
                        return 0;
                    }
                    if (ctx->salt_length >= 0 && ctx->salt_length < ctx->min_salt_length) {
                        ERR_raise_data(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                       "minimum salt length set to %d, but the"
                                       "actual salt length is only set to %d",
                                       ctx->min_salt_length, ctx->salt_length);
                        return 0;
                    }
                }
                if (!ensure_scratch(ctx))
                    return 0;
                // The padding call takes the salt length by address, so it gets a copy and the
                // configured setting stays as it was for later signatures.
                int saltlen = ctx->salt_length;
                if (!tsrn_rsa_padding_add_PKCS1_PSS_mgf1(ctx->key, ctx->scratch, tbs, ctx->digest,
                                                         ctx->mgf1_digest, &saltlen)) {
                    ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
                    return 0;
                }
                // The PSS encoding already fills the whole modulus length, so RSA must add no
                // padding of its own.
                ret = RSA_encrypt_private(static_cast<int>(rsasize), ctx->scratch, sig, ctx->key,
                                          kPadNone);
                wipe_scratch(ctx);
                break;
            }
            default:
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                               "Only X.931, PKCS#1 v1.5 or PSS padding allowed");
                return 0;
            }
        }
    } else {
        ret = RSA_encrypt_private(static_cast<int>(tbslen), tbs, sig, ctx->key, ctx->padding);
    }
    // The PKCS#1 and MDC2 branches return on their own failures; this catches a failed
    // RSA_encrypt_private from the X9.31, PSS and no-digest paths. A positive ret is the signature
    // length.
    if (ret < 1) {
        ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
        return 0;
    }
    *siglen = static_cast<size_t>(ret);
    return 1;
}

// Returns 1 on a match and 0 on a mismatch or an error. PKCS#1 compares inside the RSA library,
// X9.31 recovers the digest and compares it here, and PSS undoes the RSA step and then checks the
// encoding. Without a digest, the recovered bytes must equal tbs in length and content.
int verify_directly(Ctx *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                    size_t tbslen)
{
    if (ctx->digest != nullptr) {
        switch (ctx->padding) {
        case kPadPkcs1:
            if (RSA_verify_digest(ctx->digest_nid, tbs, static_cast<unsigned int>(tbslen), sig,
                                  static_cast<unsigned int>(siglen), ctx->key) <= 0) {
                ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
                return 0;
            }
            return 1;
        case kPadX931: {
            if (!ensure_scratch(ctx))
                return 0;
            size_t len = 0;
            // An outsize of 0 works because out is scratch itself, for which verify_recover skips
            // both the size test and the copy. The digest is left in scratch, and len excludes the
            // hash code byte.
            if (verify_recover(ctx, ctx->scratch, &len, 0, sig, siglen) <= 0)
                return 0;
            return len == tbslen && std::memcmp(tbs, ctx->scratch, tbslen) == 0;
        }
        case kPadPss: {
            const size_t dsize = digest_size(ctx);
            // The PSS check below is given no length for tbs, so a wrong length has to be stopped
            // here.
            if (tbslen != dsize) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH,
                               "Should be %d, but got %d", static_cast<int>(dsize),
                               static_cast<int>(tbslen));
                return 0;
            }
            if (!ensure_scratch(ctx))
                return 0;
            // This undoes only the RSA operation and leaves the PSS-encoded block in scratch for
            // the salt and MGF1 check.
            if (RSA_decrypt_public(static_cast<int>(siglen), sig, ctx->scratch, ctx->key,
                                   kPadNone) < 1) {
                ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
                return 0;
            }
            int saltlen = ctx->salt_length;
            if (tsrn_rsa_verify_PKCS1_PSS_mgf1(ctx->key, tbs, ctx->digest, ctx->mgf1_digest,
                                               ctx->scratch, &saltlen) < 1) {
                ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
                return 0;
            }
            return 1;
        }
        default:
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                           "Only X.931, PKCS#1 v1.5 or PSS padding allowed");
            return 0;
        }
    }
    if (!ensure_scratch(ctx))
        return 0;
    int ret =
        RSA_decrypt_public(static_cast<int>(siglen), sig, ctx->scratch, ctx->key, ctx->padding);
    if (ret < 1) {
        ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
        return 0;
    }
    // The lengths are compared first, so memcmp runs only over bytes that were really recovered.
    return static_cast<size_t>(ret) == tbslen && std::memcmp(tbs, ctx->scratch, tbslen) == 0;
}

// The guards of a final call: a streaming context whose final is allowed.
bool final_ready(const Ctx *ctx)
{
    if (ctx == nullptr || ctx->digest_ctx == nullptr)
        return false;
    if (!ctx->final_allowed) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FINAL_CALL_OUT_OF_ORDER);
        return false;
    }
    return true;
}

// Finishes the message digest; the stream is then closed.
bool finish_digest(Ctx *ctx, unsigned char *digest, unsigned int *dlen)
{
    if (!EVP_DigestFinal_ex(ctx->digest_ctx, digest, dlen))
        return false;
    // The flags drop only once the digest has been finished. From then on update, final and
    // one-shot calls are refused until the flags are set again.
    ctx->update_allowed = ctx->final_allowed = ctx->oneshot_allowed = 0;
    return true;
}

}  // namespace

// A null out reports the modulus length as an upper bound. With a digest set, X9.31 and PKCS#1
// give back the bare digest; PSS is refused because its encoding holds only a salted hash, from
// which the digest cannot be recovered.
int verify_recover(void *vctx, unsigned char *out, size_t *outlen, size_t outsize,
                   const unsigned char *sig, size_t siglen)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr)
        return 0;
    const size_t rsasize = rsa_size(ctx);
    if (out == nullptr) {
        *outlen = rsasize;
        return 1;
    }
    if (ctx->digest != nullptr) {
        const int dsize = static_cast<int>(digest_size(ctx));
        switch (ctx->padding) {
        case kPadX931: {
            if (!ensure_scratch(ctx))
                return 0;
            int ret =
                RSA_decrypt_public(static_cast<int>(siglen), sig, ctx->scratch, ctx->key, kPadX931);
            if (ret < 1) {
                ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
                return 0;
            }
            // The last recovered byte is the hash code that signing appended. For SHA-256, 33
            // recovered bytes make ret 32, which is both the index of that code and the digest
            // length.
            ret--;
            if (ctx->scratch[ret] != RSA_X931_digest_code(ctx->digest_nid)) {
                ERR_raise(ERR_LIB_PROV, PROV_R_ALGORITHM_MISMATCH);
                return 0;
            }
            if (ret != dsize) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH,
                               "Should be %d, but got %d", dsize, ret);
                return 0;
            }
            if (out != ctx->scratch) {
                if (outsize < static_cast<size_t>(ret)) {
                    ERR_raise_data(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL,
                                   "buffer size is %d, should be %d", static_cast<int>(outsize),
                                   ret);
                    return 0;
                }
                std::memcpy(out, ctx->scratch, static_cast<size_t>(ret));
            }
            *outlen = static_cast<size_t>(ret);
            return 1;
        }
        case kPadPkcs1: {
            if (dsize < 1) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH);
                return 0;
            }
            // tsrn_rsa_verify is not told the size of out, so the room for the digest is checked
            // before the call.
            if (outsize < static_cast<size_t>(dsize)) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL,
                               "buffer size is %d, should be %d", static_cast<int>(outsize), dsize);
                return 0;
            }
            size_t sltmp = 0;
            if (tsrn_rsa_verify(ctx->digest_nid, nullptr, 0, out, &sltmp, sig, siglen, ctx->key) <
                1) {
                ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
                return 0;
            }
            *outlen = sltmp;
            return 1;
        }
        default:
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                           "Only X.931 or PKCS#1 v1.5 padding allowed");
            return 0;
        }
    }
    // How much data comes back is unknown until after decryption, so a full modulus length is
    // required even if the result is shorter.
    if (outsize < rsasize) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL,
                       "buffer size is %d, should be %d", static_cast<int>(outsize),
                       static_cast<int>(rsasize));
        return 0;
    }
    int ret = RSA_decrypt_public(static_cast<int>(siglen), sig, out, ctx->key, ctx->padding);
    if (ret < 0) {
        ERR_raise(ERR_LIB_PROV, ERR_R_RSA_LIB);
        return 0;
    }
    *outlen = static_cast<size_t>(ret);
    return 1;
}

int message_update(void *vctx, const unsigned char *data, size_t len)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr || ctx->digest_ctx == nullptr)
        return 0;
    if (!ctx->update_allowed) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER);
        return 0;
    }
    // Cleared before hashing, so even an empty or failed update commits the context to streaming
    // and a later one-shot call is refused.
    ctx->oneshot_allowed = 0;
    return EVP_DigestUpdate(ctx->digest_ctx, data, len);
}

// A null sig leaves the digest unfinished, so the caller can ask for the size and then call again.
// With a buffer the stream closes before signing, so a call that fails on a short buffer cannot be
// repeated.
int sign_message_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (!final_ready(ctx))
        return 0;
    unsigned char digest[kMaxDigest];
    unsigned int dlen = 0;
    if (sig != nullptr && !finish_digest(ctx, digest, &dlen))
        return 0;
    return sign_directly(ctx, sig, siglen, sigsize, digest, dlen);
}

int verify_message_final(void *vctx)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (!final_ready(ctx))
        return 0;
    // Holds digests up to 64 bytes, the size of SHA-512.
    unsigned char digest[kMaxDigest];
    unsigned int dlen = 0;
    if (!finish_digest(ctx, digest, &dlen))
        return 0;
    // The signature must already be in the context, put there by store_signature.
    return verify_directly(ctx, ctx->signature, ctx->signature_len, digest, dlen);
}

int sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs,
         size_t tbslen)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr)
        return 0;
    if (!ctx->oneshot_allowed) {
        ERR_raise(ERR_LIB_PROV, PROV_R_ONESHOT_CALL_OUT_OF_ORDER);
        return 0;
    }
    if (ctx->operation == EVP_PKEY_OP_SIGNMSG) {
        // Only the size is wanted, so the message is not hashed. Hashing it would clear
        // oneshot_allowed and make the real call that follows fail.
        if (sig == nullptr)
            return sign_message_final(ctx, nullptr, siglen, 0);
        return message_update(ctx, tbs, tbslen) && sign_message_final(ctx, sig, siglen, sigsize);
    }
    return sign_directly(ctx, sig, siglen, sigsize, tbs, tbslen);
}

int verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
           size_t tbslen)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr)
        return 0;
    if (!ctx->oneshot_allowed) {
        ERR_raise(ERR_LIB_PROV, PROV_R_ONESHOT_CALL_OUT_OF_ORDER);
        return 0;
    }
    // The signature is stored first because the final step reads only the stored copy. The chain
    // stops at the first step that fails.
    if (ctx->operation == EVP_PKEY_OP_VERIFYMSG)
        return store_signature(ctx, sig, siglen) && message_update(ctx, tbs, tbslen) &&
               verify_message_final(ctx);
    return verify_directly(ctx, sig, siglen, tbs, tbslen);
}

int digest_update(void *vctx, const unsigned char *data, size_t len)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    // A context with is_sigalg set is turned away here and in the two digest finals, while
    // message_update itself serves both kinds.
    if (ctx == nullptr || ctx->is_sigalg)
        return 0;
    return message_update(ctx, data, len);
}

int digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr || ctx->is_sigalg)
        return 0;
    const int ok = sign_message_final(ctx, sig, siglen, sigsize);
    // Set whatever the result, even after a size query, so that set_ctx_params accepts the digest
    // keys again.
    ctx->digest_changeable = 1;
    return ok;
}

int digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr || ctx->is_sigalg)
        return 0;
    int ok = store_signature(ctx, sig, siglen) && verify_message_final(ctx);
    ctx->digest_changeable = 1;
    return ok;
}

}  // namespace tsrn_rsasig
