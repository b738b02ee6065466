// Routine sets per AES implementation and the choice among them from the
// processor capability vector.

#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aes_local.h"
#include "crypto/aes_platform.h"
#include "crypto/gcm_wide.h"
#include "crypto/modes.h"
#include "internal/cpucap.h"

using namespace tsrn_aes;

namespace {

// Counter mode over a block function, for the sets without a bulk routine.
template <tsrn_aes_block_fn Block>
void ctr32_by_block(const unsigned char *in, unsigned char *out, uint64_t blocks, const AES_KEY *key,
                    const unsigned char *iv)
{
    unsigned char ctr[16], ks[16];
    std::memcpy(ctr, iv, 16);
    // The last four IV bytes are a big-endian counter; the swap turns them into a native integer
    // so that plain addition can step it.
    const uint32_t n = __builtin_bswap32(load32(iv + 12));
    for (uint64_t i = 0; i < blocks; i++) {
        // Adding modulo 2^32 wraps without a carry into bytes 0 to 11: from ff ff ff ff, block 1
        // gets 00 00 00 00 and the first twelve bytes stay as the IV gave them.
        store32(ctr + 12, __builtin_bswap32(n + (uint32_t)i));
        Block(ctr, ks, key);
        // The keystream block is complete before the output is written, so out may equal in.
        xor16(out + 16 * i, in + 16 * i, ks);
    }
    // Keystream XOR ciphertext gives the plaintext, hence the wipe; ctr holds only the IV and a
    // count.
    TESSARN_wipe(ks, sizeof(ks));
}

// An AES block routine in the mode engines' block-function shape.
template <tsrn_aes_block_fn F>
void as_block128(const unsigned char in[16], unsigned char out[16], const void *key)
{
    // F is a template argument, so each routine gets a wrapper of its own with a plain function
    // address. The key must point to an AES_KEY made by the setup that belongs to F.
    F(in, out, static_cast<const AES_KEY *>(key));
}

// XTS through the generic engine, for the sets without a bulk routine. Data
// is the data-key direction; the tweak is always encrypted.
template <tsrn_aes_block_fn Enc, tsrn_aes_block_fn Data, bool DEC>
void xts_by_block(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
                  const AES_KEY *tweak_key, const unsigned char *iv)
{
    // The data pair fills the first and third fields, the tweak pair the second and fourth. Enc
    // stays in the tweak place even when Data decrypts, because XTS derives its tweak by
    // encryption in both directions.
    const XTS128_CONTEXT x = {data_key, tweak_key, as_block128<Data>, as_block128<Enc>};
    // DEC has to agree with the direction of Data: the flag tells the engine the direction but
    // does not change which block function it was given.
    CRYPTO_xts128_encrypt(&x, iv, in, out, length, DEC ? 0 : 1);
}

// Counter mode and the stitched GCM routines in the GCM engine's shapes.
template <tsrn_aes_ctr32_fn F>
void as_ctr128(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
               const unsigned char ivec[16])
{
    // The count is in 16-byte blocks, not bytes, on both sides of the call.
    F(in, out, blocks, static_cast<const AES_KEY *>(key), ivec);
}

template <void (*F)(const unsigned char *, unsigned char *, size_t, const AES_KEY *, GCM128_CONTEXT *)>
void as_short(const unsigned char *in, unsigned char *out, size_t len, const void *key, GCM128_CONTEXT *ctx)
{
    F(in, out, len, static_cast<const AES_KEY *>(key), ctx);
}

// The result of F goes back to the engine unchanged apart from its type; ivec and acc are handed
// on as pointers, so F works on the caller's own counter and accumulator.
template <uint64_t (*F)(const unsigned char *, unsigned char *, uint64_t, const AES_KEY *, unsigned char *,
                        unsigned char *)>
size_t as_stitched(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                   unsigned char *acc)
{
    return (size_t)F(in, out, len, static_cast<const AES_KEY *>(key), ivec, acc);
}

// Below this the engine's counter mode and GHASH beat the stitched
// routines, which set up their key powers on every call (measured).
constexpr size_t kStitchedMin = 1280;

} // namespace

extern "C" {

const TSRN_AES_IMPL tsrn_aes_impl_aesni = {
    "aesni",
    aesni_set_encrypt_key, aesni_expand_decrypt_key, aesni_encrypt_block, aesni_decrypt_block,
    aesni_cbc_encrypt,
    aesni_set_encrypt_key, aesni_expand_decrypt_key, aesni_cbc_encrypt, aesni_ctr32_crypt,
    aesni_xts_enc, aesni_xts_dec,
};

// The two halves use different key setups: the vperm one for single blocks and the first CBC
// entry, the AES_set pair for the bit-sliced bulk routines. A key record must stay with the half
// whose setup wrote it.
const TSRN_AES_IMPL tsrn_aes_impl_ssse3 = {
    "ssse3",
    vperm_aes_set_encrypt_key, vperm_aes_set_decrypt_key, vperm_aes_encrypt, vperm_aes_decrypt,
    vperm_aes_cbc_encrypt,
    AES_set_encrypt_key, AES_set_decrypt_key, bitsliced_aes_cbc_encrypt, bitsliced_aes_ctr32_encrypt,
    bitsliced_aes_xts_encrypt, bitsliced_aes_xts_decrypt,
};

// One setup serves both halves here. Counter mode and XTS are built from the single-block
// routines, and the decrypting XTS instance still names vperm_aes_encrypt for the tweak.
const TSRN_AES_IMPL tsrn_aes_impl_vperm = {
    "vperm",
    vperm_aes_set_encrypt_key, vperm_aes_set_decrypt_key, vperm_aes_encrypt, vperm_aes_decrypt,
    vperm_aes_cbc_encrypt,
    vperm_aes_set_encrypt_key, vperm_aes_set_decrypt_key, vperm_aes_cbc_encrypt,
    ctr32_by_block<vperm_aes_encrypt>,
    xts_by_block<vperm_aes_encrypt, vperm_aes_encrypt, false>,
    xts_by_block<vperm_aes_encrypt, vperm_aes_decrypt, true>,
};

const TSRN_AES_IMPL tsrn_aes_impl_bitsliced = {
    "bitsliced",
    AES_set_encrypt_key, AES_set_decrypt_key, AES_encrypt_block, AES_decrypt_block,
    bitsliced_aes_cbc_encrypt,
    AES_set_encrypt_key, AES_set_decrypt_key, bitsliced_aes_cbc_encrypt, bitsliced_aes_ctr32_encrypt,
    bitsliced_aes_xts_encrypt, bitsliced_aes_xts_decrypt,
};

const TSRN_AES_IMPL tsrn_aes_impl_ct64 = {
    "ct64",
    ct64_aes_set_encrypt_key, ct64_aes_set_decrypt_key, ct64_aes_encrypt, ct64_aes_decrypt,
    ct64_aes_cbc_encrypt,
    ct64_aes_set_encrypt_key, ct64_aes_set_decrypt_key, ct64_aes_cbc_encrypt, ct64_aes_ctr32_encrypt,
    ct64_aes_xts_encrypt, ct64_aes_xts_decrypt,
};

const TSRN_AES_IMPL tsrn_aes_impl_table = {
    "table",
    AES_set_encrypt_key, AES_set_decrypt_key, AES_encrypt_block, AES_decrypt_block,
    AES_cbc_crypt,
    AES_set_encrypt_key, AES_set_decrypt_key, AES_cbc_crypt, ctr32_by_block<AES_encrypt_block>,
    xts_by_block<AES_encrypt_block, AES_encrypt_block, false>,
    xts_by_block<AES_encrypt_block, AES_decrypt_block, true>,
};

// GCM runs the block cipher forwards even when opening a message, so these records carry an
// encryption key setup and no decryption one.
const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_wide = {
    "wide", aesni_set_encrypt_key,
    {"aesni-wide", gcm_wide_aesni_block, as_ctr128<aesni_ctr32_crypt>, nullptr, nullptr, 0, 0,
     &gcm_wide_kernels_avx512, nullptr, nullptr},
};

// The stitched pair comes with its threshold, kStitchedMin, which is 1280 bytes or 80 blocks.
const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_aesni = {
    "aesni", aesni_set_encrypt_key,
    {"aesni", as_block128<aesni_encrypt_block>, as_ctr128<aesni_ctr32_crypt>, as_stitched<aesni_gcm_encrypt>,
     as_stitched<aesni_gcm_decrypt>, GCM_GHASH_AVX, kStitchedMin, nullptr, as_short<aesni_gcm_short_encrypt>,
     as_short<aesni_gcm_short_decrypt>},
};

// The single blocks (E_K(J0), a last partial block) go through the portable
// bit-sliced routine, which reads the same key record as the table code.
const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_bitsliced = {
    "bitsliced", AES_set_encrypt_key,
    {"bitsliced", as_block128<ct64_aes_encrypt>, as_ctr128<bitsliced_aes_ctr32_encrypt>, nullptr, nullptr, 0, 0,
     nullptr, nullptr, nullptr},
};

const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_ct64 = {
    "ct64", ct64_aes_set_encrypt_key,
    {"ct64", as_block128<ct64_aes_encrypt>, as_ctr128<ct64_aes_ctr32_encrypt>, nullptr, nullptr, 0, 0, nullptr, nullptr,
     nullptr},
};

// The counter slot is null, so this record offers the engine the block function alone.
const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_table = {
    "table", AES_set_encrypt_key,
    {"table", as_block128<AES_encrypt_block>, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr},
};

const TSRN_AES_GCM_IMPL *tsrn_aes_gcm_select(void)
{
    // The AES instructions are tested first because processors that have them also report SSSE3;
    // with the tests reversed, the bit-sliced record would win there.
    if (tsrn_cap_aesni())
        return aes_gcm_wide_capable() ? &tsrn_aes_gcm_impl_wide : &tsrn_aes_gcm_impl_aesni;
    return tsrn_cap_ssse3() ? &tsrn_aes_gcm_impl_bitsliced : &tsrn_aes_gcm_impl_ct64;
}

// Returns a pointer to a constant record, never null and not to be freed. With SSSE3 but no AES
// instructions the result is the ssse3 set; with neither it is ct64. The vperm, bitsliced and
// table sets are not chosen here.
const TSRN_AES_IMPL *tsrn_aes_select(void)
{
    if (tsrn_cap_aesni())
        return &tsrn_aes_impl_aesni;
    if (tsrn_cap_ssse3())
        return &tsrn_aes_impl_ssse3;
    return &tsrn_aes_impl_ct64;
}

} // extern "C"
