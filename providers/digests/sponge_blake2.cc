// Sponge digests (SHA-3, Keccak, SHAKE, raw cSHAKE) and BLAKE2 for the
// default provider.
#include <cstring>

#include "crypto/blake2.h"
#include "crypto/sha3.h"
#include "digest_common.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

using tsrn_prov::fn;

namespace {

// ---- Keccak sponge ----

constexpr size_t KECCAK_BLOB = 424;

// The code compares these values for equality, so a context has exactly one kind. Each value also
// goes into Sponge::variant and from there into serialized blobs, so renumbering a kind makes
// blobs saved earlier fail to load.
enum : uint32_t { KIND_KECCAK = 1, KIND_SHAKE = 2, KIND_SHA3 = 4, KIND_CSHAKE_KECCAK = 8 };

struct SpongeDef {
    uint32_t kind;
    uint32_t bits;
};

// Picks the padding value that keeps the families apart: SHA3-256 and Keccak-256 share rate and
// digest length, and only this value makes their digests differ. KIND_CSHAKE_KECCAK has no case of
// its own and gets its padding from the default branch.
unsigned char pad_of(uint32_t kind)
{
    switch (kind) {
    case KIND_SHA3:
        return KECCAK_PAD_SHA3;
    case KIND_KECCAK:
        return KECCAK_PAD_KECCAK;
    case KIND_SHAKE:
        return KECCAK_PAD_SHAKE;
    default:
        return KECCAK_PAD_CSHAKE;
    }
}

// Init runs first, and the digest length and method table are adjusted for the kind afterwards, so
// that init cannot overwrite them. The result is null when the provider is not running, memory
// runs out or init fails. The caller owns the context and releases it with sponge_free.
void *sponge_new(uint32_t kind, uint32_t bits)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<KECCAK1600_CTX *>(TSRN_zalloc(sizeof(KECCAK1600_CTX)));
    if (c == nullptr)
        return nullptr;
    const unsigned char pad = pad_of(kind);
    int ok;
    // The last argument of tsrn_keccak_init is the output length in bits. Raw cSHAKE asks for
    // twice its strength, so 128 gives 256 bits, the same 32 bytes that Sponge::size advertises.
    // SHAKE passes 0 because it has no default length.
    if (kind == KIND_SHA3 || kind == KIND_KECCAK)
        ok = tsrn_sha3_init(c, pad, bits);
    else if (kind == KIND_SHAKE)
        ok = tsrn_keccak_init(c, pad, bits, 0);
    else
        ok = tsrn_keccak_init(c, pad, bits, 2 * bits);
    if (!ok) {
        TSRN_clear_free(c, sizeof(*c));
        return nullptr;
    }
    // This marker makes sponge_final refuse a SHAKE context until xof_set_ctx_params has stored a
    // real length.
    if (kind == KIND_SHAKE)
        c->digest_len = KECCAK1600_NO_FIXED_LENGTH;
    c->method = keccak1600_generic_method;
    // A null squeeze pointer marks the fixed-length kinds. sponge_squeeze tests it before touching
    // the state, so SHA-3 and Keccak contexts cannot be squeezed.
    if (kind == KIND_SHA3 || kind == KIND_KECCAK)
        c->method.squeeze = nullptr;
    return c;
}

void sponge_free(void *c)
{
    // The state is wiped as well as freed, because the lanes and the buffered block are derived
    // from the hashed message.
    TSRN_clear_free(c, sizeof(KECCAK1600_CTX));
}

void *sponge_dup(void *c)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // A flat copy is enough to fork a hash in mid-message, partial block included. It stays
    // correct only while the context owns no separate memory; a field pointing to such memory
    // would need its own copy here and in sponge_copy.
    return TSRN_memdup(c, sizeof(KECCAK1600_CTX));
}

void sponge_copy(void *dst, void *src)
{
    // Sizes, padding and method table are overwritten too, so dst takes on the kind of src along
    // with its progress.
    std::memcpy(dst, src, sizeof(KECCAK1600_CTX));
}

// Restarts the sponge for a new message. The parameters are ignored, since the fixed-length tables
// offer no context parameters; xof_init calls this first and then applies its own.
int sponge_init(void *c, const TSRN_PARAM[])
{
    if (!tsrn_prov_is_running())
        return 0;
    tsrn_sha3_reset(static_cast<KECCAK1600_CTX *>(c));
    return 1;
}

int sponge_update(void *c, const unsigned char *in, size_t n)
{
    return tsrn_sha3_update(static_cast<KECCAK1600_CTX *>(c), in, n);
}

int sponge_final(void *vc, unsigned char *out, size_t *outl, size_t outsz)
{
    auto *c = static_cast<KECCAK1600_CTX *>(vc);
    if (!tsrn_prov_is_running())
        return 0;
    // This test must come before the lines below, which treat digest_len as a real byte count.
    if (c->digest_len == KECCAK1600_NO_FIXED_LENGTH) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH);
        return 0;
    }
    // The digest is not truncated to fit. For SHA3-256 digest_len is 32, so an outsz of 31 fails
    // here with the state unchanged.
    if (outsz < c->digest_len)
        return 0;
    int r = tsrn_sha3_final(c, out, (size_t)c->digest_len);
    *outl = (size_t)c->digest_len;
    return r;
}

int sponge_squeeze(void *vc, unsigned char *out, size_t *outl, size_t len)
{
    auto *c = static_cast<KECCAK1600_CTX *>(vc);
    // The length comes from the caller and digest_len is not consulted, so SHAKE can be squeezed
    // without a length having been set.
    if (!tsrn_prov_is_running() || c->method.squeeze == nullptr)
        return 0;
    // A zero length succeeds without calling the sponge, so an empty request does not change its
    // phase.
    if (len != 0 && !tsrn_sha3_squeeze(c, out, len))
        return 0;
    if (outl != nullptr)
        *outl = len;
    return 1;
}

int xof_set_ctx_params(void *vc, const TSRN_PARAM params[])
{
    // Both names map to slot 0, so the output length may arrive under either one and p needs a
    // single entry.
    static const TsrnParamKey keys[] = {{TSRN_DIGEST_PARAM_XOFLEN, 0}, {TSRN_DIGEST_PARAM_SIZE, 0}};
    auto *c = static_cast<KECCAK1600_CTX *>(vc);
    TSRN_PARAM *p[1];
    if (c == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, 2, p, 1))
        return 0;
    if (p[0] != nullptr) {
        size_t len;
        if (!TSRN_PARAM_get_size_t(p[0], &len)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // sponge_deserialize compares this value with the one in the blob, so a context must be
        // given the saved length before a blob can be loaded into it.
        c->digest_len = len;
    }
    return 1;
}

int xof_get_ctx_params(void *vc, TSRN_PARAM params[])
{
    // Reading needs two slots where setting needs one, because a caller may ask for both names in
    // one call and each needs its own answer. Both are filled from digest_len, which for SHAKE is
    // the no-length marker until a length is set.
    static const TsrnParamKey keys[] = {{TSRN_DIGEST_PARAM_SIZE, 0}, {TSRN_DIGEST_PARAM_XOFLEN, 1}};
    auto *c = static_cast<KECCAK1600_CTX *>(vc);
    TSRN_PARAM *p[2];
    if (c == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(params, keys, 2, p, 2))
        return 0;
    if ((p[1] != nullptr && !TSRN_PARAM_set_size_t(p[1], (size_t)c->digest_len))
        || (p[0] != nullptr && !TSRN_PARAM_set_size_t(p[0], (size_t)c->digest_len))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

int xof_init(void *c, const TSRN_PARAM params[])
{
    if (!sponge_init(c, nullptr) || c == nullptr)
        return 0;
    // Parameters are applied after the reset, so a length given here holds for the message that
    // starts now. A null array is valid and skips this step.
    return params == nullptr ? 1 : xof_set_ctx_params(c, params);
}

const TSRN_PARAM xof_ctx_params[] = {
    {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *xof_ctx_params_list(void *, void *)
{
    return xof_ctx_params;
}

// The layout is fixed: an 8-byte tag, six 64-bit fields at offsets 8 to 48, 25 lanes from 56, and
// the block buffer from 56 + 25 * 8 = 256. The total of 424 leaves 168 bytes for the buffer, which
// is the SHAKE128 rate. sponge_deserialize reads the same offsets, so the two must change
// together.
int sponge_serialize(const KECCAK1600_CTX *c, uint64_t variant, unsigned char *out, size_t *outl)
{
    // A null out is a size query: it reports the blob size and does not read the context.
    if (out == nullptr) {
        if (outl == nullptr)
            return 0;
        *outl = KECCAK_BLOB;
        return 1;
    }
    // With a null outl there is no size to check, so the caller must then guarantee room for
    // KECCAK_BLOB bytes.
    if (outl != nullptr && *outl < KECCAK_BLOB)
        return 0;
    std::memcpy(out, "KECCAKv1", 8);
    tsrn_blob_put64(out + 8, variant);
    tsrn_blob_put64(out + 16, c->digest_len);
    tsrn_blob_put64(out + 24, c->rate);
    tsrn_blob_put64(out + 32, c->block_fill);
    tsrn_blob_put64(out + 40, c->pad);
    // Going through uint32_t prevents sign extension, so the upper half of this field is zero.
    tsrn_blob_put64(out + 48, (uint64_t)(uint32_t)c->phase);
    for (int i = 0; i < 25; i++)
        tsrn_blob_put64(out + 56 + 8 * i, c->lanes[i]);
    std::memcpy(out + 256, c->block, KECCAK1600_MAX_RATE);
    if (outl != nullptr)
        *outl = KECCAK_BLOB;
    return 1;
}

// Digest length, rate and padding are compared, not restored, so the target must already be a
// context of the same variant and setup. All checks come before the first write to c, which means
// a refused blob leaves the context as it was.
int sponge_deserialize(KECCAK1600_CTX *c, uint64_t variant, const unsigned char *in, size_t inl)
{
    // The length test has to precede the reads, which use fixed offsets into the blob. The fill
    // count is bounded as well, because it says how much of the block buffer is in use.
    if (c == nullptr || in == nullptr || inl != KECCAK_BLOB || std::memcmp(in, "KECCAKv1", 8) != 0
        || tsrn_blob_get64(in + 8) != variant || tsrn_blob_get64(in + 16) != c->digest_len
        || tsrn_blob_get64(in + 24) != c->rate || tsrn_blob_get64(in + 32) > c->rate || tsrn_blob_get64(in + 40) != c->pad)
        return 0;
    // Only the four phases exist; anything else would confuse the sponge.
    const uint64_t phase = tsrn_blob_get64(in + 48) & 0xffffffffu;
    // A negative phase was stored as a large unsigned number, for example -1 as 0xffffffff, so
    // this one comparison rejects it too.
    if (phase > KECCAK1600_PHASE_SQUEEZING)
        return 0;
    // While absorbing, a full buffer is always absorbed before returning.
    if ((phase == KECCAK1600_PHASE_INITIAL || phase == KECCAK1600_PHASE_ABSORBING)
        && tsrn_blob_get64(in + 32) >= c->rate)
        return 0;
    // A fill equal to the rate gets this far only in the phases after absorbing. With SHA3-256 and
    // its rate of 136, the highest fill accepted while absorbing is 135.
    c->block_fill = tsrn_blob_get64(in + 32);
    c->phase = (int32_t)phase;
    for (int i = 0; i < 25; i++)
        c->lanes[i] = tsrn_blob_get64(in + 56 + 8 * i);
    std::memcpy(c->block, in + 256, KECCAK1600_MAX_RATE);
    return 1;
}

// A dispatch entry is a plain function pointer and cannot carry a kind or strength. The template
// supplies them as compile-time constants and forwards to the shared functions above.
template <uint32_t Kind, uint32_t Bits>
struct Sponge {
    // The kind sits above the low 16 bits and the strength within them, so no two pairs collide:
    // SHA3-256 gives 4 << 16 | 256 = 0x40100 and Keccak-256 gives 0x10100. Bits must stay below
    // 65536 for this to hold.
    static constexpr uint64_t variant = ((uint64_t)Kind << 16) | Bits;
    static constexpr bool xof = Kind == KIND_SHAKE || Kind == KIND_CSHAKE_KECCAK;
    // The capacity is twice the strength, and the rest of the 1600-bit state is the rate. A
    // strength of 256 gives (1600 - 512) / 8 = 136 bytes, and 128 gives 168.
    static constexpr size_t rate = (1600 - 2 * Bits) / 8;
    // The advertised size in bytes is 32 for SHA3-256 and also 32 for raw cSHAKE at strength 128,
    // since Bits / 4 is twice the strength. SHAKE advertises 0 for having no default.
    static constexpr size_t size = Kind == KIND_SHAKE ? 0 : Kind == KIND_CSHAKE_KECCAK ? Bits / 4
                                                                                       : Bits / 8;
    // SHAKE gets both flags, SHA-3 and Keccak only the second, and raw cSHAKE only the first.
    static constexpr unsigned long flags =
        (xof ? PROV_DIGEST_FLAG_XOF : 0)
        | (Kind == KIND_CSHAKE_KECCAK ? 0 : PROV_DIGEST_FLAG_ALGID_ABSENT);

    static void *newctx(void *) { return sponge_new(Kind, Bits); }
    static int get_params(TSRN_PARAM params[])
    {
        return tsrn_digest_default_get_params(params, rate, size, flags);
    }
    static int serialize(void *c, unsigned char *out, size_t *outl)
    {
        return sponge_serialize(static_cast<KECCAK1600_CTX *>(c), variant, out, outl);
    }
    static int deserialize(void *c, const unsigned char *in, size_t inl)
    {
        return sponge_deserialize(static_cast<KECCAK1600_CTX *>(c), variant, in, inl);
    }
};

// Init is left out because fixed and extendable sponges register different functions for it. The
// last entry has no trailing comma; the macro that uses this list supplies it.
#define SPONGE_COMMON(K, B)                                                        \
    {TSRN_FUNC_DIGEST_NEWCTX, fn(Sponge<K, B>::newctx)},                                     \
        {TSRN_FUNC_DIGEST_UPDATE, fn(sponge_update)},                             \
        {TSRN_FUNC_DIGEST_FINAL, fn(sponge_final)},                               \
        {TSRN_FUNC_DIGEST_FREECTX, fn(sponge_free)},                              \
        {TSRN_FUNC_DIGEST_DUPCTX, fn(sponge_dup)},                                \
        {TSRN_FUNC_DIGEST_COPYCTX, fn(sponge_copy)},                              \
        {TSRN_FUNC_DIGEST_GET_PARAMS, fn(Sponge<K, B>::get_params)},                         \
        {TSRN_FUNC_DIGEST_GETTABLE_PARAMS, fn(tsrn_digest_default_gettable_params)}, \
        {TSRN_FUNC_DIGEST_SERIALIZE, fn(Sponge<K, B>::serialize)},                           \
    {                                                                             \
        TSRN_FUNC_DIGEST_DESERIALIZE, fn(Sponge<K, B>::deserialize)                          \
    }

// A const object at namespace scope has internal linkage in C++, so the extern declaration is
// needed before the definition to let other files link to the table.
#define FIXED_SPONGE(name, kind, bits)                             \
    extern const TSRN_DISPATCH_ENTRY name[];                       \
    const TSRN_DISPATCH_ENTRY name[] = {                           \
        SPONGE_COMMON(kind, bits),                       \
        {TSRN_FUNC_DIGEST_INIT, fn(sponge_init)},                  \
        {0, nullptr},                                              \
    }

// xof_init replaces sponge_init here because it applies the parameters. One list function serves
// both the settable and gettable entries, as the same two names can be read and written.
#define XOF_SPONGE(name, kind, bits)                                         \
    extern const TSRN_DISPATCH_ENTRY name[];                                 \
    const TSRN_DISPATCH_ENTRY name[] = {                                     \
        SPONGE_COMMON(kind, bits),                                 \
        {TSRN_FUNC_DIGEST_INIT, fn(xof_init)},                               \
        {TSRN_FUNC_DIGEST_SQUEEZE, fn(sponge_squeeze)},                      \
        {TSRN_FUNC_DIGEST_SET_CTX_PARAMS, fn(xof_set_ctx_params)},           \
        {TSRN_FUNC_DIGEST_GET_CTX_PARAMS, fn(xof_get_ctx_params)},           \
        {TSRN_FUNC_DIGEST_SETTABLE_CTX_PARAMS, fn(xof_ctx_params_list)},     \
        {TSRN_FUNC_DIGEST_GETTABLE_CTX_PARAMS, fn(xof_ctx_params_list)},     \
        {0, nullptr},                                                        \
    }

// ---- BLAKE2: the state followed by its parameter block ----

template <typename State, typename Param, size_t Lmax, size_t Block, void (*ParamInit)(Param *),
          int (*SetLen)(Param *, size_t), int (*Init)(State *, const Param *),
          int (*Update)(State *, const void *, size_t), int (*Final)(unsigned char *, State *)>
struct Blake2 {
    // Both parts carry a digest length. The one in p is the requested length and survives from one
    // message to the next; the one in st belongs to the running hash.
    struct Ctx {
        State st;
        Param p;
    };

    static void *newctx(void *)
    {
        if (!tsrn_prov_is_running())
            return nullptr;
        // The zeroing matters: init reads a digest_length of 0 as no size requested.
        return TSRN_zalloc(sizeof(Ctx));
    }
    static void freectx(void *c) { TSRN_clear_free(c, sizeof(Ctx)); }
    static void *dupctx(void *c)
    {
        if (!tsrn_prov_is_running())
            return nullptr;
        return TSRN_memdup(c, sizeof(Ctx));
    }
    static void copyctx(void *d, void *s) { std::memcpy(d, s, sizeof(Ctx)); }

    static int set_ctx_params(void *vc, const TSRN_PARAM params[])
    {
        static const TsrnParamKey keys[] = {{TSRN_DIGEST_PARAM_SIZE, 0}};
        auto *c = static_cast<Ctx *>(vc);
        TSRN_PARAM *p[1];
        if (c == nullptr)
            return 0;
        if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, 1, p, 1))
            return 0;
        if (p[0] != nullptr) {
            unsigned int size;
            if (!TSRN_PARAM_get_uint(p[0], &size)) {
                ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
                return 0;
            }
            // The range is checked before the value is narrowed to uint8_t, where 257 would turn
            // into 1.
            if (size < 1 || size > Lmax) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE);
                return 0;
            }
            // Only the parameter block changes. final reads the length from the state, so a size
            // set in mid-message takes effect at the next init.
            c->p.digest_length = (uint8_t)size;
        }
        return 1;
    }
    static int get_ctx_params(void *vc, TSRN_PARAM params[])
    {
        static const TsrnParamKey keys[] = {{TSRN_DIGEST_PARAM_SIZE, 0}};
        auto *c = static_cast<Ctx *>(vc);
        TSRN_PARAM *p[1];
        if (c == nullptr)
            return 0;
        if (!tsrn_digest_decode_params(params, keys, 1, p, 1))
            return 0;
        if (p[0] != nullptr && !TSRN_PARAM_set_uint(p[0], c->p.digest_length)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
        return 1;
    }
    static int init(void *vc, const TSRN_PARAM params[])
    {
        auto *c = static_cast<Ctx *>(vc);
        if (!tsrn_prov_is_running() || c == nullptr || !set_ctx_params(c, params))
            return 0;
        // ParamInit resets the whole parameter block, so the requested length is saved first and
        // put back afterwards. If 32 was requested from BLAKE2b, keep is 32 and SetLen restores
        // it; if keep is 0, the length from ParamInit stands. Init must come last because it
        // builds the state from the finished block.
        const uint8_t keep = c->p.digest_length;
        ParamInit(&c->p);
        if (keep != 0)
            SetLen(&c->p, keep);
        return Init(&c->st, &c->p);
    }
    static int update(void *c, const unsigned char *in, size_t n)
    {
        return Update(&static_cast<Ctx *>(c)->st, in, n);
    }
    static int final(void *vc, unsigned char *out, size_t *outl, size_t outsz)
    {
        auto *c = static_cast<Ctx *>(vc);
        if (!tsrn_prov_is_running())
            return 0;
        *outl = c->st.digest_length;
        // A zero outsz is a length query: *outl is already set, and the hash is not finished, so
        // it can go on.
        if (outsz == 0)
            return 1;
        if (outsz < c->st.digest_length) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE);
            return 0;
        }
        return Final(out, &c->st);
    }
    static int get_params(TSRN_PARAM params[])
    {
        // This describes the algorithm and so reports the maximum length; the size chosen for one
        // context comes from get_ctx_params.
        return tsrn_digest_default_get_params(params, Block, Lmax, 0);
    }
};

const TSRN_PARAM blake2_ctx_params[] = {
    {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *blake2_ctx_params_list(void *, void *)
{
    return blake2_ctx_params;
}

using Blake2s = Blake2<BLAKE2S_CTX, BLAKE2S_PARAM, BLAKE2S_OUTBYTES, BLAKE2S_BLOCKBYTES,
                       tsrn_blake2s_param_init, tsrn_blake2s_param_set_digest_length,
                       tsrn_blake2s_init, tsrn_blake2s_update, tsrn_blake2s_final>;
using Blake2b = Blake2<BLAKE2B_CTX, BLAKE2B_PARAM, BLAKE2B_OUTBYTES, BLAKE2B_BLOCKBYTES,
                       tsrn_blake2b_param_init, tsrn_blake2b_param_set_digest_length,
                       tsrn_blake2b_init, tsrn_blake2b_update, tsrn_blake2b_final>;

// B must be an instance of Blake2, since the entries take their functions from its static members.
#define BLAKE2_TABLE(name, B)                                                    \
    extern const TSRN_DISPATCH_ENTRY name[];                                     \
    const TSRN_DISPATCH_ENTRY name[] = {                                         \
        {TSRN_FUNC_DIGEST_NEWCTX, fn(B::newctx)},                                \
        {TSRN_FUNC_DIGEST_INIT, fn(B::init)},                                    \
        {TSRN_FUNC_DIGEST_UPDATE, fn(B::update)},                                \
        {TSRN_FUNC_DIGEST_FINAL, fn(B::final)},                                  \
        {TSRN_FUNC_DIGEST_FREECTX, fn(B::freectx)},                              \
        {TSRN_FUNC_DIGEST_DUPCTX, fn(B::dupctx)},                                \
        {TSRN_FUNC_DIGEST_COPYCTX, fn(B::copyctx)},                              \
        {TSRN_FUNC_DIGEST_GET_PARAMS, fn(B::get_params)},                        \
        {TSRN_FUNC_DIGEST_GETTABLE_PARAMS, fn(tsrn_digest_default_gettable_params)}, \
        {TSRN_FUNC_DIGEST_SET_CTX_PARAMS, fn(B::set_ctx_params)},                \
        {TSRN_FUNC_DIGEST_GET_CTX_PARAMS, fn(B::get_ctx_params)},                \
        {TSRN_FUNC_DIGEST_SETTABLE_CTX_PARAMS, fn(blake2_ctx_params_list)},      \
        {TSRN_FUNC_DIGEST_GETTABLE_CTX_PARAMS, fn(blake2_ctx_params_list)},      \
        {0, nullptr},                                                            \
    }

}  // namespace

// The tables are defined outside the unnamed namespace so that they can be linked to by name,
// while the functions they point to stay local.
FIXED_SPONGE(tsrn_sha3_224_functions, KIND_SHA3, 224);
FIXED_SPONGE(tsrn_sha3_256_functions, KIND_SHA3, 256);
FIXED_SPONGE(tsrn_sha3_384_functions, KIND_SHA3, 384);
FIXED_SPONGE(tsrn_sha3_512_functions, KIND_SHA3, 512);
FIXED_SPONGE(tsrn_keccak_224_functions, KIND_KECCAK, 224);
FIXED_SPONGE(tsrn_keccak_256_functions, KIND_KECCAK, 256);
FIXED_SPONGE(tsrn_keccak_384_functions, KIND_KECCAK, 384);
FIXED_SPONGE(tsrn_keccak_512_functions, KIND_KECCAK, 512);
XOF_SPONGE(tsrn_shake_128_functions, KIND_SHAKE, 128);
XOF_SPONGE(tsrn_shake_256_functions, KIND_SHAKE, 256);
XOF_SPONGE(tsrn_cshake_keccak_128_functions, KIND_CSHAKE_KECCAK, 128);
XOF_SPONGE(tsrn_cshake_keccak_256_functions, KIND_CSHAKE_KECCAK, 256);
// The names give the full output lengths, but the size parameter lets a caller choose any length
// from 1 byte up to that maximum.
BLAKE2_TABLE(tsrn_blake2s256_functions, Blake2s);
BLAKE2_TABLE(tsrn_blake2b512_functions, Blake2b);
