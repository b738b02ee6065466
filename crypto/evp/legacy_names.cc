// The static cipher and digest descriptors of the classic algorithm names,
// their registration (with aliases) in the global object-name table, and
// the lookups by name.  A descriptor carries identity and sizes only: an
// initialisation given one fetches the named algorithm from a provider.
// The algorithms themselves are listed once, in crypto/evp_legacy_names.inc.
#include <string.h>

#include "crypto/aes_cbc_sha.h"
#include "crypto/evp.h"
#include "internal/cpucap.h"
#include "internal/evp_fetch.h"
#include "internal/init.h"
#include "internal/namemap.h"
#include "internal/obj_nids.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"

namespace {

// Cipher modes.
constexpr uint32_t kStream = EVP_CIPH_STREAM_CIPHER, kEcb = EVP_CIPH_ECB_MODE, kCbc = EVP_CIPH_CBC_MODE,
                   kCfb = EVP_CIPH_CFB_MODE, kOfb = EVP_CIPH_OFB_MODE, kCtr = EVP_CIPH_CTR_MODE,
                   kGcm = EVP_CIPH_GCM_MODE, kCcm = EVP_CIPH_CCM_MODE, kXts = EVP_CIPH_XTS_MODE,
                   kWrap = EVP_CIPH_WRAP_MODE, kOcb = EVP_CIPH_OCB_MODE;
// Bits some descriptors carry for compatibility; nothing in the library
// reads them.
constexpr uint32_t kCarried20 = 0x20, kCarried40 = 0x40, kCarried400 = 0x400;
// Flag sets of the families.
constexpr uint32_t kRandKey = EVP_CIPH_RAND_KEY;        // DES
constexpr uint32_t kVarKey = EVP_CIPH_VARIABLE_LENGTH;  // RC4, RC2, BF, CAST5
constexpr uint32_t kOwnCipher = EVP_CIPH_FLAG_CUSTOM_CIPHER | EVP_CIPH_CUSTOM_IV;  // key wrap
// Also part of kAead below, so a change here alters the AEAD descriptors as well as the XTS ones.
constexpr uint32_t kXtsBits = EVP_CIPH_CUSTOM_IV | kCarried20 | kCarried40 | kCarried400;
constexpr uint32_t kAead = EVP_CIPH_FLAG_AEAD_CIPHER | EVP_CIPH_FLAG_CUSTOM_CIPHER
                           | EVP_CIPH_CUSTOM_IV_LENGTH | kXtsBits;
constexpr uint32_t kStitched = EVP_CIPH_FLAG_AEAD_CIPHER | EVP_CIPH_FLAG_TLS1_1_MULTIBLOCK;
constexpr uint32_t kNoAlgParams = EVP_MD_FLAG_DIGALGID_ABSENT;

// Descriptor positions, named after their getters.
enum CipherIndex : int {
// Each list entry becomes one enumerator, and g_ciphers expands the same list through the same two
// macros. That keeps k_<getter> equal to the position of its descriptor, so a macro added to one
// expansion must be added to the other.
#define CIPHER(getter, ...) k_##getter,
#define STITCHED(getter, ...) k_##getter,
#include "crypto/evp_legacy_names.inc"
};
enum DigestIndex : int {
#define DIGEST(getter, ...) k_##getter,
#include "crypto/evp_legacy_names.inc"
};

// The value-initialised record leaves each member not set here zero or null. Being constexpr, it
// lets the table be built at compile time, so the descriptors need no start-up code and can be
// used from other static initialisers.
constexpr EVP_CIPHER cipher_desc(int nid, int block_size, int key_len, int iv_len, uint32_t flags)
{
    EVP_CIPHER c{};
    c.nid = nid;
    c.block_size = block_size;
    c.key_len = key_len;
    c.iv_len = iv_len;
    c.flags = flags;
    c.origin = EVP_ORIG_GLOBAL;
    return c;
}

// type identifies the digest itself, and pkey_type the signature algorithm paired with it;
// EVP_add_digest turns a differing, non-zero pkey_type into extra alias names.
constexpr EVP_MD digest_desc(int type, int pkey_type, int md_size, int block_size, uint32_t flags)
{
    EVP_MD md{};
    md.type = type;
    md.pkey_type = pkey_type;
    md.md_size = md_size;
    md.block_size = block_size;
    md.flags = flags;
    md.origin = EVP_ORIG_GLOBAL;
    return md;
}

// Indexed by CipherIndex. The name table and the getters hand out pointers into this array, so
// entries are shared and never freed.
constexpr EVP_CIPHER g_ciphers[] = {
#define CIPHER(getter, nid, block, key, iv, flags) cipher_desc(nid, block, key, iv, flags),
#define STITCHED(getter, nid, block, key, iv, flags) cipher_desc(nid, block, key, iv, flags),
#include "crypto/evp_legacy_names.inc"
};

constexpr EVP_MD g_digests[] = {
#define DIGEST(getter, nid, pkey_nid, size, block, flags) digest_desc(nid, pkey_nid, size, block, flags),
#include "crypto/evp_legacy_names.inc"
};

// The stitched AES-CBC-HMAC ciphers exist only with the AES instructions;
// the SHA-256 pair also asks the combined AES-CBC/SHA-256 routine (called
// without data) whether it is present.
const EVP_CIPHER *hmac_cipher(size_t index)
{
    if (!tsrn_cap_aesni())
        return nullptr;
    // The short name tells the two stitched families apart: one containing "-HMAC-SHA256" needs
    // the extra probe below, while one ending in "-HMAC-SHA1" passes on the AES instructions
    // alone.
    const char *sn = OBJ_nid2sn(g_ciphers[index].nid);
    if (sn == nullptr)
        return nullptr;
    if (strstr(sn, "-HMAC-SHA256") != nullptr &&
        aesni_cbc_sha256_enc(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr) != 1)
        return nullptr;
    return &g_ciphers[index];
}

// The object-name table stores its values as const char pointers, so descriptors are cast on the
// way in and cast back by the typed lookups.
const char *as_data(const void *p)
{
    return static_cast<const char *>(p);
}

// State handed through the name walk's void pointer: the kind of entry wanted and the first match.
struct FindArg {
    int type;
    const char *found;
};

// Called once per linked name. After the first hit the remaining calls do nothing, so the order of
// the walk decides which descriptor wins.
void find_legacy(const char *name, void *arg)
{
    auto *fa = static_cast<FindArg *>(arg);
    if (fa->found == nullptr)
        fa->found = OBJ_NAME_get(name, fa->type);
}

// The descriptor behind a name: the legacy table first, then every name
// the context's name map links to it.
const char *get_by_name(TSRN_LIB_CTX *libctx, const char *name, int type)
{
    // Only the names of the requested kind are initialised, and this must succeed before the table
    // is read.
    uint64_t opt = type == OBJ_NAME_TYPE_CIPHER_METH ? TESSARN_INIT_CIPHER_NAMES
                                                     : TESSARN_INIT_DIGEST_NAMES;
    if (name == nullptr || !TESSARN_init_crypto(opt, nullptr))
        return nullptr;
    // A hit here returns without consulting libctx, so the context matters only for names the
    // legacy table lacks.
    if (const char *d = OBJ_NAME_get(name, type))
        return d;
    TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(libctx);
    if (map == nullptr)
        return nullptr;
    int id = tsrn_namemap_name_to_number(map, name);
    // Zero means the map does not know the name yet.
    if (id == 0) {
        // A fetch loads the providers' names into the map; its errors are
        // not the caller's.
        ERR_set_mark();
        // The fetched method is released at once: the fetch is wanted only for its side effect on
        // the name map, which is asked again below.
        if (type == OBJ_NAME_TYPE_CIPHER_METH)
            EVP_CIPHER_free(EVP_CIPHER_fetch(libctx, name, nullptr));
        else
            EVP_MD_free(EVP_MD_fetch(libctx, name, nullptr));
        ERR_pop_to_mark();
        id = tsrn_namemap_name_to_number(map, name);
        if (id == 0)
            return nullptr;
    }
    // Example: if X is missing from the legacy table but the map gives X and Y the same number,
    // and Y is in the table, a lookup of X returns Y's descriptor. If none of the linked names is
    // there, the result is null.
    FindArg fa{type, nullptr};
    tsrn_namemap_for_each_name(map, id, find_legacy, &fa);
    return fa.found;
}

// Accumulator for set_legacy_nid, which folds the names of one algorithm into a single NID.
struct NidWalk {
    int type;
    int nid;  // 0 none yet, -1 conflicting
};

void set_legacy_nid(const char *name, void *arg)
{
    auto *w = static_cast<NidWalk *>(arg);
    // Once a conflict is recorded the lookup is skipped, so -1 stays to the end. A name with no
    // legacy descriptor leaves the result unchanged.
    const char *d = w->nid == -1 ? nullptr : OBJ_NAME_get(name, w->type);
    if (d == nullptr)
        return;
    // The table returns an untyped pointer, so the kind asked for decides the cast; a cipher keeps
    // its NID in nid, a digest in type.
    int nid = w->type == OBJ_NAME_TYPE_CIPHER_METH
                  ? reinterpret_cast<const EVP_CIPHER *>(d)->nid
                  : reinterpret_cast<const EVP_MD *>(d)->type;
    // With descriptors of NID 5, 5 and 5 the result is 5; with 5 and then 7 it becomes -1.
    if (w->nid == 0)
        w->nid = nid;
    else if (w->nid != nid)
        w->nid = -1;
}

}  // namespace

extern "C" {

// Returns the NID shared by the names of one provider algorithm. Zero is a normal answer meaning
// that no name has a legacy descriptor; -1 comes with an error, either because the walk failed or
// because the names disagree.
int evp_legacy_nid(TSRN_PROVIDER *prov, int name_id, int type)
{
    NidWalk w{type, 0};
    if (!evp_for_each_name(prov, name_id, set_legacy_nid, &w) || w.nid == -1) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    return w.nid;
}

// Null is accepted and reported as failure, because hmac_cipher yields null for a stitched cipher
// the processor cannot run and evp_add_all_ciphers passes that straight in.
int EVP_add_cipher(const EVP_CIPHER *c)
{
    if (c == nullptr)
        return 0;
    if (!OBJ_NAME_add(OBJ_nid2sn(c->nid), OBJ_NAME_TYPE_CIPHER_METH, as_data(c)))
        return 0;
    // Short and long names both lead to the same descriptor. If this second step fails, the short
    // name stays registered.
    return OBJ_NAME_add(OBJ_nid2ln(c->nid), OBJ_NAME_TYPE_CIPHER_METH, as_data(c));
}

int EVP_add_digest(const EVP_MD *md)
{
    const char *name = OBJ_nid2sn(md->type);
    int r = OBJ_NAME_add(name, OBJ_NAME_TYPE_MD_METH, as_data(md));
    if (r == 0)
        return 0;
    r = OBJ_NAME_add(OBJ_nid2ln(md->type), OBJ_NAME_TYPE_MD_METH, as_data(md));
    if (r == 0)
        return 0;
    // With type T and a different pkey_type P, the short and long names of T map to the
    // descriptor, while those of P become aliases of T's short name. An alias stores a name as its
    // value, not a descriptor, hence the OBJ_NAME_ALIAS bit.
    if (md->pkey_type != 0 && md->type != md->pkey_type) {
        r = OBJ_NAME_add(OBJ_nid2sn(md->pkey_type), OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, name);
        if (r == 0)
            return 0;
        r = OBJ_NAME_add(OBJ_nid2ln(md->pkey_type), OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, name);
    }
    return r;
}

// The list is expanded into one registration per entry. Results are ignored, so one entry that
// cannot be added does not stop the others.
void evp_add_all_ciphers(void)
{
    constexpr int kAlias = OBJ_NAME_TYPE_CIPHER_METH | OBJ_NAME_ALIAS;
#define CIPHER(getter, ...) EVP_add_cipher(&g_ciphers[k_##getter]);
// Goes through hmac_cipher rather than the table, so that names of unavailable stitched ciphers
// are not registered.
#define STITCHED(getter, ...) EVP_add_cipher(hmac_cipher(k_##getter));
#define CIPHER_ALIAS(alias, name) OBJ_NAME_add(alias, kAlias, name);
#include "crypto/evp_legacy_names.inc"
}

// Works as evp_add_all_ciphers does, but without an availability test, since each digest
// descriptor is registered unconditionally.
void evp_add_all_digests(void)
{
    constexpr int kAlias = OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS;
#define DIGEST(getter, ...) EVP_add_digest(&g_digests[k_##getter]);
#define DIGEST_ALIAS(alias, name) OBJ_NAME_add(alias, kAlias, name);
#include "crypto/evp_legacy_names.inc"
}

// The cast matches as_data: entries of the cipher type were stored from EVP_CIPHER pointers.
const EVP_CIPHER *evp_get_cipher_by_name_ex(TSRN_LIB_CTX *libctx, const char *name)
{
    return reinterpret_cast<const EVP_CIPHER *>(
        get_by_name(libctx, name, OBJ_NAME_TYPE_CIPHER_METH));
}

const EVP_MD *evp_get_digest_by_name_ex(TSRN_LIB_CTX *libctx, const char *name)
{
    return reinterpret_cast<const EVP_MD *>(get_by_name(libctx, name, OBJ_NAME_TYPE_MD_METH));
}

const EVP_CIPHER *EVP_get_cipher_by_name(const char *name)
{
    return evp_get_cipher_by_name_ex(nullptr, name);
}

const EVP_MD *EVP_get_digest_by_name(const char *name)
{
    return evp_get_digest_by_name_ex(nullptr, name);
}

// Maps an HMAC identifier to its underlying digest, for example NID_hmacWithSHA256 to NID_SHA256.
// An identifier not in the table gives 0, which callers must treat as no match.
int tsrn_hmac_nid_to_md_nid(int hmac_nid)
{
    static constexpr int kPrf[][2] = {
        {NID_hmacWithSHA1, NID_SHA1},
        {NID_hmacWithMD5, NID_MD5},
        {NID_hmacWithSHA224, NID_SHA224},
        {NID_hmacWithSHA256, NID_SHA256},
        {NID_hmacWithSHA384, NID_SHA384},
        {NID_hmacWithSHA512, NID_SHA512},
        {NID_id_HMACGostR3411_94, NID_md_gost94},
        {NID_id_tc26_hmac_gost_3411_2012_256, NID_md_gost12_256},
        {NID_id_tc26_hmac_gost_3411_2012_512, NID_md_gost12_512},
        {NID_id_hmacWithSHA3_224, NID_SHA3_224},
        {NID_id_hmacWithSHA3_256, NID_SHA3_256},
        {NID_id_hmacWithSHA3_384, NID_SHA3_384},
        {NID_id_hmacWithSHA3_512, NID_SHA3_512},
        {NID_hmacWithSHA512_224, NID_SHA512_224},
        {NID_hmacWithSHA512_256, NID_SHA512_256},
    };
    for (const auto &row : kPrf)
        if (row[0] == hmac_nid)
            return row[1];
    return 0;
}

/* ---- Getters ---- */

#define CIPHER(getter, ...)                                                                       \
    const EVP_CIPHER *getter(void) { return &g_ciphers[k_##getter]; }
// Unlike the plain cipher and digest getters, these can return null, and they repeat the processor
// test on each call.
#define STITCHED(getter, ...)                                                                     \
    const EVP_CIPHER *getter(void) { return hmac_cipher(k_##getter); }
#define DIGEST(getter, ...)                                                                       \
    const EVP_MD *getter(void) { return &g_digests[k_##getter]; }
#include "crypto/evp_legacy_names.inc"

}  // extern "C"
