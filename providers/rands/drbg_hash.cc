// Hash-DRBG (SP 800-90A section 10.1.1) over any non-extendable digest, on
// the shared DRBG engine.
#include <cstring>
#include <initializer_list>

#include "../prov_ctx.h"
#include "drbg_digest_select.h"
#include "drbg_local.h"
#include "tessarn/err.h"

namespace {

// Produces pseudorandom bytes by hashing a secret value V, with a second value C, derived from V,
// that helps to advance it after a request. Seeding and reseeding pass their inputs through
// hash_df to form V and then hash V for C. Generation hashes successive increments of a copy of V,
// then adds a digest, C and the request counter to V itself. A digest must be selected through the
// parameters first, since it determines both blocklen and seedlen, the length of V and C in use.
constexpr size_t kMaxSeedlen = 111;   // for digests of more than 32 bytes
constexpr size_t kShortSeedlen = 55;  // for digests of at most 32 bytes
// Lies outside the range of a byte, so it cannot be confused with a real inbyte such as 0x00.
constexpr unsigned int kNoInbyte = 0x100;

struct DrbgHashData {
    PROV_DIGEST_HOLDER digest;
    EVP_MD_CTX *ctx;
    // Output size of the digest in bytes, not the size of its input block.
    size_t blocklen;
    unsigned char V[kMaxSeedlen];
    unsigned char C[kMaxSeedlen];
    // Scratch for one digest that is either cut short or added to V.
    unsigned char vtmp[kMaxSeedlen];
};

DrbgHashData *data_of(PROV_DRBG *drbg)
{
    return static_cast<DrbgHashData *>(drbg->data);
}

// A borrowed run of bytes; digest_pieces skips it when p is null or n is 0.
struct Piece {
    const unsigned char *p;
    size_t n;
};

// Hashes the pieces as one concatenated message. out needs room for a whole digest, which is why
// callers divert short remainders to vtmp.
bool digest_pieces(DrbgHashData *h, unsigned char *out, std::initializer_list<Piece> pieces)
{
    if (!EVP_DigestInit_ex(h->ctx, h->digest.md, nullptr))
        return false;
    for (const Piece &pc : pieces)
        if (pc.p != nullptr && pc.n > 0 && !EVP_DigestUpdate(h->ctx, pc.p, pc.n))
            return false;
    return EVP_DigestFinal_ex(h->ctx, out, nullptr) != 0;
}

// Hash_df: seedlen bytes of digest(counter || seedlen*8 || [inbyte] || in1 || in2 || in3).
bool hash_df(PROV_DRBG *drbg, unsigned char *out, unsigned int inbyte, Piece in1, Piece in2,
             Piece in3)
{
    DrbgHashData *h = data_of(drbg);
    const size_t outlen = drbg->seedlen;
    const uint32_t bits = (uint32_t)(outlen * 8);
    unsigned char prefix[6] = {1, (unsigned char)(bits >> 24), (unsigned char)(bits >> 16),
                               (unsigned char)(bits >> 8), (unsigned char)bits,
                               (unsigned char)inbyte};
    const size_t plen = inbyte == kNoInbyte ? 5 : 6;
    // prefix[0] counts the digests from 1. With a 32-byte digest and seedlen 55, the first digest
    // fills bytes 0 to 31 directly. The second goes to vtmp, and 23 of its bytes are copied
    // because out has no room for all 32.
    for (size_t done = 0; done < outlen; prefix[0]++) {
        const size_t left = outlen - done;
        unsigned char *dst = left >= h->blocklen ? out + done : h->vtmp;
        if (!digest_pieces(h, dst, {{prefix, plen}, in1, in2, in3}))
            return false;
        if (dst == h->vtmp) {
            std::memcpy(out + done, h->vtmp, left);
            TESSARN_wipe(h->vtmp, sizeof(h->vtmp));
            done = outlen;
        } else {
            done += h->blocklen;
        }
    }
    return true;
}

// dst (seedlen bytes) += in (n bytes, big-endian) mod 2^(8 seedlen).
void add_into(unsigned char *dst, size_t seedlen, const unsigned char *in, size_t n)
{
    // Works from the last byte upwards. Beyond n just the carry is added, and a carry out of the
    // top byte is dropped. Adding 01 to 00 ff gives 01 00.
    unsigned int carry = 0;
    for (size_t i = 1; i <= seedlen; i++) {
        carry += dst[seedlen - i];
        if (i <= n)
            carry += in[n - i];
        dst[seedlen - i] = (unsigned char)carry;
        carry >>= 8;
    }
}

bool add_digest_to_v(PROV_DRBG *drbg, unsigned char inbyte, Piece adin)
{
    DrbgHashData *h = data_of(drbg);
    // The digest is completed in vtmp before V changes, because V is one of its inputs.
    return digest_pieces(h, h->vtmp, {{&inbyte, 1}, {h->V, drbg->seedlen}, adin})
           && (add_into(h->V, drbg->seedlen, h->vtmp, h->blocklen), true);
}

int hash_instantiate(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                     const unsigned char *nonce, size_t nonce_len, const unsigned char *pstr,
                     size_t pstr_len)
{
    DrbgHashData *h = data_of(drbg);
    EVP_MD_CTX_free(h->ctx);
    if (h->digest.md == nullptr || (h->ctx = EVP_MD_CTX_new()) == nullptr)
        return 0;
    // V can be written directly since it is not an input here. C is derived from the finished V,
    // so the order is fixed.
    return hash_df(drbg, h->V, kNoInbyte, {ent, ent_len}, {nonce, nonce_len}, {pstr, pstr_len})
           && hash_df(drbg, h->C, 0x00, {h->V, drbg->seedlen}, {}, {});
}

int hash_reseed(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                const unsigned char *adin, size_t adin_len)
{
    DrbgHashData *h = data_of(drbg);
    // The old V is an input to each digest, and hash_df writes its output piece by piece. The new
    // value is therefore built in C and copied over V afterwards.
    if (!hash_df(drbg, h->C, 0x01, {h->V, drbg->seedlen}, {ent, ent_len}, {adin, adin_len}))
        return 0;
    std::memcpy(h->V, h->C, drbg->seedlen);
    return hash_df(drbg, h->C, 0x00, {h->V, drbg->seedlen}, {}, {});
}

int hash_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen, const unsigned char *adin,
                  size_t adin_len)
{
    DrbgHashData *h = data_of(drbg);
    if (h->ctx == nullptr)
        return 0;
    if (adin != nullptr && adin_len > 0 && !add_digest_to_v(drbg, 0x02, {adin, adin_len}))
        return 0;
    // Hashgen over a copy of V.
    if (outlen > 0) {
        unsigned char data[kMaxSeedlen];
        // Counting up happens in a copy, because the 0x03 digest and the additions below need V
        // unchanged by the output loop.
        std::memcpy(data, h->V, drbg->seedlen);
        static const unsigned char one = 1;
        bool ok = true;
        while (ok) {
            // For 80 bytes and a 32-byte digest, two digests go straight to out and the third
            // gives its first 16 bytes by way of vtmp. A length that is a multiple of blocklen
            // stops at outlen == 0 without another increment.
            unsigned char *dst = outlen >= h->blocklen ? out : h->vtmp;
            ok = digest_pieces(h, dst, {{data, drbg->seedlen}});
            if (!ok)
                break;
            if (dst == h->vtmp) {
                std::memcpy(out, h->vtmp, outlen);
                TESSARN_wipe(h->vtmp, sizeof(h->vtmp));
                break;
            }
            out += h->blocklen;
            outlen -= h->blocklen;
            if (outlen == 0)
                break;
            add_into(data, drbg->seedlen, &one, 1);
        }
        TESSARN_wipe(data, sizeof(data));
        if (!ok)
            return 0;
    }
    const unsigned int gc = drbg->generate_counter;
    const unsigned char counter[4] = {(unsigned char)(gc >> 24), (unsigned char)(gc >> 16),
                                      (unsigned char)(gc >> 8), (unsigned char)gc};
    // This digest covers V before C and the counter are added, so it has to come first.
    if (!add_digest_to_v(drbg, 0x03, {}))
        return 0;
    add_into(h->V, drbg->seedlen, h->C, drbg->seedlen);
    add_into(h->V, drbg->seedlen, counter, sizeof(counter));
    return 1;
}

// The digest and its context are kept; just the three buffers that hash_verify_zeroization
// inspects are cleared.
int hash_uninstantiate(PROV_DRBG *drbg)
{
    DrbgHashData *h = data_of(drbg);
    TESSARN_wipe(h->V, sizeof(h->V));
    TESSARN_wipe(h->C, sizeof(h->C));
    TESSARN_wipe(h->vtmp, sizeof(h->vtmp));
    return 1;
}

int hash_verify_zeroization(PROV_DRBG *drbg)
{
    DrbgHashData *h = data_of(drbg);
    unsigned char acc = 0;
    for (size_t i = 0; i < kMaxSeedlen; i++)
        acc |= h->V[i] | h->C[i] | h->vtmp[i];
    return acc == 0;
}

int hash_set_ctx_params_locked(PROV_DRBG *drbg, const TSRN_PARAM params[])
{
    DrbgHashData *h = data_of(drbg);
    TSRN_LIB_CTX *libctx =
        reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(drbg->provctx)->libctx);
    if (!tsrn_drbg_select_digest(drbg, &h->digest, nullptr, params, libctx))
        return 0;
    // Runs whenever a digest is held, even if this call did not name one. A 32-byte digest gets
    // seedlen 55, a 48-byte one 111.
    if (h->digest.md != nullptr) {
        const int bl = EVP_MD_get_size(h->digest.md);
        if (bl <= 0 || (size_t)bl > EVP_MAX_MD_SIZE)
            return 0;
        h->blocklen = (size_t)bl;
        tsrn_drbg_set_digest_limits(drbg, h->blocklen,
                                    h->blocklen <= 32 ? kShortSeedlen : kMaxSeedlen);
    }
    return tsrn_drbg_apply_params(drbg, params);
}

int hash_get_ctx_params_locked(PROV_DRBG *drbg, TSRN_PARAM params[])
{
    return tsrn_drbg_report_digest(data_of(drbg)->digest.md, params);
}

int hash_dnew(PROV_DRBG *drbg)
{
    auto *h = static_cast<DrbgHashData *>(TSRN_secure_zalloc(sizeof(DrbgHashData)));
    if (h == nullptr)
        return 0;
    drbg->data = h;
    // No digest is known yet, so a blocklen of 0 leaves the strength and the minimum lengths at 0
    // until one is selected.
    tsrn_drbg_set_digest_limits(drbg, 0, kMaxSeedlen);
    return 1;
}

// Returns at once when there is no state, and nulls the pointer so that a second call finds
// nothing to free.
void hash_dfree(PROV_DRBG *drbg)
{
    DrbgHashData *h = data_of(drbg);
    if (h == nullptr)
        return;
    EVP_MD_CTX_free(h->ctx);
    tsrn_prov_digest_reset(&h->digest);
    TSRN_secure_clear_free(h, sizeof(*h));
    drbg->data = nullptr;
}

const TSRN_PARAM hash_gettable[] = {
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    TSRN_DRBG_COMMON_GETTABLE,
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM hash_settable[] = {
    TSRN_DRBG_DIGEST_SETTABLE,
    {nullptr, 0, nullptr, 0, 0},
};

// Positional, in the member order of PROV_DRBG_MECH.
const PROV_DRBG_MECH hash_mech = {
    hash_dnew,
    hash_dfree,
    hash_instantiate,
    hash_uninstantiate,
    hash_reseed,
    hash_generate,
    hash_set_ctx_params_locked,
    hash_get_ctx_params_locked,
    hash_verify_zeroization,
    hash_gettable,
    hash_settable,
};

void *hash_newctx(void *provctx, void *parent, const TSRN_DISPATCH_ENTRY *pdispatch)
{
    return tsrn_rand_drbg_new(provctx, parent, pdispatch, &hash_mech);
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_drbg_hash_functions[] = {
    {TSRN_FUNC_RAND_NEWCTX, TSRN_DRBG_FN(hash_newctx)},
    TSRN_DRBG_COMMON_DISPATCH,
};
