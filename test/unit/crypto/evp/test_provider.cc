// The test provider: SHA-256, SHA-512 and AES-128-CBC behind dispatch tables.
#include "test_provider.h"

#include <string.h>

#include <vector>

#include "crypto/evp.h"
#include "internal/obj_nids.h"
#include "tessarn/aes.h"
#include "tessarn/md5.h"
#include "tessarn/objects.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/sha.h"

namespace {

// Supplies small algorithms through dispatch tables, grouped into rows per operation that the
// query function hands to the library. Two providers offer the same rows under different property
// strings, and the second also sets the no-store flag. Some tables compute real results, some are
// toys with predictable output, and some leave out functions on purpose. The contexts and key data
// made here are counted in g_alive, up on creation and duplication and down on freeing, so a test
// can compare the count before and after. The toy generator also reports to, and is steered by,
// one global log.
std::atomic<int> g_alive{0};

// A key the caller did not ask for counts as success, so calls can be chained with && and fail
// only when a requested value cannot be stored.
bool set_size(TSRN_PARAM params[], const char *key, size_t v)
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    return p == nullptr || TSRN_PARAM_set_size_t(p, v);
}

// Follows the same rule as set_size for integer values.
bool set_int(TSRN_PARAM params[], const char *key, int v)
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    return p == nullptr || TSRN_PARAM_set_int(p, v);
}

/* ---- SHA2-256 ---- */

void *sha_newctx(void *)
{
    // Counted here and in sha_dupctx, and taken off again in sha_freectx.
    g_alive++;
    return new SHA256_CTX();
}

void sha_freectx(void *c)
{
    // A null context was never counted, so it must not lower the count.
    if (c != nullptr)
        g_alive--;
    delete static_cast<SHA256_CTX *>(c);
}

void *sha_dupctx(void *c)
{
    // The duplicate gets its own freeing call, so it is counted like a new context.
    g_alive++;
    return new SHA256_CTX(*static_cast<SHA256_CTX *>(c));
}

// Overwrites a context that already exists, so the live count stays as it is.
void sha_copyctx(void *out, void *in)
{
    *static_cast<SHA256_CTX *>(out) = *static_cast<SHA256_CTX *>(in);
}

int sha_init(void *c, const TSRN_PARAM *)
{
    return SHA256_Init(static_cast<SHA256_CTX *>(c));
}

int sha_update(void *c, const unsigned char *in, size_t inl)
{
    return SHA256_Update(static_cast<SHA256_CTX *>(c), in, inl);
}

int sha_final(void *c, unsigned char *out, size_t *outl, size_t outsz)
{
    // Checked before hashing ends, so a short buffer is refused with nothing written and the
    // context still usable.
    if (outsz < SHA256_DIGEST_LENGTH)
        return 0;
    if (!SHA256_Final(out, static_cast<SHA256_CTX *>(c)))
        return 0;
    *outl = SHA256_DIGEST_LENGTH;
    return 1;
}

// These values belong to the algorithm and need no context; wide_get_params builds on them.
int sha_get_params(TSRN_PARAM params[])
{
    return set_size(params, "blocksize", SHA256_CBLOCK) && set_size(params, "size", 32)
           && set_int(params, "xof", 0) && set_int(params, "algid-absent", 1);
}

// The entry with id 0 ends the table, as in each table below.
const TSRN_DISPATCH_ENTRY sha256_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(sha_newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(sha_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(sha_update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(sha_final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(sha_freectx)},
    {TSRN_FUNC_DIGEST_DUPCTX, fn(sha_dupctx)},
    {TSRN_FUNC_DIGEST_COPYCTX, fn(sha_copyctx)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(sha_get_params)},
    {0, nullptr},
};

/* ---- MD5, and SHA-512 standing in for the 512-bit GOST R 34.11-2012 ---- */

// Provider functions over one of our hash contexts.
template <typename Ctx, int (*Init)(Ctx *), int (*Update)(Ctx *, const void *, size_t),
          int (*Final)(unsigned char *, Ctx *), size_t Size, size_t Block, int AlgidAbsent>
struct HashDigest {
    static void *newctx(void *)
    {
        // All instantiations share the one live counter with the SHA-256 functions.
        g_alive++;
        return new Ctx();
    }
    static void freectx(void *c)
    {
        if (c != nullptr)
            g_alive--;
        delete static_cast<Ctx *>(c);
    }
    static void *dupctx(void *c)
    {
        g_alive++;
        return new Ctx(*static_cast<Ctx *>(c));
    }
    static int init(void *c, const TSRN_PARAM *) { return Init(static_cast<Ctx *>(c)); }
    static int update(void *c, const unsigned char *in, size_t inl)
    {
        return Update(static_cast<Ctx *>(c), in, inl);
    }
    static int final(void *c, unsigned char *out, size_t *outl, size_t outsz)
    {
        // The size test comes first, so Final does not run, and the context is not used up, when
        // the buffer is too short.
        if (outsz < Size || !Final(out, static_cast<Ctx *>(c)))
            return 0;
        *outl = Size;
        return 1;
    }
    // Answers the same keys as sha_get_params, with the numbers taken from the template arguments.
    static int get_params(TSRN_PARAM params[])
    {
        return set_size(params, "blocksize", Block) && set_size(params, "size", Size)
               && set_int(params, "xof", 0) && set_int(params, "algid-absent", AlgidAbsent);
    }
};

using Md5 = HashDigest<MD5_CTX, MD5_Init, MD5_Update, MD5_Final, MD5_DIGEST_LENGTH, MD5_CBLOCK, 0>;
using Sha512 = HashDigest<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final,
                          SHA512_DIGEST_LENGTH, SHA512_CBLOCK, 1>;

// Has neither a duplicate nor a copy function, unlike the SHA-256 table.
const TSRN_DISPATCH_ENTRY md5_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(Md5::newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(Md5::init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(Md5::update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(Md5::final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(Md5::freectx)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(Md5::get_params)},
    {0, nullptr},
};

// Offers duplication but no copy into an existing context.
const TSRN_DISPATCH_ENTRY sha512_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(Sha512::newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(Sha512::init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(Sha512::update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(Sha512::final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(Sha512::freectx)},
    {TSRN_FUNC_DIGEST_DUPCTX, fn(Sha512::dupctx)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(Sha512::get_params)},
    {0, nullptr},
};

// SHA-256 reporting a 65-byte output, one more than a PKCS#12 MAC key holds.
int wide_get_params(TSRN_PARAM params[])
{
    // The order matters: sha_get_params stores 32 first, and the second call replaces it with 65.
    // The final function of this digest still writes 32 bytes.
    return sha_get_params(params) && set_size(params, "size", 65);
}

const TSRN_DISPATCH_ENTRY wide_digest_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(sha_newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(sha_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(sha_update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(sha_final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(sha_freectx)},
    {TSRN_FUNC_DIGEST_DUPCTX, fn(sha_dupctx)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(wide_get_params)},
    {0, nullptr},
};

// Lacks the final and free functions, so a context made from it could be neither finished nor
// released.
const TSRN_DISPATCH_ENTRY broken_digest_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(sha_newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(sha_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(sha_update)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(sha_get_params)},
    {0, nullptr},
};

/* ---- AES-128-CBC with block padding ---- */

struct CbcCtx {
    // Both schedules are built whenever a key is set, so a later init without a key can switch
    // direction.
    AES_KEY ekey, dkey;
    // iv is the running chaining value that moves on with each block; oiv keeps the last IV given
    // so that an init can start over from it.
    unsigned char iv[16], oiv[16];
    // Holds the bytes not yet processed. The first bufsz are valid: at most 15 when encrypting,
    // and up to 16 when a decryptor holds back a full block.
    unsigned char buf[16];
    size_t bufsz = 0;
    int enc = 1;
    // Any value other than 0 turns padding on, which is the default.
    unsigned int pad = 1;
    // Update and final refuse to run until an init has supplied a key.
    bool key_set = false;
};

void *cbc_newctx(void *)
{
    g_alive++;
    return new CbcCtx();
}

void cbc_freectx(void *c)
{
    if (c != nullptr)
        g_alive--;
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    if (ctx != nullptr)
        *ctx = CbcCtx();
    delete ctx;
}

// The copy takes over schedules, chaining value and buffered bytes, so both contexts can go on
// separately from the same point.
void *cbc_dupctx(void *c)
{
    g_alive++;
    return new CbcCtx(*static_cast<CbcCtx *>(c));
}

// Padding is the one setting that can change. The lengths are accepted when they equal 16 and
// refused otherwise, and an absent key is no error.
int cbc_set_ctx_params(void *c, const TSRN_PARAM params[])
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "padding");
    if (p != nullptr && !TSRN_PARAM_get_uint(p, &ctx->pad))
        return 0;
    size_t v;
    p = TSRN_PARAM_locate_const(params, "keylen");
    if (p != nullptr && (!TSRN_PARAM_get_size_t(p, &v) || v != 16))
        return 0;
    p = TSRN_PARAM_locate_const(params, "ivlen");
    if (p != nullptr && (!TSRN_PARAM_get_size_t(p, &v) || v != 16))
        return 0;
    return 1;
}

// Shared by both directions. A null key or IV means keep the one from before, so a caller may set
// them in separate calls or restart with neither.
int cbc_init(void *c, const unsigned char *key, size_t keylen, const unsigned char *iv,
             size_t ivlen, const TSRN_PARAM params[], int enc)
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    ctx->enc = enc;
    if (key != nullptr) {
        // A refused key leaves the earlier schedules and key_set as they were.
        if (keylen != 16)
            return 0;
        AES_set_encrypt_key(key, 128, &ctx->ekey);
        AES_set_decrypt_key(key, 128, &ctx->dkey);
        ctx->key_set = true;
    }
    if (iv != nullptr) {
        if (ivlen != 16)
            return 0;
        memcpy(ctx->oiv, iv, 16);
    }
    // A re-initialisation without IV starts over from the last IV given.
    memcpy(ctx->iv, ctx->oiv, 16);
    // Bytes left over from an unfinished message must not run into the next one.
    ctx->bufsz = 0;
    // Parameters come last, so padding sent along with the init applies to the message about to
    // start.
    return params == nullptr || cbc_set_ctx_params(c, params);
}

// The dispatch table has a slot for each direction; this function and cbc_dinit only fix the
// direction flag.
int cbc_einit(void *c, const unsigned char *key, size_t keylen, const unsigned char *iv,
              size_t ivlen, const TSRN_PARAM params[])
{
    return cbc_init(c, key, keylen, iv, ivlen, params, 1);
}

int cbc_dinit(void *c, const unsigned char *key, size_t keylen, const unsigned char *iv,
              size_t ivlen, const TSRN_PARAM params[])
{
    return cbc_init(c, key, keylen, iv, ivlen, params, 0);
}

// Joins the buffered bytes with the input, processes the whole blocks and keeps the rest. With 10
// bytes buffered and 30 new ones, 32 are encrypted and 8 stay behind.
int cbc_update(void *c, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
               size_t inl)
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    if (!ctx->key_set)
        return 0;
    // The input is copied before any output is written, so out may be the same memory as in.
    std::vector<unsigned char> all(ctx->buf, ctx->buf + ctx->bufsz);
    all.insert(all.end(), in, in + inl);
    // Rounds down to whole blocks: 40 bytes give 32.
    size_t n = all.size() / 16 * 16;
    // With padding a decryptor keeps the last full block back: it may be
    // the one that carries the padding.
    if (!ctx->enc && ctx->pad && n == all.size() && n > 0)
        n -= 16;
    // Refused before the context changes, so the call can be repeated with a larger buffer.
    if (n > outsize)
        return 0;
    // The chaining value is carried in ctx->iv, which lets a message arrive in pieces of any size.
    if (n > 0)
        AES_cbc_crypt(all.data(), out, n, ctx->enc ? &ctx->ekey : &ctx->dkey, ctx->iv, ctx->enc);
    // Never more than 16, the size of buf. A padded decryptor given 32 bytes writes 16 and keeps
    // 16; given 40, it writes 32 and keeps 8.
    ctx->bufsz = all.size() - n;
    memcpy(ctx->buf, all.data() + n, ctx->bufsz);
    *outl = n;
    return 1;
}

// Ends the message in one of three ways: without padding it only checks that nothing is left, when
// encrypting it adds the padding block, and when decrypting it checks and strips it.
int cbc_final(void *c, unsigned char *out, size_t *outl, size_t outsize)
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    if (!ctx->key_set)
        return 0;
    *outl = 0;
    // With no padding a partial block cannot be completed, so leftover bytes make the call fail;
    // otherwise it succeeds with zero bytes of output.
    if (!ctx->pad)
        return ctx->bufsz == 0;
    // A full block of room is demanded in both directions, although a decryptor writes at most 15
    // bytes here.
    if (outsize < 16)
        return 0;
    if (ctx->enc) {
        // The fill value is also the fill count, from 1 to 16: 13 buffered bytes get three bytes
        // of value 3, and an empty buffer gets a whole block of 16s.
        unsigned char v = (unsigned char)(16 - ctx->bufsz);
        memset(ctx->buf + ctx->bufsz, v, v);
        AES_cbc_crypt(ctx->buf, out, 16, &ctx->ekey, ctx->iv, 1);
        ctx->bufsz = 0;
        *outl = 16;
        return 1;
    }
    // The block held back by cbc_update must be there in full; empty or misaligned ciphertext ends
    // here.
    if (ctx->bufsz != 16)
        return 0;
    // Decrypted aside, so that out is not written unless the padding proves correct.
    unsigned char block[16];
    AES_cbc_crypt(ctx->buf, block, 16, &ctx->dkey, ctx->iv, 0);
    ctx->bufsz = 0;
    // The range check has to come before the loop, because 16 - v serves as an index and a length
    // from there on.
    unsigned int v = block[15];
    if (v == 0 || v > 16)
        return 0;
    // Each padding byte must equal the count: a last byte of 4 requires bytes 12 to 15 to be 4 and
    // leaves 12 bytes of data.
    for (unsigned int i = 16 - v; i < 16; i++)
        if (block[i] != v)
            return 0;
    memcpy(out, block, 16 - v);
    *outl = 16 - v;
    return 1;
}

// Describes the algorithm without a context; a key missing from params is skipped rather than
// refused.
int cbc_get_params(TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "mode");
    if (p != nullptr && !TSRN_PARAM_set_uint(p, 2))
        return 0;
    return set_size(params, "blocksize", 16) && set_size(params, "ivlen", 16)
           && set_size(params, "keylen", 16) && set_int(params, "aead", 0)
           && set_int(params, "custom-iv", 0) && set_int(params, "cts", 0)
           && set_int(params, "tls-multi", 0) && set_int(params, "has-randkey", 0)
           && set_int(params, "encrypt-then-mac", 0);
}

int cbc_get_ctx_params(void *c, TSRN_PARAM params[])
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "padding");
    if (p != nullptr && !TSRN_PARAM_set_uint(p, ctx->pad))
        return 0;
    // Reports the IV the message started with, not the running chaining value. The pointer leads
    // into the context, so it is good only as long as the context lives.
    p = TSRN_PARAM_locate(params, "iv");
    if (p != nullptr && !TSRN_PARAM_set_octet_ptr(p, ctx->oiv, sizeof(ctx->oiv)))
        return 0;
    return set_size(params, "keylen", 16) && set_size(params, "ivlen", 16);
}

// Gives names and types with no data behind them; the same list answers for both the gettable and
// the settable parameters.
const TSRN_PARAM cbc_ctx_params_list[] = {
    {"keylen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"ivlen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"padding", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *cbc_ctx_params(void *, void *)
{
    return cbc_ctx_params_list;
}

// The CBC cipher's parameters with other key and IV lengths, for code that
// only reads the lengths.
template <size_t KeyLen, size_t IvLen>
int sized_get_params(TSRN_PARAM params[])
{
    // cbc_get_params stores 16 for both lengths first, and the calls after it overwrite them.
    return cbc_get_params(params) && set_size(params, "keylen", KeyLen)
           && set_size(params, "ivlen", IvLen);
}

// Only the reported lengths differ between these tables. cbc_init still insists on 16-byte keys
// and IVs, so an init at another advertised length fails.
#define SIZED_CBC(name, keylen, ivlen)                                    \
    const TSRN_DISPATCH_ENTRY name[] = {                                  \
        {TSRN_FUNC_CIPHER_NEWCTX, fn(cbc_newctx)},                        \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, fn(cbc_einit)},                   \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(cbc_dinit)},                   \
        {TSRN_FUNC_CIPHER_UPDATE, fn(cbc_update)},                        \
        {TSRN_FUNC_CIPHER_FINAL, fn(cbc_final)},                          \
        {TSRN_FUNC_CIPHER_FREECTX, fn(cbc_freectx)},                      \
        {TSRN_FUNC_CIPHER_GET_PARAMS, fn(sized_get_params<keylen, ivlen>)}, \
        {0, nullptr},                                                     \
    };
// The arguments after the name are the key length and the IV length in bytes.
SIZED_CBC(sized_k32_functions, 32, 16)
SIZED_CBC(sized_k8_iv8_functions, 8, 8)
SIZED_CBC(sized_k72_functions, 72, 16)
SIZED_CBC(sized_iv20_functions, 16, 20)

const TSRN_DISPATCH_ENTRY aes128cbc_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, fn(cbc_newctx)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, fn(cbc_einit)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(cbc_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, fn(cbc_update)},
    {TSRN_FUNC_CIPHER_FINAL, fn(cbc_final)},
    {TSRN_FUNC_CIPHER_FREECTX, fn(cbc_freectx)},
    {TSRN_FUNC_CIPHER_DUPCTX, fn(cbc_dupctx)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, fn(cbc_get_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, fn(cbc_get_ctx_params)},
    {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, fn(cbc_set_ctx_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, fn(cbc_ctx_params)},
    {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, fn(cbc_ctx_params)},
    {0, nullptr},
};

// Has no encrypt init, so this cipher works in one direction.
const TSRN_DISPATCH_ENTRY aes128cbc_dec_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, fn(cbc_newctx)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(cbc_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, fn(cbc_update)},
    {TSRN_FUNC_CIPHER_FINAL, fn(cbc_final)},
    {TSRN_FUNC_CIPHER_FREECTX, fn(cbc_freectx)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, fn(cbc_get_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, fn(cbc_get_ctx_params)},
    {0, nullptr},
};

// Leaves out get_params, so nothing can report the block, key or IV length.
const TSRN_DISPATCH_ENTRY broken_cipher_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, fn(cbc_newctx)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, fn(cbc_einit)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(cbc_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, fn(cbc_update)},
    {TSRN_FUNC_CIPHER_FINAL, fn(cbc_final)},
    {TSRN_FUNC_CIPHER_FREECTX, fn(cbc_freectx)},
    {0, nullptr},
};

/* ---- A MAC and a KDF that only need to be fetched ---- */

void *opaque_newctx(void *)
{
    // The integer carries no meaning; it gives each context an address of its own and keeps the
    // live count honest.
    g_alive++;
    return new int(0);
}

void opaque_freectx(void *c)
{
    if (c != nullptr)
        g_alive--;
    delete static_cast<int *>(c);
}

// Reports success, reads nothing and writes no output, which lets it fill slots of several kinds.
int opaque_ok()
{
    return 1;
}

const TSRN_DISPATCH_ENTRY mac_functions[] = {
    {TSRN_FUNC_MAC_NEWCTX, fn(opaque_newctx)},
    {TSRN_FUNC_MAC_FREECTX, fn(opaque_freectx)},
    {TSRN_FUNC_MAC_INIT, fn(opaque_ok)},
    {TSRN_FUNC_MAC_UPDATE, fn(opaque_ok)},
    {TSRN_FUNC_MAC_FINAL, fn(opaque_ok)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY kdf_functions[] = {
    {TSRN_FUNC_KDF_NEWCTX, fn(opaque_newctx)},
    {TSRN_FUNC_KDF_FREECTX, fn(opaque_freectx)},
    {TSRN_FUNC_KDF_DERIVE, fn(opaque_ok)},
    {0, nullptr},
};

/* ---- A toy MAC and KDF that compute something ---- */

// TOY-MAC: 8 bytes of a keyed running checksum; its size is known only
// after init. It records the sub-algorithm ("digest" or "cipher") it is sent.
struct ToyMac {
    // Own copy of the key, so the caller's buffer is not needed after init.
    std::vector<unsigned char> key;
    // Unsigned, so the sums simply wrap modulo 2 to the power 64.
    uint64_t state = 0;
    // Stays 0 until toymac_init succeeds, which is how toymac_final recognises a context without a
    // key.
    size_t size = 0;
    // Room for 31 characters and the terminator; empty until a name is sent.
    char subalg[32] = {0};
};

void *toymac_newctx(void *)
{
    g_alive++;
    return new ToyMac;
}

// Copies the running state too, so original and duplicate can finish the same prefix with
// different data.
void *toymac_dupctx(void *c)
{
    g_alive++;
    return new ToyMac(*static_cast<ToyMac *>(c));
}

void toymac_freectx(void *c)
{
    if (c != nullptr)
        g_alive--;
    delete static_cast<ToyMac *>(c);
}

int toymac_set_ctx_params(void *c, const TSRN_PARAM params[])
{
    auto *m = static_cast<ToyMac *>(c);
    // Both names land in the same buffer, so when both are sent the value of "cipher" wins.
    for (const char *key : {"digest", "cipher"}) {
        const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, key);
        // Points at the context's own buffer, with its size as the limit, so a name that does not
        // fit makes the call fail.
        char *dst = m->subalg;
        if (p != nullptr && !TSRN_PARAM_get_utf8_string(p, &dst, sizeof(m->subalg)))
            return 0;
    }
    return 1;
}

int toymac_init(void *c, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
{
    auto *m = static_cast<ToyMac *>(c);
    // A null key is refused, while a non-null key of length 0 is accepted. The parameters are
    // applied before the key is taken over.
    if (key == nullptr || !toymac_set_ctx_params(c, params))
        return 0;
    m->key.assign(key, key + keylen);
    // Starting from the length makes keys of different lengths start apart. Key {1, 2} gives 2,
    // then 2 * 131 + 1 = 263, then 263 * 131 + 2 = 34455.
    m->state = keylen;
    for (unsigned char b : m->key)
        m->state = m->state * 131 + b;
    m->size = 8;
    return 1;
}

// Works byte by byte, so the result does not depend on how the data is split over calls. From
// state 34455, a byte of 3 gives 34455 * 31 + 3 = 1068108.
int toymac_update(void *c, const unsigned char *in, size_t inl)
{
    auto *m = static_cast<ToyMac *>(c);
    for (size_t i = 0; i < inl; i++)
        m->state = m->state * 31 + in[i];
    return 1;
}

int toymac_final(void *c, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *m = static_cast<ToyMac *>(c);
    // Size 0 means init has not run; otherwise 8 bytes of room are needed.
    if (m->size == 0 || outsize < m->size)
        return 0;
    // Writes the state with the highest byte first: the shift goes from 56 for out[0] down to 0
    // for out[7]. The state itself is not changed.
    for (size_t i = 0; i < 8; i++)
        out[i] = static_cast<unsigned char>(m->state >> (56 - 8 * i));
    *outl = 8;
    return 1;
}

// Gives back the recorded sub-algorithm so that a test can see what was sent. The size is reported
// as 0 before init.
int toymac_get_ctx_params(void *c, TSRN_PARAM params[])
{
    auto *m = static_cast<ToyMac *>(c);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "digest");
    if (p != nullptr && !TSRN_PARAM_set_utf8_string(p, m->subalg))
        return 0;
    return set_size(params, "size", m->size);
}

// Answers without a context, so the size is known even before init; the cipher variant registers
// this in place of the context getter.
int toymac_get_params(TSRN_PARAM params[])
{
    return set_size(params, "size", 8);
}

// "properties" is announced as settable, but toymac_set_ctx_params does not read it.
const TSRN_PARAM toymac_digest_settable[] = {
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// Announcing "cipher" and not "digest" is what tells a caller under which key to send the
// sub-algorithm.
const TSRN_PARAM toymac_cipher_settable[] = {
    {"cipher", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const TSRN_PARAM toymac_plain_settable[] = {
    {"custom", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

// Each table registers one of these three functions, and the choice is what sets the variants
// apart for a caller that asks what can be set.
const TSRN_PARAM *toymac_settable_digest(void *, void *)
{
    return toymac_digest_settable;
}
const TSRN_PARAM *toymac_settable_cipher(void *, void *)
{
    return toymac_cipher_settable;
}
const TSRN_PARAM *toymac_settable_plain(void *, void *)
{
    return toymac_plain_settable;
}

// Holds what the three TOY-MAC tables share. Init is left out because the tables differ in how
// they are keyed.
#define TOYMAC_CORE                                        \
    {TSRN_FUNC_MAC_NEWCTX, fn(toymac_newctx)},             \
        {TSRN_FUNC_MAC_FREECTX, fn(toymac_freectx)},       \
        {TSRN_FUNC_MAC_UPDATE, fn(toymac_update)},         \
        {TSRN_FUNC_MAC_FINAL, fn(toymac_final)},           \
        {TSRN_FUNC_MAC_SET_CTX_PARAMS, fn(toymac_set_ctx_params)}

// The fullest variant: it can be duplicated and reports its size through the context.
const TSRN_DISPATCH_ENTRY toymac_functions[] = {
    TOYMAC_CORE,
    {TSRN_FUNC_MAC_INIT, fn(toymac_init)},
    {TSRN_FUNC_MAC_DUPCTX, fn(toymac_dupctx)},
    {TSRN_FUNC_MAC_GET_CTX_PARAMS, fn(toymac_get_ctx_params)},
    {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(toymac_settable_digest)},
    {0, nullptr},
};
// Sub-algorithm sent as "cipher"; size only from get_params; no dupctx.
const TSRN_DISPATCH_ENTRY toymac_cipher_functions[] = {
    TOYMAC_CORE,
    {TSRN_FUNC_MAC_INIT, fn(toymac_init)},
    {TSRN_FUNC_MAC_GET_PARAMS, fn(toymac_get_params)},
    {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(toymac_settable_cipher)},
    {0, nullptr},
};
// Neither sub-algorithm key settable; keyed only through a key object.
const TSRN_DISPATCH_ENTRY toymac_skeyonly_functions[] = {
    TOYMAC_CORE,
    {TSRN_FUNC_MAC_INIT_SKEY, fn(opaque_ok)},
    {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(toymac_settable_plain)},
    {0, nullptr},
};

// TOY-KDF: out[i] = secret[i % len] ^ i; its size (32) is only answered by
// get_params, its get_ctx_params always fails.
struct ToyKdf {
    // Empty means that no secret has been set, and toykdf_derive then refuses to run.
    std::vector<unsigned char> secret;
};

void *toykdf_newctx(void *)
{
    g_alive++;
    return new ToyKdf;
}

void *toykdf_dupctx(void *c)
{
    g_alive++;
    return new ToyKdf(*static_cast<ToyKdf *>(c));
}

void toykdf_freectx(void *c)
{
    if (c != nullptr)
        g_alive--;
    delete static_cast<ToyKdf *>(c);
}

int toykdf_set_ctx_params(void *c, const TSRN_PARAM params[])
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "secret");
    // A call without a secret succeeds and keeps the one set earlier.
    if (p == nullptr)
        return 1;
    if (p->data_type != TSRN_PARAM_OCTET_STRING)
        return 0;
    auto *d = static_cast<const unsigned char *>(p->data);
    // Replaces the old secret with a copy, so the caller's memory may go away afterwards.
    static_cast<ToyKdf *>(c)->secret.assign(d, d + p->data_bytes);
    return 1;
}

int toykdf_derive(void *c, unsigned char *out, size_t outlen, const TSRN_PARAM params[])
{
    auto *k = static_cast<ToyKdf *>(c);
    // Parameters given with the call are applied first, so a secret may arrive here for the first
    // time. The empty check also keeps the modulo below from dividing by zero.
    if (!toykdf_set_ctx_params(c, params) || k->secret.empty())
        return 0;
    // The secret repeats and the position is mixed in: secret {5, 6} and four bytes of output give
    // 5, 7, 7, 5.
    for (size_t i = 0; i < outlen; i++)
        out[i] = static_cast<unsigned char>(k->secret[i % k->secret.size()] ^ i);
    return 1;
}

int toykdf_get_ctx_params(void *, TSRN_PARAM[])
{
    return 0;
}

// The 32 is only what is reported; toykdf_derive fills whatever length it is asked for.
int toykdf_get_params(TSRN_PARAM params[])
{
    return set_size(params, "size", 32);
}

const TSRN_DISPATCH_ENTRY toykdf_functions[] = {
    {TSRN_FUNC_KDF_NEWCTX, fn(toykdf_newctx)},
    {TSRN_FUNC_KDF_DUPCTX, fn(toykdf_dupctx)},
    {TSRN_FUNC_KDF_FREECTX, fn(toykdf_freectx)},
    {TSRN_FUNC_KDF_DERIVE, fn(toykdf_derive)},
    {TSRN_FUNC_KDF_SET_CTX_PARAMS, fn(toykdf_set_ctx_params)},
    {TSRN_FUNC_KDF_GET_CTX_PARAMS, fn(toykdf_get_ctx_params)},
    {TSRN_FUNC_KDF_GET_PARAMS, fn(toykdf_get_params)},
    {0, nullptr},
};

/* ---- A toy random generator that records how it is driven ---- */

struct ToyRand {
    // Serial number taken from the log, by which a test can tell which generator was freed.
    int id;
    // Borrowed from the caller; freeing a child leaves its parent alone.
    void *parent;
    // 1 between instantiate and uninstantiate, 0 otherwise; reported as the "state" parameter.
    int state = 0;
    bool locking = false;
    // The next output byte; it wraps from 255 to 0.
    unsigned char next = 0;
};

// One log for all toy generators. Tests set its failure switches and limits and read its counters,
// so it has to be reset between tests that compare them.
ToyRandLog g_rand_log;

void *toyrand_newctx(void *, void *parent, const TSRN_DISPATCH_ENTRY *pdispatch)
{
    // Both refusals come before anything is allocated or counted, so a failed creation leaves
    // nothing to free.
    if (g_rand_log.fail_newctx)
        return nullptr;
    // A child gets its parent's instance together with the parent's table.
    if ((parent == nullptr) != (pdispatch == nullptr))
        return nullptr;
    g_alive++;
    auto *r = new ToyRand;
    // Incremented before use, so after a reset to 0 the first generator gets id 1.
    r->id = ++g_rand_log.last_id;
    r->parent = parent;
    return r;
}

void toyrand_freectx(void *c)
{
    if (c == nullptr)
        return;
    g_alive--;
    // The id is saved before the object goes; the list shows the order in which generators were
    // freed.
    g_rand_log.freed.push_back(static_cast<ToyRand *>(c)->id);
    delete static_cast<ToyRand *>(c);
}

// Takes any strength and personalisation and just marks the generator as ready.
int toyrand_instantiate(void *c, unsigned int, int, const unsigned char *, size_t,
                        const TSRN_PARAM[])
{
    static_cast<ToyRand *>(c)->state = 1;
    return 1;
}

int toyrand_uninstantiate(void *c)
{
    static_cast<ToyRand *>(c)->state = 0;
    return 1;
}

int toyrand_generate(void *c, unsigned char *out, size_t outlen, unsigned int, int pr,
                     const unsigned char *addin, size_t addin_len)
{
    auto *r = static_cast<ToyRand *>(c);
    // Logged before the failure switch is looked at, so a refused request is in the list as well.
    // Of the additional input just the pointer and length are kept, not the bytes.
    g_rand_log.generates.push_back({outlen, pr, addin, addin_len});
    // With a limit of 2 the first two requests succeed and the third fails; 0 fails from the start
    // and a negative value turns this off. The count runs over all generators that share the log.
    if (g_rand_log.fail_generate_after >= 0
        && static_cast<int>(g_rand_log.generates.size()) > g_rand_log.fail_generate_after)
        return 0;
    // Output continues across calls: a request for 3 bytes and then one for 2 give 0, 1, 2 and
    // then 3, 4 from a new generator.
    for (size_t i = 0; i < outlen; i++)
        out[i] = r->next++;
    return 1;
}

// Stands second under the generate id in toyrand_functions. Being called means that the later
// entry replaced the first, and the test fails.
int toyrand_never(void *, unsigned char *, size_t, unsigned int, int, const unsigned char *,
                  size_t)
{
    ADD_FAILURE() << "a repeated dispatch id was used";
    return 0;
}

// Only counts the call; the output sequence goes on unchanged.
int toyrand_reseed(void *, int, const unsigned char *, size_t, const unsigned char *, size_t)
{
    g_rand_log.reseeds++;
    return 1;
}

int toyrand_enable_locking(void *c)
{
    static_cast<ToyRand *>(c)->locking = true;
    return 1;
}

int toyrand_lock(void *)
{
    // A refused lock is not counted, so locks and unlocks should match when each lock taken is
    // released.
    if (g_rand_log.lock_fails)
        return 0;
    g_rand_log.locks++;
    return 1;
}

void toyrand_unlock(void *)
{
    g_rand_log.unlocks++;
}

int toyrand_get_ctx_params(void *c, TSRN_PARAM params[])
{
    auto *r = static_cast<ToyRand *>(c);
    // Lets a test make the query fail for generators that already exist.
    if (g_rand_log.get_ctx_params_fails)
        return 0;
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "state");
    if (p != nullptr && !TSRN_PARAM_set_int(p, r->state))
        return 0;
    // Read from the log at each query, so a test can change the limit without making a new
    // generator.
    return set_size(params, "max_request", g_rand_log.max_request);
}

// Returns min_len zero bytes on the heap. The buffer passes to the caller, who must give it back
// through toyrand_clear_seed.
size_t toyrand_get_seed(void *, unsigned char **buffer, int, size_t min_len, size_t, int,
                        const unsigned char *, size_t)
{
    *buffer = new unsigned char[min_len]();
    return min_len;
}

void toyrand_clear_seed(void *, unsigned char *buffer, size_t)
{
    // The count lets a test check that each seed handed out was returned.
    g_rand_log.seeds_cleared++;
    delete[] buffer;
}

const TSRN_PARAM toyrand_settable[] = {
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *toyrand_settable_ctx_params(void *, void *)
{
    return toyrand_settable;
}

// The six functions shared by the complete tables and the lock variant. The tables that lack one
// of them are written out in full instead.
#define TOYRAND_BASE                                                     \
    {TSRN_FUNC_RAND_NEWCTX, fn(toyrand_newctx)},                         \
        {TSRN_FUNC_RAND_FREECTX, fn(toyrand_freectx)},                   \
        {TSRN_FUNC_RAND_INSTANTIATE, fn(toyrand_instantiate)},           \
        {TSRN_FUNC_RAND_UNINSTANTIATE, fn(toyrand_uninstantiate)},       \
        {TSRN_FUNC_RAND_GENERATE, fn(toyrand_generate)},                 \
        {TSRN_FUNC_RAND_GET_CTX_PARAMS, fn(toyrand_get_ctx_params)}

// Repeats the generate id after the base entries: the first entry must win, and toyrand_never
// reports it if not.
const TSRN_DISPATCH_ENTRY toyrand_functions[] = {
    TOYRAND_BASE,
    {TSRN_FUNC_RAND_GENERATE, fn(toyrand_never)},
    {TSRN_FUNC_RAND_RESEED, fn(toyrand_reseed)},
    {TSRN_FUNC_RAND_ENABLE_LOCKING, fn(toyrand_enable_locking)},
    {TSRN_FUNC_RAND_LOCK, fn(toyrand_lock)},
    {TSRN_FUNC_RAND_UNLOCK, fn(toyrand_unlock)},
    {TSRN_FUNC_RAND_SETTABLE_CTX_PARAMS, fn(toyrand_settable_ctx_params)},
    {TSRN_FUNC_RAND_GET_SEED, fn(toyrand_get_seed)},
    {TSRN_FUNC_RAND_CLEAR_SEED, fn(toyrand_clear_seed)},
    {0, nullptr},
};
// No reseed, no locks, no seed calls.
const TSRN_DISPATCH_ENTRY toyrand_bare_functions[] = {TOYRAND_BASE, {0, nullptr}};
// Offers lock without unlock or enable-locking, an incomplete set.
const TSRN_DISPATCH_ENTRY badrand_lock_functions[] = {
    TOYRAND_BASE, {TSRN_FUNC_RAND_LOCK, fn(toyrand_lock)}, {0, nullptr}};
// Leaves out get_ctx_params, so neither the state nor the largest request could be asked for.
const TSRN_DISPATCH_ENTRY badrand_nogetctx_functions[] = {
    {TSRN_FUNC_RAND_NEWCTX, fn(toyrand_newctx)},
    {TSRN_FUNC_RAND_FREECTX, fn(toyrand_freectx)},
    {TSRN_FUNC_RAND_INSTANTIATE, fn(toyrand_instantiate)},
    {TSRN_FUNC_RAND_UNINSTANTIATE, fn(toyrand_uninstantiate)},
    {TSRN_FUNC_RAND_GENERATE, fn(toyrand_generate)},
    {0, nullptr},
};
// Leaves out uninstantiate and is otherwise the base set.
const TSRN_DISPATCH_ENTRY badrand_nouninst_functions[] = {
    {TSRN_FUNC_RAND_NEWCTX, fn(toyrand_newctx)},
    {TSRN_FUNC_RAND_FREECTX, fn(toyrand_freectx)},
    {TSRN_FUNC_RAND_INSTANTIATE, fn(toyrand_instantiate)},
    {TSRN_FUNC_RAND_GENERATE, fn(toyrand_generate)},
    {TSRN_FUNC_RAND_GET_CTX_PARAMS, fn(toyrand_get_ctx_params)},
    {0, nullptr},
};

// A macro because the property string is part of each row and the two providers need different
// ones. The row of nulls ends the list.
#define RAND_ROWS(prop)                                                      \
    {                                                                        \
        {"TOY-RAND", prop, toyrand_functions, nullptr},                      \
        {"TOY-RAND-BARE", prop, toyrand_bare_functions, nullptr},            \
        {"BAD-RAND-LOCK", prop, badrand_lock_functions, nullptr},            \
        {"BAD-RAND-NOGETCTX", prop, badrand_nogetctx_functions, nullptr},    \
        {"BAD-RAND-NOUNINST", prop, badrand_nouninst_functions, nullptr},    \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }
const TSRN_ALGORITHM_ROW rands[] = RAND_ROWS("provider=evp-test");
const TSRN_ALGORITHM_ROW rands_nostore[] = RAND_ROWS("provider=evp-test-nostore");

/* ---- Symmetric key managers ---- */

// Key data: the raw bytes. An empty key is refused by import.
int g_skey_null_frees = 0;

void *toyskey_import(void *, int selection, const TSRN_PARAM params[])
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "raw-bytes");
    // Import demands that the secret key is selected and that non-empty raw bytes of the right
    // type are given; otherwise it returns null with nothing counted.
    if ((selection & TSRN_SKEYMGMT_SELECT_SECRET_KEY) == 0 || p == nullptr
        || p->data_type != TSRN_PARAM_OCTET_STRING || p->data_bytes == 0)
        return nullptr;
    g_alive++;
    auto *d = static_cast<const unsigned char *>(p->data);
    return new std::vector<unsigned char>(d, d + p->data_bytes);
}

// Second entry under the import id, used to show that the first one is kept.
void *toyskey_never(void *, int, const TSRN_PARAM[])
{
    ADD_FAILURE() << "a repeated dispatch id was used";
    return nullptr;
}

// The parameters point straight at the key bytes and live on the stack, so the callback must copy
// what it wants to keep. Its result becomes the result of the export.
int toyskey_export(void *keydata, int, TSRN_CALLBACK_CAPS *cb, void *cbarg)
{
    auto *k = static_cast<std::vector<unsigned char> *>(keydata);
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_octet_string("raw-bytes", k->data(), k->size()),
        TSRN_PARAM_construct_end()};
    return cb(params, cbarg);
}

void toyskey_free(void *keydata)
{
    // Null calls are tallied apart from the live count, so a test can notice a free without key
    // data.
    if (keydata == nullptr) {
        g_skey_null_frees++;
        return;
    }
    g_alive--;
    delete static_cast<std::vector<unsigned char> *>(keydata);
}

const TSRN_DISPATCH_ENTRY toyskey_functions[] = {
    {TSRN_FUNC_SKEYMGMT_IMPORT, fn(toyskey_import)},
    {TSRN_FUNC_SKEYMGMT_IMPORT, fn(toyskey_never)},
    {TSRN_FUNC_SKEYMGMT_EXPORT, fn(toyskey_export)},
    {TSRN_FUNC_SKEYMGMT_FREE, fn(toyskey_free)},
    {0, nullptr},
};
// Has no free function, so imported key data could not be released through it.
const TSRN_DISPATCH_ENTRY badskey_nofree_functions[] = {
    {TSRN_FUNC_SKEYMGMT_IMPORT, fn(toyskey_import)},
    {TSRN_FUNC_SKEYMGMT_EXPORT, fn(toyskey_export)},
    {0, nullptr},
};

// Two names share one set of functions, so both key types behave alike.
#define SKEYMGMT_ROWS(prop)                                                  \
    {                                                                        \
        {"TOY-SKEY", prop, toyskey_functions, nullptr},                      \
        {"GENERIC-SECRET", prop, toyskey_functions, nullptr},                \
        {"BAD-SKEY-NOFREE", prop, badskey_nofree_functions, nullptr},        \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }
const TSRN_ALGORITHM_ROW skeymgmts[] = SKEYMGMT_ROWS("provider=evp-test");
const TSRN_ALGORITHM_ROW skeymgmts_nostore[] = SKEYMGMT_ROWS("provider=evp-test-nostore");

/* ---- Provider ---- */

#define DIGEST_ROWS(prop)                                                    \
    {                                                                        \
        {"SHA2-256:SHA-256:SHA256", prop, sha256_functions, "test SHA-256"}, \
        {"MD5", prop, md5_functions, "test MD5"},                            \
        {"BROKEN-DIGEST", prop, broken_digest_functions, nullptr},           \
        {"WIDE-DIGEST:" EVP_TEST_WIDE_DIGEST_OID, prop, wide_digest_functions, nullptr}, \
        {"md_gost12_256:GOST R 34.11-2012 with 256 bit hash:1.2.643.7.1.1.2.2", prop, \
         sha256_functions, nullptr},                                          \
        {"md_gost12_512:GOST R 34.11-2012 with 512 bit hash:1.2.643.7.1.1.2.3", prop, \
         sha512_functions, nullptr},                                          \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }
// Full, decrypt-only, incomplete and odd-length ciphers side by side; the names in the first
// column are what tests fetch by.
#define CIPHER_ROWS(prop)                                                    \
    {                                                                        \
        {"AES-128-CBC", prop, aes128cbc_functions, "test AES-128-CBC"},      \
        {"AES-128-CBC-DEC", prop, aes128cbc_dec_functions, nullptr},         \
        {"BROKEN-CIPHER", prop, broken_cipher_functions, nullptr},           \
        {"SIZED-K32-IV16", prop, sized_k32_functions, nullptr},              \
        {"SIZED-K8-IV8", prop, sized_k8_iv8_functions, nullptr},             \
        {"SIZED-K72-IV16", prop, sized_k72_functions, nullptr},              \
        {"SIZED-K16-IV20", prop, sized_iv20_functions, nullptr},             \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }

const TSRN_ALGORITHM_ROW digests[] = DIGEST_ROWS("provider=evp-test");
const TSRN_ALGORITHM_ROW ciphers[] = CIPHER_ROWS("provider=evp-test");
// A colon separates names of the same algorithm, so TEST-MAC can also be fetched as TMAC.
#define MAC_ROWS(prop)                                                       \
    {                                                                        \
        {"TEST-MAC:TMAC", prop, mac_functions, "test MAC"},                  \
        {"TOY-MAC", prop, toymac_functions, nullptr},                        \
        {"TOY-MAC-CIPHER", prop, toymac_cipher_functions, nullptr},          \
        {"TOY-MAC-SKEYONLY", prop, toymac_skeyonly_functions, nullptr},      \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }
#define KDF_ROWS(prop)                                                       \
    {                                                                        \
        {"TEST-KDF", prop, kdf_functions, "test KDF"},                       \
        {"TOY-KDF", prop, toykdf_functions, nullptr},                        \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }
const TSRN_ALGORITHM_ROW macs[] = MAC_ROWS("provider=evp-test");
const TSRN_ALGORITHM_ROW kdfs[] = KDF_ROWS("provider=evp-test");
const TSRN_ALGORITHM_ROW macs_nostore[] = MAC_ROWS("provider=evp-test-nostore");
const TSRN_ALGORITHM_ROW kdfs_nostore[] = KDF_ROWS("provider=evp-test-nostore");
const TSRN_ALGORITHM_ROW digests_nostore[] = DIGEST_ROWS("provider=evp-test-nostore");
const TSRN_ALGORITHM_ROW ciphers_nostore[] = CIPHER_ROWS("provider=evp-test-nostore");

// Answers which algorithms exist for an operation. The flag is a template argument because both
// providers have a null provider context, which could not tell them apart.
template <int NoStore>
const TSRN_ALGORITHM_ROW *query(void *, int operation_id, int *no_store)
{
    *no_store = NoStore;
    switch (operation_id) {
    case TSRN_OP_DIGEST:
        return NoStore ? digests_nostore : digests;
    case TSRN_OP_CIPHER:
        return NoStore ? ciphers_nostore : ciphers;
    case TSRN_OP_MAC:
        return NoStore ? macs_nostore : macs;
    case TSRN_OP_KDF:
        return NoStore ? kdfs_nostore : kdfs;
    case TSRN_OP_RAND:
        return NoStore ? rands_nostore : rands;
    case TSRN_OP_SKEYMGMT:
        return NoStore ? skeymgmts_nostore : skeymgmts;
    default:
        // Null means that this provider offers nothing for the operation.
        return nullptr;
    }
}

const TSRN_DISPATCH_ENTRY provider_functions[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, fn(query<0>)},
    {0, nullptr},
};

// Differs from the table above only in the query instantiation, which switches both the flag and
// the set of rows.
const TSRN_DISPATCH_ENTRY nostore_provider_functions[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, fn(query<1>)},
    {0, nullptr},
};

}  // namespace

// Takes nothing from the core. The provider context is null, which is fine because the functions
// here ignore that argument.
int evp_test_provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                           const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = provider_functions;
    *provctx = nullptr;
    return 1;
}

int evp_test_nostore_provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                                   const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = nostore_provider_functions;
    *provctx = nullptr;
    return 1;
}

// Makes both providers known to ctx by name; loading them is left to the caller. If the second
// registration fails, the first stays in place.
bool evp_test_provider_register(TSRN_LIB_CTX *ctx)
{
    return TSRN_PROVIDER_add_builtin(ctx, "evp-test", evp_test_provider_init) == 1
           && TSRN_PROVIDER_add_builtin(ctx, "evp-test-nostore", evp_test_nostore_provider_init)
                  == 1;
}

namespace {

// Sets the number, the sizes and the origin and leaves the other fields zero, so the record can be
// looked up but has no functions to hash with.
EVP_MD legacy_md(int nid, int size, int block)
{
    EVP_MD md{};
    md.type = nid;
    md.md_size = size;
    md.block_size = block;
    md.origin = EVP_ORIG_GLOBAL;
    return md;
}

// Kept in static storage because the name table refers to these records after EVP_add_digest
// returns.
const EVP_MD g_gost_legacy[] = {legacy_md(NID_md_gost12_256, 32, 64),
                                legacy_md(NID_md_gost12_512, 64, 64)};

}  // namespace

// Stops at the first failure and leaves a record added before it registered;
// evp_test_remove_gost_legacy_names takes the names out again.
bool evp_test_add_gost_legacy_names()
{
    for (const EVP_MD &md : g_gost_legacy)
        if (!EVP_add_digest(&md))
            return false;
    return true;
}

void evp_test_remove_gost_legacy_names()
{
    for (const EVP_MD &md : g_gost_legacy) {
        // A digest is registered under its short and its long name, so both have to go. The name
        // table is global, and leftovers would reach later tests.
        OBJ_NAME_remove(OBJ_nid2sn(md.type), OBJ_NAME_TYPE_MD_METH);
        OBJ_NAME_remove(OBJ_nid2ln(md.type), OBJ_NAME_TYPE_MD_METH);
    }
}

// Returned by reference so that a test can reset the count as well as read it.
int &toy_skey_null_frees()
{
    return g_skey_null_frees;
}

// Gives tests the same object the generators write to, for setting switches and clearing counters.
ToyRandLog &toy_rand_log()
{
    return g_rand_log;
}

// Best compared as a difference around the code under test, since contexts held elsewhere count
// too.
std::atomic<int> &evp_test_algctx_alive()
{
    return g_alive;
}

#undef SIZED_CBC
#undef TOYMAC_CORE
#undef TOYRAND_BASE
#undef RAND_ROWS
#undef SKEYMGMT_ROWS
#undef DIGEST_ROWS
#undef CIPHER_ROWS
#undef MAC_ROWS
#undef KDF_ROWS
