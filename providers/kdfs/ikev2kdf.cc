// IKEv2 key derivation (RFC 7296 sections 2.13, 2.14, 2.17, 2.18) with HMAC
// as prf: SKEYSEED, prf+ keying material and the rekeyed SKEYSEED.
#include <cstring>
#include <initializer_list>

#include "kdf_common.h"
#include "kdf_more.h"

using namespace tsrn_kdf;

namespace {

// Derives IKE keys by running HMAC over inputs gathered in a context. Parameters arrive through
// ikev2_set_ctx_params, beforehand or with the derive call itself, and stay until replaced or
// reset. ikev2_derive lets the stored mode decide which inputs must be present and which lengths
// are accepted, then computes the result with one_hmac for a single block or prf_plus for a longer
// run. A digest and both nonces are needed in every mode.
constexpr size_t kMinNonce = 8;
constexpr size_t kMaxNonce = 256;
// Upper bound on prf+ output. With SHA1, the shortest accepted digest at 20 bytes, 2048 bytes take
// 103 blocks, so the one-byte counter in prf_plus does not wrap.
constexpr size_t kMaxDkm = 2048;

// kSkeyseed is zero, so a zeroed context starts in that mode. kRekey must stay the largest value,
// because the range check on "mode" compares against it.
enum Mode { kSkeyseed = 0, kDkm = 1, kRekey = 2 };

// A null data pointer means a value was not given; a non-null one with length zero means it was
// given empty. ikev2_derive tells the two apart.
struct Ikev2Ctx {
    TSRN_LIB_CTX *libctx;
    PROV_DIGEST_HOLDER digest;
    Bytes secret;
    // Key of prf+ in the kDkm form that has SPIs; must be one digest long.
    Bytes seed;
    Bytes ni;
    Bytes nr;
    // Its presence chooses between the two kDkm forms.
    Bytes spii;
    Bytes spir;
    // Key of prf+ in the kDkm form without SPIs, and of the single HMAC in kRekey.
    Bytes key;
    int mode;
};

void clear(Ikev2Ctx *c)
{
    tsrn_prov_digest_reset(&c->digest);
    for (Bytes *b : {&c->secret, &c->seed, &c->ni, &c->nr, &c->spii, &c->spir, &c->key})
        bytes_free(b, true);
}

void *ikev2_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<Ikev2Ctx *>(TSRN_zalloc(sizeof(Ikev2Ctx)));
    if (c != nullptr)
        c->libctx = libctx_of(provctx);
    return c;
}

void ikev2_free(void *vctx)
{
    auto *c = static_cast<Ikev2Ctx *>(vctx);
    if (c == nullptr)
        return;
    clear(c);
    TSRN_free(c);
}

void ikev2_reset(void *vctx)
{
    auto *c = static_cast<Ikev2Ctx *>(vctx);
    // Saved across the memset, since later digest loads and HMAC fetches need it.
    TSRN_LIB_CTX *libctx = c->libctx;
    clear(c);
    std::memset(c, 0, sizeof(*c));
    c->libctx = libctx;
}

void *ikev2_dup(void *vsrc)
{
    auto *src = static_cast<Ikev2Ctx *>(vsrc);
    auto *c = static_cast<Ikev2Ctx *>(TSRN_zalloc(sizeof(Ikev2Ctx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = src->libctx;
    if (!bytes_dup(&c->secret, src->secret) || !bytes_dup(&c->seed, src->seed)
        || !bytes_dup(&c->ni, src->ni) || !bytes_dup(&c->nr, src->nr)
        || !bytes_dup(&c->spii, src->spii) || !bytes_dup(&c->spir, src->spir)
        || !bytes_dup(&c->key, src->key) || !tsrn_prov_digest_copy(&c->digest, &src->digest)) {
        // Members not yet copied are still zero from TSRN_zalloc, so a half-made copy can be freed
        // like a full one.
        ikev2_free(c);
        return nullptr;
    }
    c->mode = src->mode;
    return c;
}

// A nonce is checked before it replaces the held one: a refused value leaves
// the previous nonce in place.
bool set_nonce(Bytes *b, const TSRN_PARAM *p)
{
    if (p->data_type != TSRN_PARAM_OCTET_STRING)
        return false;
    // Both limits are allowed: 8 and 256 bytes pass, 7 and 257 do not.
    if (p->data_bytes < kMinNonce || p->data_bytes > kMaxNonce) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_NONCE_LENGTH);
        return false;
    }
    return set_bytes(b, p, true);
}

// Applies the entries in a fixed order, whatever their order in the array: digest, nonces, the
// other byte strings, then mode. Entries stored before a refused one keep their new values.
int ikev2_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, DIGEST, NI, NR, SPII, SPIR, SEED, KEY, SECRET, MODE };
    static const Key keys[] = {{"properties", PROPS}, {"digest", DIGEST}, {"ni", NI},
                               {"nr", NR},            {"spii", SPII},     {"spir", SPIR},
                               {"seed", SEED},        {"key", KEY},       {"secret", SECRET},
                               {"mode", MODE}};
    if (params == nullptr)
        return 1;
    auto *c = static_cast<Ikev2Ctx *>(vctx);
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d))
        return 0;
    // Without a digest entry, "properties" has no effect here.
    if (d.p[DIGEST] != nullptr) {
        if (!load_digest(&c->digest, d, DIGEST, PROPS, c->libctx, false))
            return 0;
        if (c->digest.md == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
            return 0;
        }
        const EVP_MD *md = c->digest.md;
        // A shorter digest added to this list would need more prf+ blocks for the same output; see
        // kMaxDkm.
        if (!EVP_MD_is_a(md, "SHA1") && !EVP_MD_is_a(md, "SHA224") && !EVP_MD_is_a(md, "SHA256")
            && !EVP_MD_is_a(md, "SHA384") && !EVP_MD_is_a(md, "SHA512"))
            return 0;
    }
    if ((d.p[NI] != nullptr && !set_nonce(&c->ni, d.p[NI]))
        || (d.p[NR] != nullptr && !set_nonce(&c->nr, d.p[NR])))
        return 0;
    // set_bytes drops the held value first, so a failed entry here leaves its field absent, unlike
    // a nonce of refused length.
    if ((d.p[SPII] != nullptr && !set_bytes(&c->spii, d.p[SPII], true))
        || (d.p[SPIR] != nullptr && !set_bytes(&c->spir, d.p[SPIR], true))
        || (d.p[SECRET] != nullptr && !set_bytes(&c->secret, d.p[SECRET], true))
        || (d.p[SEED] != nullptr && !set_bytes(&c->seed, d.p[SEED], true))
        || (d.p[KEY] != nullptr && !set_bytes(&c->key, d.p[KEY], true)))
        return 0;
    if (d.p[MODE] != nullptr) {
        // The cast below turns a negative number into a large one, so one comparison covers both
        // ends: -1 becomes 4294967295, which is above 2.
        int mode;
        if (!TSRN_PARAM_get_int(d.p[MODE], &mode))
            return 0;
        // A refused mode is not stored either.
        if ((unsigned)mode > kRekey) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MODE);
            return 0;
        }
        c->mode = mode;
    }
    return 1;
}

// Left-pads the shared secret with zeros to the next Diffie-Hellman group
// size in bytes.
bool check_secret_and_pad(Bytes *s)
{
    // Must stay ascending, as the search takes the first size that fits: 100 bytes become 128 with
    // 28 leading zeros, and 66 stay 66.
    static const size_t kSizes[] = {32, 48, 66, 128, 256, 384, 512, 768, 1024};
    // An absent secret is accepted for the kDkm form that can do without one; the modes that need
    // it test for it first.
    if (s->len == 0)
        return true;
    if (s->len < 28 || s->len > 1024) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SECRET_LENGTH);
        return false;
    }
    // The length is at most 1024, the last table entry, so the loop always finds a target.
    size_t target = 0;
    for (size_t n : kSizes)
        if (n >= s->len) {
            target = n;
            break;
        }
    // Also the case on a second derive, since the padded secret is stored back in the context.
    if (target == s->len)
        return true;
    auto *p = static_cast<unsigned char *>(TSRN_zalloc(target));
    if (p == nullptr)
        return false;
    // The buffer is zeroed, so writing at its tail leaves the padding in front and the big-endian
    // value unchanged.
    std::memcpy(p + target - s->len, s->data, s->len);
    bytes_free(s, true);
    s->data = p;
    s->len = target;
    return true;
}

// Borrowed view of one message part; it owns nothing, so the bytes must outlive the call.
struct Piece {
    const unsigned char *data;
    size_t len;
};

// Owns a fetched HMAC and its context. A failure in the constructor leaves ctx_ null and shows up
// as a false init, so init must succeed before update or final. Copying is disabled because two
// objects would free the same handles.
class Hmac {
public:
    Hmac(TSRN_LIB_CTX *libctx, const EVP_MD *md) : md_(md)
    {
        mac_ = EVP_MAC_fetch(libctx, "HMAC", nullptr);
        ctx_ = mac_ == nullptr ? nullptr : EVP_MAC_CTX_new(mac_);
    }
    ~Hmac()
    {
        EVP_MAC_CTX_free(ctx_);
        EVP_MAC_free(mac_);
    }
    Hmac(const Hmac &) = delete;
    Hmac &operator=(const Hmac &) = delete;

    // Starts a fresh computation under key; prf_plus calls it once per block on the same object.
    bool init(const Bytes &key)
    {
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string(
                               "digest", const_cast<char *>(EVP_MD_get0_name(md_)), 0),
                           TSRN_PARAM_construct_end()};
        return ctx_ != nullptr && EVP_MAC_init(ctx_, key.data, key.len, p);
    }
    bool update(const unsigned char *d, size_t n) { return EVP_MAC_update(ctx_, d, n); }
    // Requires the MAC to be exactly outlen bytes, so callers pass the digest size.
    bool final(unsigned char *out, size_t outlen)
    {
        size_t got = 0;
        return EVP_MAC_final(ctx_, out, &got, outlen) && got == outlen;
    }

private:
    const EVP_MD *md_;
    EVP_MAC *mac_ = nullptr;
    EVP_MAC_CTX *ctx_ = nullptr;
};

bool one_hmac(TSRN_LIB_CTX *libctx, const EVP_MD *md, const Bytes &key,
              std::initializer_list<Piece> data, unsigned char *out, size_t outlen)
{
    Hmac h(libctx, md);
    if (!h.init(key))
        return false;
    for (const Piece &p : data)
        if (!h.update(p.data, p.len))
            return false;
    return h.final(out, outlen);
}

// prf+(K, S) = T1 | T2 | ..., Tn = prf(K, Tn-1 | S | n).
bool prf_plus(TSRN_LIB_CTX *libctx, const EVP_MD *md, size_t h, const Bytes &k,
              std::initializer_list<Piece> s, unsigned char *out, size_t outlen)
{
    // Rounded up to whole blocks because each final writes h bytes: 48 bytes with h 32 need 64.
    const size_t total = (outlen + h - 1) / h * h;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(total));
    if (buf == nullptr)
        return false;
    Hmac mac(libctx, md);
    bool ok = true;
    unsigned char counter = 1;
    for (size_t done = 0; ok && done < outlen; done += h, counter++) {
        // From the second block on, the previous block is read back from buf.
        ok = mac.init(k) && (done == 0 || mac.update(buf + done - h, h));
        // A null part is skipped, so an absent shared secret adds nothing to the message.
        for (const Piece &p : s)
            ok = ok && (p.data == nullptr || mac.update(p.data, p.len));
        ok = ok && mac.update(&counter, 1) && mac.final(buf + done, h);
    }
    // Copied after all blocks succeed, so a failure leaves out untouched.
    if (ok)
        std::memcpy(out, buf, outlen);
    TSRN_clear_free(buf, total);
    return ok;
}

// Returns its argument so that it can sit inside a larger condition. Placed before
// check_secret_and_pad, it stops a refused length before the secret is changed.
bool bad_len(bool cond)
{
    if (cond)
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
    return cond;
}

bool fail(int reason)
{
    ERR_raise(ERR_LIB_PROV, reason);
    return false;
}

int ikev2_derive(void *vctx, unsigned char *out, size_t outlen, const TSRN_PARAM params[])
{
    auto *c = static_cast<Ikev2Ctx *>(vctx);
    if (!tsrn_prov_is_running() || !ikev2_set_ctx_params(c, params))
        return 0;
    if (c->digest.md == nullptr)
        return fail(PROV_R_MISSING_MESSAGE_DIGEST);
    const int hs = EVP_MD_get_size(c->digest.md);
    if (hs <= 0)
        return 0;
    const size_t h = (size_t)hs;
    // Presence is enough here, as set_nonce already enforced the length.
    if (c->ni.data == nullptr || c->nr.data == nullptr)
        return fail(PROV_R_MISSING_NONCE);
    const Piece ni{c->ni.data, c->ni.len}, nr{c->nr.data, c->nr.len};
    switch (c->mode) {
    case kSkeyseed: {
        if (c->secret.len == 0)
            return fail(PROV_R_MISSING_SECRET);
        if (bad_len(outlen != h) || !check_secret_and_pad(&c->secret))
            return 0;
        // The HMAC key is Ni | Nr: two 32-byte nonces make a 64-byte key, wiped after use.
        Bytes key{static_cast<unsigned char *>(TSRN_malloc(c->ni.len + c->nr.len)),
                  c->ni.len + c->nr.len};
        if (key.data == nullptr)
            return 0;
        std::memcpy(key.data, c->ni.data, c->ni.len);
        std::memcpy(key.data + c->ni.len, c->nr.data, c->nr.len);
        const bool ok = one_hmac(c->libctx, c->digest.md, key, {{c->secret.data, c->secret.len}},
                                 out, outlen);
        bytes_free(&key, true);
        return ok;
    }
    case kDkm:
        // With SPIs, "seed" is expanded over Ni | Nr | SPIi | SPIr. The shared secret is no input
        // of this form, so giving one is refused.
        if (c->spii.data != nullptr) {
            if (c->spii.len == 0 || c->spir.len == 0 || c->secret.data != nullptr
                || c->secret.len != 0)
                return fail(PROV_R_INVALID_PARAMETERS_FOR_DKM);
            if (c->seed.len == 0)
                return fail(PROV_R_MISSING_KEY);
            if (bad_len(c->seed.len != h || outlen < h || outlen > kMaxDkm))
                return 0;
            return prf_plus(c->libctx, c->digest.md, h, c->seed,
                            {ni, nr, {c->spii.data, c->spii.len}, {c->spir.data, c->spir.len}},
                            out, outlen);
        }
        // Without SPIi, a lone SPIr is refused too.
        if (c->spir.data != nullptr || c->spii.len != 0 || c->spir.len != 0)
            return fail(PROV_R_INVALID_PARAMETERS_FOR_DKM);
        if (c->key.len == 0)
            return fail(PROV_R_MISSING_DKM);
        if (bad_len(outlen < h || outlen > kMaxDkm))
            return 0;
        // An absent secret leaves Ni | Nr as the message; one that is present but empty is an
        // error.
        if (c->secret.data != nullptr && c->secret.len == 0)
            return fail(PROV_R_MISSING_SECRET);
        if (!check_secret_and_pad(&c->secret))
            return 0;
        return prf_plus(c->libctx, c->digest.md, h, c->key, {{c->secret.data, c->secret.len}, ni, nr},
                        out, outlen);
    // The held "key" keys the HMAC and the new shared secret goes into the message before the
    // nonces, whereas in kSkeyseed the nonces form the key.
    case kRekey:
        if (c->secret.len == 0)
            return fail(PROV_R_MISSING_SECRET);
        if (c->key.len == 0)
            return fail(PROV_R_MISSING_DKM);
        if (bad_len(c->key.len != h || outlen != h) || !check_secret_and_pad(&c->secret))
            return 0;
        return one_hmac(c->libctx, c->digest.md, c->key, {{c->secret.data, c->secret.len}, ni, nr},
                        out, outlen);
    default:
        return 0;
    }
}

// Names and types must stay in step with the keys read in ikev2_set_ctx_params.
const TSRN_PARAM ikev2_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"ni", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"nr", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"spii", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"spir", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"seed", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"secret", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"mode", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *ikev2_settable_params(void *, void *)
{
    return ikev2_settable;
}

int ikev2_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<Ikev2Ctx *>(vctx);
    return get_digest_size(vctx, params, c == nullptr ? nullptr : c->digest.md);
}

}  // namespace

// The macro casts each function to one generic pointer type, so the compiler will not notice two
// arguments in the wrong order.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_ikev2_functions[] = {
    TSRN_KDF_DISPATCH(ikev2_new, ikev2_dup, ikev2_free, ikev2_reset, ikev2_derive,
                      ikev2_settable_params, ikev2_set_ctx_params, size_gettable_params,
                      ikev2_get_ctx_params),
};
