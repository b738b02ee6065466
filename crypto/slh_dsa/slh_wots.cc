// WOTS+ one-time signatures with w = 16: chains of F steps, public-key
// generation, signing, and the public key recomputed from a signature.

#include <cstring>

#include "slh_dsa_local.h"
#include "tessarn/crypto.h"

namespace {

// The 2n base-16 digits of msg (high nibble first) and the three digits of
// the checksum 15 * 2n - sum, shifted left by 4.
void wots_digits(const uint8_t *msg, size_t n, uint8_t *digits)
{
    // The sum is at most 15 * 2n, which is 960 for n = 32, so it fits the three hex digits written
    // below.
    uint32_t csum = 0;
    for (size_t i = 0; i < n; i++) {
        digits[2 * i] = msg[i] >> 4;
        digits[2 * i + 1] = msg[i] & 15;
        csum += digits[2 * i] + digits[2 * i + 1];
    }
    // Raising any message digit lowers this checksum, so some checksum digit must fall. A
    // signature therefore cannot be extended to another message merely by walking its chains
    // forward.
    csum = static_cast<uint32_t>(15 * 2 * n) - csum;
    // Taking the nibbles at bits 8, 4 and 0 gives the same digits as shifting left by 4 and
    // splitting into bytes. An all-zero message with n = 16 has checksum 480 = 0x1e0 and so digits
    // 1, 14, 0.
    digits[2 * n] = (csum >> 8) & 15;
    digits[2 * n + 1] = (csum >> 4) & 15;
    digits[2 * n + 2] = csum & 15;
}

} // namespace

// Applies F steps times to in, using hash addresses start to start + steps - 1, and appends the
// n-byte result to out. The caller sets the chain address in adrs and keeps start + steps within
// 15.
int slh_wots_chain(SLH_DSA_HASH_CTX *ctx, const uint8_t *in, uint8_t start, uint8_t steps,
                   const uint8_t *pk_seed, uint8_t *adrs, SLH_OUT *out)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_HASH_FUNC *hf = key->hash_func;
    const size_t n = static_cast<size_t>(key->params->n);
    uint8_t *tmp;

    // A zero-length chain is the input itself. For signing with digit 0 that means the secret
    // start is what goes into the signature.
    if (steps == 0)
        return slh_out_copy(out, in, n);
    if ((tmp = slh_out_reserve(out, n)) == nullptr)
        return 0;
    // The first step reads from in and writes to the output slot; the loop then hashes the slot in
    // place. For start 5 and steps 10, this step uses address 5 and the loop 6 to 14.
    af->set_hash_address(adrs, start);
    if (!hf->F(ctx, pk_seed, adrs, in, n, tmp, n))
        return 0;
    const uint32_t end = static_cast<uint32_t>(start) + steps;
    for (uint32_t j = start + 1u; j < end; j++) {
        af->set_hash_address(adrs, j);
        if (!hf->F(ctx, pk_seed, adrs, tmp, n, tmp, n))
            return 0;
    }
    return 1;
}

// Computes the chain ends and compresses them with T into one n-byte public key. adrs must be of
// type WOTS_HASH with its key pair set; chain_ends works on copies of it.
int slh_wots_pk_gen(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
                    uint8_t *adrs, uint8_t *out, size_t out_len)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_HASH_FUNC *hf = key->hash_func;
    const size_t n = static_cast<size_t>(key->params->n);
    const size_t len = slh_wots_len(n);
    uint8_t ends[SLH_WOTS_BYTES_MAX];
    SLH_ADRS pk_adrs;

    int ok = hf->chain_ends(ctx, sk_seed, pk_seed, adrs, ends, sizeof(ends));
    if (ok) {
        slh_adrs_for_keypair(af, pk_adrs, adrs, SLH_ADRS_TYPE_WOTS_PK);
        ok = hf->T(ctx, pk_seed, pk_adrs, ends, len * n, out, out_len);
    }
    // Reached on failure too, since chain_ends keeps secret chain starts in this buffer while it
    // works.
    TESSARN_wipe(ends, len * n);
    return ok;
}

int slh_wots_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed,
                  const uint8_t *pk_seed, uint8_t *adrs, SLH_OUT *out)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_HASH_FUNC *hf = key->hash_func;
    const size_t n = static_cast<size_t>(key->params->n);
    const size_t len = slh_wots_len(n);
    uint8_t digits[SLH_WOTS_LEN_MAX];
    uint8_t sk[SLH_DSA_MAX_N];
    SLH_ADRS sk_adrs;
    int ok = 1;

    wots_digits(msg, n, digits);
    // Separate address for the secret starts, while adrs keeps the type used by the chain steps.
    slh_adrs_for_keypair(af, sk_adrs, adrs, SLH_ADRS_TYPE_WOTS_PRF);
    // Chain i is walked from 0 to digits[i], where the verifier picks it up. The loop stops at the
    // first failure, leaving the elements already appended in out.
    for (uint32_t i = 0; ok && i < len; i++) {
        af->set_chain_address(sk_adrs, i);
        ok = hf->PRF(ctx, pk_seed, sk_seed, sk_adrs, sk, sizeof(sk));
        af->set_chain_address(adrs, i);
        ok = ok && slh_wots_chain(ctx, sk, 0, digits[i], pk_seed, adrs, out);
    }
    TESSARN_wipe(sk, sizeof(sk));
    TESSARN_wipe(digits, sizeof(digits));
    return ok;
}

int slh_wots_pk_from_sig(SLH_DSA_HASH_CTX *ctx, PACKET *sig, const uint8_t *msg,
                         const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out, size_t out_len)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_HASH_FUNC *hf = key->hash_func;
    const size_t n = static_cast<size_t>(key->params->n);
    const size_t len = slh_wots_len(n);
    uint8_t digits[SLH_WOTS_LEN_MAX];
    uint8_t tmp[SLH_WOTS_BYTES_MAX];
    SLH_ADRS pk_adrs;
    SLH_OUT pkt;
    int ok;

    slh_out_init(&pkt, tmp, sizeof(tmp));
    // msg is consumed here, before out is written at the end. Callers in the XMSS code rely on
    // this when they pass the same buffer for both.
    wots_digits(msg, n, digits);
    ok = 1;
    for (uint32_t i = 0; ok && i < len; i++) {
        const uint8_t *sig_i;
        af->set_chain_address(adrs, i);
        // The signature element already stands at digits[i], so the remaining 15 - digits[i] steps
        // bring it to the chain end. With digit 11 the signer used addresses 0 to 10 and this uses
        // 11 to 14.
        ok = PACKET_get_bytes(sig, &sig_i, n)
             && slh_wots_chain(ctx, sig_i, digits[i], static_cast<uint8_t>(15 - digits[i]),
                               pk_seed, adrs, &pkt);
    }
    if (ok) {
        slh_adrs_for_keypair(af, pk_adrs, adrs, SLH_ADRS_TYPE_WOTS_PK);
        // After a full loop pkt.pos equals len * n, the same input length that slh_wots_pk_gen
        // hashes.
        ok = hf->T(ctx, pk_seed, pk_adrs, tmp, pkt.pos, out, out_len);
    }
    TESSARN_wipe(tmp, sizeof(tmp));
    TESSARN_wipe(digits, sizeof(digits));
    return ok;
}
