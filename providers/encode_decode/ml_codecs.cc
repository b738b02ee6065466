// ML-DSA and ML-KEM key codecs: the private key travels in a PrivateKeyInfo
// in one of six byte layouts chosen by the "input_formats" and
// "output_formats" settings; the public key in a SubjectPublicKeyInfo with a
// fixed 22-byte prefix.
#include "ml_codecs.h"

#include <cstring>

#include "../keymgmt/pq_kmgmt.h"
#include "../prov_ctx.h"
#include "internal/codec.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/proverr.h"
#include "tessarn/x509.h"

namespace {

// Reads and writes ML-DSA and ML-KEM keys as DER or raw octets and prints them as text. Both
// families share one path: a row of kSets gives the sizes, six layouts are built from those sizes,
// and a preference string filters and orders them. Readers take the enabled layout that fits the
// input, and writers take the first one the key can fill. The family-specific functions add their
// key calls around these shared helpers, as callbacks in the writers and the public-key readers.
// The layout list points into an array on the caller's stack, and parsed private pieces point into
// the decoded PrivateKeyInfo, so both owners must outlive their use.
constexpr size_t kDsaSeed = ML_DSA_SEED_BYTES;
constexpr size_t kKemSeed = ML_KEM_SEED_BYTES;

// A set of either family: its number, name, sizes and OID's last arc.
struct SetInfo {
    // Doubles as the object identifier number: read_p8 compares it with OBJ_obj2nid, and the
    // writers look it up from the key's evp_type.
    int type;
    const char *name;
    bool kem;
    size_t seed, priv, pub;
    // Written as a single OID byte by tsrn_ml_common_spki_prefix, so it has to stay below 128,
    // where a base-128 arc still fits one byte.
    unsigned char arc;
};

// Every layout, length check and DER header here is computed from these byte counts, so a wrong
// size makes valid keys unreadable. The two-byte DER lengths used below also need the private and
// public sizes to lie between 256 and 65535.
constexpr SetInfo kSets[] = {
    {1457, "ML-DSA-44", false, kDsaSeed, 2560, 1312, 0x11},
    {1458, "ML-DSA-65", false, kDsaSeed, 4032, 1952, 0x12},
    {1459, "ML-DSA-87", false, kDsaSeed, 4896, 2592, 0x13},
    {ML_KEM_512_TYPE, "ML-KEM-512", true, kKemSeed, 1632, 800, 0x01},
    {ML_KEM_768_TYPE, "ML-KEM-768", true, kKemSeed, 2400, 1184, 0x02},
    {ML_KEM_1024_TYPE, "ML-KEM-1024", true, kKemSeed, 3168, 1568, 0x03},
};

// Asking for the family as well as the number makes an ML-DSA entry point return null for an
// ML-KEM number and the reverse, before any input is read.
const SetInfo *set_of(int type, bool kem)
{
    for (const SetInfo &s : kSets)
        if (s.type == type && s.kem == kem)
            return &s;
    return nullptr;
}

// Null means the setting is absent, which tsrn_ml_common_pkcs8_fmt_order takes as every layout in
// table order.
const char *config(void *provctx, const char *name)
{
    return tsrn_prov_ctx_get_param_string(static_cast<const TsrnProvCtx *>(provctx), name,
                                          nullptr);
}

bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == ',';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// A token matches when it is a leading part of the name in any case, so "SEED" fits both
// "seed-priv" and "seed-only". The check for the name's end comes first, so a token longer than
// the name fails without reading past it.
bool prefix_matches(const char *name, const char *tok, size_t len)
{
    for (size_t i = 0; i < len; i++)
        if (name[i] == '\0' || lower(name[i]) != lower(tok[i]))
            return false;
    return true;
}

// The format whose layout the octets have, walking the ordered list.
const ML_COMMON_PKCS8_FMT *match_format(const ML_COMMON_PKCS8_FMT_PREF *list,
                                        const unsigned char *p, size_t len)
{
    for (; list->fmt != nullptr; list++) {
        const ML_COMMON_PKCS8_FMT *f = list->fmt;
        // The length is compared before any octet is read. Since total is at least magic_len, the
        // loop below stays inside the input.
        if (f->total != len)
            continue;
        uint32_t lead = 0;
        // Builds the tag big-endian: 30 82 0a 26 becomes 0x30820a26. The bare layouts have
        // magic_len 0 and magic 0, so for them the length alone decides.
        for (int i = 0; i < f->magic_len; i++)
            lead = (lead << 8) | p[i];
        if (lead == f->magic)
            return f;
    }
    return nullptr;
}

// The pieces of octets laid out as f: seed and private key (null when the
// layout has none); false on a tag or offset mismatch.
bool parse_layout(const ML_COMMON_PKCS8_FMT &f, const unsigned char *p, size_t len,
                  const unsigned char **seed, const unsigned char **priv)
{
    size_t pos = (size_t)f.magic_len;
    *seed = *priv = nullptr;
    // There is no bounds check of its own here: the caller has matched len against f.total, which
    // covers every tag and field read below.
    if (f.seed_len != 0) {
        if (f.seed_tag) {
            // An OCTET STRING tag followed by a one-byte length, which works because the seed
            // sizes are below 128.
            if (p[pos] != 0x04 || p[pos + 1] != f.seed_len)
                return false;
            pos += 2;
        }
        if (pos != f.seed_off)
            return false;
        *seed = p + pos;
        pos += f.seed_len;
    }
    if (f.priv_len != 0) {
        if (f.priv_tag) {
            // An OCTET STRING tag with a two-byte length: for ML-DSA-44, 2560 private bytes give
            // 04 82 0a 00.
            if (p[pos] != 0x04 || p[pos + 1] != 0x82 || p[pos + 2] != (f.priv_len >> 8) ||
                p[pos + 3] != (f.priv_len & 0xff))
                return false;
            pos += 4;
        }
        if (pos != f.priv_off)
            return false;
        *priv = p + pos;
        pos += f.priv_len;
    }
    // The public part is stepped over and not handed out, so a reader of "oqskeypair" input gets
    // the private key alone and does not compare the public copy.
    if (f.pub_len != 0) {
        if (pos != f.pub_off)
            return false;
        pos += f.pub_len;
    }
    // For ML-DSA-44 in "seed-priv", pos runs 4, 6, 38, 42 and 2602, which must be the whole input.
    return pos == len;
}

// The private-key octets of a PrivateKeyInfo for the set, in an enabled
// layout; the chosen layout and its seed and private key.
struct P8Parts {
    // Borrowed pointers into the octets owned by the PKCS8_PRIV_KEY_INFO; they die when it is
    // freed. Null means the layout lacks that piece.
    const unsigned char *seed = nullptr, *priv = nullptr;
};

// Decodes the wrapper, checks its algorithm, then matches and splits the inner octets. *p8out is
// set even when the result is false, so the caller frees it on every path, and after a success not
// before it has finished with parts.
bool read_p8(const unsigned char *der, size_t len, const SetInfo &set, void *provctx,
             PKCS8_PRIV_KEY_INFO **p8out, P8Parts *parts)
{
    const unsigned char *cur = der;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cur, (long)len);
    *p8out = p8;
    const ASN1_OBJECT *obj = nullptr;
    const unsigned char *pk = nullptr;
    int pklen = 0;
    const X509_ALGOR *alg = nullptr;
    // Undecodable input or a key of another algorithm returns false without an error raised here,
    // while later failures such as unexpected parameters or no matching layout do raise one.
    if (p8 == nullptr || !PKCS8_pkey_get0(&obj, &pk, &pklen, &alg, p8) ||
        OBJ_obj2nid(obj) != set.type)
        return false;
    ML_COMMON_PKCS8_FMT formats[kMlCommonFormats];
    tsrn_ml_common_pkcs8_formats(formats, set.seed, set.priv, set.pub);
    ML_COMMON_PKCS8_FMT_PREF *list = tsrn_ml_common_pkcs8_fmt_order(
        set.name, formats, "input",
        config(provctx, set.kem ? "ml-kem.input_formats" : "ml-dsa.input_formats"));
    if (list == nullptr)
        return false;
    bool ok = false;
    int ptype = V_ASN1_UNDEF;
    X509_ALGOR_get0_fields(nullptr, &ptype, nullptr, alg);
    // The algorithm identifier of these sets carries no parameters, so even an explicit NULL is
    // refused.
    if (ptype != V_ASN1_UNDEF) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_UNEXPECTED_KEY_PARAMETERS,
                       "unexpected parameters with a PKCS#8 %s private key", set.name);
    } else if (pklen >= 4) {
        const ML_COMMON_PKCS8_FMT *f = match_format(list, pk, (size_t)pklen);
        if (f == nullptr || (f->seed_len != 0 && f->seed_len != set.seed) ||
            (f->priv_len != 0 && f->priv_len != set.priv) ||
            (f->pub_len != 0 && f->pub_len != set.pub))
            ERR_raise_data(ERR_LIB_PROV,
                           set.kem ? PROV_R_ML_KEM_NO_FORMAT : PROV_R_ML_DSA_NO_FORMAT,
                           "no matching enabled %s private key input formats", set.name);
        else
            ok = parse_layout(*f, pk, (size_t)pklen, &parts->seed, &parts->priv);
    }
    // Reached by every path that obtained the list, so new checks above should set ok and not
    // return early.
    TSRN_free(list);
    return ok;
}

// Writes the private-key octets in layout f; the seed, private and public
// encodings come from fill (which writes n bytes for part 0, 1 or 2).
template <typename Fill> bool write_layout(const ML_COMMON_PKCS8_FMT &f, unsigned char *out, Fill fill)
{
    size_t pos = 0;
    // Emits the tag from its top byte down; with magic_len 2 and magic 0x8020 the shifts are 8 and
    // 0, giving 80 20.
    for (int i = f.magic_len - 1; i >= 0; i--)
        out[pos++] = (unsigned char)(f.magic >> (8 * i));
    if (f.seed_len != 0) {
        if (f.seed_tag) {
            out[pos++] = 0x04;
            out[pos++] = (unsigned char)f.seed_len;
        }
        // The running position must agree with the offset in the table before fill writes, so a
        // mismatch between the tag flags and the offsets stops the write instead of producing a
        // shifted key.
        if (pos != f.seed_off || !fill(0, out + pos, f.seed_len))
            return false;
        pos += f.seed_len;
    }
    if (f.priv_len != 0) {
        if (f.priv_tag) {
            out[pos++] = 0x04;
            out[pos++] = 0x82;
            out[pos++] = (unsigned char)(f.priv_len >> 8);
            out[pos++] = (unsigned char)f.priv_len;
        }
        if (pos != f.priv_off || !fill(1, out + pos, f.priv_len))
            return false;
        pos += f.priv_len;
    }
    if (f.pub_len != 0) {
        // Of the six layouts, "oqskeypair" is the one with a public part; it follows the private
        // key directly, without a tag of its own.
        if (pos != f.pub_off || !fill(2, out + pos, f.pub_len))
            return false;
        pos += f.pub_len;
    }
    // Confirms that the buffer, allocated with f.total bytes, was filled completely, so no
    // uninitialised bytes go out.
    return pos == f.total;
}

// Picks the layout, allocates and fills. The result is the length, or 0 on failure, and *out is
// assigned only after a complete write; the caller then owns the secure memory.
template <typename Fill>
int write_prvkey(const SetInfo &set, bool has_seed, const char *preference, unsigned char **out,
                 Fill fill)
{
    ML_COMMON_PKCS8_FMT formats[kMlCommonFormats];
    tsrn_ml_common_pkcs8_formats(formats, set.seed, set.priv, set.pub);
    ML_COMMON_PKCS8_FMT_PREF *list =
        tsrn_ml_common_pkcs8_fmt_order(set.name, formats, "output", preference);
    if (list == nullptr)
        return 0;
    const ML_COMMON_PKCS8_FMT *f = nullptr;
    // The first layout in preference order that the key can satisfy wins; those with a seed are
    // passed over when has_seed is false. With all six enabled, a key with a seed gets "seed-priv"
    // and one without gets "priv-only".
    for (const ML_COMMON_PKCS8_FMT_PREF *l = list; l->fmt != nullptr && f == nullptr; l++)
        if (has_seed || l->fmt->seed_len == 0)
            f = l->fmt;
    // The list can go while f stays valid, because f points into the local formats array and not
    // into the list.
    TSRN_free(list);
    if (f == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, set.kem ? PROV_R_ML_KEM_NO_FORMAT : PROV_R_ML_DSA_NO_FORMAT,
                       "no matching enabled %s private key output formats", set.name);
        return 0;
    }
    // A length query ends here, before fill is called, so it does not show that the key can really
    // be encoded.
    if (out == nullptr)
        return (int)f->total;
    auto *buf = static_cast<unsigned char *>(TSRN_secure_malloc(f->total));
    if (buf == nullptr)
        return 0;
    if (!write_layout(*f, buf, fill)) {
        ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "error encoding %s private key",
                       set.name);
        // Some private bytes may already have been written, so the buffer is wiped as it is freed.
        TSRN_secure_clear_free(buf, f->total);
        return 0;
    }
    *out = buf;
    return (int)f->total;
}

bool read_spki(const unsigned char *der, size_t len, const SetInfo &set)
{
    unsigned char prefix[22];
    // The exact size is tested before memcmp, so at least 22 bytes are there to compare and
    // trailing data is refused. Comparing bytes instead of parsing DER accepts one encoding per
    // set.
    return tsrn_ml_common_spki_prefix(set.type, prefix) && len == set.pub + sizeof(prefix) &&
           std::memcmp(der, prefix, sizeof(prefix)) == 0;
}

// A public key of the set from a SubjectPublicKeyInfo with its fixed
// prefix; null without an error for input of another size or prefix.
template <typename Key, typename New, typename Load, typename Free>
Key *spki_key(const unsigned char *der, size_t len, const SetInfo *set, void *provctx,
              const char *propq, New new_key, Load load, Free free_key)
{
    if (set == nullptr || der == nullptr || !read_spki(der, len, *set))
        return nullptr;
    TSRN_LIB_CTX *libctx =
        provctx != nullptr
            ? reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx)
            : nullptr;
    // The key starts right after the 22 prefix bytes, whose last one is the BIT STRING's count of
    // unused bits. A failed load frees the new key, so the caller sees either a filled key or
    // null.
    Key *key = new_key(libctx, propq, set->type);
    if (key != nullptr && !load(key, der + 22, set->pub)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_ENCODING,
                       "error parsing %s public key from input SPKI", set->name);
        free_key(key);
        key = nullptr;
    }
    return key;
}

}  // namespace

void tsrn_ml_common_pkcs8_formats(ML_COMMON_PKCS8_FMT out[kMlCommonFormats], size_t n, size_t s,
                                  size_t p)
{
    // Outer SEQUENCE header (4), seed tag (2), seed, private tag (4), private key. For ML-DSA-44
    // with its 32-byte seed this is 4 + 2 + 32 + 4 + 2560 = 2602, and the magic holds the content
    // length 2598 as 0x30820a26.
    const size_t sp_total = 4 + 2 + n + 4 + s;
    out[0] = {"seed-priv", sp_total, 4, (uint32_t)(0x30820000u | (sp_total - 4)), true, 6, n,
              true, 6 + n + 4, s, 0, 0};
    out[1] = {"priv-only", 4 + s, 4, (uint32_t)(0x04820000u | s), false, 0, 0, false, 4, s, 0, 0};
    // One OCTET STRING holds private and public key back to back: for ML-DSA-44 its length is 2560
    // + 1312 = 3872, so the magic is 0x04820f20.
    out[2] = {"oqskeypair", 4 + s + p, 4, (uint32_t)(0x04820000u | (s + p)), false, 0, 0, false,
              4, s, 4 + s, p};
    // The tag is 0x80, a context-specific one, with a one-byte length: a 32-byte seed gives
    // 0x8020.
    out[3] = {"seed-only", 2 + n, 2, (uint32_t)(0x8000u | n), false, 2, n, false, 0, 0, 0, 0};
    out[4] = {"bare-priv", s, 0, 0, false, 0, 0, false, 0, s, 0, 0};
    out[5] = {"bare-seed", n, 0, 0, false, 0, n, false, 0, 0, 0, 0};
}

ML_COMMON_PKCS8_FMT_PREF *tsrn_ml_common_pkcs8_fmt_order(const char *alg_name,
                                                         const ML_COMMON_PKCS8_FMT *formats,
                                                         const char *direction,
                                                         const char *preference)
{
    // Zeroed memory with one extra entry supplies both the terminating null fmt and the starting
    // rank 0, which means not selected. The entries point into formats, so that array must outlive
    // the list; the caller frees the list with TSRN_free.
    auto *list = static_cast<ML_COMMON_PKCS8_FMT_PREF *>(
        TSRN_zalloc((kMlCommonFormats + 1) * sizeof(ML_COMMON_PKCS8_FMT_PREF)));
    if (list == nullptr)
        return nullptr;
    for (int i = 0; i < kMlCommonFormats; i++)
        list[i].fmt = &formats[i];
    if (preference == nullptr)
        return list;
    int rank = 0;
    // Ranks follow the order of the tokens. "priv-only, bare" ranks "priv-only" 1 and "bare-priv"
    // 2, the latter being the first table name that begins with "bare". The loop stops early once
    // all six are ranked.
    for (const char *p = preference; *p != '\0' && rank < kMlCommonFormats;) {
        while (is_separator(*p))
            p++;
        const char *tok = p;
        while (*p != '\0' && !is_separator(*p))
            p++;
        const size_t len = (size_t)(p - tok);
        // Happens when separators end the string; p is then at the terminator and the loop
        // condition ends the scan.
        if (len == 0)
            continue;
        for (int i = 0; i < kMlCommonFormats; i++) {
            // Skipping ranked entries lets a repeated token move on: "seed seed" selects
            // "seed-priv", then "seed-only". A token that fits no unranked name is ignored without
            // an error.
            if (list[i].rank == 0 && prefix_matches(list[i].fmt->name, tok, len)) {
                list[i].rank = ++rank;
                break;
            }
        }
    }
    if (rank == 0) {
        TSRN_free(list);
        // ML-KEM sets report their own reason.
        const bool kem = std::strncmp(alg_name, "ML-KEM", 6) == 0;
        ERR_raise_data(ERR_LIB_PROV, kem ? PROV_R_ML_KEM_NO_FORMAT : PROV_R_ML_DSA_NO_FORMAT,
                       "no %s private key %s formats are enabled", alg_name, direction);
        return nullptr;
    }
    // Ranked entries first, by rank; the unranked ones are cut off.
    ML_COMMON_PKCS8_FMT_PREF sorted[kMlCommonFormats + 1] = {};
    for (int i = 0; i < kMlCommonFormats; i++)
        if (list[i].rank != 0)
            sorted[list[i].rank - 1] = list[i];
    // Copies the terminator too: at most six slots of the zeroed array are filled, so the entry
    // after the last ranked one has a null fmt.
    std::memcpy(list, sorted, sizeof(sorted));
    return list;
}

int tsrn_ml_common_spki_prefix(int evp_type, unsigned char prefix[22])
{
    const SetInfo *set = set_of(evp_type, false);
    if (set == nullptr)
        set = set_of(evp_type, true);
    if (set == nullptr)
        return 0;
    // The outer length counts the 13-byte algorithm identifier, the 4-byte BIT STRING header, the
    // unused-bits byte and the key; the inner one counts the last two. ML-DSA-44 gives 1330 (05
    // 32) and 1313 (05 21).
    const size_t outer = set->pub + 18, bits = set->pub + 1;
    const unsigned char bytes[22] = {0x30, 0x82, (unsigned char)(outer >> 8), (unsigned char)outer,
                                     0x30, 0x0b, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03,
                                     0x04, (unsigned char)(set->kem ? 0x04 : 0x03), set->arc,
                                     0x03, 0x82, (unsigned char)(bits >> 8), (unsigned char)bits,
                                     0x00};
    std::memcpy(prefix, bytes, sizeof(bytes));
    return 1;
}

ML_DSA_KEY *tsrn_ml_dsa_d2i_PKCS8(const unsigned char *der, size_t len, int evp_type,
                                  void *provctx, const char *propq)
{
    const SetInfo *set = set_of(evp_type, false);
    if (set == nullptr)
        return nullptr;
    PKCS8_PRIV_KEY_INFO *p8 = nullptr;
    P8Parts parts;
    ML_DSA_KEY *key = nullptr;
    // The chain stops at the first failure: if read_p8 or the allocation fails, key stays null,
    // and if storing the pieces fails, the new key is freed. Absent pieces are passed as null with
    // length 0.
    if (read_p8(der, len, *set, provctx, &p8, &parts) &&
        (key = tsrn_ml_dsa_kmgmt_key_new(provctx, propq, evp_type)) != nullptr &&
        !tsrn_ml_dsa_set_prekey(key, 0, 0, parts.seed, parts.seed != nullptr ? set->seed : 0,
                                parts.priv, parts.priv != nullptr ? set->priv : 0)) {
        tsrn_ml_dsa_key_free(key);
        key = nullptr;
    }
    // Has to come after the last use of parts, whose pointers lead into p8.
    PKCS8_PRIV_KEY_INFO_free(p8);
    return key;
}

ML_KEM_KEY *tsrn_ml_kem_d2i_PKCS8(const unsigned char *der, size_t len, int evp_type,
                                  void *provctx, const char *propq)
{
    const SetInfo *set = set_of(evp_type, true);
    if (set == nullptr)
        return nullptr;
    PKCS8_PRIV_KEY_INFO *p8 = nullptr;
    P8Parts parts;
    ML_KEM_KEY *key = nullptr;
    if (read_p8(der, len, *set, provctx, &p8, &parts) &&
        (key = tsrn_ml_kem_kmgmt_key_new(provctx, propq, evp_type)) != nullptr) {
        bool ok = true;
        if (parts.seed != nullptr && tsrn_ml_kem_set_seed(parts.seed, set->seed, key) == nullptr) {
            ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "error storing %s private key seed",
                           set->name);
            ok = false;
        }
        // The encoded private key is copied, not parsed, into memory held by the key, because the
        // source octets vanish with p8 below. A layout with both pieces leaves the seed and
        // pending_dk set together.
        if (ok && parts.priv != nullptr) {
            key->pending_dk = static_cast<uint8_t *>(TSRN_secure_malloc(set->priv));
            if (key->pending_dk == nullptr) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "error parsing %s private key",
                               set->name);
                ok = false;
            } else {
                std::memcpy(key->pending_dk, parts.priv, set->priv);
            }
        }
        if (!ok) {
            tsrn_ml_kem_key_free(key);
            key = nullptr;
        }
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
    return key;
}

ML_DSA_KEY *tsrn_ml_dsa_d2i_PUBKEY(const unsigned char *der, size_t len, int evp_type,
                                   void *provctx, const char *propq)
{
    return spki_key<ML_DSA_KEY>(
        der, len, set_of(evp_type, false), provctx, propq, tsrn_ml_dsa_key_new,
        [](ML_DSA_KEY *k, const unsigned char *in, size_t n) {
            return tsrn_ml_dsa_pk_decode(k, in, n);
        },
        tsrn_ml_dsa_key_free);
}

ML_KEM_KEY *tsrn_ml_kem_d2i_PUBKEY(const unsigned char *der, size_t len, int evp_type,
                                   void *provctx, const char *propq)
{
    return spki_key<ML_KEM_KEY>(
        der, len, set_of(evp_type, true), provctx, propq, tsrn_ml_kem_key_new,
        [](ML_KEM_KEY *k, const unsigned char *in, size_t n) {
            // The wrapper adapts the argument order, since this parser takes the key last while
            // spki_key passes it first.
            return tsrn_ml_kem_parse_public_key(in, n, k);
        },
        tsrn_ml_kem_key_free);
}

int tsrn_ml_dsa_i2d_prvkey(const ML_DSA_KEY *key, unsigned char **out, void *provctx,
                           const char *preference)
{
    const SetInfo *set = key != nullptr ? set_of(tsrn_ml_dsa_key_params(key)->evp_type, false)
                                        : nullptr;
    if (set == nullptr)
        return 0;
    // The expanded private key is required even if the chosen layout would hold just the seed.
    const unsigned char *priv = tsrn_ml_dsa_key_get_priv(key);
    if (priv == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, "no %s private key data available",
                       set->name);
        return 0;
    }
    const unsigned char *seed = tsrn_ml_dsa_key_get_seed(key);
    // Without an explicit preference, a key lacking the retain flag is treated as having no seed,
    // which rules out the seed layouts. A caller that passes its own preference bypasses both that
    // flag and the configured setting.
    if (preference == nullptr) {
        if ((tsrn_ml_dsa_key_get_flags(key) & ML_DSA_KEY_RETAIN_SEED) == 0)
            seed = nullptr;
        preference = config(provctx, "ml-dsa.output_formats");
    }
    const unsigned char *pub = tsrn_ml_dsa_key_get_pub(key);
    return write_prvkey(*set, seed != nullptr, preference, out,
                        [&](int part, unsigned char *dst, size_t n) {
                            const unsigned char *src = part == 0 ? seed : part == 1 ? priv : pub;
                            // A missing public key matters in "oqskeypair" alone; write_prvkey
                            // then wipes the buffer and reports an encoding error.
                            if (src == nullptr)
                                return false;
                            std::memcpy(dst, src, n);
                            return true;
                        });
}

int tsrn_ml_kem_i2d_prvkey(const ML_KEM_KEY *key, unsigned char **out, void *provctx,
                           const char *preference)
{
    const SetInfo *set = key != nullptr ? set_of(key->vinfo->evp_type, true) : nullptr;
    if (set == nullptr)
        return 0;
    if (!tsrn_ml_kem_have_prvkey(key)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, "no %s private key data available",
                       set->name);
        return 0;
    }
    // The same seed rule as in tsrn_ml_dsa_i2d_prvkey: the retain flag and the configured formats
    // count when the caller gives no preference.
    bool has_seed = tsrn_ml_kem_have_seed(key);
    if (preference == nullptr) {
        if ((key->key_flags & ML_KEM_KEY_RETAIN_SEED) == 0)
            has_seed = false;
        preference = config(provctx, "ml-kem.output_formats");
    }
    return write_prvkey(*set, has_seed, preference, out,
                        [key](int part, unsigned char *dst, size_t n) {
                            if (part == 0)
                                return tsrn_ml_kem_encode_seed(dst, n, key) != 0;
                            if (part == 1)
                                return tsrn_ml_kem_encode_private_key(dst, n, key) != 0;
                            return tsrn_ml_kem_encode_public_key(dst, n, key) != 0;
                        });
}

int tsrn_ml_dsa_i2d_pubkey(const ML_DSA_KEY *key, unsigned char **out)
{
    if (key == nullptr)
        return 0;
    const unsigned char *pub = tsrn_ml_dsa_key_get_pub(key);
    const size_t len = tsrn_ml_dsa_key_get_pub_len(key);
    if (pub == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, "no %s public key data available",
                       tsrn_ml_dsa_key_get_name(key));
        return 0;
    }
    // A null out asks for the length alone; otherwise the caller receives a copy to free.
    if (out != nullptr && (*out = static_cast<unsigned char *>(TSRN_memdup(pub, len))) == nullptr)
        return 0;
    return (int)len;
}

int tsrn_ml_kem_i2d_pubkey(const ML_KEM_KEY *key, unsigned char **out)
{
    // A null out is a failure here, not a length query as in the ML-DSA counterpart.
    if (key == nullptr || out == nullptr)
        return 0;
    const size_t len = key->vinfo->pubkey_len;
    if (!tsrn_ml_kem_have_pubkey(key)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, "no %s public key data available",
                       key->vinfo->name);
        return 0;
    }
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    if (buf == nullptr)
        return 0;
    if (!tsrn_ml_kem_encode_public_key(buf, len, key)) {
        ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "error encoding %s public key",
                       key->vinfo->name);
        TSRN_free(buf);
        return 0;
    }
    *out = buf;
    return (int)len;
}

int tsrn_ml_dsa_key_to_text(BIO *out, const ML_DSA_KEY *key, int selection)
{
    if (out == nullptr || key == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char *name = tsrn_ml_dsa_key_get_name(key);
    const unsigned char *pub = tsrn_ml_dsa_key_get_pub(key);
    const unsigned char *priv = tsrn_ml_dsa_key_get_priv(key);
    const unsigned char *seed = tsrn_ml_dsa_key_get_seed(key);
    // The public key is needed for any selection, since it is printed in every case; the private
    // key is needed when bit 1 of selection is set.
    if (pub == nullptr || ((selection & 1) != 0 && priv == nullptr)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_MISSING_KEY, "no %s key material available", name);
        return 0;
    }
    // Bit 1 takes precedence over bit 2 for the heading. With neither bit set the public key is
    // printed without a heading.
    if ((selection & 1) != 0) {
        if (BIO_printf(out, "%s Private-Key:\n", name) <= 0 ||
            (seed != nullptr && !tsrn_bio_print_labeled_buf(out, "seed:", seed, kDsaSeed)) ||
            !tsrn_bio_print_labeled_buf(out, "priv:", priv, tsrn_ml_dsa_key_get_priv_len(key)))
            return 0;
    } else if ((selection & 2) != 0 && BIO_printf(out, "%s Public-Key:\n", name) <= 0) {
        return 0;
    }
    return tsrn_bio_print_labeled_buf(out, "pub:", pub, tsrn_ml_dsa_key_get_pub_len(key));
}

int tsrn_ml_kem_key_to_text(BIO *out, const ML_KEM_KEY *key, int selection)
{
    if (out == nullptr || key == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const ML_KEM_VINFO *v = key->vinfo;
    bool printed_priv = false, ok = true;
    unsigned char *buf = nullptr;
    // A requested private part that the key lacks is no error here; the function falls through to
    // the public part. A key that holds a seed but no expanded private key prints the seed.
    if ((selection & 1) != 0 && (tsrn_ml_kem_have_prvkey(key) || tsrn_ml_kem_have_seed(key))) {
        // One secure buffer, sized for the private key and so large enough for the seed, serves
        // both in turn and is wiped before the result is checked.
        buf = static_cast<unsigned char *>(TSRN_secure_malloc(v->prvkey_len));
        ok = buf != nullptr && BIO_printf(out, "%s Private-Key:\n", v->name) > 0;
        if (ok && tsrn_ml_kem_have_seed(key))
            ok = tsrn_ml_kem_encode_seed(buf, kKemSeed, key) &&
                 tsrn_bio_print_labeled_buf(out, "seed:", buf, kKemSeed);
        if (ok && tsrn_ml_kem_have_prvkey(key))
            ok = tsrn_ml_kem_encode_private_key(buf, v->prvkey_len, key) &&
                 tsrn_bio_print_labeled_buf(out, "dk:", buf, v->prvkey_len);
        TSRN_secure_clear_free(buf, v->prvkey_len);
        if (!ok)
            return 0;
        printed_priv = true;
    }
    if (tsrn_ml_kem_have_pubkey(key)) {
        buf = static_cast<unsigned char *>(TSRN_malloc(v->pubkey_len));
        ok = buf != nullptr &&
             (printed_priv || BIO_printf(out, "%s Public-Key:\n", v->name) > 0) &&
             tsrn_ml_kem_encode_public_key(buf, v->pubkey_len, key) &&
             tsrn_bio_print_labeled_buf(out, "ek:", buf, v->pubkey_len);
        TSRN_free(buf);
        return ok ? 1 : 0;
    }
    // A private part without a public key still counts as success; the error below is for a call
    // that printed nothing.
    if (printed_priv)
        return 1;
    ERR_raise_data(ERR_LIB_PROV, PROV_R_MISSING_KEY, "no %s key material available", v->name);
    return 0;
}
