// HKDF (RFC 5869) in its three modes, the fixed-digest HKDF rows, and the
// TLS 1.3 key-schedule functions HKDF-Expand-Label and the extract step
// (RFC 8446 section 7.1).
#include <cstring>

#include "crypto/hmac_core.h"
#include "crypto/md32_common.h"
#include "internal/mem.h"
#include "kdf_common.h"
#include "tessarn/hmac.h"
#include "tessarn/str.h"

using namespace tsrn_kdf;

namespace {

// Implements HKDF and the TLS 1.3 label and extract functions on one shared context type.
// Parameters arrive through a setter, either on their own or with a derive call, and are stored in
// the context before the derive reads them. The plain and fixed-digest derives then run either on
// HMAC contexts or, for the built-in SHA-256, on its routines directly. Both routes cache state
// keyed with the salt and with the pseudorandom key, marked valid by a digest pointer, so setters
// must drop the matching cache when an input changes. The TLS 1.3 derive uses a separate working
// HMAC and caches nothing between calls.
enum Mode { kExtractAndExpand = 0, kExtractOnly = 1, kExpandOnly = 2 };
// Indexed by the Mode value, both when a name is parsed and when the mode is reported, so the
// order must match the enum.
const char *const kModeNames[] = {"EXTRACT_AND_EXPAND", "EXTRACT_ONLY", "EXPAND_ONLY"};

// The bound given to decode by the two HKDF setters, whose key tables mark info as kMulti; the TLS
// 1.3 setter passes none.
constexpr size_t kMaxInfo = 5;

// An all-zero context is a valid fresh one: mode 0 is extract-and-expand, no HMAC exists yet, and
// null salted_md and prk_md mean that nothing is keyed. The two markers serve both the HMAC
// contexts and the inline pads, so whichever route runs must set them only after its own keying
// succeeded.
struct HkdfCtx {
    void *provctx;
    int mode;
    PROV_DIGEST_HOLDER digest;
    Bytes salt;  // for TLS 1.3 the previous secret of the key schedule
    Bytes key;
    Bytes prefix;
    Bytes label;
    Bytes data;
    Bytes info;
    // Nonzero when the digest was chosen at creation; a reset then keeps the digest instead of
    // dropping it.
    int fixed_digest;
    HMAC_CTX *hmac;  // working HMAC, made at the first derive and kept
    // The extract step's HMAC keyed with the salt under salted_md (its
    // pads pre-hashed), kept while neither the salt nor the digest changes.
    HMAC_CTX *salted;
    // Null, or the digest the salt state was keyed under. It is compared by pointer with the
    // current digest.
    const EVP_MD *salted_md;
    // The expand step's HMAC keyed with the pseudorandom key (the extract
    // output, or the key itself in expand-only mode) under prk_md, its pads
    // pre-hashed: kept while neither the key, the salt, the digest nor the
    // mode changes, so that a repeated derive only expands.
    HMAC_CTX *prk;
    const EVP_MD *prk_md;
    // The buffers of salt, key and info, kept for the next value that fits.
    size_t salt_cap, key_cap, info_cap;
    // With the built-in SHA-256 as the digest, both HMACs are keyed and run
    // straight on its routines, their pads held here (valid under the same
    // rules as the HMACs above, by salted_md and prk_md).
    bool direct;
    // Filled by choose_routines only when direct is set, so it must not be used otherwise.
    TSRN_SHA256_ROUTINES sha256;
    TSRN_HMAC_SHA256_KEY salt_pads, prk_pads;
};

// Picks the routines that run the digest's HMACs directly (none for a
// digest other than the built-in SHA-256, or none set).
void choose_routines(HkdfCtx *c)
{
    // A context without a digest counts as not direct, so this can be called at any time, and has
    // to be called after each change of the digest.
    c->direct = c->digest.md != nullptr && tsrn_hmac_md_is_direct_sha256(c->digest.md);
    if (c->direct)
        tsrn_sha256_routines(&c->sha256);
}

// Every buffer here that holds a digest output is this big.
constexpr size_t kMaxH = EVP_MAX_MD_SIZE;

// The digest's output size when it fits the fixed buffers, else 0.
size_t digest_size(const EVP_MD *md)
{
    // The size comes back as an int and may be zero or negative; such a digest gives 0 here
    // without an error being raised, while one too big for the buffers raises one.
    const int h = EVP_MD_get_size(md);
    if (h <= 0)
        return 0;
    if ((size_t)h > kMaxH) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE);
        return 0;
    }
    return (size_t)h;
}

// The salt-keyed HMAC no longer matches the salt or the digest.
void unsalt(HkdfCtx *c)
{
    // The 0 is the value salted_extract passes after a failed run; there a successful run passes
    // its nonzero result to keep the pads for the next derive.
    if (c->salted != nullptr)
        tsrn_hmac_ctx_forget(c->salted, 0);
    // The inline pads are filled only together with the marker, so a null marker means there is
    // nothing to wipe.
    if (c->salted_md != nullptr)
        tsrn_mem::zero_small<sizeof(c->salt_pads)>(&c->salt_pads);
    c->salted_md = nullptr;
}

// The PRK-keyed HMAC no longer matches the key, salt, digest or mode.
void drop_prk(HkdfCtx *c)
{
    if (c->prk != nullptr)
        tsrn_hmac_ctx_forget(c->prk, 0);
    if (c->prk_md != nullptr)
        tsrn_mem::zero_small<sizeof(c->prk_pads)>(&c->prk_pads);
    c->prk_md = nullptr;
}

// Drops the keyed state along with the inputs it was made from. The HMAC contexts themselves stay
// allocated, which lets hkdf_reset reuse them; hkdf_free releases them afterwards.
void clear(HkdfCtx *c, bool keep_digest)
{
    unsalt(c);
    drop_prk(c);
    bytes_free_kept(&c->salt, &c->salt_cap);
    bytes_free_kept(&c->key, &c->key_cap);
    bytes_free(&c->prefix, false);
    bytes_free(&c->label, false);
    bytes_free(&c->data, true);
    bytes_free_kept(&c->info, &c->info_cap);
    if (!keep_digest) {
        tsrn_prov_digest_reset(&c->digest);
        // The digest has just changed, so direct has to be worked out again.
        choose_routines(c);
    }
}

// The zero fill gives the default mode and empty caches. HMAC contexts are made when a derive
// first needs them, so creation allocates only this structure.
void *hkdf_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<HkdfCtx *>(TSRN_zalloc(sizeof(HkdfCtx)));
    if (c != nullptr)
        c->provctx = provctx;
    return c;
}

void hkdf_free(void *vctx)
{
    auto *c = static_cast<HkdfCtx *>(vctx);
    if (c == nullptr)
        return;
    // The digest is released even for a fixed-digest context, and the HMACs are told to forget
    // their keys before they are freed.
    clear(c, false);
    HMAC_CTX_free(c->hmac);
    HMAC_CTX_free(c->salted);
    HMAC_CTX_free(c->prk);
    TSRN_free(c);
}

// Returns the context to its fresh state but carries over what is costly to rebuild: the three
// HMAC contexts, already emptied of keys by clear, and for the fixed rows the digest.
void hkdf_reset(void *vctx)
{
    auto *c = static_cast<HkdfCtx *>(vctx);
    const bool keep = c->fixed_digest != 0;
    clear(c, keep);
    // A plain structure copy that carries the holder across the memset. It takes no new reference,
    // so exactly one of the two copies may live on, which is why it is put back only when the
    // digest was kept.
    PROV_DIGEST_HOLDER d = c->digest;
    void *provctx = c->provctx;
    HMAC_CTX *hmac = c->hmac, *salted = c->salted, *prk = c->prk;
    std::memset(c, 0, sizeof(*c));
    c->provctx = provctx;
    c->hmac = hmac;
    c->salted = salted;
    c->prk = prk;
    if (keep) {
        c->digest = d;
        c->fixed_digest = 1;
        // The memset also erased direct and the routine table, which are rebuilt from the restored
        // digest.
        choose_routines(c);
    }
}

// Copies the inputs and settings but none of the keyed state: the copy's markers stay null, so it
// keys its own HMACs or pads at its first derive and shares nothing of that kind with the source.
void *hkdf_dup(void *vsrc)
{
    auto *src = static_cast<HkdfCtx *>(vsrc);
    auto *c = static_cast<HkdfCtx *>(hkdf_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    if (!bytes_dup(&c->salt, src->salt) || !bytes_dup(&c->key, src->key)
        || !bytes_dup(&c->prefix, src->prefix) || !bytes_dup(&c->label, src->label)
        || !bytes_dup(&c->data, src->data) || !bytes_dup(&c->info, src->info)
        || !tsrn_prov_digest_copy(&c->digest, &src->digest)) {
        // hkdf_free copes with a partly filled copy, since the fields not reached are still zero.
        hkdf_free(c);
        return nullptr;
    }
    c->mode = src->mode;
    c->fixed_digest = src->fixed_digest;
    choose_routines(c);
    // The copies are as long as their sources (an empty one takes a byte).
    c->salt_cap = c->salt.data != nullptr ? (c->salt.len > 0 ? c->salt.len : 1) : 0;
    c->key_cap = c->key.data != nullptr ? (c->key.len > 0 ? c->key.len : 1) : 0;
    c->info_cap = c->info.data != nullptr ? (c->info.len > 0 ? c->info.len : 1) : 0;
    return c;
}

// Fetches the digest by name at creation, so the derive of a fixed row has one without the caller
// setting it. If the fetch fails, the half-made context is freed and null is returned.
void *fixed_new(void *provctx, const char *mdname)
{
    auto *c = static_cast<HkdfCtx *>(hkdf_new(provctx));
    if (c == nullptr)
        return nullptr;
    if (tsrn_prov_digest_fetch(&c->digest, libctx_of(provctx), mdname, nullptr) == nullptr) {
        hkdf_free(c);
        return nullptr;
    }
    c->fixed_digest = 1;
    choose_routines(c);
    return c;
}

void *hkdf_sha256_new(void *provctx)
{
    return fixed_new(provctx, "SHA256");
}
void *hkdf_sha384_new(void *provctx)
{
    return fixed_new(provctx, "SHA384");
}
void *hkdf_sha512_new(void *provctx)
{
    return fixed_new(provctx, "SHA512");
}

// ---- Parameters ----

enum Slot { DIGEST, PROPS, MODE, KEY, SALT, INFO, PREFIX, LABEL, DATA, SIZE };

constexpr Key hkdf_keys[] = {{"digest", DIGEST},   {"info", INFO, kMulti}, {"key", KEY},
                             {"mode", MODE},       {"properties", PROPS},  {"salt", SALT}};
// The digest is settled at creation, so here its key carries kRefused and there is no entry for
// properties.
constexpr Key fixed_keys[] = {{"info", INFO, kMulti}, {"key", KEY},   {"mode", MODE},
                              {"salt", SALT},         {"digest", DIGEST, kRefused}};
// Two keys begin with d and two with p, so a first character does not single out an entry; this
// table goes to decode as it stands, without an index.
const Key tls13_keys[] = {{"data", DATA},     {"digest", DIGEST}, {"key", KEY},
                          {"label", LABEL},   {"mode", MODE},     {"prefix", PREFIX},
                          {"properties", PROPS}, {"salt", SALT}};
// A derive may bring its parameters with it: looked up by first character.
constexpr auto hkdf_index = key_index(hkdf_keys);
constexpr auto fixed_index = key_index(fixed_keys);

// Takes the mode as a name, in any letter case, or as an integer. The context changes only after
// the range check, which keeps c->mode within 0 to 2, as the lookup in kModeNames needs.
bool set_mode(HkdfCtx *c, const TSRN_PARAM *p)
{
    int m = -1;
    if (p->data_type == TSRN_PARAM_UTF8_STRING) {
        const char *s = static_cast<const char *>(p->data);
        for (int i = 0; s != nullptr && i < 3; i++)
            if (TESSARN_ascii_casecmp(s, kModeNames[i]) == 0)
                m = i;
    } else if (!TSRN_PARAM_get_int(p, &m)) {
        // A failed read must not leave some other value behind, so m goes back to the refused one.
        m = -1;
    }
    // The cast covers both ends of the range in one test: -1, left by an unknown name or a null
    // string, becomes the largest unsigned value and fails, as does 3, while "extract_only" gives
    // 1 and passes.
    if ((unsigned int)m > kExpandOnly) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MODE);
        return false;
    }
    c->mode = m;
    return true;
}

// Replaces the info with all the info parameters of this call joined in order. With none present
// the earlier info stays. Parts of 2 bytes, null and 3 bytes give a total of 5, with copies at
// offsets 0 and 2.
bool set_info(HkdfCtx *c, const Decoded &d)
{
    if (d.nmulti == 0)
        return true;
    size_t total = 0;
    for (size_t i = 0; i < d.nmulti; i++) {
        // Types are checked in this first pass, before the buffer is touched, so a wrong type
        // leaves the old info as it was.
        if (d.multi[i]->data_type != TSRN_PARAM_OCTET_STRING)
            return false;
        if (d.multi[i]->data != nullptr)
            total += d.multi[i]->data_bytes;
    }
    if (!bytes_reserve_kept(&c->info, &c->info_cap, total))
        return false;
    size_t off = 0;
    for (size_t i = 0; i < d.nmulti; i++) {
        if (d.multi[i]->data == nullptr || d.multi[i]->data_bytes == 0)
            continue;
        copy_bytes(c->info.data + off, d.multi[i]->data, d.multi[i]->data_bytes);
        off += d.multi[i]->data_bytes;
    }
    return true;
}

// Applies the parameters that all the setters share and drops whatever keyed state they make
// stale. Parameters not given keep their earlier values, so a context can be set up over several
// calls.
bool apply_common(HkdfCtx *c, const Decoded &d)
{
    if (d.p[DIGEST] != nullptr) {
        c->direct = false;
        if (!load_digest(&c->digest, d, DIGEST, PROPS, libctx_of(c->provctx), true))
            return false;
        // Has to follow the load, because the choice depends on the digest now held.
        choose_routines(c);
    }
    if (d.p[MODE] != nullptr && !set_mode(c, d.p[MODE]))
        return false;
    if (d.p[KEY] != nullptr && !set_bytes_kept(&c->key, &c->key_cap, d.p[KEY]))
        return false;
    // The salt's pads depend only on the salt and the digest, so a new key or mode leaves them
    // usable; many keys extracted under one salt key it once.
    if (d.p[DIGEST] != nullptr || d.p[SALT] != nullptr)
        unsalt(c);
    // The pseudorandom key depends on all four. The mode counts because in expand-only mode the
    // key itself is the PRK, while otherwise it is the extract's output. Info is not listed, as it
    // enters only the expand messages, so derives that differ in info alone reuse the PRK.
    if (d.p[DIGEST] != nullptr || d.p[SALT] != nullptr || d.p[KEY] != nullptr || d.p[MODE] != nullptr)
        drop_prk(c);
    if (d.p[SALT] != nullptr && !set_bytes_kept(&c->salt, &c->salt_cap, d.p[SALT]))
        return false;
    return set_info(c, d);
}

int hkdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<HkdfCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, hkdf_index, &d, kMaxInfo))
        return 0;
    return apply_common(c, d);
}

int hkdf_fixed_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<HkdfCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, fixed_index, &d, kMaxInfo))
        return 0;
    return apply_common(c, d);
}

// Stores the shared parameters first, then tests the mode the context ends up with, not merely the
// one passed in. A fresh context has mode 0, so its first call must set extract-only or
// expand-only, or it fails even if it sets just a key. Since the derive goes through here as well,
// it never runs in the combined mode.
int tls13_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<HkdfCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, tls13_keys, &d) || !apply_common(c, d))
        return 0;
    if (c->mode == kExtractAndExpand) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MODE);
        return 0;
    }
    if (d.p[PREFIX] != nullptr && !set_bytes(&c->prefix, d.p[PREFIX], false))
        return 0;
    if (d.p[LABEL] != nullptr && !set_bytes(&c->label, d.p[LABEL], false))
        return 0;
    if (d.p[DATA] != nullptr && !set_bytes(&c->data, d.p[DATA], true))
        return 0;
    return 1;
}

// ---- The building blocks ----

HMAC_CTX *working_hmac(HkdfCtx *c)
{
    // Only the TLS 1.3 derive uses this HMAC. Null is returned if the allocation fails, and the
    // next call tries again.
    if (c->hmac == nullptr)
        c->hmac = HMAC_CTX_new();
    return c->hmac;
}

// With keyed, hm holds the pads of this salt and digest already and only
// restarts.
int hkdf_extract(HMAC_CTX *hm, const EVP_MD *md, const unsigned char *salt, size_t saltlen,
                 const unsigned char *ikm, size_t ikmlen, unsigned char *prk, size_t prklen,
                 bool keyed = false)
{
    const size_t h = digest_size(md);
    if (h == 0)
        return 0;
    // The extract output is never truncated or padded: with SHA-256 the caller must ask for
    // exactly 32 bytes.
    if (prklen != h) {
        ERR_raise(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE);
        return 0;
    }
    // HMAC_Init_ex reads a null key as "keep the earlier key", so an unset salt has to be a real
    // pointer with length 0. HMAC fills a short key up with zero bytes, so this equals the default
    // salt of zeros in RFC 5869.
    static const unsigned char nothing = 0;
    const int started = keyed ? HMAC_Init_ex(hm, nullptr, 0, nullptr, nullptr)
                              : HMAC_Init_ex(hm, salt != nullptr ? salt : &nothing,
                                             salt != nullptr ? (int)saltlen : 0, md, nullptr);
    return started && HMAC_Update(hm, ikm, ikmlen) && HMAC_Final(hm, prk, nullptr);
}

// With keyed, hm holds the pads of this PRK and digest already and only
// restarts.
int hkdf_expand(HMAC_CTX *hm, const EVP_MD *md, const unsigned char *prk, size_t prklen,
                const unsigned char *info, size_t infolen, unsigned char *out, size_t len,
                bool keyed = false)
{
    const size_t h = digest_size(md);
    if (h == 0)
        return 0;
    // The number of blocks, rounded up: 42 bytes with a 32-byte digest give 1 + 1 = 2, and 64
    // bytes give 2 + 0 = 2.
    const size_t n = len / h + (len % h != 0);
    // The block counter is a single byte starting at 1, which caps the output at 255 blocks, or
    // 8160 bytes for SHA-256. A null PRK is accepted only when the HMAC is keyed already.
    if (n > 255 || out == nullptr || (prk == nullptr && !keyed))
        return 0;
    unsigned char t[kMaxH];
    int ok = keyed ? HMAC_Init_ex(hm, nullptr, 0, nullptr, nullptr) : HMAC_Init_ex(hm, prk, (int)prklen, md, nullptr);
    size_t done = 0;
    for (size_t i = 1; ok && i <= n; i++) {
        const unsigned char ctr = (unsigned char)i;
        // From the second block on, the HMAC restarts under the same key and takes the previous
        // block first; the first block has no predecessor.
        if (i > 1)
            ok = HMAC_Init_ex(hm, nullptr, 0, nullptr, nullptr) && HMAC_Update(hm, t, h);
        ok = ok && HMAC_Update(hm, info, infolen) && HMAC_Update(hm, &ctr, 1)
             && HMAC_Final(hm, t, nullptr);
        if (ok) {
            // The last block may be cut: for 42 bytes the takes are 32 and then 10.
            const size_t take = len - done < h ? len - done : h;
            std::memcpy(out + done, t, take);
            done += take;
        }
    }
    // Only the first h bytes were written.
    TESSARN_wipe(t, h);
    return ok;
}

// The extract step of a derive through the salt-keyed HMAC, keyed at the
// first derive after the salt or the digest was set; afterwards it holds
// its pads and no message.
int salted_extract(HkdfCtx *c, const EVP_MD *md, unsigned char *prk, size_t prklen)
{
    if (c->salted == nullptr && (c->salted = HMAC_CTX_new()) == nullptr)
        return 0;
    const bool keyed = c->salted_md == md;
    // The marker is cleared for the length of the run and set again only on success, so a failure
    // halfway cannot pass a half-used HMAC off as keyed.
    c->salted_md = nullptr;
    const int ok = hkdf_extract(c->salted, md, c->salt.data, c->salt.len, c->key.data, c->key.len, prk,
                                prklen, keyed);
    tsrn_hmac_ctx_forget(c->salted, ok);
    if (ok)
        c->salted_md = md;
    return ok;
}

// The expand step through the PRK-keyed HMAC; prk is used only when the
// HMAC has to be keyed. Afterwards it holds its pads and no message.
int prk_expand(HkdfCtx *c, const EVP_MD *md, const unsigned char *prk, size_t prklen, unsigned char *out,
               size_t len)
{
    if (c->prk == nullptr && (c->prk = HMAC_CTX_new()) == nullptr)
        return 0;
    // When this holds, the PRK argument is not read, which lets hkdf_run pass null for it.
    const bool keyed = c->prk_md == md;
    c->prk_md = nullptr;
    const int ok = hkdf_expand(c->prk, md, prk, prklen, c->info.data, c->info.len, out, len, keyed);
    tsrn_hmac_ctx_forget(c->prk, ok);
    if (ok)
        c->prk_md = md;
    return ok;
}

// ---- The built-in SHA-256, straight on its routines ----
// A derive runs its messages in one working state on the stack and wipes
// it, with the PRK, once at the end.

// The salt's pads, keyed at the first derive after the salt or the digest
// was set.
void key_salt(HkdfCtx *c, SHA256_CTX *w)
{
    // After a change of salt, unsalt has set the marker to null, so this one comparison catches a
    // new salt as well as a new digest.
    if (c->salted_md != c->digest.md) {
        tsrn_hmac_sha256_key(&c->salt_pads, w, &c->sha256, c->salt.data, c->salt.len);
        c->salted_md = c->digest.md;
    }
}

// HMAC(salt, key) into prk, under the salt's pads.
void direct_extract(HkdfCtx *c, SHA256_CTX *w, unsigned char prk[SHA256_DIGEST_LENGTH])
{
    const TSRN_SHA256_ROUTINES *r = &c->sha256;
    key_salt(c, w);
    // A key this short goes through the one-call form; the -1 stands where direct_expand passes
    // its counter byte, as the extract message has nothing after the key. Longer keys are hashed
    // in the usual start, update and finish steps.
    if (c->key.len <= TSRN_HMAC_SHA256_SHORT_MAX) {
        tsrn_hmac_sha256_short(&c->salt_pads, w, r, c->key.data, c->key.len, -1, prk);
        return;
    }
    tsrn_hmac_sha256_start(w, c->salt_pads.inner);
    tsrn_md32::update_by(w, r->block, c->key.data, c->key.len);
    tsrn_hmac_sha256_finish(w, c->salt_pads.outer, r, prk);
}

// T(1) T(2) ... under the PRK's pads, its first len bytes into out.
void direct_expand(const HkdfCtx *c, SHA256_CTX *w, unsigned char *out, size_t len)
{
    // Relies on direct_run for its limits: the PRK's pads are keyed, and len is at most 255
    // blocks, so the counter byte cannot wrap.
    const TSRN_SHA256_ROUTINES *r = &c->sha256;
    unsigned char t[SHA256_DIGEST_LENGTH];
    for (size_t i = 1, done = 0; done < len; i++) {
        const unsigned char ctr = (unsigned char)i;
        // The test is strict, unlike the one in direct_extract, because the counter adds one byte
        // to the message. Later blocks also begin with the previous block and so take the general
        // path.
        if (i == 1 && c->info.len < TSRN_HMAC_SHA256_SHORT_MAX) {
            tsrn_hmac_sha256_short(&c->prk_pads, w, r, c->info.data, c->info.len, ctr, t);
        } else {
            tsrn_hmac_sha256_start(w, c->prk_pads.inner);
            if (i > 1)
                tsrn_md32::update_by(w, r->block, t, sizeof(t));
            tsrn_md32::update_by(w, r->block, c->info.data, c->info.len);
            tsrn_md32::update_by(w, r->block, &ctr, 1);
            tsrn_hmac_sha256_finish(w, c->prk_pads.outer, r, t);
        }
        // Whole blocks are copied with a constant size, and only the last one can be partial: 42
        // bytes copy 32 and then 10, after which done equals len and the loop ends.
        if (len - done >= sizeof(t)) {
            std::memcpy(out + done, t, sizeof(t));
            done += sizeof(t);
        } else {
            std::memcpy(out + done, t, len - done);
            done = len;
        }
    }
    tsrn_mem::zero_small<sizeof(t)>(t);
}

// Refuses bad lengths and a null output before anything is keyed or written. The routines used
// after that report no failure, so the result from there on is 1.
int direct_run(HkdfCtx *c, unsigned char *out, size_t len)
{
    const EVP_MD *md = c->digest.md;
    const size_t h = SHA256_DIGEST_LENGTH;
    if (c->mode == kExtractOnly && len != h) {
        ERR_raise(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE);
        return 0;
    }
    if (out == nullptr || len > 255 * h)
        return 0;
    SHA256_CTX w;
    unsigned char prk[SHA256_DIGEST_LENGTH];
    switch (c->mode) {
    case kExtractOnly:
        direct_extract(c, &w, out);
        break;
    case kExpandOnly:
        // In this mode the key serves as the PRK itself and is not extracted first.
        if (c->prk_md != md) {
            tsrn_hmac_sha256_key(&c->prk_pads, &w, &c->sha256, c->key.data, c->key.len);
            c->prk_md = md;
        }
        direct_expand(c, &w, out, len);
        break;
    default:
        // The PRK's pads of an earlier derive stand for the extract.
        if (c->prk_md != md) {
            if (c->key.len <= TSRN_HMAC_SHA256_SHORT_MAX) {
                // The PRK goes from the extract straight into its pads.
                key_salt(c, &w);
                tsrn_hmac_sha256_short_key(&c->salt_pads, &w, &c->sha256, c->key.data, c->key.len,
                                           &c->prk_pads);
            } else {
                // A longer key takes the two-step way, with the PRK briefly on the stack; it is
                // wiped as soon as its pads exist.
                direct_extract(c, &w, prk);
                tsrn_hmac_sha256_key(&c->prk_pads, &w, &c->sha256, prk, h);
                tsrn_mem::zero_small<sizeof(prk)>(prk);
            }
            c->prk_md = md;
        }
        direct_expand(c, &w, out, len);
        break;
    }
    // The working state has processed keyed data, and each mode reaches this point once the checks
    // have passed.
    tsrn_mem::zero_small<sizeof(w)>(&w);
    return 1;
}

// The derive proper.
int hkdf_run(HkdfCtx *c, const EVP_MD *md, unsigned char *out, size_t keylen)
{
    // The direct route does its own length checks and keeps its pads in the context, so none of
    // the HMAC contexts is touched.
    if (c->direct)
        return direct_run(c, out, keylen);
    switch (c->mode) {
    case kExtractOnly:
        return salted_extract(c, md, out, keylen);
    case kExpandOnly:
        return prk_expand(c, md, c->key.data, c->key.len, out, keylen);
    default: {
        // The PRK-keyed HMAC of an earlier derive stands for the extract.
        if (c->prk_md == md)
            return prk_expand(c, md, nullptr, 0, out, keylen);
        const size_t h = digest_size(md);
        if (h == 0)
            return 0;
        // The PRK lives here only between the two steps and is wiped whether or not they succeed.
        // If the extract fails, the expand is skipped.
        unsigned char prk[kMaxH];
        int ok = salted_extract(c, md, prk, h) && prk_expand(c, md, prk, h, out, keylen);
        TESSARN_wipe(prk, h);
        return ok;
    }
    }
}

// Common body of the HKDF derives; set is the row's own setter, so that a fixed row applies its
// own key table. Parameters passed here are stored and stay in force for later derives.
int hkdf_derive(void *vctx, unsigned char *out, size_t keylen, const TSRN_PARAM params[],
                int (*set)(void *, const TSRN_PARAM[]))
{
    auto *c = static_cast<HkdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !set(c, params))
        return 0;
    // Read only after the setter has run, as that may have replaced the digest.
    const EVP_MD *md = c->digest.md;
    if (md == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    // Tests for a key that was never set; a key of length zero with a buffer behind it passes.
    if (c->key.data == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    if (keylen == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    return hkdf_run(c, md, out, keylen);
}

int hkdf_derive_entry(void *vctx, unsigned char *out, size_t keylen, const TSRN_PARAM params[])
{
    return hkdf_derive(vctx, out, keylen, params, hkdf_set_ctx_params);
}

int hkdf_fixed_derive_entry(void *vctx, unsigned char *out, size_t keylen,
                            const TSRN_PARAM params[])
{
    return hkdf_derive(vctx, out, keylen, params, hkdf_fixed_set_ctx_params);
}

// HKDF-Expand-Label: the HkdfLabel structure, then HKDF-Expand with it.
int tls13_expand_label(HMAC_CTX *hm, const EVP_MD *md, const unsigned char *secret, size_t secretlen,
                       const Bytes &prefix, const Bytes &label, const unsigned char *data,
                       size_t datalen, unsigned char *out, size_t outlen)
{
    // Room for the largest structure: a two-byte output length, then the label and the context,
    // each with a length byte and up to 255 bytes.
    unsigned char hkdflabel[2 + 1 + 255 + 1 + 255];
    // Prefix and label are written back to back under one length byte, so the limit of 255 applies
    // to their sum.
    const size_t lablen = prefix.len + label.len;
    if (outlen > 0xffff || lablen > 255 || datalen > 255)
        return 0;
    size_t n = 0;
    // The output length goes first, high byte first. For 32 bytes of output, a 6-byte prefix, a
    // 7-byte label and 32 bytes of data, the header is 0, 32, 13 and the whole structure takes 2 +
    // 1 + 13 + 1 + 32 = 49 bytes.
    hkdflabel[n++] = (unsigned char)(outlen >> 8);
    hkdflabel[n++] = (unsigned char)outlen;
    hkdflabel[n++] = (unsigned char)lablen;
    if (prefix.len > 0)
        std::memcpy(hkdflabel + n, prefix.data, prefix.len);
    n += prefix.len;
    if (label.len > 0)
        std::memcpy(hkdflabel + n, label.data, label.len);
    n += label.len;
    hkdflabel[n++] = (unsigned char)datalen;
    if (datalen > 0)
        std::memcpy(hkdflabel + n, data, datalen);
    n += datalen;
    return hkdf_expand(hm, md, secret, secretlen, hkdflabel, n, out, outlen);
}

// One step of the key schedule. The stored salt is the previous secret, which is first run through
// Expand-Label with the hash of an empty message as context; the result salts the extract of the
// key. A missing key or previous secret is replaced by h zero bytes, so unlike hkdf_derive this
// does not require a key.
int tls13_extract_secret(const HkdfCtx *c, HMAC_CTX *hm, const EVP_MD *md, unsigned char *out,
                         size_t outlen)
{
    // As long as the largest digest, so it can stand in for the key or the salt at whatever h is.
    static const unsigned char zeros[kMaxH] = {0};
    const size_t h = digest_size(md);
    if (h == 0)
        return 0;
    const unsigned char *insecret = c->key.data != nullptr ? c->key.data : zeros;
    const size_t insecretlen = c->key.data != nullptr ? c->key.len : h;
    unsigned char salt[kMaxH];
    const unsigned char *s = zeros;
    if (c->salt.data != nullptr) {
        unsigned char hash[kMaxH];
        unsigned int hashlen = 0;
        // Started and finished with no update between, which gives the hash of the empty message.
        EVP_MD_CTX *mctx = EVP_MD_CTX_new();
        const int hashed = mctx != nullptr && EVP_DigestInit_ex(mctx, md, nullptr)
                           && EVP_DigestFinal_ex(mctx, hash, &hashlen);
        EVP_MD_CTX_free(mctx);
        if (!hashed
            || !tls13_expand_label(hm, md, c->salt.data, c->salt.len, c->prefix, c->label, hash,
                                   hashlen, salt, h)) {
            TESSARN_wipe(salt, sizeof(salt));
            return 0;
        }
        s = salt;
    }
    int ok = hkdf_extract(hm, md, s, h, insecret, insecretlen, out, outlen);
    // The derived salt comes from a secret, so it is wiped here as well as on the failure path
    // above.
    TESSARN_wipe(salt, sizeof(salt));
    return ok;
}

int tls13_derive_entry(void *vctx, unsigned char *out, size_t outlen, const TSRN_PARAM params[])
{
    auto *c = static_cast<HkdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !tls13_set_ctx_params(c, params))
        return 0;
    const EVP_MD *md = c->digest.md;
    if (md == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    HMAC_CTX *hm = working_hmac(c);
    if (hm == nullptr)
        return 0;
    // The setter has refused the combined mode, so the other branch is extract-only. An unset key
    // in expand-only mode fails inside hkdf_expand, which takes no null PRK from an HMAC that is
    // not keyed.
    const int ok = c->mode == kExpandOnly
                       ? tls13_expand_label(hm, md, c->key.data, c->key.len, c->prefix, c->label,
                                            c->data.data, c->data.len, out, outlen)
                       : tls13_extract_secret(c, hm, md, out, outlen);
    // This HMAC is keyed afresh in each run and may serve two different keys in one derive, so
    // nothing is kept, whatever the outcome.
    tsrn_hmac_ctx_forget(hm, 0);
    return ok;
}

// ---- Queries ----

int hkdf_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    static const Key keys[] = {
        {"digest", DIGEST}, {"info", INFO}, {"mode", MODE}, {"salt", SALT}, {"size", SIZE}};
    auto *c = static_cast<HkdfCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, keys, &d))
        return 0;
    auto p = [&](int s) { return const_cast<TSRN_PARAM *>(d.p[s]); };
    if (p(SIZE) != nullptr) {
        // The expanding modes report SIZE_MAX, meaning no single fixed size; extract-only reports
        // the digest size and therefore needs a digest.
        size_t sz = SIZE_MAX;
        if (c->mode == kExtractOnly) {
            if (c->digest.md == nullptr) {
                ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
                return 0;
            }
            const int h = EVP_MD_get_size(c->digest.md);
            if (h <= 0)
                return 0;
            sz = (size_t)h;
        }
        if (!TSRN_PARAM_set_size_t(p(SIZE), sz))
            return 0;
    }
    if (p(DIGEST) != nullptr
        && (c->digest.md == nullptr
            || !TSRN_PARAM_set_utf8_string(p(DIGEST), EVP_MD_get0_name(c->digest.md))))
        return 0;
    if (p(MODE) != nullptr) {
        // The caller's parameter type decides whether the mode comes back as its name or its
        // number.
        int ok = p(MODE)->data_type == TSRN_PARAM_UTF8_STRING
                     ? TSRN_PARAM_set_utf8_string(p(MODE), kModeNames[c->mode])
                     : TSRN_PARAM_set_int(p(MODE), c->mode);
        if (!ok)
            return 0;
    }
    // Steps from SALT to INFO, which works because the two are neighbours in Slot; a slot put
    // between them would be answered with the info.
    for (int s = SALT; s <= INFO; s++) {
        if (p(s) == nullptr)
            continue;
        const Bytes &b = s == SALT ? c->salt : c->info;
        if (b.len == 0)
            p(s)->return_size = 0;
        else if (!TSRN_PARAM_set_octet_string(p(s), b.data, b.len))
            return 0;
    }
    return 1;
}

// Mode is listed twice because set_mode takes it as a string or as an integer.
#define MODE_PARAMS                                                  \
    {"mode", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},                 \
        {"mode", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},       \
        {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},             \
    {                                                                \
        "salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0               \
    }

const TSRN_PARAM hkdf_settable[] = {
    MODE_PARAMS,
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const TSRN_PARAM fixed_settable[] = {
    MODE_PARAMS,
    {"info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const TSRN_PARAM tls13_settable[] = {
    MODE_PARAMS,
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"prefix", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"label", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"data", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// The key is absent here and from the getter's own table, so it cannot be read back.
const TSRN_PARAM hkdf_gettable[] = {
    {"size", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mode", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mode", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *hkdf_settable_params(void *, void *)
{
    return hkdf_settable;
}
const TSRN_PARAM *fixed_settable_params(void *, void *)
{
    return fixed_settable;
}
const TSRN_PARAM *tls13_settable_params(void *, void *)
{
    return tls13_settable;
}
const TSRN_PARAM *hkdf_gettable_params(void *, void *)
{
    return hkdf_gettable;
}

}  // namespace

// Builds a dispatch table from the parts that differ between rows. The derive function calls a
// setter itself, so derivef and setf must be a matching pair, or parameters would be treated
// differently depending on the way they arrive.
#define HKDF_TABLE(name, newf, derivef, settablef, setf)                                        \
    extern "C" const TSRN_DISPATCH_ENTRY name[] = {                                             \
        TSRN_KDF_DISPATCH(newf, hkdf_dup, hkdf_free, hkdf_reset, derivef, settablef, setf,      \
                          hkdf_gettable_params, hkdf_get_ctx_params),                           \
    };

HKDF_TABLE(tsrn_kdf_hkdf_functions, hkdf_new, hkdf_derive_entry, hkdf_settable_params,
           hkdf_set_ctx_params)
HKDF_TABLE(tsrn_kdf_hkdf_sha256_functions, hkdf_sha256_new, hkdf_fixed_derive_entry,
           fixed_settable_params, hkdf_fixed_set_ctx_params)
HKDF_TABLE(tsrn_kdf_hkdf_sha384_functions, hkdf_sha384_new, hkdf_fixed_derive_entry,
           fixed_settable_params, hkdf_fixed_set_ctx_params)
HKDF_TABLE(tsrn_kdf_hkdf_sha512_functions, hkdf_sha512_new, hkdf_fixed_derive_entry,
           fixed_settable_params, hkdf_fixed_set_ctx_params)
HKDF_TABLE(tsrn_kdf_tls1_3_functions, hkdf_new, tls13_derive_entry, tls13_settable_params,
           tls13_set_ctx_params)
