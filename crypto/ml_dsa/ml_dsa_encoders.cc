// ML-DSA byte formats: public and private keys, signatures with their hint
// encoding, the packed w1 of the challenge hash, and the polynomial packers
// (values least significant bit first, little-endian bytes).
#include <string.h>

#include <tessarn/err.h>

#include "ml_dsa_local.h"

namespace tsrn_ml_dsa {

namespace {

// Packs 256 values of Bits bits (at most 20) from a function of the
// coefficient; writes 32 * Bits bytes.
template <unsigned Bits, typename F>
void pack_bits(const Poly *p, uint8_t *out, F value)
{
    constexpr unsigned bits = Bits;
    // At most 7 bits are left over when a value of up to 20 bits joins them, so 27 bits are in use
    // at the peak.
    uint64_t acc = 0;
    unsigned have = 0;
    for (size_t i = 0; i < N; i++) {
        acc |= (uint64_t)value(p->c[i]) << have;
        have += bits;
        while (have >= 8) {
            *out++ = (uint8_t)acc;
            acc >>= 8;
            have -= 8;
        }
    }
}

// Reads 256 values of Bits bits, handing each to store(index, value).
template <unsigned Bits, typename F>
void unpack_bits(const uint8_t *in, F store)
{
    constexpr unsigned bits = Bits;
    uint64_t acc = 0;
    unsigned have = 0;
    const uint32_t mask = (1u << bits) - 1;
    for (size_t i = 0; i < N; i++) {
        // With 10 bits, the first value takes two bytes and leaves 6 bits; the second then needs
        // just one more byte.
        while (have < bits) {
            acc |= (uint64_t)*in++ << have;
            have += 8;
        }
        store(i, (uint32_t)acc & mask);
        acc >>= bits;
        have -= bits;
    }
}

void poly_pack_t1(const Poly *p, uint8_t *out)
{
    pack_bits<10>(p, out, [](uint32_t c) { return c; });
}

void poly_pack_eta(const Poly *p, int eta, uint8_t *out)
{
    // Maps a coefficient in [-eta, eta] mod q to 0..2 eta. With eta = 2, -1 is held as q - 1 and
    // packs as 3.
    const auto value = [eta](uint32_t c) { return mod_sub((uint32_t)eta, c); };
    if (eta == 4)
        pack_bits<4>(p, out, value);
    else
        pack_bits<3>(p, out, value);
}

void poly_pack_t0(const Poly *p, uint8_t *out)
{
    // power2round leaves t0 in -4095..4096, so the difference from 4096 lies in 0..8191 and fills
    // 13 bits exactly.
    pack_bits<13>(p, out, [](uint32_t c) { return mod_sub(1u << (D - 1), c); });
}

void poly_pack_z(const Poly *p, uint32_t gamma1, uint8_t *out)
{
    // Fits the chosen width only for z in (-gamma1, gamma1], which gives 0..2 gamma1 - 1; a larger
    // value would spill into its neighbour's bits.
    const auto value = [gamma1](uint32_t c) { return mod_sub(gamma1, c); };
    if (gamma1 == (1u << 19))
        pack_bits<20>(p, out, value);
    else
        pack_bits<18>(p, out, value);
}

} // namespace

size_t eta_poly_bytes(int eta) { return eta == 4 ? 128 : 96; }

// The coefficient is eta - value; values above 2 eta fail (counted without
// branches, so a private key's bytes do not steer the decoder).
int unpack_eta_vec(Vec v, int eta, const uint8_t *in)
{
    uint32_t bad = 0;
    for (size_t i = 0; i < v.n; i++) {
        Poly *p = &v.p[i];
        const auto store = [&](size_t j, uint32_t x) {
            // The subtraction wraps when x is too large, setting the top bit: for eta = 2, x = 5
            // gives 4 - 5 = 0xFFFFFFFF and bad becomes 1, while x = 4 gives 0.
            bad |= (2 * (uint32_t)eta - x) >> 31;
            p->c[j] = mod_sub((uint32_t)eta, x);
        };
        if (eta == 4)
            unpack_bits<4>(in + i * eta_poly_bytes(eta), store);
        else
            unpack_bits<3>(in + i * eta_poly_bytes(eta), store);
    }
    // Judged once the whole vector is decoded, so on failure v still holds the out-of-range
    // results and must be discarded.
    return bad == 0;
}

void unpack_t0_vec(Vec v, const uint8_t *in)
{
    for (size_t i = 0; i < v.n; i++) {
        Poly *p = &v.p[i];
        // Each 13-bit value is a valid coefficient (0 gives 4096, 8191 gives -4095 mod q), so
        // there is no failure to report.
        unpack_bits<13>(in + i * T0_POLY_BYTES,
                        [p](size_t j, uint32_t x) { p->c[j] = mod_sub(1u << (D - 1), x); });
    }
}

void poly_unpack_z(Poly *p, const uint8_t *in, uint32_t gamma1)
{
    const auto store = [p, gamma1](size_t j, uint32_t x) { p->c[j] = mod_sub(gamma1, x); };
    if (gamma1 == (1u << 19))
        unpack_bits<20>(in, store);
    else
        unpack_bits<18>(in, store);
}

int w1_encode(Vec w1, uint32_t gamma2, uint8_t *out, size_t out_len)
{
    const size_t per = w1_poly_bytes(gamma2);
    if (out_len != per * w1.n)
        return 0;
    const auto value = [](uint32_t c) { return c; };
    for (size_t i = 0; i < w1.n; i++) {
        // high_bits yields 0..43 for this gamma2, which needs 6 bits, and 0..15 for the other,
        // which needs 4.
        if (gamma2 == GAMMA2_88)
            pack_bits<6>(&w1.p[i], out + i * per, value);
        else
            pack_bits<4>(&w1.p[i], out + i * per, value);
    }
    return 1;
}

int sig_encode(const Sig *sig, const ML_DSA_PARAMS *params, uint8_t *out)
{
    const size_t zb = z_poly_bytes((uint32_t)params->gamma1);
    uint8_t *p = out;
    memcpy(p, sig->c_tilde, sig->c_tilde_len);
    p += sig->c_tilde_len;
    for (size_t i = 0; i < params->l; i++, p += zb)
        poly_pack_z(&sig->z.p[i], (uint32_t)params->gamma1, p);
    uint8_t *hints = p;
    // Index slots beyond the last hint must stay zero, since sig_decode refuses anything else
    // there.
    memset(hints, 0, (size_t)params->omega + params->k);
    size_t used = 0;
    for (size_t i = 0; i < params->k; i++) {
        for (size_t j = 0; j < N; j++) {
            if (sig->h.p[i].c[j] != 0) {
                // Tested before the write: one hint more than omega would land in the running
                // totals that follow the index slots.
                if (used == (size_t)params->omega) {
                    TESSARN_wipe(out, params->sig_len);
                    return 0;
                }
                hints[used++] = (uint8_t)j;
            }
        }
        // A running total, not a count per polynomial. Hints at 3 and 200 in polynomial 0 and none
        // in polynomial 1 give index bytes 3, 200 and totals 2, 2.
        hints[params->omega + i] = (uint8_t)used;
    }
    // For ML-DSA-44 the parts are 32 + 4 * 576 + 80 + 4 = 2420 bytes.
    if ((size_t)(hints + params->omega + params->k - out) != params->sig_len) {
        TESSARN_wipe(out, params->sig_len);
        return 0;
    }
    return 1;
}

int sig_decode(Sig *sig, uint8_t *c_tilde_out, const uint8_t *in, size_t in_len,
               const ML_DSA_PARAMS *params)
{
    const size_t ct_len = (size_t)params->lambda / 4;
    const size_t zb = z_poly_bytes((uint32_t)params->gamma1);
    const size_t omega = (size_t)params->omega;
    // The one length check; the fixed offsets read below rely on it.
    if (in_len != ct_len + params->l * zb + omega + params->k)
        return 0;
    memcpy(c_tilde_out, in, ct_len);
    // Points into the caller's buffer, which must therefore outlive sig.
    sig->c_tilde = c_tilde_out;
    sig->c_tilde_len = ct_len;
    const uint8_t *p = in + ct_len;
    for (size_t i = 0; i < params->l; i++, p += zb)
        poly_unpack_z(&sig->z.p[i], p, (uint32_t)params->gamma1);
    // Only the ones are written below, so old contents would otherwise survive as hints.
    for (size_t i = 0; i < params->k; i++)
        memset(&sig->h.p[i], 0, sizeof(Poly));
    size_t prev = 0;
    for (size_t i = 0; i < params->k; i++) {
        const size_t end = p[omega + i];
        // Totals may not fall or pass omega; this also keeps the index reads below inside the
        // omega slots.
        if (end < prev || end > omega)
            return 0;
        for (size_t j = prev; j < end; j++) {
            // Indices must rise strictly within one polynomial, which rules out duplicates and
            // reorderings of the same hint. The first index of each polynomial is exempt, as its
            // predecessor belongs to another one.
            if (j > prev && p[j] <= p[j - 1])
                return 0;
            sig->h.p[i].c[p[j]] = 1;
        }
        prev = end;
    }
    // Non-zero padding would give one hint several encodings, so it is refused too.
    for (size_t j = prev; j < omega; j++)
        if (p[j] != 0)
            return 0;
    return 1;
}

} // namespace tsrn_ml_dsa

using namespace tsrn_ml_dsa;

int tsrn_ml_dsa_pk_encode(ML_DSA_KEY *key)
{
    const ML_DSA_PARAMS *params = key->params;
    if (key->t1.p == nullptr)
        return 0;
    // Built apart from the key, so a failure leaves the previous encoding in place.
    uint8_t *buf = (uint8_t *)TSRN_malloc(params->pk_len);
    if (buf == nullptr)
        return 0;
    memcpy(buf, key->rho, sizeof(key->rho));
    uint8_t *p = buf + sizeof(key->rho);
    for (size_t i = 0; i < params->k; i++, p += T1_POLY_BYTES)
        poly_pack_t1(&key->t1.p[i], p);
    if ((size_t)(p - buf) != params->pk_len) {
        TSRN_free(buf);
        return 0;
    }
    TSRN_free(key->pub_encoding);
    key->pub_encoding = buf;
    return 1;
}

int tsrn_ml_dsa_pk_decode(ML_DSA_KEY *key, const unsigned char *in, size_t in_len)
{
    const ML_DSA_PARAMS *params = key->params;
    // The allocation comes last, so a key or length refused by the earlier tests gains no t1. It
    // fails in turn if t1 already exists.
    if (key->priv_encoding != nullptr || key->pub_encoding != nullptr || in_len != params->pk_len
        || !tsrn_ml_dsa_key_pub_alloc(key))
        return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    int ok = ctx != nullptr;
    if (ok) {
        memcpy(key->rho, in, sizeof(key->rho));
        const uint8_t *p = in + sizeof(key->rho);
        for (size_t i = 0; i < params->k; i++, p += T1_POLY_BYTES) {
            Poly *t1 = &key->t1.p[i];
            unpack_bits<10>(p, [t1](size_t j, uint32_t x) { t1->c[j] = x; });
        }
        // tr is the hash of the whole public encoding, not just of t1.
        ok = shake_once(ctx, key->shake256_md, in, in_len, key->tr, sizeof(key->tr));
    }
    if (ok) {
        // Set last, because tsrn_ml_dsa_key_has takes a non-null pub_encoding to mean a usable
        // public key.
        key->pub_encoding = (uint8_t *)TSRN_memdup(in, in_len);
        ok = key->pub_encoding != nullptr;
    }
    if (!ok) { // the key stays empty
        TSRN_free(key->t1.p);
        key->t1 = Vec{nullptr, 0};
    }
    EVP_MD_CTX_free(ctx);
    return ok;
}

int tsrn_ml_dsa_sk_encode(ML_DSA_KEY *key)
{
    const ML_DSA_PARAMS *params = key->params;
    if (key->s1.p == nullptr)
        return 0;
    uint8_t *buf = (uint8_t *)TSRN_secure_malloc(params->sk_len);
    if (buf == nullptr)
        return 0;
    uint8_t *p = buf;
    memcpy(p, key->rho, sizeof(key->rho));
    p += sizeof(key->rho);
    memcpy(p, key->K, sizeof(key->K));
    p += sizeof(key->K);
    // tr must already be computed: it is copied here as it stands, which is why key generation
    // hashes the public encoding first.
    memcpy(p, key->tr, sizeof(key->tr));
    p += sizeof(key->tr);
    const size_t eb = eta_poly_bytes(params->eta);
    for (size_t i = 0; i < params->l; i++, p += eb)
        poly_pack_eta(&key->s1.p[i], params->eta, p);
    for (size_t i = 0; i < params->k; i++, p += eb)
        poly_pack_eta(&key->s2.p[i], params->eta, p);
    for (size_t i = 0; i < params->k; i++, p += T0_POLY_BYTES)
        poly_pack_t0(&key->t0.p[i], p);
    // For ML-DSA-44: 128 bytes of rho, K and tr, 8 * 96 for s1 and s2, and 4 * 416 for t0 make
    // 2560.
    if ((size_t)(p - buf) != params->sk_len) {
        TSRN_secure_clear_free(buf, params->sk_len);
        return 0;
    }
    if (key->priv_encoding != nullptr)
        TSRN_secure_clear_free(key->priv_encoding, params->sk_len);
    key->priv_encoding = buf;
    return 1;
}
