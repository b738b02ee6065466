// Argon2d, Argon2i and Argon2id (RFC 9106) on the BLAKE2b digest, with the
// memory filled lane-parallel on the library context's thread pool.
#include <cstring>
#include <initializer_list>

#include "argon2_local.h"
#include "internal/platform.h"
#include "internal/thread_pool.h"
#include "kdf_common.h"

using namespace tsrn_kdf;

namespace {

// Derives a key from a password with the three Argon2 variants, exposed as dispatch tables that
// differ only in their constructor. Parameters collect in a context; argon2_derive then checks
// them together, sizes the matrix and runs initialize, a fill and finalize, in that order.
// initialize hashes the inputs into a seed and writes two blocks per lane, the fill computes the
// rest slice by slice over the requested passes, and finalize folds the last block of each lane
// into the output and releases the matrix. The working memory hangs off the context, so one
// context can serve only one derive at a time.
constexpr uint32_t kTypeD = 0, kTypeI = 1, kTypeId = 2;
constexpr uint32_t kVersion10 = 0x10, kVersion13 = 0x13;
constexpr uint32_t kSyncPoints = 4;
constexpr uint32_t kMinOut = 4, kMinSalt = 8, kMinMem = 8;
constexpr uint32_t kMaxLanes = 0xFFFFFF, kMaxThreads = 0xFFFFFF;
// Lengths enter the seed hash as 32-bit values, so a longer input could not be represented there.
constexpr size_t kMaxLen = 0xFFFFFFFFu;
// Size of the seed hash, and of the full BLAKE2b output that hash_long chains on.
constexpr size_t kPrehash = 64;
constexpr size_t kBlockBytes = 1024;

struct Argon2Ctx {
    uint32_t out_length;
    Bytes pwd;
    Bytes salt;
    Bytes secret;
    Bytes ad;
    uint32_t t_cost;
    // Requested memory in 1024-byte blocks. The seed hashes it as given, while the matrix uses it
    // rounded down.
    uint32_t m_cost;
    uint32_t lanes;
    uint32_t threads;
    uint32_t version;
    // Nonzero makes initialize wipe the password and the secret as soon as each has been hashed.
    uint32_t early_clean;
    uint32_t type;
    // Set when "early_clean" consumed the password or the secret: a further
    // derive needs new ones rather than silently hashing empty values.
    bool pwd_consumed;
    bool secret_consumed;
    // Working memory of one derive.
    unsigned char *mem_alloc;
    size_t mem_alloc_len;
    // Points into mem_alloc, rounded up to 64 bytes, so it must not be freed itself.
    Argon2Block *memory;
    uint32_t passes;
    uint32_t memory_blocks;
    // Blocks of one lane within one slice. It is at least 2, because derive demands 8 blocks per
    // lane.
    uint32_t segment_length;
    uint32_t lane_length;
    Argon2FillBlockFn fill_block;
    TSRN_LIB_CTX *libctx;
    EVP_MD *md;
    EVP_MAC *mac;
    char *propq;
};

// Sets only the fields whose default is not zero, so the caller must pass a zeroed context. The
// type is stored here and nowhere else, which keeps it fixed for the life of the context.
void set_defaults(Argon2Ctx *c, uint32_t type)
{
    c->out_length = 64;
    c->t_cost = 3;
    c->m_cost = kMinMem;
    c->lanes = 1;
    c->threads = 1;
    c->version = kVersion13;
    c->type = type;
}

void *argon2_new(void *provctx, uint32_t type)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<Argon2Ctx *>(TSRN_zalloc(sizeof(Argon2Ctx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = libctx_of(provctx);
    set_defaults(c, type);
    return c;
}

void *argon2d_new(void *provctx)
{
    return argon2_new(provctx, kTypeD);
}

void *argon2i_new(void *provctx)
{
    return argon2_new(provctx, kTypeI);
}

void *argon2id_new(void *provctx)
{
    return argon2_new(provctx, kTypeId);
}

// Leaves md, mac and propq dangling, so callers must free or zero the context right after it.
void clear(Argon2Ctx *c)
{
    for (Bytes *b : {&c->pwd, &c->salt, &c->secret, &c->ad})
        bytes_free(b, true);
    EVP_MD_free(c->md);
    EVP_MAC_free(c->mac);
    TSRN_free(c->propq);
}

void argon2_free(void *vctx)
{
    auto *c = static_cast<Argon2Ctx *>(vctx);
    if (c == nullptr)
        return;
    clear(c);
    TSRN_clear_free(c, sizeof(*c));
}

// Returns the context to its state after construction. Only the library context and the type
// survive; the property query and the fetched digest are dropped too.
void argon2_reset(void *vctx)
{
    auto *c = static_cast<Argon2Ctx *>(vctx);
    TSRN_LIB_CTX *libctx = c->libctx;
    // Saved before the memset below erases it.
    const uint32_t type = c->type;
    clear(c);
    std::memset(c, 0, sizeof(*c));
    c->libctx = libctx;
    set_defaults(c, type);
}

bool set_out_length(Argon2Ctx *c, uint32_t len)
{
    if (len < kMinOut) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH, "min: %u", kMinOut);
        return false;
    }
    c->out_length = len;
    return true;
}

// A byte string must carry data; the held value is wiped before the copy.
bool set_data(Bytes *b, const TSRN_PARAM *p)
{
    bytes_free(b, true);
    if (p->data == nullptr)
        return false;
    return set_bytes(b, p, true);
}

bool get_u32(const TSRN_PARAM *p, uint32_t *v)
{
    return TSRN_PARAM_get_uint32(p, v) != 0;
}

// Applies the parameters in the fixed order below, not in the caller's. A failure returns at once
// and leaves the values already applied in place. Limits that involve several parameters, such as
// memory against lanes, are left to argon2_derive, so the order of separate calls does not matter.
int set_params(Argon2Ctx *c, const TSRN_PARAM params[], bool *size_given)
{
    enum { PASS, SALT, SECRET, AD, SIZE, ITER, THREADS, LANES, MEMCOST, EARLY, VERSION, PROPS };
    static const Key keys[] = {{"pass", PASS},       {"salt", SALT},
                               {"secret", SECRET},   {"ad", AD},
                               {"size", SIZE},       {"iter", ITER},
                               {"threads", THREADS}, {"lanes", LANES},
                               {"memcost", MEMCOST}, {"early_clean", EARLY},
                               {"version", VERSION}, {"properties", PROPS}};
    Decoded d;
    if (!decode(params, keys, &d))
        return 0;
    if (d.p[PASS] != nullptr) {
        if (!set_data(&c->pwd, d.p[PASS]))
            return 0;
        if (c->pwd.len > kMaxLen) {
            bytes_free(&c->pwd, true);
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH, "max: %u", 0xFFFFFFFFu);
            return 0;
        }
        // A new password lifts the block that early_clean put on further derives.
        c->pwd_consumed = false;
    }
    if (d.p[SALT] != nullptr) {
        if (!set_data(&c->salt, d.p[SALT]))
            return 0;
        // A salt outside the range is dropped again instead of being kept for a later derive.
        if (c->salt.len < kMinSalt || c->salt.len > kMaxLen) {
            const bool small = c->salt.len < kMinSalt;
            bytes_free(&c->salt, true);
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, small ? "min: %u" : "max: %u",
                           small ? kMinSalt : 0xFFFFFFFFu);
            return 0;
        }
    }
    if (d.p[SECRET] != nullptr) {
        if (!set_data(&c->secret, d.p[SECRET]))
            return 0;
        if (c->secret.len > kMaxLen) {
            bytes_free(&c->secret, true);
            return 0;
        }
        c->secret_consumed = false;
    }
    if (d.p[AD] != nullptr) {
        if (!set_data(&c->ad, d.p[AD]))
            return 0;
        if (c->ad.len > kMaxLen) {
            bytes_free(&c->ad, true);
            return 0;
        }
    }
    uint32_t v;
    if (d.p[SIZE] != nullptr) {
        if (!get_u32(d.p[SIZE], &v) || !set_out_length(c, v))
            return 0;
        *size_given = true;
    }
    if (d.p[ITER] != nullptr) {
        if (!get_u32(d.p[ITER], &v))
            return 0;
        if (v < 1) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_ITERATION_COUNT, "min: %u", 1u);
            return 0;
        }
        c->t_cost = v;
    }
    if (d.p[THREADS] != nullptr) {
        if (!get_u32(d.p[THREADS], &v))
            return 0;
        if (v < 1 || v > kMaxThreads) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_THREAD_POOL_SIZE,
                           v < 1 ? "min threads: %u" : "max threads: %u",
                           v < 1 ? 1u : kMaxThreads);
            return 0;
        }
        c->threads = v;
    }
    if (d.p[LANES] != nullptr) {
        if (!get_u32(d.p[LANES], &v))
            return 0;
        if (v < 1 || v > kMaxLanes) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER,
                           v < 1 ? "min lanes: %u" : "max lanes: %u", v < 1 ? 1u : kMaxLanes);
            return 0;
        }
        c->lanes = v;
    }
    if (d.p[MEMCOST] != nullptr) {
        if (!get_u32(d.p[MEMCOST], &v))
            return 0;
        if (v < kMinMem) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_MEMORY_SIZE, "min: %u", kMinMem);
            return 0;
        }
        c->m_cost = v;
    }
    if (d.p[EARLY] != nullptr) {
        if (!get_u32(d.p[EARLY], &v))
            return 0;
        // Any nonzero value is stored as 1.
        c->early_clean = v != 0;
    }
    if (d.p[VERSION] != nullptr) {
        if (!get_u32(d.p[VERSION], &v))
            return 0;
        if (v != kVersion10 && v != kVersion13) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_MODE, "invalid Argon2 version");
            return 0;
        }
        c->version = v;
    }
    if (d.p[PROPS] != nullptr) {
        const TSRN_PARAM *p = d.p[PROPS];
        if (p->data_type != TSRN_PARAM_UTF8_STRING)
            return 0;
        TSRN_free(c->propq);
        c->propq = nullptr;
        if (p->data != nullptr && (c->propq = TSRN_strdup(static_cast<const char *>(p->data))) == nullptr)
            return 0;
        // The cached algorithms were fetched under the old property query. Dropping them makes the
        // next derive fetch again with the new one.
        EVP_MD_free(c->md);
        EVP_MAC_free(c->mac);
        c->md = nullptr;
        c->mac = nullptr;
    }
    return 1;
}

int argon2_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<Argon2Ctx *>(vctx);
    if (c == nullptr)
        return 0;
    bool size_given = false;
    return set_params(c, params, &size_given);
}

void store_le32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// One BLAKE2b of outlen (1..64) bytes over the concatenated pieces.
struct Piece {
    const void *data;
    size_t len;
};

bool blake2b(const EVP_MD *md, unsigned char *out, uint32_t outlen,
             std::initializer_list<Piece> in)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // BLAKE2b mixes its output length into the initial state, so a shorter digest is not a prefix
    // of a longer one. The length therefore has to be set at init, not applied by truncating.
    unsigned int sz = outlen;
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_uint("size", &sz), TSRN_PARAM_construct_end()};
    bool ok = ctx != nullptr && EVP_DigestInit_with_params(ctx, md, p);
    // After a failure the remaining steps are skipped, but control still reaches the free below.
    for (const Piece &pc : in)
        ok = ok && EVP_DigestUpdate(ctx, pc.data, pc.len);
    ok = ok && EVP_DigestFinal_ex(ctx, out, nullptr);
    EVP_MD_CTX_free(ctx);
    return ok;
}

// H' of RFC 9106 section 3.3.
bool hash_long(const EVP_MD *md, unsigned char *out, uint32_t outlen, const void *in, size_t inlen)
{
    if (outlen == 0)
        return false;
    unsigned char len[4];
    // The output length is hashed in front of the input, so different lengths give unrelated
    // outputs.
    store_le32(len, outlen);
    if (outlen <= kPrehash)
        return blake2b(md, out, outlen, {{len, 4}, {in, inlen}});
    unsigned char v[kPrehash];
    bool ok = blake2b(md, v, kPrehash, {{len, 4}, {in, inlen}});
    size_t remaining = outlen;
    // Each turn emits the first 32 bytes of v, and the final hash emits the last 33 to 64 bytes.
    // For a 1024-byte block the loop copies 30 times, 960 bytes, and leaves 64. For 65 bytes it
    // copies once and leaves 33.
    while (ok && remaining > kPrehash) {
        std::memcpy(out, v, kPrehash / 2);
        out += kPrehash / 2;
        remaining -= kPrehash / 2;
        // On the last turn v stays as it is, because the closing hash below takes it as input with
        // its own output length.
        if (remaining > kPrehash)
            ok = blake2b(md, v, kPrehash, {{v, kPrehash}});
    }
    ok = ok && blake2b(md, out, (uint32_t)remaining, {{v, kPrehash}});
    TESSARN_wipe(v, sizeof(v));
    return ok;
}

void block_from_bytes(Argon2Block *b, const unsigned char *in)
{
    // Words are little-endian by definition; assembling them by shifts gives the same result on
    // any host byte order.
    for (size_t i = 0; i < kArgon2BlockWords; i++) {
        uint64_t w = 0;
        for (int j = 7; j >= 0; j--)
            w = w << 8 | in[8 * i + j];
        b->v[i] = w;
    }
}

void block_to_bytes(unsigned char *out, const Argon2Block *b)
{
    for (size_t i = 0; i < kArgon2BlockWords; i++)
        for (int j = 0; j < 8; j++)
            out[8 * i + j] = (unsigned char)(b->v[i] >> (8 * j));
}

// Selects the secure allocator for Argon2i and Argon2id. The type cannot change between allocation
// and release, so both sides pick the matching function.
bool is_secure(const Argon2Ctx *c)
{
    return c->type != kTypeD;
}

void release_memory(Argon2Ctx *c)
{
    // Makes a second call harmless, since the pointer is cleared below.
    if (c->mem_alloc == nullptr)
        return;
    // Tens of MiB: one wide memset, kept by the barrier, then a plain free.
    std::memset(c->mem_alloc, 0, c->mem_alloc_len);
    // Tells the compiler that the zeroed bytes may be read, so it cannot drop the memset as a dead
    // store before the free.
    __asm__ __volatile__("" : : "r"(c->mem_alloc) : "memory");
    if (is_secure(c))
        TSRN_secure_free(c->mem_alloc);
    else
        TSRN_free(c->mem_alloc);
    c->mem_alloc = nullptr;
    c->memory = nullptr;
    c->mem_alloc_len = 0;
}

bool initialize(Argon2Ctx *c)
{
    // Blocks are kept 64-byte aligned for the vector forms of G. No block is
    // read before the first pass has written it, so the memory is not
    // cleared first.
    c->mem_alloc_len = (size_t)c->memory_blocks * kBlockBytes + 64;
    c->mem_alloc = static_cast<unsigned char *>(is_secure(c) ? TSRN_secure_malloc(c->mem_alloc_len)
                                                             : TSRN_malloc(c->mem_alloc_len));
    if (c->mem_alloc == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_MEMORY_SIZE, "cannot allocate required memory");
        return false;
    }
    if (!CRYPTO_secure_allocated(c->mem_alloc))
        tsrn_pages_advise_huge(c->mem_alloc, c->mem_alloc_len);
    // Rounds up to the next multiple of 64, for example 0x1010 to 0x1040. This skips at most 63
    // bytes, which the 64 extra bytes of the allocation cover.
    const uintptr_t a = reinterpret_cast<uintptr_t>(c->mem_alloc);
    c->memory = reinterpret_cast<Argon2Block *>((a + 63) & ~uintptr_t(63));

    // The last 8 bytes are not part of the digest; they take the block index and the lane number
    // for the first blocks.
    unsigned char h0[kPrehash + 8];
    unsigned char params[6 * 4], lens[4][4];
    // The order is fixed by the algorithm; swapping two entries changes every derived key.
    const uint32_t vals[6] = {c->lanes, c->out_length, c->m_cost, c->t_cost, c->version, c->type};
    for (int i = 0; i < 6; i++)
        store_le32(params + 4 * i, vals[i]);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned int sz = kPrehash;
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_uint("size", &sz), TSRN_PARAM_construct_end()};
    bool ok = ctx != nullptr && EVP_DigestInit_with_params(ctx, c->md, p)
              && EVP_DigestUpdate(ctx, params, sizeof(params));
    // Each input is preceded by its length, so moving bytes from one input to the next changes the
    // hash. The length has to be stored before the wipe below.
    store_le32(lens[0], (uint32_t)c->pwd.len);
    ok = ok && EVP_DigestUpdate(ctx, lens[0], 4) && EVP_DigestUpdate(ctx, c->pwd.data, c->pwd.len);
    // The digest has absorbed the password by now. If none was set there is nothing to consume,
    // and later derives stay allowed.
    if (ok && c->early_clean && c->pwd.data != nullptr) {
        bytes_free(&c->pwd, true);
        c->pwd_consumed = true;
    }
    store_le32(lens[1], (uint32_t)c->salt.len);
    store_le32(lens[2], (uint32_t)c->secret.len);
    ok = ok && EVP_DigestUpdate(ctx, lens[1], 4) && EVP_DigestUpdate(ctx, c->salt.data, c->salt.len)
         && EVP_DigestUpdate(ctx, lens[2], 4)
         && EVP_DigestUpdate(ctx, c->secret.data, c->secret.len);
    // Same as for the password, and again only after both the length and the bytes were hashed.
    if (ok && c->early_clean && c->secret.data != nullptr) {
        bytes_free(&c->secret, true);
        c->secret_consumed = true;
    }
    store_le32(lens[3], (uint32_t)c->ad.len);
    ok = ok && EVP_DigestUpdate(ctx, lens[3], 4) && EVP_DigestUpdate(ctx, c->ad.data, c->ad.len)
         && EVP_DigestFinal_ex(ctx, h0, nullptr);
    EVP_MD_CTX_free(ctx);

    unsigned char block[kBlockBytes];
    // Blocks 0 and 1 of each lane come straight from the seed; the index is written before the
    // lane number. Every later block is computed from two earlier ones, which is why the fill
    // starts at index 2.
    for (uint32_t l = 0; ok && l < c->lanes; l++)
        for (uint32_t i = 0; ok && i < 2; i++) {
            store_le32(h0 + kPrehash, i);
            store_le32(h0 + kPrehash + 4, l);
            ok = hash_long(c->md, block, kBlockBytes, h0, sizeof(h0));
            block_from_bytes(&c->memory[(size_t)l * c->lane_length + i], block);
        }
    TESSARN_wipe(h0, sizeof(h0));
    TESSARN_wipe(block, sizeof(block));
    // On failure the matrix is released here, so the caller only returns.
    if (!ok)
        release_memory(c);
    return ok;
}

// Names the segment to fill. The threaded fill keeps one per lane, as the argument of that lane's
// thread.
struct Position {
    uint32_t pass;
    uint32_t lane;
    uint8_t slice;
    // Block index within the segment, set by fill_segment before each index_alpha call.
    uint32_t index;
    Argon2Ctx *ctx;
};

// Maps 32 pseudo-random bits to the reference block's index within its lane. The area counts the
// eligible blocks: those of finished segments and, in the same lane, those already written in this
// segment, but not the immediate predecessor, which is an input anyway. Blocks other lanes may be
// writing now stay excluded, which is what lets lanes run in parallel.
uint32_t index_alpha(const Argon2Ctx *c, const Position &pos, uint32_t pseudo_rand, bool same_lane)
{
    uint32_t area;
    if (pos.pass == 0) {
        if (pos.slice == 0)
            area = pos.index - 1;
        else if (same_lane)
            area = pos.slice * c->segment_length + pos.index - 1;
        else
            area = pos.slice * c->segment_length - (pos.index == 0 ? 1 : 0);
    } else if (same_lane) {
        area = c->lane_length - c->segment_length + pos.index - 1;
    } else {
        area = c->lane_length - c->segment_length - (pos.index == 0 ? 1 : 0);
    }
    uint64_t rel = pseudo_rand;
    // Squaring skews the value towards zero, and the subtraction turns that into a preference for
    // recent blocks. With area 26 and input 0x80000000, the square gives 2^30, 26 * 2^30 >> 32 is
    // 6, and rel becomes 19.
    rel = rel * rel >> 32;
    rel = area - 1 - ((uint64_t)area * rel >> 32);
    uint32_t start = 0;
    // After the first pass the window starts at the oldest segment, the one after the current
    // slice, and wraps around. With 32 blocks per lane, segments of 8, slice 1 and index 3, it
    // starts at 16 and holds 26 blocks, 16 to 31 and 0 to 9; rel 19 gives (16 + 19) % 32 = 3.
    if (pos.pass != 0)
        start = pos.slice == kSyncPoints - 1 ? 0 : (pos.slice + 1) * c->segment_length;
    return (uint32_t)((start + rel) % c->lane_length);
}

void fill_segment(Argon2Ctx *c, Position pos)
{
    // Argon2id takes its references from a counter in the first two slices of pass 0 and from
    // block contents afterwards.
    const bool data_independent =
        c->type == kTypeI || (c->type == kTypeId && pos.pass == 0 && pos.slice < kSyncPoints / 2);
    alignas(64) Argon2Block zero = {}, input = {}, address = {};
    const Argon2FillBlockFn fill = c->fill_block;
    // Each call advances the counter and applies the fill function twice, giving 128 fresh
    // pseudo-random words in address.
    auto next_addresses = [&]() {
        input.v[6]++;
        fill(&zero, &input, &address, false);
        fill(&zero, &address, &address, false);
    };
    if (data_independent) {
        input.v[0] = pos.pass;
        input.v[1] = pos.lane;
        input.v[2] = pos.slice;
        input.v[3] = c->memory_blocks;
        input.v[4] = c->passes;
        input.v[5] = c->type;
    }
    uint32_t start = 0;
    // The first two blocks of the lane were already written by initialize.
    if (pos.pass == 0 && pos.slice == 0) {
        start = 2;
        // The loop refills at multiples of 128 and here begins at 2, so the first batch has to be
        // made beforehand.
        if (data_independent)
            next_addresses();
    }
    uint64_t curr = (uint64_t)pos.lane * c->lane_length + (uint64_t)pos.slice * c->segment_length
                    + start;
    // The first block of a lane follows the lane's last block, as in a ring. With 32 blocks per
    // lane, block 32 opens lane 1 and its predecessor is block 63.
    uint64_t prev = curr % c->lane_length == 0 ? curr + c->lane_length - 1 : curr - 1;
    for (uint32_t i = start; i < c->segment_length; i++, curr++, prev++) {
        // Past the wrap, prev would run on into the next lane; this brings it back to the block
        // just written.
        if (curr % c->lane_length == 1)
            prev = curr - 1;
        uint64_t pseudo_rand;
        if (data_independent) {
            if (i % kArgon2BlockWords == 0)
                next_addresses();
            pseudo_rand = address.v[i % kArgon2BlockWords];
        } else {
            pseudo_rand = c->memory[prev].v[0];
        }
        // The high half picks the lane, the low half the block within it.
        uint64_t ref_lane = (pseudo_rand >> 32) % c->lanes;
        // In the very first slice no other lane has a finished segment to refer to.
        if (pos.pass == 0 && pos.slice == 0)
            ref_lane = pos.lane;
        pos.index = i;
        const uint32_t ref_index = index_alpha(c, pos, (uint32_t)pseudo_rand, ref_lane == pos.lane);
        const Argon2Block *ref = &c->memory[ref_lane * c->lane_length + ref_index];
        // From the second pass on, version 0x13 XORs the result into the old block, while version
        // 0x10 overwrites it.
        fill(&c->memory[prev], ref, &c->memory[curr], c->version != kVersion10 && pos.pass != 0);
    }
}

// The order of lanes within a slice does not affect the result, so this gives the same matrix as
// the threaded fill. Slices and passes must stay in order.
void fill_memory(Argon2Ctx *c)
{
    for (uint32_t pass = 0; pass < c->passes; pass++)
        for (uint32_t slice = 0; slice < kSyncPoints; slice++)
            for (uint32_t lane = 0; lane < c->lanes; lane++)
                fill_segment(c, {pass, lane, (uint8_t)slice, 0, c});
}

CRYPTO_THREAD_RETVAL fill_segment_thread(void *arg)
{
    const Position *pos = static_cast<Position *>(arg);
    fill_segment(pos->ctx, *pos);
    return 0;
}

// An empty slot counts as success, so a slot that was already joined, or never started, can be
// passed again.
bool join_thread(CRYPTO_THREAD **t)
{
    if (*t == nullptr)
        return true;
    CRYPTO_THREAD_RETVAL rv;
    const bool ok = tsrn_crypto_thread_join(*t, &rv) && tsrn_crypto_thread_clean(*t);
    *t = nullptr;
    return ok;
}

// At most `threads` segments run at once; every slice boundary waits for
// all lanes.
bool fill_memory_threaded(Argon2Ctx *c)
{
    // Zeroed so that unused slots read as null, which join_thread accepts.
    auto *threads = static_cast<CRYPTO_THREAD **>(TSRN_zalloc(sizeof(CRYPTO_THREAD *) * c->lanes));
    auto *pos = static_cast<Position *>(TSRN_zalloc(sizeof(Position) * c->lanes));
    bool ok = threads != nullptr && pos != nullptr;
    for (uint32_t pass = 0; ok && pass < c->passes; pass++)
        for (uint32_t slice = 0; ok && slice < kSyncPoints; slice++) {
            for (uint32_t l = 0; ok && l < c->lanes; l++) {
                // Waits for the lane started c->threads places earlier before starting another.
                // With 2 threads and 4 lanes, lane 2 waits for lane 0 and lane 3 for lane 1.
                if (l >= c->threads)
                    ok = join_thread(&threads[l - c->threads]);
                if (!ok)
                    break;
                pos[l] = {pass, l, (uint8_t)slice, 0, c};
                threads[l] = tsrn_crypto_thread_start(c->libctx, fill_segment_thread, &pos[l]);
                ok = threads[l] != nullptr;
            }
            // Runs after a failed start as well, because running threads still use pos and the
            // matrix, which are freed later.
            for (uint32_t l = 0; l < c->lanes && threads != nullptr; l++)
                ok = join_thread(&threads[l]) && ok;
        }
    TSRN_free(threads);
    TSRN_free(pos);
    return ok;
}

bool finalize(Argon2Ctx *c, unsigned char *out)
{
    // Works on a copy of lane 0's last block and XORs in the last block of each other lane.
    alignas(64) Argon2Block bf = c->memory[c->lane_length - 1];
    for (uint32_t l = 1; l < c->lanes; l++) {
        const Argon2Block &b = c->memory[(size_t)l * c->lane_length + c->lane_length - 1];
        for (size_t k = 0; k < kArgon2BlockWords; k++)
            bf.v[k] ^= b.v[k];
    }
    unsigned char bytes[kBlockBytes];
    block_to_bytes(bytes, &bf);
    const bool ok = hash_long(c->md, out, c->out_length, bytes, sizeof(bytes));
    TESSARN_wipe(&bf, sizeof(bf));
    TESSARN_wipe(bytes, sizeof(bytes));
    // Runs whether or not the final hash succeeded, so no matrix outlives the derive.
    release_memory(c);
    return ok;
}

int argon2_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<Argon2Ctx *>(vctx);
    bool size_given = false;
    if (!tsrn_prov_is_running() || c == nullptr || !set_params(c, params, &size_given))
        return 0;
    if (c->mac == nullptr && (c->mac = EVP_MAC_fetch(c->libctx, "blake2bmac", c->propq)) == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_MISSING_MAC, "cannot fetch blake2bmac");
        return 0;
    }
    if (c->md == nullptr && (c->md = EVP_MD_fetch(c->libctx, "blake2b512", c->propq)) == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, "cannot fetch blake2b512");
        return 0;
    }
    if (c->salt.len == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_SALT);
        return 0;
    }
    // Checked before any hashing, since a wiped password would otherwise be hashed as an empty
    // one.
    if (c->pwd_consumed) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_MISSING_PASS, "password wiped by early_clean");
        return 0;
    }
    if (c->secret_consumed) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_MISSING_SECRET, "secret wiped by early_clean");
        return 0;
    }
    // A size passed in this very call must match the buffer exactly. Otherwise the buffer length
    // wins, even over a size set earlier, and it stays in the context. It must be settled before
    // initialize, which hashes it.
    if (len != c->out_length) {
        if (size_given) {
            ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (len > 0xFFFFFFFFu || !set_out_length(c, (uint32_t)len))
            return 0;
    }
    if (c->type > kTypeId) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_MODE, "invalid Argon2 type");
        return 0;
    }
    // A single thread fills on the caller's own thread and needs nothing from the pool.
    if (c->threads > 1) {
        const uint64_t avail = tsrn_get_avail_threads(c->libctx);
        if (avail < c->threads) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_THREAD_POOL_SIZE,
                           "requested %u threads, available: %u", c->threads, (unsigned)avail);
            return 0;
        }
        if (c->lanes < c->threads) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_THREAD_POOL_SIZE,
                           "requested more threads (%u) than lanes (%u)", c->threads, c->lanes);
            return 0;
        }
    }
    // Ensures segments of at least 2 blocks, so the two seeded blocks fit into the first slice.
    // The product is taken in 64 bits to avoid wrapping.
    if ((uint64_t)c->m_cost < 8 * (uint64_t)c->lanes) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_MEMORY_SIZE,
                       "m_cost must be greater or equal than 8 times the number of lanes");
        return 0;
    }
    // Rounds down to whole segments. A memory cost of 100 with 3 lanes gives segments of 100 / 12
    // = 8, lanes of 32 and 96 blocks in total.
    c->segment_length = c->m_cost / (kSyncPoints * c->lanes);
    c->lane_length = kSyncPoints * c->segment_length;
    c->memory_blocks = c->lanes * c->lane_length;
    c->passes = c->t_cost;
    c->fill_block = tsrn_argon2_fill_block_select();
    if (!initialize(c))
        return 0;
    const bool filled = c->threads == 1 ? (fill_memory(c), true) : fill_memory_threaded(c);
    // finalize is not reached on this path, so the matrix has to be released here.
    if (!filled) {
        release_memory(c);
        return 0;
    }
    return finalize(c, out);
}

const TSRN_PARAM argon2_settable[] = {
    {"pass", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"secret", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"ad", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"size", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"iter", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"threads", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"lanes", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"memcost", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"early_clean", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"version", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *argon2_settable_params(void *, void *)
{
    return argon2_settable;
}

}  // namespace

// No dupctx: a context cannot be duplicated.
#define ARGON2_DISPATCH(newf)                                                                \
    {TSRN_FUNC_KDF_NEWCTX, TSRN_KDF_FN(newf)}, {TSRN_FUNC_KDF_FREECTX, TSRN_KDF_FN(argon2_free)}, \
        {TSRN_FUNC_KDF_RESET, TSRN_KDF_FN(argon2_reset)},                                    \
        {TSRN_FUNC_KDF_DERIVE, TSRN_KDF_FN(argon2_derive)},                                  \
        {TSRN_FUNC_KDF_SETTABLE_CTX_PARAMS, TSRN_KDF_FN(argon2_settable_params)},            \
        {TSRN_FUNC_KDF_SET_CTX_PARAMS, TSRN_KDF_FN(argon2_set_ctx_params)},                  \
        {TSRN_FUNC_KDF_GETTABLE_CTX_PARAMS, TSRN_KDF_FN(size_gettable_params)},            \
        {TSRN_FUNC_KDF_GET_CTX_PARAMS, TSRN_KDF_FN(get_unbounded_size)}, { 0, nullptr }

// The variants share every entry except the constructor, which stores the type that the other
// functions consult.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_argon2i_functions[] = {ARGON2_DISPATCH(argon2i_new)};
extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_argon2d_functions[] = {ARGON2_DISPATCH(argon2d_new)};
extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_argon2id_functions[] = {ARGON2_DISPATCH(argon2id_new)};
