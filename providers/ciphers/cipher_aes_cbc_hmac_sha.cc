// The AES-CBC-HMAC-SHA1 and AES-CBC-HMAC-SHA256 TLS record ciphers of the
// default provider: contexts, parameters and dispatch tables. The record
// processing is in cipher_aes_cbc_hmac_sha_hw.cc.
#include "cipher_aes_cbc_hmac_sha.h"

#include <climits>
#include <cstring>

#include "cipher_aes_cbc_hmac_sha_tables.h"
#include "../digests/digest_common.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

using Ctx = PROV_AES_HMAC_SHA_CTX;

// Connects the combined AES-CBC and HMAC record ciphers to the provider interface. Initialisation
// runs the generic cipher setup and then the parameter setter, which passes the MAC key, the TLS
// header data and the multiblock requests to the hardware table held in the context. The getter
// reads back the values kept there, such as the padding and packet lengths, so a caller sends a
// request first and reads its results afterwards. Updates and finals go through the generic stream
// functions. A macro at the end stamps out one dispatch table per key size and digest.
constexpr uint64_t kFlags = PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_TLS1_MULTIBLOCK;
// 16384 bytes is the largest plaintext TLS allows in one record. Multiblock input is limited to
// this times the interleave: 65536 bytes for 4 records, 131072 for 8.
constexpr size_t kMaxFragment = 16384;

Ctx *as_ctx(void *vctx)
{
    return static_cast<Ctx *>(vctx);
}

/* ---- parameters ---- */

int get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    // N comes last and so equals the number of keys; it sizes the array of decoded entries.
    enum { MAXBUF, INTERLEAVE, PACKLEN, ENCLEN, AADPAD, KEYLEN, IVLEN, IV, UPDATED_IV, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_BUFSIZE, MAXBUF},
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, INTERLEAVE},
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD_PACKLEN, PACKLEN},
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_LEN, ENCLEN},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD, AADPAD},
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_IVLEN, IVLEN},
        {TSRN_CIPHER_PARAM_IV, IV},
        {TSRN_CIPHER_PARAM_UPDATED_IV, UPDATED_IV},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    // The decoder yields const pointers, but these entries are the caller's to be written to.
    auto p = [&](int i) { return const_cast<TSRN_PARAM *>(c[i]); };
    Ctx *ctx = as_ctx(vctx);
    bool ok = true;
    // The buffer size is computed only on request, and a result of 0 counts as a failure.
    if (p(MAXBUF) != nullptr) {
        const size_t n = ctx->hw->tls1_multiblock_max_bufsize(ctx);
        ok = n != 0 && TSRN_PARAM_set_size_t(p(MAXBUF), n);
    }
    // An entry that was not asked for passes as success. The first failed write ends the chain, so
    // later entries stay unwritten.
    ok = ok && (p(INTERLEAVE) == nullptr || TSRN_PARAM_set_uint(p(INTERLEAVE), ctx->multiblock_interleave))
         && (p(PACKLEN) == nullptr || TSRN_PARAM_set_uint(p(PACKLEN), ctx->multiblock_aad_packlen))
         && (p(ENCLEN) == nullptr || TSRN_PARAM_set_size_t(p(ENCLEN), ctx->multiblock_encrypt_len))
         && (p(AADPAD) == nullptr || TSRN_PARAM_set_size_t(p(AADPAD), ctx->tls_aad_pad));
    if (!ok) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    // Key and IV lengths and the IVs, as every generic cipher reports them.
    const PROV_CIPHER_GET_PARAMS common = {p(IVLEN), nullptr, p(IV), p(UPDATED_IV), nullptr, p(KEYLEN), nullptr};
    return tsrn_cipher_common_get_ctx_params(&ctx->base, &common);
}

// An octet string with data: its pointer and size.
bool octets(const TSRN_PARAM *p, const void **data, size_t *len)
{
    // The type and the data pointer are checked first, so an entry without data is refused even if
    // its length is 0.
    return p->data_type == TSRN_PARAM_OCTET_STRING && p->data != nullptr &&
           TSRN_PARAM_get_octet_string_ptr(p, data, len);
}

// Entries are applied in the fixed order of the code, whatever their order in the array. There is
// no rollback: when a later entry fails, the earlier ones remain in effect. mac_len matters only
// for the TLS version step.
int set_ctx_params_of(Ctx *ctx, size_t mac_len, const TSRN_PARAM params[])
{
    enum { MAXFRAG, MB_AAD, INTERLEAVE, MB_ENC, MB_ENCIN, MACKEY, TLSAAD, KEYLEN, TLSVER, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_SEND_FRAGMENT, MAXFRAG},
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD, MB_AAD},
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, INTERLEAVE},
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC, MB_ENC},
        {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_IN, MB_ENCIN},
        {TSRN_CIPHER_PARAM_AEAD_MAC_KEY, MACKEY},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, TLSAAD},
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_TLS_VERSION, TLSVER},
    };
    if (ctx == nullptr)
        return 0;
    const TSRN_PARAM *p[N];
    if (!tsrn_cipher_decode_params(params, keys, N, p, N))
        return 0;

    // Declared before the first goto because C++ forbids a jump past an initialised variable that
    // is still in scope at the label.
    const void *data;
    size_t len;
    unsigned int interleave = 0;
    // Read once up front because both multiblock requests need it, and it has to come in the same
    // call as they do. A value that cannot be read counts as absent and is an error only if one of
    // those requests is present.
    const bool have_interleave = p[INTERLEAVE] != nullptr && TSRN_PARAM_get_uint(p[INTERLEAVE], &interleave);

    if (p[MACKEY] != nullptr) {
        if (!octets(p[MACKEY], &data, &len))
            goto get_failed;
        // Comes first, so the multiblock and header steps of the same call run with the new MAC
        // key.
        ctx->hw->init_mac_key(ctx, static_cast<const unsigned char *>(data), len);
    }
    if (p[MAXFRAG] != nullptr) {
        size_t frag;
        if (!TSRN_PARAM_get_size_t(p[MAXFRAG], &frag))
            goto get_failed;
        // Stored ahead of the multiblock steps, so a limit sent in the same array is in place when
        // they run.
        ctx->multiblock_max_send_fragment = frag;
    }
    if (p[MB_AAD] != nullptr) {
        // A TLS header for the MAC has 13 bytes: sequence number 8, type 1, version 2, length 2.
        // The minimum also makes the reads of bytes 11 and 12 valid.
        if (!octets(p[MB_AAD], &data, &len) || len < 13 || !have_interleave ||
            (interleave != 4 && interleave != 8))
            goto get_failed;
        const auto *aad = static_cast<const unsigned char *>(data);
        // Bytes 11 and 12 hold the length, high byte first: 0x40 0x00 is 16384 and passes, 0x40
        // 0x01 is 16385 and is refused.
        if (((size_t)aad[11] << 8 | aad[12]) > kMaxFragment || len > interleave * kMaxFragment)
            goto get_failed;
        // This step only prepares the records, so there is no output buffer and its capacity is 0.
        TSRN_TLS1_MB_PARAM mb{nullptr, aad, len, interleave, 0};
        if (ctx->hw->tls1_multiblock_aad(ctx, &mb) <= 0)
            return 0;
    }
    if (p[MB_ENC] != nullptr) {
        const void *in;
        size_t inlen;
        // The input must come as a separate entry of the same call, not be empty, and fit into 4
        // or 8 records of at most 16384 bytes each.
        if (p[MB_ENCIN] == nullptr || !octets(p[MB_ENC], &data, &len) || !octets(p[MB_ENCIN], &in, &inlen) ||
            inlen == 0 || !have_interleave || (interleave != 4 && interleave != 8) ||
            inlen > interleave * kMaxFragment)
            goto get_failed;
        // The records are larger than their payload: the output entry must
        // hold every header, explicit IV, MAC and padding written.
        TSRN_TLS1_MB_PARAM mb{static_cast<unsigned char *>(const_cast<void *>(data)),
                              static_cast<const unsigned char *>(in), inlen, interleave, len};
        // Returns directly instead of going to get_failed, since the parameters were read
        // correctly and it was the processing that failed.
        if (!ctx->hw->tls1_multiblock_encrypt(ctx, &mb))
            return 0;
    }
    if (p[TLSAAD] != nullptr) {
        if (!octets(p[TLSAAD], &data, &len) || len > INT_MAX)
            goto get_failed;
        // The cast removes const because the hardware routine takes a writable pointer.
        if (!ctx->hw->set_tls1_aad(ctx, static_cast<unsigned char *>(const_cast<void *>(data)), len))
            return 0;
    }
    if (p[KEYLEN] != nullptr) {
        size_t keylen;
        if (!TSRN_PARAM_get_size_t(p[KEYLEN], &keylen))
            goto get_failed;
        // The key size is fixed by the chosen cipher, so a caller can confirm the length here but
        // not change it.
        if (keylen != ctx->base.keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    if (p[TLSVER] != nullptr) {
        unsigned int ver;
        if (!TSRN_PARAM_get_uint(p[TLSVER], &ver))
            goto get_failed;
        // The 16 added for other versions is the explicit IV, one AES block. With SHA-1 the count
        // is 20 for 0x0301 and 36 for 0x0303; with SHA-256 it is 32 and 48.
        ctx->base.tlsversion = ver;
        // TLS 1.0 records carry no explicit IV: only the MAC follows the
        // padding. Setting the version again gives the same count.
        ctx->base.removetlsfixed = ver == 0x0301 ? mac_len : mac_len + 16;
    }
    return 1;
// Shared exit for entries that are missing, unreadable or out of range.
get_failed:
    ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
    return 0;
}

// H is the MAC length in bytes. Having it as a template argument gives each digest its own
// function with the plain signature that the dispatch table expects.
template <size_t H>
int set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    return set_ctx_params_of(as_ctx(vctx), H, params);
}

// Generic initialisation without parameters, then this cipher's.
template <size_t H, int Enc>
int init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
         const TSRN_PARAM params[])
{
    // Enc is a constant, 1 for encryption and 0 for decryption. The parameters are applied only if
    // the generic step succeeded.
    const int ok = Enc ? tsrn_cipher_generic_einit(vctx, key, keylen, iv, ivlen, nullptr)
                       : tsrn_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, nullptr);
    return ok && set_ctx_params<H>(vctx, params);
}

// Advertises the keys that get_ctx_params decodes. The two lists are separate, so a key added to
// one has to be added to the other; the null key ends the list.
const TSRN_PARAM kGettableCtx[] = {
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_BUFSIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD_PACKLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_LEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_UPDATED_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

// The counterpart for set_ctx_params_of, to be kept in step with the keys decoded there.
const TSRN_PARAM kSettableCtx[] = {
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_SEND_FRAGMENT, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_IN, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_AEAD_MAC_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_TLS_VERSION, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

// Both arguments are ignored because every cipher in this group supports the same keys.
const TSRN_PARAM *gettable_ctx_params(void *, void *)
{
    return kGettableCtx;
}

const TSRN_PARAM *settable_ctx_params(void *, void *)
{
    return kSettableCtx;
}

/* ---- contexts ---- */

template <class Full>
void *newctx(void *provctx, size_t kbits, const PROV_CIPHER_HW_AES_HMAC_SHA *hw)
{
    // The hardware getter gives null where it has no table to offer, and then no context can be
    // made.
    if (!tsrn_prov_is_running() || hw == nullptr)
        return nullptr;
    Full *ctx = static_cast<Full *>(TSRN_zalloc(sizeof(Full)));
    if (ctx == nullptr)
        return nullptr;
    tsrn_cipher_generic_initkey(ctx, kbits, 128, 128, PROV_CIPHER_MODE_CBC, kFlags, &hw->base, provctx);
    // The generic layer was given only the base part of the table. The full table is kept here as
    // well because the MAC, header and multiblock routines are reached through it.
    ctx->base_ctx.hw = hw;
    // Marks that no TLS payload length has been announced yet; the zeroed allocation is not relied
    // on for this.
    ctx->base_ctx.payload_length = TSRN_AES_HMAC_NO_PAYLOAD;
    return ctx;
}

// Full must be the type that newctx allocated; the macro below passes the same one to the create,
// copy and free functions.
template <class Full>
void freectx(void *vctx)
{
    tsrn_cipher_generic_freectx<Full>(vctx);
}

// A byte copy of the whole context; an owned TLS MAC is duplicated.
template <class Full>
void *dupctx(void *vctx)
{
    if (!tsrn_prov_is_running() || vctx == nullptr)
        return nullptr;
    // No zeroing is needed, as the copy below overwrites every byte.
    Full *ret = static_cast<Full *>(TSRN_malloc(sizeof(Full)));
    if (ret == nullptr)
        return nullptr;
    std::memcpy(ret, vctx, sizeof(Full));
    auto *out = reinterpret_cast<PROV_CIPHER_GENERIC_CTX *>(ret);
    // After the byte copy both contexts point to the same TLS MAC. This call gives the copy its
    // own; otherwise freeing both would release one buffer twice.
    if (!tsrn_cipher_generic_dupctx_tlsmac(out, static_cast<const PROV_CIPHER_GENERIC_CTX *>(vctx))) {
        tsrn_cipher_generic_freectx<Full>(ret);
        return nullptr;
    }
    return ret;
}

} // namespace

// The two small wrappers exist because the dispatch signatures have no place for the key size, so
// it is fixed here per cipher. hwfn() is called each time a context is created, so support is
// decided at run time although the table itself is constant. H must be the digest length that
// belongs to Full and hwfn, since it sets how many MAC bytes a record is taken to hold.
#define TSRN_AES_HMAC_FUNCTIONS(name, Full, kbits, H, hwfn)                                               \
    static void *name##_newctx(void *provctx) { return newctx<Full>(provctx, kbits, hwfn()); }           \
    static int name##_get_params(TSRN_PARAM params[])                                                    \
    {                                                                                                    \
        return tsrn_cipher_generic_get_params(params, PROV_CIPHER_MODE_CBC, kFlags, kbits, 128, 128);    \
    }                                                                                                    \
    const TSRN_DISPATCH_ENTRY name##_functions[] = {                                                     \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(name##_newctx)},                                        \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(freectx<Full>)},                                       \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_cipher_fn(dupctx<Full>)},                                         \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(init<H, 1>)},                                       \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(init<H, 0>)},                                       \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(tsrn_cipher_generic_stream_update)},                    \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(tsrn_cipher_generic_stream_final)},                      \
        {TSRN_FUNC_CIPHER_CIPHER, tsrn_cipher_fn(tsrn_cipher_generic_cipher)},                           \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(name##_get_params)},                                \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)},         \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(get_ctx_params)},                               \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(set_ctx_params<H>)},                            \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_cipher_fn(gettable_ctx_params)},                     \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_cipher_fn(settable_ctx_params)},                     \
        {0, nullptr},                                                                                    \
    }

// The 128-bit and 256-bit variants share the context type, MAC length and hardware getter; only
// the key size differs.
TSRN_AES_HMAC_FUNCTIONS(tsrn_aes128cbc_hmac_sha1, PROV_AES_HMAC_SHA1_CTX, 128, SHA_DIGEST_LENGTH,
                        tsrn_prov_cipher_hw_aes_cbc_hmac_sha1);
TSRN_AES_HMAC_FUNCTIONS(tsrn_aes256cbc_hmac_sha1, PROV_AES_HMAC_SHA1_CTX, 256, SHA_DIGEST_LENGTH,
                        tsrn_prov_cipher_hw_aes_cbc_hmac_sha1);
// The SHA-256 pair has its own context type and getter, and a MAC of 32 bytes instead of 20.
TSRN_AES_HMAC_FUNCTIONS(tsrn_aes128cbc_hmac_sha256, PROV_AES_HMAC_SHA256_CTX, 128, SHA256_DIGEST_LENGTH,
                        tsrn_prov_cipher_hw_aes_cbc_hmac_sha256);
TSRN_AES_HMAC_FUNCTIONS(tsrn_aes256cbc_hmac_sha256, PROV_AES_HMAC_SHA256_CTX, 256, SHA256_DIGEST_LENGTH,
                        tsrn_prov_cipher_hw_aes_cbc_hmac_sha256);

// Asks the same getter that newctx uses, so a nonzero answer means that creating a context will
// not fail for want of a hardware table.
int tsrn_cipher_capable_aes_cbc_hmac_sha1(void)
{
    return tsrn_prov_cipher_hw_aes_cbc_hmac_sha1() != nullptr;
}

// Checked separately from SHA-1 because each digest has its own getter, and one may be available
// without the other.
int tsrn_cipher_capable_aes_cbc_hmac_sha256(void)
{
    return tsrn_prov_cipher_hw_aes_cbc_hmac_sha256() != nullptr;
}
