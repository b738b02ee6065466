// RSA encryption and decryption of the default provider: PKCS#1 v1.5 type 2
// (implicit rejection by default), no padding, OAEP with a chosen digest,
// MGF1 digest and label, and the TLS pre-master-secret unwrap.
//
// "implicit-rejection" 0 turns PKCS#1 v1.5 decryption into explicit
// rejection: a badly padded ciphertext then fails with an error, which is a
// padding oracle to anyone who can submit ciphertexts and observe the
// outcome. Leave it at the default (1) unless the protocol needs the error
// and is not exposed to such queries.
#include <cstring>

#include "../common/param_reader.h"
#include "../keymgmt/keymgmt_common.h"
#include "../prov_ctx.h"
#include "crypto/der_algid.h"
#include "crypto/rsa.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/proverr.h"
#include "tessarn/core_names.h"

namespace {

using tsrn_prov::decode;
using tsrn_prov::Decoded;
using tsrn_prov::Key;

// kPadPkcs1 and kPadNone are handed straight to the RSA calls as their padding argument, so these
// numbers have to agree with crypto/rsa.h. Callers can also send them as plain integers through
// the pad-mode parameter.
constexpr int kPadPkcs1 = 1;
constexpr int kPadNone = 3;
constexpr int kPadOaep = 4;
constexpr int kPadPss = 6;
constexpr int kPadTls = 7;
// A TLS pre-master secret is 48 bytes for any key size: two version bytes followed by 46 random
// ones.
constexpr size_t kTlsPremasterLen = 48;

// Per-operation state. The context holds its own counted reference on the key and on both digests
// and owns a heap copy of the label, while libctx is only borrowed. A new owning field must be
// handled in both rsa_freectx and rsa_dupctx, because the latter starts from a plain struct copy.
struct EncCtx {
    TSRN_LIB_CTX *libctx;
    RSA *key;
    int padding;
    int operation;
    EVP_MD *oaep_digest;
    // Null while no separate MGF1 digest has been set; rsa_get_ctx_params then reports the OAEP
    // digest in its place.
    EVP_MD *mgf1_digest;
    unsigned char *oaep_label;
    size_t oaep_label_len;
    // Zero means not set yet, and rsa_decrypt refuses kPadTls in that state.
    unsigned int tls_client_version;
    // Filled from the negotiated-version parameter and passed to the TLS padding check beside the
    // client version.
    unsigned int tls_alt_version;
    // Set back to 1 by each init and consulted only for PKCS#1 v1.5 decryption, where just the
    // value 0 changes the behaviour.
    unsigned int implicit_rejection;
};

struct PadName {
    int id;
    const char *name;
};
// Lookups run in both directions and stop at the first match, so order matters: "oaep" and "oeap"
// both select mode 4, but mode 4 reads back as "oaep". The TLS mode has no entry and can be
// selected only by its integer.
constexpr PadName kPadNames[] = {
    {kPadPkcs1, "pkcs1"}, {kPadNone, "none"}, {kPadOaep, "oaep"}, {kPadOaep, "oeap"}};

// Indexes into Decoded::p, shared by the setter and the getter, so a key uses the same slot in
// both tables below.
enum Slot {
    kDigest,
    kDigestProps,
    kPad,
    kMgf1,
    kMgf1Props,
    kLabel,
    kTlsClient,
    kTlsAlt,
    kImplicit
};

// Keys the setter accepts. A new one needs a Slot, an entry here, a branch in rsa_set_ctx_params
// and an entry in kSettable.
constexpr Key kSetKeys[] = {{TSRN_ASYM_CIPHER_PARAM_DIGEST, kDigest},
                            {TSRN_ASYM_CIPHER_PARAM_DIGEST_PROPS, kDigestProps},
                            {TSRN_ASYM_CIPHER_PARAM_PAD_MODE, kPad},
                            {TSRN_ASYM_CIPHER_PARAM_MGF1_DIGEST, kMgf1},
                            {TSRN_ASYM_CIPHER_PARAM_MGF1_PROPERTIES, kMgf1Props},
                            {TSRN_ASYM_CIPHER_PARAM_OAEP_LABEL, kLabel},
                            {TSRN_ASYM_CIPHER_PARAM_TLS_CLIENT_VERSION, kTlsClient},
                            {TSRN_ASYM_CIPHER_PARAM_TLS_NEGOTIATED_VERSION, kTlsAlt},
                            {TSRN_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, kImplicit}};
// The two property-query keys are missing here because their strings are used for the fetch and
// not kept in the context.
constexpr Key kGetKeys[] = {{TSRN_ASYM_CIPHER_PARAM_DIGEST, kDigest},
                            {TSRN_ASYM_CIPHER_PARAM_PAD_MODE, kPad},
                            {TSRN_ASYM_CIPHER_PARAM_MGF1_DIGEST, kMgf1},
                            {TSRN_ASYM_CIPHER_PARAM_OAEP_LABEL, kLabel},
                            {TSRN_ASYM_CIPHER_PARAM_TLS_CLIENT_VERSION, kTlsClient},
                            {TSRN_ASYM_CIPHER_PARAM_TLS_NEGOTIATED_VERSION, kTlsAlt},
                            {TSRN_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, kImplicit}};

// Modulus length in bytes, for example 256 for a 2048-bit key. A zero or negative answer becomes
// 0, so that it can't turn into a huge size_t, and callers test for 0.
size_t rsa_size(const EncCtx *ctx)
{
    int n = RSA_modulus_bytes(ctx->key);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Zeroed memory matters here: null digests and label, and a zero TLS client version, are what
// later code reads as not set. The padding mode stays 0 until an init chooses one.
void *rsa_newctx(void *provctx)
{
    auto *ctx = static_cast<EncCtx *>(TSRN_zalloc(sizeof(EncCtx)));
    if (ctx == nullptr)
        return nullptr;
    ctx->libctx = reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
    return ctx;
}

void rsa_freectx(void *vctx)
{
    auto *ctx = static_cast<EncCtx *>(vctx);
    if (ctx == nullptr)
        return;
    RSA_release(ctx->key);
    EVP_MD_free(ctx->oaep_digest);
    EVP_MD_free(ctx->mgf1_digest);
    TSRN_free(ctx->oaep_label);
    TSRN_free(ctx);
}

// Copies the scalars in one assignment, then takes a separate reference or copy for each owned
// member. The duplicate can therefore be changed or freed independently of the source.
void *rsa_dupctx(void *vctx)
{
    const auto *src = static_cast<const EncCtx *>(vctx);
    auto *dst = static_cast<EncCtx *>(TSRN_malloc(sizeof(EncCtx)));
    if (dst == nullptr)
        return nullptr;
    *dst = *src;
    // The struct copy has just aliased the source's pointers. They are cleared before anything can
    // fail, and each is set again only once its own reference or copy exists; otherwise
    // rsa_freectx on the error path would release things the source still owns.
    dst->key = nullptr;
    dst->oaep_digest = dst->mgf1_digest = nullptr;
    dst->oaep_label = nullptr;
    dst->oaep_label_len = 0;
    if (src->key != nullptr) {
        if (!RSA_retain(src->key))
            goto err;
        dst->key = src->key;
    }
    if (src->oaep_digest != nullptr) {
        if (!EVP_MD_up_ref(src->oaep_digest))
            goto err;
        dst->oaep_digest = src->oaep_digest;
    }
    if (src->mgf1_digest != nullptr) {
        if (!EVP_MD_up_ref(src->mgf1_digest))
            goto err;
        dst->mgf1_digest = src->mgf1_digest;
    }
    if (src->oaep_label != nullptr) {
        dst->oaep_label =
            static_cast<unsigned char *>(TSRN_memdup(src->oaep_label, src->oaep_label_len));
        if (dst->oaep_label == nullptr)
            goto err;
        dst->oaep_label_len = src->oaep_label_len;
    }
    return dst;
err:
    rsa_freectx(dst);
    return nullptr;
}

// The getter wants a char ** so that it can fill an existing buffer. The callers hold arrays,
// which have no such pointer, so the address of the local parameter is passed instead.
bool read_name(const TSRN_PARAM *p, char *buf, size_t size)
{
    return TSRN_PARAM_get_utf8_string(p, &buf, size);
}

// Applies parameters in the fixed order of the code, whatever order the caller listed them in. A
// null list is a successful no-op. The first failure returns 0 and leaves the settings already
// applied in place, so a failed call is not rolled back.
int rsa_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<EncCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    Decoded d;
    if (!decode(params, kSetKeys, &d))
        return 0;
    char mdname[50] = "", mdprops[256] = "";
    // The digest comes before the pad mode so that a call giving both, say SHA-256 with "oaep",
    // finds the digest in place and skips the SHA-1 default below.
    if (const TSRN_PARAM *p = d.p[kDigest]) {
        if (!read_name(p, mdname, sizeof(mdname)))
            return 0;
        if (d.p[kDigestProps] != nullptr && !read_name(d.p[kDigestProps], mdprops, sizeof(mdprops)))
            return 0;
        EVP_MD_free(ctx->oaep_digest);
        ctx->oaep_digest = EVP_MD_fetch(ctx->libctx, mdname, mdprops);
        if (ctx->oaep_digest == nullptr)
            return 0;
    }
    if (const TSRN_PARAM *p = d.p[kPad]) {
        int pad = 0;
        bool checks = true;
        if (p->data_type == TSRN_PARAM_UTF8_STRING) {
            if (p->data == nullptr)
                return 0;
            checks = false;
            for (const PadName &n : kPadNames)
                if (std::strcmp(static_cast<const char *>(p->data), n.name) == 0) {
                    pad = n.id;
                    checks = true;
                    break;
                }
        } else if (!TSRN_PARAM_get_int(p, &pad)) {
            return 0;
        }
        if (checks) {
            // PSS is a signature padding and has no meaning for encryption. It can arrive here
            // only as the integer 6, since kPadNames has no entry for it.
            if (pad == kPadPss)
                return 0;
            // Choosing OAEP without a digest settles on SHA-1 at once, so a later read of the
            // digest shows what will be used. No digest name came with this call in that case, so
            // the property query has not been read yet and is picked up here.
            if (pad == kPadOaep && ctx->oaep_digest == nullptr) {
                if (d.p[kDigestProps] != nullptr && mdprops[0] == '\0' &&
                    !read_name(d.p[kDigestProps], mdprops, sizeof(mdprops)))
                    return 0;
                ctx->oaep_digest = EVP_MD_fetch(ctx->libctx, "SHA1", mdprops);
                if (ctx->oaep_digest == nullptr)
                    return 0;
            }
        }
        ctx->padding = pad;
    }
    if (const TSRN_PARAM *p = d.p[kMgf1]) {
        char mgf1name[50] = "", mgf1props[256] = "";
        if (!read_name(p, mgf1name, sizeof(mgf1name)))
            return 0;
        if (d.p[kMgf1Props] != nullptr && !read_name(d.p[kMgf1Props], mgf1props, sizeof(mgf1props)))
            return 0;
        EVP_MD_free(ctx->mgf1_digest);
        ctx->mgf1_digest =
            EVP_MD_fetch(ctx->libctx, mgf1name, d.p[kMgf1Props] != nullptr ? mgf1props : nullptr);
        if (ctx->mgf1_digest == nullptr)
            return 0;
    }
    if (const TSRN_PARAM *p = d.p[kLabel]) {
        const void *label = nullptr;
        size_t len = 0;
        if (!TSRN_PARAM_get_octet_string_ptr(p, &label, &len))
            return 0;
        unsigned char *copy = nullptr;
        // A label that is present but has length 0 still gets a one-byte allocation, because
        // malloc(0) may return null and that would look like a failure. The stored length remains
        // 0.
        if (len > 0 || label != nullptr) {
            copy = static_cast<unsigned char *>(TSRN_malloc(len > 0 ? len : 1));
            if (copy == nullptr)
                return 0;
            if (len > 0)
                std::memcpy(copy, label, len);
        }
        // The old label is dropped only after the copy has succeeded, so an allocation failure
        // leaves the previous label usable. Copying first also covers a caller that passes the
        // context's own label back in.
        TSRN_free(ctx->oaep_label);
        ctx->oaep_label = copy;
        ctx->oaep_label_len = len;
    }
    if (d.p[kTlsClient] != nullptr &&
        !TSRN_PARAM_get_uint(d.p[kTlsClient], &ctx->tls_client_version))
        return 0;
    if (d.p[kTlsAlt] != nullptr && !TSRN_PARAM_get_uint(d.p[kTlsAlt], &ctx->tls_alt_version))
        return 0;
    if (d.p[kImplicit] != nullptr && !TSRN_PARAM_get_uint(d.p[kImplicit], &ctx->implicit_rejection))
        return 0;
    return 1;
}

// Shared body of both init calls. It checks that the key allows the operation, takes a reference,
// restores the default padding and rejection mode, and then applies the caller's parameters.
// Digests, label and TLS versions from an earlier init on the same context stay as they were.
int rsa_init(void *vctx, void *vkey, const TSRN_PARAM params[], int operation)
{
    auto *ctx = static_cast<EncCtx *>(vctx);
    auto *key = static_cast<RSA *>(vkey);
    if (ctx == nullptr || key == nullptr)
        return 0;
    int protect = 0;
    if (!tsrn_rsa_key_op_get_protect(key, operation, &protect))
        return 0;
    if (!RSA_retain(key))
        return 0;
    // The new reference was taken first, so initialising again with the key already held can't
    // drop its last reference in between.
    RSA_release(ctx->key);
    ctx->key = key;
    ctx->operation = operation;
    // The defaults here and for the padding have to be set before the parameters are applied, or
    // they would overwrite the caller's choices.
    ctx->implicit_rejection = 1;
    // The mask isolates the key-type bits from the other flags. Only plain RSA keys pass; RSA-PSS
    // keys are restricted to signatures.
    if (RSA_query_flags(key, TSRN_RSA_TYPE_MASK) != TSRN_RSA_TYPE_RSA) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    ctx->padding = kPadPkcs1;
    return rsa_set_ctx_params(ctx, params);
}

int rsa_encrypt_init(void *vctx, void *vkey, const TSRN_PARAM params[])
{
    return rsa_init(vctx, vkey, params, EVP_PKEY_OP_ENCRYPT);
}

int rsa_decrypt_init(void *vctx, void *vkey, const TSRN_PARAM params[])
{
    return rsa_init(vctx, vkey, params, EVP_PKEY_OP_DECRYPT);
}

// The OAEP digest, fetched as SHA-1 on first use when none was set.
bool ensure_oaep_digest(EncCtx *ctx)
{
    // The fetched digest is kept in the context, so later operations reuse it and
    // rsa_get_ctx_params reports it. Selecting OAEP through the setter normally fills it earlier.
    if (ctx->oaep_digest == nullptr)
        ctx->oaep_digest = EVP_MD_fetch(ctx->libctx, "SHA-1", nullptr);
    if (ctx->oaep_digest == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return false;
    }
    return true;
}

// With a null out this only reports the size needed. Otherwise the buffer must hold a full
// modulus, as an RSA ciphertext is k bytes however short the message is: 10 bytes under a 2048-bit
// key still give 256.
int rsa_encrypt(void *vctx, unsigned char *out, size_t *outlen, size_t outsize,
                const unsigned char *in, size_t inlen)
{
    auto *ctx = static_cast<EncCtx *>(vctx);
    const size_t k = rsa_size(ctx);
    if (k == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    if (out == nullptr) {
        *outlen = k;
        return 1;
    }
    if (outsize < k) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    int ret;
    if (ctx->padding == kPadOaep) {
        // OAEP is encoded here and not inside the RSA call, so that the context's label and two
        // digests can be used. The encoded block is exactly k bytes wide, so the encryption itself
        // runs with no padding.
        auto *block = static_cast<unsigned char *>(TSRN_malloc(k));
        if (block == nullptr)
            return 0;
        if (!ensure_oaep_digest(ctx) ||
            !tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(ctx->libctx, block, static_cast<int>(k), in,
                                                     static_cast<int>(inlen), ctx->oaep_label,
                                                     static_cast<int>(ctx->oaep_label_len),
                                                     ctx->oaep_digest, ctx->mgf1_digest)) {
            // The block is derived from the plaintext, so it is wiped as it is freed, on this path
            // as well as after the encryption.
            TSRN_clear_free(block, k);
            return 0;
        }
        ret = RSA_encrypt_public(static_cast<int>(k), block, out, ctx->key, kPadNone);
        TSRN_clear_free(block, k);
    } else {
        ret = RSA_encrypt_public(static_cast<int>(inlen), in, out, ctx->key, ctx->padding);
    }
    if (ret < 0)
        return ret;
    *outlen = static_cast<size_t>(ret);
    return 1;
}

// OAEP and TLS decrypt to a raw block that is unpadded here; the other modes leave unpadding to
// RSA_decrypt_private. Both routes end with ret as the plaintext length, or negative on failure,
// which the last lines turn into *outlen and the return value.
int rsa_decrypt(void *vctx, unsigned char *out, size_t *outlen, size_t outsize,
                const unsigned char *in, size_t inlen)
{
    auto *ctx = static_cast<EncCtx *>(vctx);
    const size_t k = rsa_size(ctx);
    // The size rules differ by mode. TLS needs room for 48 bytes whatever the key, while the
    // others need a full modulus, for instance 256 bytes for a 2048-bit key, since the real length
    // is known only after unpadding.
    if (ctx->padding == kPadTls) {
        if (out == nullptr) {
            *outlen = kTlsPremasterLen;
            return 1;
        }
        if (outsize < kTlsPremasterLen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
            return 0;
        }
    } else {
        if (out == nullptr) {
            if (k == 0) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
                return 0;
            }
            *outlen = k;
            return 1;
        }
        if (outsize < k) {
            ERR_raise(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
            return 0;
        }
    }
    int ret;
    if (ctx->padding == kPadOaep || ctx->padding == kPadTls) {
        auto *block = static_cast<unsigned char *>(TSRN_malloc(k));
        if (block == nullptr)
            return 0;
        ret = RSA_decrypt_private(static_cast<int>(inlen), in, block, ctx->key, kPadNone);
        // Unpadded decryption must yield the whole block, leading zeros included, because the
        // padding checks below read it by position across all k bytes.
        if (ret <= 0 || static_cast<size_t>(ret) != k) {
            TSRN_clear_free(block, k);
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_DECRYPT);
            return 0;
        }
        if (ctx->padding == kPadOaep) {
            if (!ensure_oaep_digest(ctx)) {
                TSRN_clear_free(block, k);
                return 0;
            }
            ret = RSA_padding_check_PKCS1_OAEP_mgf1(
                out, static_cast<int>(outsize), block, static_cast<int>(k), static_cast<int>(k),
                ctx->oaep_label, static_cast<int>(ctx->oaep_label_len), ctx->oaep_digest,
                ctx->mgf1_digest);
        } else {
            // This depends only on how the context was configured, not on the decrypted bytes, so
            // the early return reveals nothing about the padding.
            if (ctx->tls_client_version == 0) {
                TSRN_clear_free(block, k);
                ERR_raise(ERR_LIB_PROV, PROV_R_BAD_TLS_CLIENT_VERSION);
                return 0;
            }
            ret = tsrn_rsa_padding_check_PKCS1_type_2_TLS(ctx->libctx, out, outsize, block, k,
                                                          static_cast<int>(ctx->tls_client_version),
                                                          static_cast<int>(ctx->tls_alt_version));
        }
        // The raw block is the whole plaintext with its padding.
        TSRN_clear_free(block, k);
    } else {
        // The substitution is made on a local copy, so ctx->padding still reads back as PKCS#1
        // v1.5 and later calls evaluate the flag afresh.
        int pad = ctx->padding;
        if (pad == kPadPkcs1 && ctx->implicit_rejection == 0)
            pad = RSA_PAD_PKCS1_NO_IMPLICIT_REJECT;
        ret = RSA_decrypt_private(static_cast<int>(inlen), in, out, ctx->key, pad);
    }
    // Length and result chosen from the sign of ret without a branch on it.
    const size_t neg = static_cast<size_t>(0) - (static_cast<unsigned int>(ret) >> 31);
    *outlen = (neg & *outlen) | (~neg & static_cast<size_t>(static_cast<unsigned int>(ret)));
    // Worked through: ret -1 has its top bit set, so neg is all ones, *outlen keeps its old value
    // and the result is 0. For ret 48, neg is 0, *outlen becomes 48 and the result is 1. A ret of
    // 0 counts as success with an empty plaintext. An if on ret here would make the timing depend
    // on whether the padding was valid.
    return static_cast<int>(~neg & 1);
}

// Fills in just the parameters the caller asked for and stops with 0 at the first that can't be
// written; those written before it keep their new values.
int rsa_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *ctx = static_cast<EncCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, kGetKeys, &d))
        return 0;
    // The lookup hands back const pointers because it also serves the setter. The array passed in
    // here is writable, so casting the const away is legitimate.
    if (auto *p = const_cast<TSRN_PARAM *>(d.p[kPad])) {
        // The caller's data type selects the form of the answer: mode 4 is returned as the integer
        // 4 or as "oaep".
        if (p->data_type == TSRN_PARAM_INTEGER) {
            if (!TSRN_PARAM_set_int(p, ctx->padding))
                return 0;
        } else {
            const char *name = nullptr;
            for (const PadName &n : kPadNames)
                if (n.id == ctx->padding) {
                    name = n.name;
                    break;
                }
            if (name == nullptr)
                ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
            else if (!TSRN_PARAM_set_utf8_string(p, name))
                return 0;
        }
    }
    if (auto *p = const_cast<TSRN_PARAM *>(d.p[kDigest]))
        if (!TSRN_PARAM_set_utf8_string(
                p, ctx->oaep_digest == nullptr ? "" : EVP_MD_get0_name(ctx->oaep_digest)))
            return 0;
    if (auto *p = const_cast<TSRN_PARAM *>(d.p[kMgf1])) {
        // An unset MGF1 digest is reported as the OAEP digest, and as an empty name if that is
        // unset too.
        const EVP_MD *m = ctx->mgf1_digest != nullptr ? ctx->mgf1_digest : ctx->oaep_digest;
        if (!TSRN_PARAM_set_utf8_string(p, m == nullptr ? "" : EVP_MD_get0_name(m)))
            return 0;
    }
    // This gives out a pointer to the context's own label, not a copy. It is good only until the
    // label is replaced or the context is freed.
    if (auto *p = const_cast<TSRN_PARAM *>(d.p[kLabel]))
        if (!TSRN_PARAM_set_octet_ptr(p, ctx->oaep_label, ctx->oaep_label_len))
            return 0;
    if (auto *p = const_cast<TSRN_PARAM *>(d.p[kTlsClient]))
        if (!TSRN_PARAM_set_uint(p, ctx->tls_client_version))
            return 0;
    if (auto *p = const_cast<TSRN_PARAM *>(d.p[kTlsAlt]))
        if (!TSRN_PARAM_set_uint(p, ctx->tls_alt_version))
            return 0;
    if (auto *p = const_cast<TSRN_PARAM *>(d.p[kImplicit]))
        if (!TSRN_PARAM_set_uint(p, ctx->implicit_rejection))
            return 0;
    return 1;
}

using tsrn_km::p_end;
using tsrn_km::p_int;
using tsrn_km::p_octets;
using tsrn_km::p_uint;
using tsrn_km::p_utf8;

// The pad mode is listed twice because the setter takes it either as a name or as an integer. Keep
// this list in step with kSetKeys.
const TSRN_PARAM kSettable[] = {p_utf8(TSRN_ASYM_CIPHER_PARAM_DIGEST),
                                p_utf8(TSRN_ASYM_CIPHER_PARAM_DIGEST_PROPS),
                                p_utf8(TSRN_ASYM_CIPHER_PARAM_PAD_MODE),
                                p_int(TSRN_ASYM_CIPHER_PARAM_PAD_MODE),
                                p_utf8(TSRN_ASYM_CIPHER_PARAM_MGF1_DIGEST),
                                p_utf8(TSRN_ASYM_CIPHER_PARAM_MGF1_PROPERTIES),
                                p_octets(TSRN_ASYM_CIPHER_PARAM_OAEP_LABEL),
                                p_uint(TSRN_ASYM_CIPHER_PARAM_TLS_CLIENT_VERSION),
                                p_uint(TSRN_ASYM_CIPHER_PARAM_TLS_NEGOTIATED_VERSION),
                                p_uint(TSRN_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION),
                                p_end()};
// The label is declared as an octet pointer here but as an octet string in kSettable: it is copied
// on the way in and lent out by address on the way back. Keep this list in step with kGetKeys.
const TSRN_PARAM kGettable[] = {
    p_utf8(TSRN_ASYM_CIPHER_PARAM_DIGEST),
    p_utf8(TSRN_ASYM_CIPHER_PARAM_PAD_MODE),
    p_int(TSRN_ASYM_CIPHER_PARAM_PAD_MODE),
    p_utf8(TSRN_ASYM_CIPHER_PARAM_MGF1_DIGEST),
    {TSRN_ASYM_CIPHER_PARAM_OAEP_LABEL, TSRN_PARAM_OCTET_PTR, nullptr, 0, 0},
    p_uint(TSRN_ASYM_CIPHER_PARAM_TLS_CLIENT_VERSION),
    p_uint(TSRN_ASYM_CIPHER_PARAM_TLS_NEGOTIATED_VERSION),
    p_uint(TSRN_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION),
    p_end()};

const TSRN_PARAM *rsa_settable_ctx_params(void *, void *)
{
    return kSettable;
}

const TSRN_PARAM *rsa_gettable_ctx_params(void *, void *)
{
    return kGettable;
}

}  // namespace

// The cast erases each function's signature so that all fit one table type. The compiler can no
// longer catch a mismatch, so a changed parameter list must be checked by hand against the one its
// function id expects.
#define RSA_FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// The explicit extern is needed because a const object at namespace scope has internal linkage in
// C++, and the provider's algorithm table refers to this array by name from another source file.
// The zero id marks the end and must stay last.
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_asym_cipher_functions[] = {
    {TSRN_FUNC_ASYM_CIPHER_NEWCTX, RSA_FN(rsa_newctx)},
    {TSRN_FUNC_ASYM_CIPHER_ENCRYPT_INIT, RSA_FN(rsa_encrypt_init)},
    {TSRN_FUNC_ASYM_CIPHER_ENCRYPT, RSA_FN(rsa_encrypt)},
    {TSRN_FUNC_ASYM_CIPHER_DECRYPT_INIT, RSA_FN(rsa_decrypt_init)},
    {TSRN_FUNC_ASYM_CIPHER_DECRYPT, RSA_FN(rsa_decrypt)},
    {TSRN_FUNC_ASYM_CIPHER_FREECTX, RSA_FN(rsa_freectx)},
    {TSRN_FUNC_ASYM_CIPHER_DUPCTX, RSA_FN(rsa_dupctx)},
    {TSRN_FUNC_ASYM_CIPHER_GET_CTX_PARAMS, RSA_FN(rsa_get_ctx_params)},
    {TSRN_FUNC_ASYM_CIPHER_GETTABLE_CTX_PARAMS, RSA_FN(rsa_gettable_ctx_params)},
    {TSRN_FUNC_ASYM_CIPHER_SET_CTX_PARAMS, RSA_FN(rsa_set_ctx_params)},
    {TSRN_FUNC_ASYM_CIPHER_SETTABLE_CTX_PARAMS, RSA_FN(rsa_settable_ctx_params)},
    {0, nullptr},
};
