// Triple-DES key setup and mode operations over the DES primitive: EDE3
// (three keys) and EDE2 (two keys, the first used again as the third).
// Parity bits are ignored.
#include <cstring>

#include "cipher_tdes.h"

namespace {

// 2^30 fits a signed 32-bit length and is a multiple of 8, so a cut between pieces never splits a
// DES block.
constexpr size_t kChunk = size_t{1} << 30;

// Valid because base is the first member of PROV_TDES_CTX, so both have the same address.
PROV_TDES_CTX *as_tdes(PROV_CIPHER_GENERIC_CTX *ctx)
{
    return reinterpret_cast<PROV_TDES_CTX *>(ctx);
}

// Reads 24 bytes from key without looking at the length; tdes_init has checked it before.
int ede3_initkey(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *key, size_t)
{
    PROV_TDES_CTX *t = as_tdes(ctx);
    t->tstream = nullptr;
    tsrn_des_set_key(key, &t->ks1);
    tsrn_des_set_key(key + 8, &t->ks2);
    tsrn_des_set_key(key + 16, &t->ks3);
    ctx->ks = &t->ks1;
    return 1;
}

// Reads 16 bytes. Copying the first schedule into ks3 lets the mode operations use three schedules
// for both key sizes, without a separate two-key path.
int ede2_initkey(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *key, size_t)
{
    PROV_TDES_CTX *t = as_tdes(ctx);
    t->tstream = nullptr;
    tsrn_des_set_key(key, &t->ks1);
    tsrn_des_set_key(key + 8, &t->ks2);
    t->ks3 = t->ks1;
    ctx->ks = &t->ks1;
    return 1;
}

// The byte copy takes the schedules, IV and position along, but leaves ks pointing into the
// source. It must be redirected, or the copy would use the source's schedule, even after that is
// freed.
void copyctx(PROV_CIPHER_GENERIC_CTX *dst, const PROV_CIPHER_GENERIC_CTX *src)
{
    PROV_TDES_CTX *d = as_tdes(dst);
    std::memcpy(d, src, sizeof(*d));
    d->base.ks = &d->ks1;
}

// Runs step over pieces of at most 2^30 bytes.
template <typename Step>
void chunked(const unsigned char *in, unsigned char *out, size_t len, Step step)
{
    // A zero length never calls step, and 2^30 + 8 bytes give two calls, of 2^30 and 8. Chaining
    // across pieces works because the callers' steps keep the IV and position outside the loop.
    while (len > 0) {
        const size_t n = len < kChunk ? len : kChunk;
        step(in, out, n);
        in += n;
        out += n;
        len -= n;
    }
}

int ecb(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    PROV_TDES_CTX *t = as_tdes(ctx);
    // The test len >= 8 comes first because len - 8 would wrap around for a shorter input. With
    // len 20 the blocks at 0 and 8 are processed, and the last 4 bytes are left alone.
    for (size_t i = 0; len >= 8 && i <= len - 8; i += 8)
        tsrn_des_ecb3_encrypt(in + i, out + i, &t->ks1, &t->ks2, &t->ks3, ctx->enc);
    return 1;
}

int cbc(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    PROV_TDES_CTX *t = as_tdes(ctx);
    if (t->tstream != nullptr) {
        t->tstream(in, out, len, &t->ks1, ctx->iv);
        return 1;
    }
    chunked(in, out, len, [&](const unsigned char *i, unsigned char *o, size_t n) {
        tsrn_des_ede3_cbc_encrypt(i, o, n, &t->ks1, &t->ks2, &t->ks3, ctx->iv, ctx->enc);
    });
    return 1;
}

// OFB only XORs a keystream, so the direction is not passed on. num is the position within the
// current 8-byte keystream block; it is written back so that the next call continues mid-block.
int ofb(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    PROV_TDES_CTX *t = as_tdes(ctx);
    int num = (int)ctx->num;
    chunked(in, out, len, [&](const unsigned char *i, unsigned char *o, size_t n) {
        tsrn_des_ede3_ofb64_encrypt(i, o, n, &t->ks1, &t->ks2, &t->ks3, ctx->iv, &num);
    });
    ctx->num = (uint32_t)num;
    return 1;
}

// Keeps its position like ofb, but needs the direction, because the feedback is the ciphertext:
// the output when encrypting, the input when decrypting.
int cfb(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    PROV_TDES_CTX *t = as_tdes(ctx);
    int num = (int)ctx->num;
    chunked(in, out, len, [&](const unsigned char *i, unsigned char *o, size_t n) {
        tsrn_des_ede3_cfb64_encrypt(i, o, n, &t->ks1, &t->ks2, &t->ks3, ctx->iv, &num, ctx->enc);
    });
    ctx->num = (uint32_t)num;
    return 1;
}

// Each step handles a whole byte, so there is no position to carry between calls, only the IV.
int cfb8(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    PROV_TDES_CTX *t = as_tdes(ctx);
    chunked(in, out, len, [&](const unsigned char *i, unsigned char *o, size_t n) {
        tsrn_des_ede3_cfb_encrypt(i, o, 8, n, &t->ks1, &t->ks2, &t->ks3, ctx->iv, ctx->enc);
    });
    return 1;
}

// One bit at a time, the data bit carried in the top bit of a byte; the
// other bits of each output byte are left as they were.
int cfb1(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    PROV_TDES_CTX *t = as_tdes(ctx);
    // With use_bits set, len already counts bits; otherwise 3 bytes become 24 steps.
    const size_t bits = ctx->use_bits ? len : len * 8;
    for (size_t n = 0; n < bits; n++) {
        // Bits go from the top of each byte down: n = 10 is byte 1 with mask 0x20.
        const unsigned mask = 0x80u >> (n % 8);
        unsigned char c = (in[n / 8] & mask) ? 0x80 : 0, d = 0;
        tsrn_des_ede3_cfb_encrypt(&c, &d, 1, 1, &t->ks1, &t->ks2, &t->ks3, ctx->iv, ctx->enc);
        out[n / 8] = (unsigned char)((out[n / 8] & ~mask) | ((d & 0x80) ? mask : 0));
    }
    return 1;
}

}  // namespace

// The table stays local to this file and is reached through the accessor declared in the header.
#define TDES_HW(name, init, op)                                                                      \
    static const PROV_CIPHER_HW name##_hw = {init, op, copyctx};                                    \
    const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_##name(void) { return &name##_hw; }

// Key setup and operation are paired here: ede3 entries need a 24-byte key, ede2 entries 16. The
// wrap entry is the same pair as ede3_cbc under its own name.
TDES_HW(ede3_ecb, ede3_initkey, ecb)
TDES_HW(ede3_cbc, ede3_initkey, cbc)
TDES_HW(ede3_ofb, ede3_initkey, ofb)
TDES_HW(ede3_cfb, ede3_initkey, cfb)
TDES_HW(ede3_cfb8, ede3_initkey, cfb8)
TDES_HW(ede3_cfb1, ede3_initkey, cfb1)
TDES_HW(ede2_ecb, ede2_initkey, ecb)
TDES_HW(ede2_cbc, ede2_initkey, cbc)
TDES_HW(ede2_ofb, ede2_initkey, ofb)
TDES_HW(ede2_cfb, ede2_initkey, cfb)
TDES_HW(wrap_cbc, ede3_initkey, cbc)
