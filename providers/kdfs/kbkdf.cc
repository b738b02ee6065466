// Key-based KDF of SP 800-108: counter and feedback mode over HMAC or CMAC,
// and the KMAC form.

#include <cstring>
#include <initializer_list>

#include "internal/params.h"
#include "kdf_common.h"
#include "kdf_more.h"
#include "tessarn/str.h"

using namespace tsrn_kdf;

namespace {

// Stretches a key into output of a chosen length, block by block with HMAC or CMAC, or in one call
// with KMAC. kbkdf_set_ctx_params gathers the settings and, once both a MAC and a key are held,
// keys the MAC context. kbkdf_derive runs it again on every call, then hands over to kmac_derive
// or block_derive. block_derive works on duplicates of the keyed context, whereas kmac_derive uses
// it up and depends on that fresh keying.
enum Mode { kCounter = 0, kFeedback = 1 };

// Parameter names differ from the fields: "salt" fills label, "info" fills context and "seed"
// fills iv.
struct KbkdfCtx {
    void *provctx;
    int mode;
    EVP_MAC_CTX *mac_ctx;
    int counter_bits;
    Bytes key;
    Bytes label;
    Bytes context;
    Bytes iv;
    int use_l;
    int is_kmac;
    int use_separator;
};

// Sets the defaults that are not zero; mode is kCounter and is_kmac is 0 from the zeroed memory.
void set_defaults(KbkdfCtx *c)
{
    c->counter_bits = 32;
    c->use_l = 1;
    c->use_separator = 1;
}

void *kbkdf_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<KbkdfCtx *>(TSRN_zalloc(sizeof(KbkdfCtx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
    set_defaults(c);
    return c;
}

void clear(KbkdfCtx *c)
{
    EVP_MAC_CTX_free(c->mac_ctx);
    bytes_free(&c->context, true);
    bytes_free(&c->label, true);
    bytes_free(&c->key, true);
    bytes_free(&c->iv, true);
    // Kept across the memset, since the library context for loading a MAC is taken from it.
    void *provctx = c->provctx;
    std::memset(c, 0, sizeof(*c));
    c->provctx = provctx;
    set_defaults(c);
}

void kbkdf_free(void *vctx)
{
    free_ctx<KbkdfCtx, clear>(vctx);
}

void kbkdf_reset(void *vctx)
{
    clear(static_cast<KbkdfCtx *>(vctx));
}

void *kbkdf_dup(void *vsrc)
{
    auto *src = static_cast<KbkdfCtx *>(vsrc);
    // Starts from a new context, so members not yet copied are empty and kbkdf_free can release a
    // partial copy.
    auto *c = static_cast<KbkdfCtx *>(kbkdf_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    // A context without a MAC yet copies as one without a MAC.
    if ((src->mac_ctx != nullptr && (c->mac_ctx = EVP_MAC_CTX_dup(src->mac_ctx)) == nullptr)
        || !bytes_dup(&c->key, src->key) || !bytes_dup(&c->label, src->label)
        || !bytes_dup(&c->context, src->context) || !bytes_dup(&c->iv, src->iv)) {
        kbkdf_free(c);
        return nullptr;
    }
    c->mode = src->mode;
    c->counter_bits = src->counter_bits;
    c->use_l = src->use_l;
    c->use_separator = src->use_separator;
    c->is_kmac = src->is_kmac;
    return c;
}

int kbkdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { INFO, SALT, KEY, SEED, DIGEST, CIPHER, MAC, MODE, PROPS, USE_L, USE_SEP, R };
    static const Key keys[] = {
        {"info", INFO, kMulti}, {"salt", SALT},       {"key", KEY},     {"seed", SEED},
        {"digest", DIGEST},     {"cipher", CIPHER},   {"mac", MAC},     {"mode", MODE},
        {"properties", PROPS},  {"use-l", USE_L},     {"use-separator", USE_SEP}, {"r", R}};
    auto *c = static_cast<KbkdfCtx *>(vctx);
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d, 5))
        return 0;
    if (!tsrn_prov_macctx_load(&c->mac_ctx, d.p[MAC], d.p[CIPHER], d.p[DIGEST], d.p[PROPS],
                               nullptr, nullptr, nullptr, libctx_of(c->provctx)))
        return 0;
    // Tested again on each call while a MAC is held, so is_kmac follows a change of MAC.
    if (c->mac_ctx != nullptr) {
        EVP_MAC *m = EVP_MAC_CTX_get0_mac(c->mac_ctx);
        c->is_kmac = EVP_MAC_is_a(m, "KMAC128") || EVP_MAC_is_a(m, "KMAC256");
        if (!c->is_kmac && !EVP_MAC_is_a(m, "HMAC") && !EVP_MAC_is_a(m, "CMAC")) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MAC);
            return 0;
        }
    }
    if (d.p[MODE] != nullptr) {
        const char *m = nullptr;
        if (!TSRN_PARAM_get_utf8_string_ptr(d.p[MODE], &m))
            return 0;
        // A leading part of either word selects it, in any letter case.
        const size_t n = std::strlen(m);
        // "FEED" has 4 letters: it fails against "coun", then matches "feed" and selects
        // kFeedback.
        if (n <= 7 && TESSARN_ascii_ncasecmp("counter", m, n) == 0) {
            c->mode = kCounter;
        } else if (n <= 8 && TESSARN_ascii_ncasecmp("feedback", m, n) == 0) {
            c->mode = kFeedback;
        } else {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MODE);
            return 0;
        }
    }
    if ((d.p[KEY] != nullptr && !tsrn_param_get1_octet_string(d.p[KEY], &c->key.data, &c->key.len))
        || (d.p[SALT] != nullptr
            && !tsrn_param_get1_octet_string(d.p[SALT], &c->label.data, &c->label.len))
        || (d.p[SEED] != nullptr
            && !tsrn_param_get1_octet_string(d.p[SEED], &c->iv.data, &c->iv.len))
        || (d.nmulti > 0
            && !tsrn_param_get1_concat_octet_string(d.nmulti, const_cast<const TSRN_PARAM **>(d.multi), &c->context.data,
                                                    &c->context.len)))
        return 0;
    if (d.p[USE_L] != nullptr && !TSRN_PARAM_get_int(d.p[USE_L], &c->use_l))
        return 0;
    // Read into a local first, so a refused width leaves the old one in place. Whole bytes are
    // required because block_derive feeds the counter bytewise.
    if (d.p[R] != nullptr) {
        int r;
        if (!TSRN_PARAM_get_int(d.p[R], &r) || (r != 8 && r != 16 && r != 24 && r != 32))
            return 0;
        c->counter_bits = r;
    }
    if (d.p[USE_SEP] != nullptr && !TSRN_PARAM_get_int(d.p[USE_SEP], &c->use_separator))
        return 0;
    // The MAC and the key may come in separate calls; until both are held there is nothing to key,
    // and the call still succeeds.
    if (c->mac_ctx == nullptr || c->key.data == nullptr || c->key.len == 0)
        return 1;
    // KMAC takes the label as its customization string, which precedes the key in its input and so
    // must be set before EVP_MAC_init.
    if (c->is_kmac && c->label.len > 0) {
        TSRN_PARAM p[2] = {
            TSRN_PARAM_construct_octet_string("custom", c->label.data, c->label.len),
            TSRN_PARAM_construct_end()};
        if (!EVP_MAC_CTX_set_params(c->mac_ctx, p))
            return 0;
    }
    return EVP_MAC_init(c->mac_ctx, c->key.data, c->key.len, nullptr);
}

// The context field is the message. Mode, counter width, seed, separator and use_l play no part
// here.
int kmac_derive(KbkdfCtx *c, unsigned char *out, size_t len)
{
    // Set before the final call because KMAC mixes the output length into its result; a shorter
    // output is not a prefix of a longer one.
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_size_t("size", &len), TSRN_PARAM_construct_end()};
    size_t got = 0;
    return EVP_MAC_CTX_set_params(c->mac_ctx, p)
           && EVP_MAC_update(c->mac_ctx, c->context.data, c->context.len)
           && EVP_MAC_final(c->mac_ctx, out, &got, len);
}

// Each block is the MAC of previous block | counter | label | zero byte | context | L, where the
// previous block is fed in feedback mode and the zero byte and L have their own switches. Needs
// len above 0 and an iv that is empty or h bytes long, which kbkdf_derive checks.
int block_derive(KbkdfCtx *c, unsigned char *out, size_t len, size_t h)
{
    unsigned char lbits[4];
    // Taken before the loop, which counts len down. L is the whole output in bits: 32 bytes give
    // 256, stored as 00 00 01 00.
    store_be32(lbits, (uint32_t)(len * 8));
    const bool use_l = c->use_l != 0 && (len * 8 & 0xffffffffu) != 0;
    static const unsigned char zero = 0;
    auto *k = static_cast<unsigned char *>(TSRN_zalloc(h));
    if (k == nullptr)
        return 0;
    size_t klen = 0;
    // Without a seed klen stays 0, so the first feedback block has nothing in front of its
    // counter.
    if (c->iv.len > 0) {
        std::memcpy(k, c->iv.data, h);
        klen = h;
    }
    EVP_MAC_CTX *work = nullptr;
    int ok = 0;
    for (uint32_t i = 1; len > 0; i++) {
        unsigned char be[4];
        store_be32(be, i);
        // The low-order bytes of the counter are fed: r 16 gives cb 2, so block 1 goes in as 00
        // 01.
        const size_t cb = (size_t)c->counter_bits / 8;
        size_t got = 0;
        EVP_MAC_CTX_free(work);
        // Duplicating leaves c->mac_ctx keyed and unused for the next block.
        if ((work = EVP_MAC_CTX_dup(c->mac_ctx)) == nullptr
            || (c->mode == kFeedback && !EVP_MAC_update(work, k, klen))
            || !EVP_MAC_update(work, be + 4 - cb, cb)
            || !EVP_MAC_update(work, c->label.data, c->label.len)
            || (c->use_separator && !EVP_MAC_update(work, &zero, 1))
            || !EVP_MAC_update(work, c->context.data, c->context.len)
            || (use_l && !EVP_MAC_update(work, lbits, 4)) || !EVP_MAC_final(work, k, &got, h))
            goto end;
        klen = h;
        // The last block may be cut: 50 bytes with h 32 take 32 and then 18.
        const size_t n = len < h ? len : h;
        std::memcpy(out, k, n);
        out += n;
        len -= n;
    }
    ok = 1;
end:
    // Reached on success and failure alike; k holds output key material, so it is wiped.
    EVP_MAC_CTX_free(work);
    TSRN_clear_free(k, h);
    return ok;
}

int kbkdf_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<KbkdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !kbkdf_set_ctx_params(c, params))
        return 0;
    if (c->mac_ctx == nullptr) {
        ERR_raise(ERR_LIB_PROV,
                  c->key.len == 0 ? PROV_R_NO_KEY_SET : PROV_R_MISSING_MAC);
        return 0;
    }
    if (len == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    int ok;
    if (c->is_kmac) {
        ok = kmac_derive(c, out, len);
    } else {
        const size_t h = EVP_MAC_CTX_get_mac_size(c->mac_ctx);
        if (h == 0)
            return 0;
        // block_derive copies exactly h bytes of a seed, so other sizes are refused, in counter
        // mode as well.
        if (c->iv.len != 0 && c->iv.len != h) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
            return 0;
        }
        // Keeps counter values from repeating: with r 8 and h 32, 8192 bytes give 256, which
        // reaches 2^8, and are refused. The shift is done in 64 bits because r may be 32.
        if (c->mode == kCounter && c->counter_bits < 64
            && len / h >= (uint64_t(1) << c->counter_bits)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        ok = block_derive(c, out, len, h);
    }
    // A failure part-way may have left finished blocks in out.
    if (!ok)
        TESSARN_wipe(out, len);
    return ok;
}

// Names and types must stay in step with the keys read in kbkdf_set_ctx_params.
const TSRN_PARAM kbkdf_settable[] = {
    {"info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"seed", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"cipher", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mac", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mode", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"use-l", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"use-separator", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"r", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *kbkdf_settable_params(void *, void *)
{
    return kbkdf_settable;
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_kbkdf_functions[] = {
    TSRN_KDF_DISPATCH(kbkdf_new, kbkdf_dup, kbkdf_free, kbkdf_reset, kbkdf_derive,
                      kbkdf_settable_params, kbkdf_set_ctx_params, size_gettable_params,
                      get_unbounded_size),
};
