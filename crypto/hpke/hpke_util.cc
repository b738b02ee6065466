// The HPKE algorithm tables, their look-ups and random picks, the suite
// text parser and the labelled HKDF steps.
#include <cstring>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/hpke.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/rand.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

// Holds the fixed tables of the KEMs, KDFs and AEADs that an HPKE suite can name, and turns
// identifiers, curve names and suite text into their rows or identifiers. The look-ups and random
// picks return pointers into these constant arrays, so callers must not free them, and null means
// a miss or a failed draw. The labelled steps join version, labels, suite id and input into one
// byte string and run it through kdf_derive on a context from tsrn_kdf_ctx_create. Extract comes
// first, as its output is the prk that expand needs.
constexpr TSRN_HPKE_KEM_INFO kKems[] = {
    {TSRN_HPKE_KEM_ID_P256, "EC", "P-256", "sha256", 32, 65, 65, 32, 0xFF},
    {TSRN_HPKE_KEM_ID_P384, "EC", "P-384", "sha384", 48, 97, 97, 48, 0xFF},
    {TSRN_HPKE_KEM_ID_P521, "EC", "P-521", "sha512", 64, 133, 133, 66, 0x01},
    {TSRN_HPKE_KEM_ID_X25519, "X25519", nullptr, "sha256", 32, 32, 32, 32, 0x00},
    {TSRN_HPKE_KEM_ID_X448, "X448", nullptr, "sha512", 64, 56, 56, 56, 0x00},
};

constexpr TSRN_HPKE_KDF_INFO kKdfs[] = {
    {TSRN_HPKE_KDF_ID_HKDF_SHA256, "sha256", 32},
    {TSRN_HPKE_KDF_ID_HKDF_SHA384, "sha384", 48},
    {TSRN_HPKE_KDF_ID_HKDF_SHA512, "sha512", 64},
};

// The export-only row comes last so that random picks can leave it out.
constexpr TSRN_HPKE_AEAD_INFO kAeads[] = {
    {TSRN_HPKE_AEAD_ID_AES_GCM_128, "aes-128-gcm", 16, 16, 12},
    {TSRN_HPKE_AEAD_ID_AES_GCM_256, "aes-256-gcm", 16, 32, 12},
    {TSRN_HPKE_AEAD_ID_CHACHA_POLY1305, "chacha20-poly1305", 16, 32, 12},
    {TSRN_HPKE_AEAD_ID_EXPORTONLY, nullptr, 0, 0, 0},
};

// An identifier and the texts that stand for it. All four slots are filled because name_to_id may
// pass each of them to the compare; where two hexadecimal spellings agree, one is written twice.
struct Synonyms {
    uint16_t id;
    const char *names[4];
};

constexpr Synonyms kKemNames[] = {
    {TSRN_HPKE_KEM_ID_P256, {"P-256", "0x10", "0x10", "16"}},
    {TSRN_HPKE_KEM_ID_P384, {"P-384", "0x11", "0x11", "17"}},
    {TSRN_HPKE_KEM_ID_P521, {"P-521", "0x12", "0x12", "18"}},
    {TSRN_HPKE_KEM_ID_X25519, {"X25519", "0x20", "0x20", "32"}},
    {TSRN_HPKE_KEM_ID_X448, {"X448", "0x21", "0x21", "33"}},
};
constexpr Synonyms kKdfNames[] = {
    {TSRN_HPKE_KDF_ID_HKDF_SHA256, {"hkdf-sha256", "0x1", "0x01", "1"}},
    {TSRN_HPKE_KDF_ID_HKDF_SHA384, {"hkdf-sha384", "0x2", "0x02", "2"}},
    {TSRN_HPKE_KDF_ID_HKDF_SHA512, {"hkdf-sha512", "0x3", "0x03", "3"}},
};
constexpr Synonyms kAeadNames[] = {
    {TSRN_HPKE_AEAD_ID_AES_GCM_128, {"aes-128-gcm", "0x1", "0x01", "1"}},
    {TSRN_HPKE_AEAD_ID_AES_GCM_256, {"aes-256-gcm", "0x2", "0x02", "2"}},
    {TSRN_HPKE_AEAD_ID_CHACHA_POLY1305, {"chacha20-poly1305", "0x3", "0x03", "3"}},
    {TSRN_HPKE_AEAD_ID_EXPORTONLY, {"exporter", "ff", "0xff", "255"}},
};

// The texts are compared whole and without regard to case, not parsed as numbers, so "0X10" finds
// P-256 while "0x010" finds nothing. *id is written on a match only.
template <size_t N> bool name_to_id(const Synonyms (&table)[N], const char *name, uint16_t *id)
{
    for (const Synonyms &row : table)
        for (const char *n : row.names)
            if (TESSARN_ascii_casecmp(n, name) == 0) {
                *id = row.id;
                return true;
            }
    return false;
}

// A uniformly drawn index below n, or -1 when the generator fails.
long random_index(TSRN_LIB_CTX *libctx, size_t n)
{
    uint32_t r = 0;
    if (RAND_bytes_ex(libctx, reinterpret_cast<unsigned char *>(&r), sizeof(r), 0) <= 0)
        return -1;
    // Rejection keeps the draw uniform; n is tiny, so a retry is rare.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % (uint32_t)n;
    // The tables here draw with n 5 or 3, and UINT32_MAX is a multiple of both, so limit equals
    // UINT32_MAX and that one value is drawn again; the 4294967295 values below it split evenly
    // over the rows.
    while (r >= limit)
        if (RAND_bytes_ex(libctx, reinterpret_cast<unsigned char *>(&r), sizeof(r), 0) <= 0)
            return -1;
    return (long)(r % n);
}

// Extraction condenses salt and key into a prk; expansion takes that prk as its key and stretches
// it to the wanted length.
constexpr int kModeExtractOnly = 1;
constexpr int kModeExpandOnly = 2;

// Runs one HKDF step on kctx. A null salt, key or info is left out of the parameters, except for
// the salt of an extraction, so that one context can serve several steps in turn.
int kdf_derive(EVP_KDF_CTX *kctx, unsigned char *out, size_t outlen, int mode,
               const unsigned char *salt, size_t saltlen, const unsigned char *key, size_t keylen,
               const unsigned char *info, size_t infolen)
{
    TSRN_PARAM params[5];
    TSRN_PARAM *p = params;
    // An extraction without salt uses the empty salt (the same as RFC
    // 5869's default), so that no salt of an earlier call stays in kctx.
    static const unsigned char no_salt[1] = {0};
    *p++ = TSRN_PARAM_construct_int(TSRN_KDF_PARAM_MODE, &mode);
    if (mode == kModeExtractOnly && salt == nullptr) {
        salt = no_salt;
        saltlen = 0;
    }
    if (salt != nullptr)
        *p++ = TSRN_PARAM_construct_octet_string(TSRN_KDF_PARAM_SALT, const_cast<unsigned char *>(salt),
                                                 saltlen);
    if (key != nullptr)
        *p++ = TSRN_PARAM_construct_octet_string(TSRN_KDF_PARAM_KEY, const_cast<unsigned char *>(key), keylen);
    if (info != nullptr)
        *p++ = TSRN_PARAM_construct_octet_string(TSRN_KDF_PARAM_INFO, const_cast<unsigned char *>(info),
                                                 infolen);
    *p = TSRN_PARAM_construct_end();
    if (EVP_KDF_derive(kctx, out, outlen, params) <= 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION);
        return 0;
    }
    return 1;
}

constexpr char kVersion[] = "HPKE-v1";
// The closing NUL is left out: 7 bytes go into the labelled input, not 8.
constexpr size_t kVersionLen = sizeof(kVersion) - 1;

// Appends len bytes at *at, which must stay within end.
bool append(unsigned char **at, const unsigned char *end, const void *data, size_t len)
{
    // Comparing with the room left avoids forming a pointer past the buffer, which a large len
    // would do.
    if ((size_t)(end - *at) < len)
        return false;
    // data may be null when len is 0, and memcpy must not be given a null pointer even then.
    if (len != 0)
        std::memcpy(*at, data, len);
    *at += len;
    return true;
}

}  // namespace

const TSRN_HPKE_KEM_INFO *tsrn_HPKE_KEM_INFO_find_curve(const char *curve)
{
    for (const TSRN_HPKE_KEM_INFO &k : kKems) {
        // The X25519 and X448 rows have no group name, so their key type serves as the curve name.
        const char *name = k.groupname != nullptr ? k.groupname : k.keytype;
        if (curve != nullptr && TESSARN_ascii_casecmp(name, curve) == 0)
            return &k;
    }
    ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CURVE);
    return nullptr;
}

const TSRN_HPKE_KEM_INFO *tsrn_HPKE_KEM_INFO_find_id(uint16_t kemid)
{
    // Identifier 0 is refused whatever the table holds.
    for (const TSRN_HPKE_KEM_INFO &k : kKems)
        if (kemid != 0 && k.kem_id == kemid)
            return &k;
    ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CURVE);
    return nullptr;
}

const TSRN_HPKE_KEM_INFO *tsrn_HPKE_KEM_INFO_pick_random(TSRN_LIB_CTX *libctx)
{
    const long i = random_index(libctx, sizeof(kKems) / sizeof(kKems[0]));
    return i < 0 ? nullptr : &kKems[i];
}

const TSRN_HPKE_KDF_INFO *tsrn_HPKE_KDF_INFO_find_id(uint16_t kdfid)
{
    for (const TSRN_HPKE_KDF_INFO &k : kKdfs)
        if (k.kdf_id == kdfid)
            return &k;
    ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KDF);
    return nullptr;
}

const TSRN_HPKE_KDF_INFO *tsrn_HPKE_KDF_INFO_pick_random(TSRN_LIB_CTX *libctx)
{
    const long i = random_index(libctx, sizeof(kKdfs) / sizeof(kKdfs[0]));
    return i < 0 ? nullptr : &kKdfs[i];
}

const TSRN_HPKE_AEAD_INFO *tsrn_HPKE_AEAD_INFO_find_id(uint16_t aeadid)
{
    for (const TSRN_HPKE_AEAD_INFO &a : kAeads)
        if (a.aead_id == aeadid)
            return &a;
    ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_AEAD);
    return nullptr;
}

const TSRN_HPKE_AEAD_INFO *tsrn_HPKE_AEAD_INFO_pick_random(TSRN_LIB_CTX *libctx)
{
    // The export-only row (the last) is never picked.
    const long i = random_index(libctx, sizeof(kAeads) / sizeof(kAeads[0]) - 1);
    return i < 0 ? nullptr : &kAeads[i];
}

// Reads a suite such as "X25519,hkdf-sha256,0x3" as KEM, KDF and AEAD in that order. *suite is
// written only when all three texts are known. A null, empty or overlong text raises an error
// here, while a malformed or unknown one just returns 0.
int tsrn_hpke_str2suite(const char *suitestr, TSRN_HPKE_CIPHERSUITE *suite)
{
    if (suitestr == nullptr || suitestr[0] == '\0' || suite == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const size_t len = strnlen(suitestr, TSRN_HPKE_MAX_SUITESTR);
    // strnlen stops at the limit, so a text without an end in that range is refused, and a length
    // below it leaves room in copy for the NUL.
    if (len >= TSRN_HPKE_MAX_SUITESTR) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (suitestr[len - 1] == ',')
        return 0;
    size_t commas = 0;
    for (size_t i = 0; i < len; i++)
        commas += suitestr[i] == ',';
    // Exactly two commas make sure that both strchr calls below find one. An empty first or middle
    // field passes this test but matches no name in the tables.
    if (commas != 2)
        return 0;
    char copy[TSRN_HPKE_MAX_SUITESTR];
    std::memcpy(copy, suitestr, len + 1);
    char *fields[3];
    fields[0] = copy;
    char *c1 = std::strchr(copy, ',');
    *c1 = '\0';
    fields[1] = c1 + 1;
    char *c2 = std::strchr(fields[1], ',');
    *c2 = '\0';
    fields[2] = c2 + 1;
    TSRN_HPKE_CIPHERSUITE out{};
    if (!name_to_id(kKemNames, fields[0], &out.kem_id) ||
        !name_to_id(kKdfNames, fields[1], &out.kdf_id) ||
        !name_to_id(kAeadNames, fields[2], &out.aead_id))
        return 0;
    *suite = out;
    return 1;
}

// The caller frees the context. Without mdname no digest is set, and a null context from
// EVP_KDF_CTX_new is passed on as it is.
EVP_KDF_CTX *tsrn_kdf_ctx_create(const char *kdfname, const char *mdname, TSRN_LIB_CTX *libctx,
                                 const char *propq)
{
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, kdfname, propq);
    if (kdf == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_FETCH_FAILED);
        return nullptr;
    }
    EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (kctx == nullptr || mdname == nullptr)
        return kctx;
    TSRN_PARAM params[3];
    TSRN_PARAM *p = params;
    *p++ = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(mdname), 0);
    if (propq != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string("properties", const_cast<char *>(propq), 0);
    *p = TSRN_PARAM_construct_end();
    if (EVP_KDF_CTX_set_params(kctx, params) <= 0) {
        EVP_KDF_CTX_free(kctx);
        return nullptr;
    }
    return kctx;
}

// Extracts a prk from salt and the joined version, protocol label, suite id, label and ikm, with
// no separators. With protocol label "KEM", a 2-byte suite id, label "dkp_prk" and 32 bytes of
// ikm, total is 7 + 3 + 2 + 7 + 32 = 51.
int tsrn_hpke_labeled_extract(EVP_KDF_CTX *kctx, unsigned char *prk, size_t prklen,
                              const unsigned char *salt, size_t saltlen,
                              const char *protocol_label, const unsigned char *suite_id,
                              size_t suite_id_len, const char *label, const unsigned char *ikm,
                              size_t ikmlen)
{
    const size_t plen = std::strlen(protocol_label), llen = std::strlen(label);
    const size_t total = kVersionLen + plen + suite_id_len + llen + ikmlen;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(total == 0 ? 1 : total));
    if (buf == nullptr)
        return 0;
    unsigned char *at = buf;
    const unsigned char *end = buf + total;
    int ok = 0;
    if (!append(&at, end, kVersion, kVersionLen) || !append(&at, end, protocol_label, plen) ||
        !append(&at, end, suite_id, suite_id_len) || !append(&at, end, label, llen) ||
        !append(&at, end, ikm, ikmlen))
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    else
        ok = kdf_derive(kctx, prk, prklen, kModeExtractOnly, salt, saltlen, buf, total, nullptr,
                        0);
    // buf holds a copy of the secret ikm, so it is cleared before it is freed.
    TSRN_clear_free(buf, total);
    return ok;
}

// Expands prk to outlen bytes. The wanted length leads the input, so asking for another length
// gives unrelated bytes, not a longer or shorter run of the same ones.
int tsrn_hpke_labeled_expand(EVP_KDF_CTX *kctx, unsigned char *out, size_t outlen,
                             const unsigned char *prk, size_t prklen, const char *protocol_label,
                             const unsigned char *suite_id, size_t suite_id_len, const char *label,
                             const unsigned char *info, size_t infolen)
{
    // The length has two bytes in the input; 0x10000 would be written as 0.
    if (outlen > 0xFFFF) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    const size_t plen = std::strlen(protocol_label), llen = std::strlen(label);
    const size_t total = 2 + kVersionLen + plen + suite_id_len + llen + infolen;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(total));
    if (buf == nullptr)
        return 0;
    // Big-endian: an outlen of 66 becomes 0x00 0x42 and 300 becomes 0x01 0x2C.
    const unsigned char length[2] = {(unsigned char)(outlen >> 8), (unsigned char)outlen};
    unsigned char *at = buf;
    const unsigned char *end = buf + total;
    int ok = 0;
    if (!append(&at, end, length, 2) || !append(&at, end, kVersion, kVersionLen) ||
        !append(&at, end, protocol_label, plen) || !append(&at, end, suite_id, suite_id_len) ||
        !append(&at, end, label, llen) || !append(&at, end, info, infolen))
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    else
        ok = kdf_derive(kctx, out, outlen, kModeExpandOnly, nullptr, 0, prk, prklen, buf, total);
    TSRN_free(buf);
    return ok;
}
