// The default provider's digests: adapters that expose the hash primitives
// through the digest dispatch table, and the digest algorithm table.
#include <cstring>

#include "crypto/blake2.h"
#include "crypto/md5.h"
#include "crypto/sha.h"
#include "crypto/sha3.h"
#include "crypto/sm3.h"
#include "digest_common.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/md5.h"
#include "tessarn/proverr.h"
#include "tessarn/ripemd.h"
#include "tessarn/sha.h"

using tsrn_prov::fn;

namespace {

// ---- Plain adapters: the context is the primitive's own state ----

template <typename Ctx>
void *ctx_new()
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // The state starts zeroed but not initialised, so init has to run before update or final.
    return TSRN_zalloc(sizeof(Ctx));
}

template <typename Ctx>
void ctx_free(void *c)
{
    TSRN_clear_free(c, sizeof(Ctx));
}

// Duplicates by copying bytes, which gives an independent state only while Ctx holds no pointer to
// memory it owns. A type with such a pointer needs its own dup, copy and free functions.
template <typename Ctx>
void *ctx_dup(void *c)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return TSRN_memdup(c, sizeof(Ctx));
}

template <typename Ctx>
void ctx_copy(void *dst, void *src)
{
    std::memcpy(dst, src, sizeof(Ctx));
}

// Turns a primitive's Init, Update and Final, fixed at compile time, into functions with the
// dispatch signatures. Everything is static and the void pointer carries the state. Size is both
// the length reported by get_params and the room that final demands, so it must equal what Final
// writes.
template <typename Ctx, int (*Init)(Ctx *), int (*Update)(Ctx *, const void *, size_t),
          int (*Final)(unsigned char *, Ctx *), size_t Block, size_t Size, unsigned long Flags>
struct Plain {
    static void *newctx(void *) { return ctx_new<Ctx>(); }
    static int init(void *c, const TSRN_PARAM[])
    {
        return tsrn_prov_is_running() && Init(static_cast<Ctx *>(c));
    }
    static int update(void *c, const unsigned char *in, size_t n)
    {
        return Update(static_cast<Ctx *>(c), in, n);
    }
    static int final(void *c, unsigned char *out, size_t *outl, size_t outsz)
    {
        // The room is checked before Final runs, so a short buffer leaves both the state and out
        // untouched: for Size 32, an outsz of 31 fails. outl is written on success only.
        if (!tsrn_prov_is_running() || outsz < Size || !Final(out, static_cast<Ctx *>(c)))
            return 0;
        *outl = Size;
        return 1;
    }
    static int get_params(TSRN_PARAM params[])
    {
        return tsrn_digest_default_get_params(params, Block, Size, Flags);
    }
};

// The list has no terminator, so a table can add more entries after it. P supplies the functions
// bound to one primitive, while free, dup and copy depend on Ctx alone. Ctx must be the type P was
// built with, or they would work with the wrong size.
#define PLAIN_ENTRIES(P, Ctx)                                                   \
    {TSRN_FUNC_DIGEST_NEWCTX, fn(P::newctx)},                                   \
        {TSRN_FUNC_DIGEST_INIT, fn(P::init)},                                   \
        {TSRN_FUNC_DIGEST_UPDATE, fn(P::update)},                               \
        {TSRN_FUNC_DIGEST_FINAL, fn(P::final)},                                 \
        {TSRN_FUNC_DIGEST_FREECTX, fn(ctx_free<Ctx>)},                          \
        {TSRN_FUNC_DIGEST_DUPCTX, fn(ctx_dup<Ctx>)},                            \
        {TSRN_FUNC_DIGEST_COPYCTX, fn(ctx_copy<Ctx>)},                          \
        {TSRN_FUNC_DIGEST_GET_PARAMS, fn(P::get_params)},                       \
    {                                                                           \
        TSRN_FUNC_DIGEST_GETTABLE_PARAMS, fn(tsrn_digest_default_gettable_params) \
    }

#define PLAIN_TABLE(name, P, Ctx)                   \
    const TSRN_DISPATCH_ENTRY name[] = {           \
        PLAIN_ENTRIES(P, Ctx),                      \
        {0, nullptr},                               \
    }

// ---- SHA-1 and MD5-SHA1: the SSL 3.0 master-secret step ----

const TSRN_PARAM ssl3_settable[] = {
    {TSRN_DIGEST_PARAM_SSL3_MS, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *ssl3_settable_params(void *, void *)
{
    return ssl3_settable;
}

// Looks for the SSL 3.0 master secret and hands it to the primitive's ctrl. If the key is absent,
// the call succeeds and leaves the state alone; a key given twice fails in the decoder.
int sha1_set_ctx_params(void *c, const TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {{TSRN_DIGEST_PARAM_SSL3_MS, 0}};
    TSRN_PARAM *p[1];
    if (c == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, 1, p, 1))
        return 0;
    if (p[0] == nullptr)
        return 1;
    // The ctrl takes the length as an int, so anything over 0x7fffffff, the largest 32-bit signed
    // value, is refused before the cast could turn it negative.
    if (p[0]->data_bytes > 0x7fffffff)
        return 0;
    return tsrn_sha1_ctrl(static_cast<SHA_CTX *>(c), TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET,
                          (int)p[0]->data_bytes, p[0]->data);
}

// The state is initialised first and the params are applied to it afterwards. In the other order
// SHA1_Init would overwrite whatever the master-secret step had done.
int sha1_init(void *c, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running() || !SHA1_Init(static_cast<SHA_CTX *>(c)))
        return 0;
    return params == nullptr ? 1 : sha1_set_ctx_params(c, params);
}

// Uses a direct lookup and not the slot decoder: a missing entry, or one that is not an octet
// string, counts as nothing to do and returns 1.
int md5_sha1_set_ctx_params(void *c, const TSRN_PARAM params[])
{
    if (c == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_DIGEST_PARAM_SSL3_MS);
    if (p == nullptr || p->data_type != TSRN_PARAM_OCTET_STRING)
        return 1;
    if (p->data_bytes > 0x7fffffff)
        return 0;
    return tsrn_md5_sha1_ctrl(static_cast<MD5_SHA1_CTX *>(c), TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET,
                              (int)p->data_bytes, p->data);
}

int md5_sha1_init(void *c, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running() || c == nullptr
        || !tsrn_md5_sha1_init(static_cast<MD5_SHA1_CTX *>(c)))
        return 0;
    return md5_sha1_set_ctx_params(c, params);
}

using Sha1 = Plain<SHA_CTX, SHA1_Init, tsrn_sha1_update, SHA1_Final, 64, 20,
                   PROV_DIGEST_FLAG_ALGID_ABSENT>;
// Written out in full because the init entry must be sha1_init and not Sha1::init, which ignores
// its params. The set-params entry also lets the secret be given later, on a running state.
const TSRN_DISPATCH_ENTRY sha1_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(Sha1::newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(sha1_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(Sha1::update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(Sha1::final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(ctx_free<SHA_CTX>)},
    {TSRN_FUNC_DIGEST_DUPCTX, fn(ctx_dup<SHA_CTX>)},
    {TSRN_FUNC_DIGEST_COPYCTX, fn(ctx_copy<SHA_CTX>)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(Sha1::get_params)},
    {TSRN_FUNC_DIGEST_GETTABLE_PARAMS, fn(tsrn_digest_default_gettable_params)},
    {TSRN_FUNC_DIGEST_SET_CTX_PARAMS, fn(sha1_set_ctx_params)},
    {TSRN_FUNC_DIGEST_SETTABLE_CTX_PARAMS, fn(ssl3_settable_params)},
    {0, nullptr},
};

using Md5Sha1 = Plain<MD5_SHA1_CTX, tsrn_md5_sha1_init, tsrn_md5_sha1_update,
                      tsrn_md5_sha1_final, 64, 36, 0>;
// The output is 36 bytes, the 16 of MD5 and the 20 of SHA-1. As with SHA-1, the init entry is the
// one that reads params.
const TSRN_DISPATCH_ENTRY md5_sha1_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(Md5Sha1::newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(md5_sha1_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(Md5Sha1::update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(Md5Sha1::final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(ctx_free<MD5_SHA1_CTX>)},
    {TSRN_FUNC_DIGEST_DUPCTX, fn(ctx_dup<MD5_SHA1_CTX>)},
    {TSRN_FUNC_DIGEST_COPYCTX, fn(ctx_copy<MD5_SHA1_CTX>)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(Md5Sha1::get_params)},
    {TSRN_FUNC_DIGEST_GETTABLE_PARAMS, fn(tsrn_digest_default_gettable_params)},
    {TSRN_FUNC_DIGEST_SET_CTX_PARAMS, fn(md5_sha1_set_ctx_params)},
    {TSRN_FUNC_DIGEST_SETTABLE_CTX_PARAMS, fn(ssl3_settable_params)},
    {0, nullptr},
};

// ---- SHA-2: plain adapters plus the portable state blobs ----

constexpr size_t SHA256_BLOB = 120;
// Both sizes are the sum of the blob's fields. For SHA-256 that is tag 8, digest_len 4, fill 4,
// chaining words 32, bit count 8 and buffer 64, giving 120. For SHA-512 it is 8 + 4 + 4 + 64 + 16
// + 128 = 224.
constexpr size_t SHA512_BLOB = 224;

// Common start of serialize: answers the size query and checks the room.
// Returns 1 when the blob is to be written, 0 on failure, 2 when done.
int blob_prologue(unsigned char *out, size_t *outl, size_t blob)
{
    if (out == nullptr) {
        if (outl == nullptr)
            return 0;
        *outl = blob;
        return 2;
    }
    // When outl is given, it carries the capacity in, so 119 fails for a 120-byte blob. A null
    // outl skips the test, and the caller must then guarantee the room.
    if (outl != nullptr && *outl < blob)
        return 0;
    return 1;
}

// Writes the running state at fixed offsets in little-endian order, so the blob does not depend on
// the host's byte order or struct padding. An offset changed here must change in
// sha256_deserialize too.
int sha256_serialize(void *vc, unsigned char *out, size_t *outl)
{
    int r = blob_prologue(out, outl, SHA256_BLOB);
    // Folds the three answers into a plain result: 2, a finished size query, becomes 1, and 0
    // stays 0.
    if (r != 1)
        return r != 0;
    const auto *c = static_cast<const SHA256_CTX *>(vc);
    std::memcpy(out, "SHA256v1", 8);
    tsrn_blob_put32(out + 8, c->digest_len);
    tsrn_blob_put32(out + 12, c->fill);
    for (int i = 0; i < 8; i++)
        tsrn_blob_put32(out + 16 + 4 * i, c->h[i]);
    tsrn_blob_put32(out + 48, c->bits_lo);
    tsrn_blob_put32(out + 52, c->bits_hi);
    std::memcpy(out + 56, c->buf, sizeof(c->buf));
    if (outl != nullptr)
        *outl = SHA256_BLOB;
    return 1;
}

// Everything is checked before the first field is changed, so a refused blob leaves the context as
// it was.
int sha256_deserialize(void *vc, const unsigned char *in, size_t inl)
{
    auto *c = static_cast<SHA256_CTX *>(vc);
    // digest_len is compared and not loaded, so the context must already be initialised for the
    // same digest: a blob holding 28 is refused by a context holding 32. fill counts bytes waiting
    // in the buffer, so it has to stay below one block; 63 passes and 64 fails.
    if (c == nullptr || in == nullptr || inl != SHA256_BLOB || std::memcmp(in, "SHA256v1", 8) != 0
        || tsrn_blob_get32(in + 8) != c->digest_len || tsrn_blob_get32(in + 12) >= SHA256_CBLOCK)
        return 0;
    c->fill = tsrn_blob_get32(in + 12);
    for (int i = 0; i < 8; i++)
        c->h[i] = tsrn_blob_get32(in + 16 + 4 * i);
    c->bits_lo = tsrn_blob_get32(in + 48);
    c->bits_hi = tsrn_blob_get32(in + 52);
    std::memcpy(c->buf, in + 56, sizeof(c->buf));
    return 1;
}

// Takes the same steps as sha256_serialize, with 64-bit chaining words and counters. The words
// start at 16 and take 8 * 8 = 64 bytes, which puts the counters at 80 and 88 and the buffer at
// 96.
int sha512_serialize(void *vc, unsigned char *out, size_t *outl)
{
    int r = blob_prologue(out, outl, SHA512_BLOB);
    if (r != 1)
        return r != 0;
    const auto *c = static_cast<const SHA512_CTX *>(vc);
    std::memcpy(out, "SHA512v1", 8);
    tsrn_blob_put32(out + 8, c->digest_len);
    tsrn_blob_put32(out + 12, c->fill);
    for (int i = 0; i < 8; i++)
        tsrn_blob_put64(out + 16 + 8 * i, c->h[i]);
    tsrn_blob_put64(out + 80, c->bits_lo);
    tsrn_blob_put64(out + 88, c->bits_hi);
    std::memcpy(out + 96, c->buf, SHA512_CBLOCK);
    if (outl != nullptr)
        *outl = SHA512_BLOB;
    return 1;
}

// The digests built on SHA512_CTX share one tag, so the digest_len test is what keeps a blob of
// one from being loaded into another.
int sha512_deserialize(void *vc, const unsigned char *in, size_t inl)
{
    auto *c = static_cast<SHA512_CTX *>(vc);
    if (c == nullptr || in == nullptr || inl != SHA512_BLOB || std::memcmp(in, "SHA512v1", 8) != 0
        || tsrn_blob_get32(in + 8) != c->digest_len || tsrn_blob_get32(in + 12) >= SHA512_CBLOCK)
        return 0;
    c->fill = tsrn_blob_get32(in + 12);
    for (int i = 0; i < 8; i++)
        c->h[i] = tsrn_blob_get64(in + 16 + 8 * i);
    c->bits_lo = tsrn_blob_get64(in + 80);
    c->bits_hi = tsrn_blob_get64(in + 88);
    std::memcpy(c->buf, in + 96, SHA512_CBLOCK);
    return 1;
}

// Adds state export and import to the plain entries. ser and deser must belong to Ctx, since both
// cast the void pointer without a check.
#define SHA2_TABLE(name, P, Ctx, ser, deser)             \
    const TSRN_DISPATCH_ENTRY name[] = {                 \
        PLAIN_ENTRIES(P, Ctx),                            \
        {TSRN_FUNC_DIGEST_SERIALIZE, fn(ser)},            \
        {TSRN_FUNC_DIGEST_DESERIALIZE, fn(deser)},        \
        {0, nullptr},                                     \
    }

// Each SHA-2 digest passes this flag and so reports algid-absent as 1, while MD5, SM3 and
// RIPEMD-160 pass 0.
constexpr unsigned long ALGID = PROV_DIGEST_FLAG_ALGID_ABSENT;
using Sha224 = Plain<SHA256_CTX, SHA224_Init, tsrn_sha256_update, SHA256_Final, 64, 28, ALGID>;
using Sha256 = Plain<SHA256_CTX, SHA256_Init, tsrn_sha256_update, SHA256_Final, 64, 32, ALGID>;
using Sha256_192 =
    Plain<SHA256_CTX, tsrn_sha256_192_init, tsrn_sha256_update, SHA256_Final, 64, 24, ALGID>;
using Sha384 = Plain<SHA512_CTX, SHA384_Init, tsrn_sha512_update, SHA512_Final, 128, 48, ALGID>;
using Sha512 = Plain<SHA512_CTX, SHA512_Init, tsrn_sha512_update, SHA512_Final, 128, 64, ALGID>;
using Sha512_224 =
    Plain<SHA512_CTX, tsrn_sha512_224_init, tsrn_sha512_update, SHA512_Final, 128, 28, ALGID>;
using Sha512_256 =
    Plain<SHA512_CTX, tsrn_sha512_256_init, tsrn_sha512_update, SHA512_Final, 128, 32, ALGID>;
// The digests on SHA256_CTX share update, final and the 64-byte block, and differ in Init and
// Size. SHA256_Final gets no length argument, so the length it writes comes from the state that
// Init prepared.
SHA2_TABLE(sha224_functions, Sha224, SHA256_CTX, sha256_serialize, sha256_deserialize);
SHA2_TABLE(sha256_functions, Sha256, SHA256_CTX, sha256_serialize, sha256_deserialize);
SHA2_TABLE(sha256_192_functions, Sha256_192, SHA256_CTX, sha256_serialize, sha256_deserialize);
// The digests on SHA512_CTX use 128-byte blocks. SHA-512/224 and SHA-512/256 have an Init of their
// own, so their results are not simply shortened SHA-512 results.
SHA2_TABLE(sha384_functions, Sha384, SHA512_CTX, sha512_serialize, sha512_deserialize);
SHA2_TABLE(sha512_functions, Sha512, SHA512_CTX, sha512_serialize, sha512_deserialize);
SHA2_TABLE(sha512_224_functions, Sha512_224, SHA512_CTX, sha512_serialize, sha512_deserialize);
SHA2_TABLE(sha512_256_functions, Sha512_256, SHA512_CTX, sha512_serialize, sha512_deserialize);

// ---- MD5, SM3, RIPEMD-160 ----

using Md5 = Plain<MD5_CTX, MD5_Init, MD5_Update, MD5_Final, 64, 16, 0>;
using Sm3 = Plain<SM3_CTX, tsrn_sm3_init, tsrn_sm3_update, tsrn_sm3_final, 64, 32, 0>;
using Rmd160 = Plain<RIPEMD160_CTX, RIPEMD160_Init, RIPEMD160_Update, RIPEMD160_Final, 64, 20, 0>;
PLAIN_TABLE(md5_functions, Md5, MD5_CTX);
PLAIN_TABLE(sm3_functions, Sm3, SM3_CTX);
PLAIN_TABLE(ripemd160_functions, Rmd160, RIPEMD160_CTX);

// ---- NULL: a one-byte context, no output ----

void *null_newctx(void *)
{
    // One byte is allocated although its value is not used, so that a null return still means
    // failure and the shared free, dup and copy templates fit.
    return ctx_new<unsigned char>();
}

int null_init(void *, const TSRN_PARAM[])
{
    return tsrn_prov_is_running();
}

int null_update(void *, const unsigned char *, size_t)
{
    return 1;
}

// out and its size are ignored: with no output to write, even an outsz of 0 is enough.
int null_final(void *, unsigned char *, size_t *outl, size_t)
{
    if (!tsrn_prov_is_running())
        return 0;
    *outl = 0;
    return 1;
}

int null_get_params(TSRN_PARAM params[])
{
    return tsrn_digest_default_get_params(params, 0, 0, 0);
}

const TSRN_DISPATCH_ENTRY null_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(null_newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(null_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(null_update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(null_final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(ctx_free<unsigned char>)},
    {TSRN_FUNC_DIGEST_DUPCTX, fn(ctx_dup<unsigned char>)},
    {TSRN_FUNC_DIGEST_COPYCTX, fn(ctx_copy<unsigned char>)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(null_get_params)},
    {TSRN_FUNC_DIGEST_GETTABLE_PARAMS, fn(tsrn_digest_default_gettable_params)},
    {0, nullptr},
};

}  // namespace

// Tables of the sponge and BLAKE2 digests live beside their adapters.
extern const TSRN_DISPATCH_ENTRY tsrn_sha3_224_functions[], tsrn_sha3_256_functions[],
    tsrn_sha3_384_functions[], tsrn_sha3_512_functions[], tsrn_keccak_224_functions[],
    tsrn_keccak_256_functions[], tsrn_keccak_384_functions[], tsrn_keccak_512_functions[],
    tsrn_cshake_keccak_128_functions[], tsrn_cshake_keccak_256_functions[],
    tsrn_shake_128_functions[], tsrn_shake_256_functions[], tsrn_blake2s256_functions[],
    tsrn_blake2b512_functions[], tsrn_cshake_128_functions[], tsrn_cshake_256_functions[],
    tsrn_ml_dsa_mu_functions[];

#define DEFLT "provider=default"

// Maps digest names to dispatch tables. The first column joins the names of one digest with
// colons: the main name, its aliases and, where there is one, the dotted object identifier. The
// all-null row marks the end and must stay last, so a new digest goes above it.
const TSRN_ALGORITHM_ROW tsrn_deflt_digests[] = {
    {"SHA1:SHA-1:SSL3-SHA1:1.3.14.3.2.26", DEFLT, sha1_functions, nullptr},
    {"SHA2-224:SHA-224:SHA224:2.16.840.1.101.3.4.2.4", DEFLT, sha224_functions, nullptr},
    {"SHA2-256:SHA-256:SHA256:2.16.840.1.101.3.4.2.1", DEFLT, sha256_functions, nullptr},
    {"SHA2-256/192:SHA-256/192:SHA256-192", DEFLT, sha256_192_functions, nullptr},
    {"SHA2-384:SHA-384:SHA384:2.16.840.1.101.3.4.2.2", DEFLT, sha384_functions, nullptr},
    {"SHA2-512:SHA-512:SHA512:2.16.840.1.101.3.4.2.3", DEFLT, sha512_functions, nullptr},
    {"SHA2-512/224:SHA-512/224:SHA512-224:2.16.840.1.101.3.4.2.5", DEFLT, sha512_224_functions,
     nullptr},
    {"SHA2-512/256:SHA-512/256:SHA512-256:2.16.840.1.101.3.4.2.6", DEFLT, sha512_256_functions,
     nullptr},
    {"SHA3-224:2.16.840.1.101.3.4.2.7", DEFLT, tsrn_sha3_224_functions, nullptr},
    {"SHA3-256:2.16.840.1.101.3.4.2.8", DEFLT, tsrn_sha3_256_functions, nullptr},
    {"SHA3-384:2.16.840.1.101.3.4.2.9", DEFLT, tsrn_sha3_384_functions, nullptr},
    {"SHA3-512:2.16.840.1.101.3.4.2.10", DEFLT, tsrn_sha3_512_functions, nullptr},
    {"KECCAK-224", DEFLT, tsrn_keccak_224_functions, nullptr},
    {"KECCAK-256", DEFLT, tsrn_keccak_256_functions, nullptr},
    {"KECCAK-384", DEFLT, tsrn_keccak_384_functions, nullptr},
    {"KECCAK-512", DEFLT, tsrn_keccak_512_functions, nullptr},
    {"CSHAKE-KECCAK-128:KECCAK-KMAC-128:KECCAK-KMAC128", DEFLT, tsrn_cshake_keccak_128_functions,
     nullptr},
    {"CSHAKE-KECCAK-256:KECCAK-KMAC-256:KECCAK-KMAC256", DEFLT, tsrn_cshake_keccak_256_functions,
     nullptr},
    {"SHAKE-128:SHAKE128:2.16.840.1.101.3.4.2.11", DEFLT, tsrn_shake_128_functions, nullptr},
    {"SHAKE-256:SHAKE256:2.16.840.1.101.3.4.2.12", DEFLT, tsrn_shake_256_functions, nullptr},
    {"CSHAKE-128:CSHAKE128", DEFLT, tsrn_cshake_128_functions, nullptr},
    {"CSHAKE-256:CSHAKE256", DEFLT, tsrn_cshake_256_functions, nullptr},
    {"BLAKE2S-256:BLAKE2s256:1.3.6.1.4.1.1722.12.2.2.8", DEFLT, tsrn_blake2s256_functions, nullptr},
    {"BLAKE2B-512:BLAKE2b512:1.3.6.1.4.1.1722.12.2.1.16", DEFLT, tsrn_blake2b512_functions,
     nullptr},
    {"SM3:1.2.156.10197.1.401", DEFLT, sm3_functions, nullptr},
    {"MD5:SSL3-MD5:1.2.840.113549.2.5", DEFLT, md5_functions, nullptr},
    {"MD5-SHA1", DEFLT, md5_sha1_functions, nullptr},
    {"RIPEMD-160:RIPEMD160:RIPEMD:RMD160:1.3.36.3.2.1", DEFLT, ripemd160_functions, nullptr},
    {"NULL", DEFLT, null_functions, nullptr},
    {"ML-DSA-MU", DEFLT, tsrn_ml_dsa_mu_functions, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
