// Key and IV set-up from passwords: PBES1, PBES2 with PBKDF2 or scrypt and
// the PKCS#12 PBE, the derivations they call, the parameter structures and
// their builders. Every key and IV buffer is wiped before it goes out of
// scope, on success and failure alike.
#include <cstddef>
#include <cstring>

#include "crypto/evp.h"
#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1err.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evperr.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"
#include "tessarn/pkcs12err.h"
#include "tessarn/pkcs5.h"
#include "tessarn/rand.h"

namespace {

// Turns a password and encoded scheme parameters into an initialised cipher context, and builds
// such parameters for new encryptions. Each keygen decodes its parameter into a structure, checks
// lengths, derives key material and loads it with EVP_CipherInit_ex. PBES2 works in two stages:
// PKCS5_v2_PBE_keyivgen_ex first sets the cipher and its parameters in the context, then calls the
// PBKDF2 or scrypt keygen, which reads the key length from that context and adds only the key. The
// builders go the other way, filling a structure and packing it into an X509_ALGOR.
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;

// Rows stand in the order in which the fields are encoded, so reordering them changes the format.
const ASN1_TEMPLATE kPbeTt[] = {
    {0, 0, offsetof(PBEPARAM, salt), "salt", ASN1_OCTET_STRING_it},
    {0, 0, offsetof(PBEPARAM, iter), "iter", ASN1_INTEGER_it},
};
const ASN1_TEMPLATE kPbe2Tt[] = {
    {0, 0, offsetof(PBE2PARAM, keyfunc), "keyfunc", X509_ALGOR_it},
    {0, 0, offsetof(PBE2PARAM, encryption), "encryption", X509_ALGOR_it},
};
// salt is an ANY field, so PKCS5_v2_PBKDF2_keyivgen_ex checks its type before reading it. Without
// a keylength there is no comparison with the cipher's key length, and without a prf HMAC with
// SHA-1 is used.
const ASN1_TEMPLATE kPbkdf2Tt[] = {
    {0, 0, offsetof(PBKDF2PARAM, salt), "salt", ASN1_ANY_it},
    {0, 0, offsetof(PBKDF2PARAM, iter), "iter", ASN1_INTEGER_it},
    {kOpt, 0, offsetof(PBKDF2PARAM, keylength), "keylength", ASN1_INTEGER_it},
    {kOpt, 0, offsetof(PBKDF2PARAM, prf), "prf", X509_ALGOR_it},
};
const ASN1_TEMPLATE kPbmac1Tt[] = {
    {0, 0, offsetof(PBMAC1PARAM, keyDerivationFunc), "keyDerivationFunc", X509_ALGOR_it},
    {0, 0, offsetof(PBMAC1PARAM, messageAuthScheme), "messageAuthScheme", X509_ALGOR_it},
};
const ASN1_TEMPLATE kScryptTt[] = {
    {0, 0, offsetof(SCRYPT_PARAMS, salt), "salt", ASN1_OCTET_STRING_it},
    {0, 0, offsetof(SCRYPT_PARAMS, costParameter), "costParameter", ASN1_INTEGER_it},
    {0, 0, offsetof(SCRYPT_PARAMS, blockSize), "blockSize", ASN1_INTEGER_it},
    {0, 0, offsetof(SCRYPT_PARAMS, parallelizationParameter), "parallelizationParameter",
     ASN1_INTEGER_it},
    {kOpt, 0, offsetof(SCRYPT_PARAMS, keyLength), "keyLength", ASN1_INTEGER_it},
};

// Wipes a fixed buffer when it goes out of scope.
template <size_t N>
struct WipedBuf {
    unsigned char b[N] = {};
    ~WipedBuf() { TESSARN_wipe(b, N); }
};

TSRN_PARAM u64_param(const char *key, uint64_t *v)
{
    // The entry points at the caller's variable instead of copying it, so that variable must live
    // until the parameters have been used.
    return {key, TSRN_PARAM_UNSIGNED_INTEGER, v, sizeof(*v), TSRN_PARAM_NOT_SET};
}

// The cipher control asking a cipher for its preferred PBKDF2 PRF.
constexpr int kCtrlPbePrfNid = 7;

// Fills s with n bytes: a copy of src, or random bytes when src is NULL.
bool fill_string(ASN1_STRING *s, const unsigned char *src, int n, TSRN_LIB_CTX *libctx)
{
    // This gives s->data its n bytes; the random branch below writes straight into them.
    if (!ASN1_STRING_set1_data(s, nullptr, (size_t)n) && n > 0)
        return false;
    WipedBuf<64> tmp;
    if (src != nullptr)
        return ASN1_STRING_set1_data(s, src, (size_t)n) != 0;
    // Random bytes come in pieces of at most 64, the size of tmp: n = 100 takes 64 and then 36.
    for (int off = 0; off < n; off += 64) {
        int k = n - off < 64 ? n - off : 64;
        if (RAND_bytes_ex(libctx, tmp.b, (size_t)k, 0) <= 0)
            return false;
        std::memcpy(s->data + off, tmp.b, (size_t)k);
    }
    return true;
}

template <typename T>
T *unpack(const ASN1_ITEM *it, const ASN1_TYPE *param)
{
    // A parameter that is absent or not a SEQUENCE is refused before decoding. The caller frees
    // the returned structure.
    if (param == nullptr || param->type != V_ASN1_SEQUENCE)
        return nullptr;
    return static_cast<T *>(ASN1_TYPE_unpack_sequence(it, param));
}

int ctx_keylen(EVP_CIPHER_CTX *ctx)
{
    return EVP_CIPHER_CTX_get_key_length(ctx);
}

// A fresh identifier holding obj and item value encoded as a SEQUENCE.
bool set_seq(X509_ALGOR *alg, int nid, const ASN1_ITEM *it, void *val)
{
    ASN1_STRING *s = ASN1_item_pack(val, it, nullptr);
    if (s == nullptr)
        return false;
    // X509_ALGOR_set0 takes over the packed string when it succeeds; only on failure is s still
    // ours to free.
    if (!X509_ALGOR_set0(alg, OBJ_nid2obj(nid), V_ASN1_SEQUENCE, s)) {
        ASN1_STRING_free(s);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Defines the item accessor of one structure and its new and free functions. The field count is
// taken from the template array, so adding a row there needs no other change here.
#define TSRN_PBE_ITEM(name, tt)                                                                \
    const ASN1_ITEM *name##_it(void)                                                           \
    {                                                                                          \
        static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE,                                      \
                                     V_ASN1_SEQUENCE,                                          \
                                     tt,                                                       \
                                     sizeof(tt) / sizeof(tt[0]),                               \
                                     nullptr,                                                  \
                                     sizeof(name),                                             \
                                     #name};                                                   \
        return &it;                                                                            \
    }                                                                                          \
    TSRN_ITEM_NEW_FREE(name)

TSRN_PBE_ITEM(PBEPARAM, kPbeTt)
TSRN_PBE_ITEM(PBE2PARAM, kPbe2Tt)
TSRN_PBE_ITEM(PBKDF2PARAM, kPbkdf2Tt)
TSRN_PBE_ITEM(PBMAC1PARAM, kPbmac1Tt)
TSRN_PBE_ITEM(SCRYPT_PARAMS, kScryptTt)

/* ---- Derivations ---- */

int PKCS5_derive_pbkdf2_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen,
                           int iter, const EVP_MD *digest, int keylen, unsigned char *out,
                           TSRN_LIB_CTX *libctx, const char *propq)
{
    // Both values are cast to unsigned types below, where a negative one would become a huge count
    // or length. A keylen of zero passes.
    if (iter < 1 || keylen < 0)
        return 0;
    return tsrn_pbkdf2_hmac(pass, passlen, salt, saltlen, (uint64_t)iter, digest, (size_t)keylen,
                            out, libctx, propq);
}

int PKCS5_derive_pbkdf2(const char *pass, int passlen, const unsigned char *salt, int saltlen,
                        int iter, const EVP_MD *digest, int keylen, unsigned char *out)
{
    return PKCS5_derive_pbkdf2_ex(pass, passlen, salt, saltlen, iter, digest, keylen, out,
                                  nullptr, nullptr);
}

// Runs scrypt through the KDF named SCRYPT. With a null key nothing is derived: the return value
// only tells whether the KDF context accepted the parameters, which PKCS5_v2_scrypt_keyivgen_ex
// uses as a check before the real run.
int EVP_PBE_scrypt_ex(const char *pass, size_t passlen, const unsigned char *salt,
                      size_t saltlen, uint64_t N, uint64_t r, uint64_t p, uint64_t maxmem,
                      unsigned char *key, size_t keylen, TSRN_LIB_CTX *ctx, const char *propq)
{
    static const char empty[] = "";
    if (r > UINT32_MAX || p > UINT32_MAX) {
        ERR_raise(ERR_LIB_EVP, EVP_R_PARAMETER_TOO_LARGE);
        return 0;
    }
    // A null password or salt becomes an empty one of length 0, so the parameters below hold a
    // valid pointer either way.
    if (pass == nullptr) {
        pass = empty;
        passlen = 0;
    }
    if (salt == nullptr) {
        salt = reinterpret_cast<const unsigned char *>(empty);
        saltlen = 0;
    }
    // Zero selects a limit of 32 MiB. The main scrypt table takes 128 * N * r bytes, so N = 16384
    // with r = 8 needs 16 MiB of it.
    if (maxmem == 0)
        maxmem = 33554432;
    EVP_KDF *kdf = EVP_KDF_fetch(ctx, "SCRYPT", propq);
    EVP_KDF_CTX *kctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    // Only kctx is needed from here on, so the fetched KDF is dropped before the check and no
    // later path has to free it.
    EVP_KDF_free(kdf);
    if (kctx == nullptr)
        return 0;
    TSRN_PARAM params[7] = {
        TSRN_PARAM_construct_octet_string("pass", const_cast<char *>(pass), passlen),
        TSRN_PARAM_construct_octet_string("salt", const_cast<unsigned char *>(salt), saltlen),
        u64_param("n", &N),
        u64_param("r", &r),
        u64_param("p", &p),
        u64_param("maxmem_bytes", &maxmem),
        TSRN_PARAM_construct_end(),
    };
    int rv;
    if (key == nullptr)
        rv = EVP_KDF_CTX_set_params(kctx, params) == 1;
    else
        rv = EVP_KDF_derive(kctx, key, keylen, params) == 1;
    EVP_KDF_CTX_free(kctx);
    return rv;
}

// Derives n bytes for one purpose, chosen by id: PKCS12_PBE_keyivgen_ex passes 1 for the key and 2
// for the IV, so one password and salt serve both. The password must already be in big-endian
// two-byte form, as TESSARN_utf8_to_bmp makes it.
int PKCS12_key_gen_bmp_ex(const unsigned char *pass, int passlen, const unsigned char *salt,
                          int saltlen, int id, int iter, int n, unsigned char *out,
                          const EVP_MD *md_type, TSRN_LIB_CTX *ctx, const char *propq)
{
    static const unsigned char empty[1] = {0};
    // A zero n is refused, so a caller whose cipher has no IV must skip the call.
    if (n <= 0 || passlen < 0 || saltlen < 0 || md_type == nullptr)
        return 0;
    if (pass == nullptr)
        pass = empty;
    if (salt == nullptr)
        salt = empty;
    EVP_KDF *kdf = EVP_KDF_fetch(ctx, "PKCS12KDF", propq);
    EVP_KDF_CTX *kctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (kctx == nullptr)
        return 0;
    const char *mdname = EVP_MD_get0_name(md_type);
    TSRN_PARAM params[6] = {
        TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(mdname), 0),
        TSRN_PARAM_construct_octet_string("pass", const_cast<unsigned char *>(pass),
                                          (size_t)passlen),
        TSRN_PARAM_construct_octet_string("salt", const_cast<unsigned char *>(salt),
                                          (size_t)saltlen),
        TSRN_PARAM_construct_int("id", &id),
        TSRN_PARAM_construct_int("iter", &iter),
        TSRN_PARAM_construct_end(),
    };
    int rv = mdname != nullptr && EVP_KDF_derive(kctx, out, (size_t)n, params) == 1;
    EVP_KDF_CTX_free(kctx);
    return rv;
}

// Converts the password and hands it on. A null password stays null with length 0, while an empty
// one becomes the two zero bytes of the terminator, so the KDF is given different input for the
// two.
int PKCS12_key_gen_utf8_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen,
                           int id, int iter, int n, unsigned char *out, const EVP_MD *md_type,
                           TSRN_LIB_CTX *ctx, const char *propq)
{
    unsigned char *uni = nullptr;
    int unilen = 0;
    if (pass != nullptr && TESSARN_utf8_to_bmp(pass, passlen, &uni, &unilen) == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_PKCS12_LIB);
        return 0;
    }
    int rv = PKCS12_key_gen_bmp_ex(uni, unilen, salt, saltlen, id, iter, n, out, md_type, ctx,
                                   propq);
    // The converted copy is as secret as the password, so it is wiped as it is freed.
    if (uni != nullptr)
        TSRN_clear_free(uni, (size_t)unilen);
    return rv;
}

// Converts UTF-8 to big-endian UTF-16 with a two-byte terminator that unilen includes: the letter
// a gives 00 61 00 00 and unilen 4. If the input is not valid UTF-8, every byte is taken as one
// character instead, so the lone byte E9 gives 00 E9, the same as the UTF-8 pair C3 A9. The first
// pass checks and measures, the second writes. The caller frees the result.
unsigned char *TESSARN_utf8_to_bmp(const char *asc, int asclen, unsigned char **uni,
                                   int *unilen)
{
    if (asc == nullptr || uni == nullptr || unilen == nullptr)
        return nullptr;
    size_t len = asclen == -1 ? std::strlen(asc) : (size_t)asclen;
    if (asclen < -1)
        return nullptr;
    const auto *in = reinterpret_cast<const unsigned char *>(asc);
    // Decodes one UTF-8 sequence at in[i]; its length, or 0 when invalid.
    auto decode = [&](size_t i, unsigned long *cp) -> size_t {
        unsigned char c = in[i];
        size_t n;
        unsigned long v, min;
        if (c < 0x80) {
            *cp = c;
            return 1;
        } else if ((c & 0xE0) == 0xC0) {
            // min is the smallest value that needs this many bytes. It catches overlong forms such
            // as C0 80, which decodes to 0 and would fit in one byte.
            n = 2, v = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3, v = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4, v = c & 0x07, min = 0x10000;
        } else {
            return 0;
        }
        // A sequence cut off by the end of the input must not be read past it.
        if (i + n > len)
            return 0;
        for (size_t k = 1; k < n; k++) {
            if ((in[i + k] & 0xC0) != 0x80)
                return 0;
            // Each following byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            v = (v << 6) | (in[i + k] & 0x3F);
        }
        // 0xD800 to 0xDFFF are reserved for UTF-16 pairs and are no characters of their own.
        if (v < min || (v >= 0xD800 && v <= 0xDFFF))
            return 0;
        *cp = v;
        return n;
    };
    size_t outlen = 0;
    bool valid = true;
    for (size_t i = 0; i < len;) {
        unsigned long cp = 0;
        size_t n = decode(i, &cp);
        if (n == 0) {
            valid = false;
            break;
        }
        // Four-byte forms can reach 0x1FFFFF, more than a surrogate pair can hold. Such a value
        // fails the call; it does not cause the fall-back to single bytes.
        if (cp > 0x10FFFF)
            return nullptr;
        outlen += cp < 0x10000 ? 2 : 4;
        i += n;
    }
    if (!valid) {
        // Keeps len * 2 plus the terminator within an int, the type of unilen.
        if (len > (size_t)(INT32_MAX - 2) / 2)
            return nullptr;
        outlen = len * 2;
    }
    if (outlen + 2 > (size_t)INT32_MAX)
        return nullptr;
    auto *out = static_cast<unsigned char *>(TSRN_malloc(outlen + 2));
    if (out == nullptr)
        return nullptr;
    size_t o = 0;
    auto put16 = [&](unsigned long u) {
        out[o++] = (unsigned char)(u >> 8);
        out[o++] = (unsigned char)u;
    };
    for (size_t i = 0; i < len;) {
        unsigned long cp = 0;
        // This pass must step through the input just as the first one did, or the output would not
        // match the size allocated.
        size_t n = valid ? decode(i, &cp) : 1;
        if (!valid)
            cp = in[i];
        if (cp >= 0x10000) {
            // Example: U+1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten
            // DE00.
            put16(0xD800 + ((cp - 0x10000) >> 10));
            put16(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put16(cp);
        }
        i += n;
    }
    out[o++] = 0;
    out[o++] = 0;
    *uni = out;
    *unilen = (int)o;
    return out;
}

/* ---- Key set-up ---- */

int PKCS5_PBE_keyivgen_ex(EVP_CIPHER_CTX *cctx, const char *pass, int passlen,
                          ASN1_TYPE *param, const EVP_CIPHER *cipher, const EVP_MD *md,
                          int en_de, TSRN_LIB_CTX *libctx, const char *propq)
{
    // PBES1 has its cipher and digest fixed by the table row, so neither can be missing here.
    if (cipher == nullptr || md == nullptr)
        return 0;
    auto *pbe = unpack<PBEPARAM>(PBEPARAM_it(), param);
    if (pbe == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    int ivl = EVP_CIPHER_get_iv_length(cipher);
    int kl = EVP_CIPHER_get_key_length(cipher);
    int rv = 0;
    WipedBuf<EVP_MAX_KEY_LENGTH> md_tmp;
    // An IV longer than 16 bytes would make the offset 16 - ivl below negative.
    if (ivl < 0 || ivl > 16) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH);
    } else if (kl < 0 || kl > 64) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
    } else {
        long count = pbe->iter != nullptr ? ASN1_INTEGER_get(pbe->iter) : 1;
        uint64_t iter = count > 0 ? (uint64_t)count : 1;
        if (pass == nullptr)
            passlen = 0;
        else if (passlen == -1)
            passlen = (int)std::strlen(pass);
        int mdsize = EVP_MD_get_size(md);
        const char *mdname = EVP_MD_get0_name(md);
        EVP_KDF *kdf = EVP_KDF_fetch(libctx, "PBKDF1", propq);
        EVP_KDF_CTX *kctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
        EVP_KDF_free(kdf);
        if (kctx != nullptr && mdsize >= 1 && mdsize <= EVP_MAX_KEY_LENGTH && mdname != nullptr &&
            passlen >= 0) {
            static const char empty[] = "";
            TSRN_PARAM params[5] = {
                TSRN_PARAM_construct_octet_string(
                    "pass", const_cast<char *>(pass != nullptr ? pass : empty), (size_t)passlen),
                TSRN_PARAM_construct_octet_string("salt", pbe->salt->data,
                                                  (size_t)pbe->salt->length),
                u64_param("iter", &iter),
                TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(mdname), 0),
                TSRN_PARAM_construct_end(),
            };
            // The key starts at byte 0 of the derived block and the IV ends just before byte 16.
            // With an 8-byte key and an 8-byte IV, the key is bytes 0 to 7 and the IV bytes 8 to
            // 15; the last four bytes of a 20-byte SHA-1 digest go unused.
            if (EVP_KDF_derive(kctx, md_tmp.b, (size_t)mdsize, params) == 1)
                rv = EVP_CipherInit_ex(cctx, cipher, nullptr, md_tmp.b, md_tmp.b + (16 - ivl),
                                       en_de) != 0;
        }
        EVP_KDF_CTX_free(kctx);
    }
    PBEPARAM_free(pbe);
    return rv;
}

// Sets the cipher named by the encryption part without a key, loads its parameter, then hands ctx
// to the derivation named by keyfunc. The order matters: the derivation keygens read the key
// length from ctx and refuse a context without a cipher. The cipher and digest arguments are
// ignored, since PBES2 names its own algorithms.
int PKCS5_v2_PBE_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen,
                             ASN1_TYPE *param, const EVP_CIPHER *, const EVP_MD *, int en_de,
                             TSRN_LIB_CTX *libctx, const char *propq)
{
    auto *pbe2 = unpack<PBE2PARAM>(PBE2PARAM_it(), param);
    if (pbe2 == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    int rv = 0;
    EVP_CIPHER *cipher = nullptr;
    EVP_PBE_KEYGEN *kdf = nullptr;
    EVP_PBE_KEYGEN_EX *kdf_ex = nullptr;
    char ciph_name[80];
    // Only the KDF rows are searched, so keyfunc can be PBKDF2 or scrypt, and PBES2 cannot nest in
    // itself.
    if (!EVP_PBE_lookup_ex(EVP_PBE_TYPE_KDF, OBJ_obj2nid(pbe2->keyfunc->algorithm), nullptr,
                           nullptr, &kdf, &kdf_ex)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION);
        goto end;
    }
    if (OBJ_obj2txt(ciph_name, sizeof(ciph_name), pbe2->encryption->algorithm, 0) <= 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER);
        goto end;
    }
    // The mark separates errors raised by the fetch from older ones: on failure only the mark goes
    // and the errors stay, on success whatever the fetch left behind is dropped.
    ERR_set_mark();
    cipher = EVP_CIPHER_fetch(libctx, ciph_name, propq);
    if (cipher == nullptr) {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER);
        goto end;
    }
    ERR_pop_to_mark();
    if (!EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, en_de))
        goto end;
    if (EVP_CIPHER_asn1_to_param(ctx, pbe2->encryption->parameter) <= 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
        goto end;
    }
    if (kdf_ex != nullptr)
        rv = kdf_ex(ctx, pass, passlen, pbe2->keyfunc->parameter, nullptr, nullptr, en_de,
                    libctx, propq);
    else
        rv = kdf(ctx, pass, passlen, pbe2->keyfunc->parameter, nullptr, nullptr, en_de);
end:
    EVP_CIPHER_free(cipher);
    PBE2PARAM_free(pbe2);
    return rv;
}

// Derives a key of the length ctx asks for and adds it to the cipher already set there. The cipher
// and digest arguments are ignored; the digest comes from the PRF in param.
int PKCS5_v2_PBKDF2_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen,
                                ASN1_TYPE *param, const EVP_CIPHER *, const EVP_MD *, int en_de,
                                TSRN_LIB_CTX *libctx, const char *propq)
{
    if (EVP_CIPHER_CTX_get0_cipher(ctx) == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    int keylen = ctx_keylen(ctx);
    // The key is derived into a buffer of the largest key length; longer
    // keys are refused before any derivation.
    if (keylen < 0 || keylen > EVP_MAX_KEY_LENGTH) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (EVP_CIPHER_CTX_get_iv_length(ctx) > EVP_MAX_IV_LENGTH) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH);
        return 0;
    }
    auto *kdf = unpack<PBKDF2PARAM>(PBKDF2PARAM_it(), param);
    if (kdf == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    WipedBuf<EVP_MAX_KEY_LENGTH> key;
    int rv = 0;
    // PKCS5_pbkdf2_set_ex leaves the PRF out when it is HMAC with SHA-1, so a missing field means
    // exactly that.
    int prf_nid = kdf->prf != nullptr ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
    int hmac_md_nid = 0;
    EVP_MD *prfmd = nullptr;
    int64_t iter = 0;
    // A stated key length only confirms the cipher's own. A value that ASN1_INTEGER_get cannot
    // return comes back as -1, which never equals keylen, already known to be at least 0.
    if (kdf->keylength != nullptr && ASN1_INTEGER_get(kdf->keylength) != keylen) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEYLENGTH);
        goto end;
    }
    if (!EVP_PBE_lookup(EVP_PBE_TYPE_PRF, prf_nid, nullptr, &hmac_md_nid, nullptr)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRF);
        goto end;
    }
    prfmd = EVP_MD_fetch(libctx, OBJ_nid2sn(hmac_md_nid), propq);
    if (prfmd == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRF);
        goto end;
    }
    // The type decides which member of value is in use, so it must be checked before octet_string
    // is read.
    if (kdf->salt->type != V_ASN1_OCTET_STRING) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_SALT_TYPE);
        goto end;
    }
    // The derivation takes an int, so the count is read as 64 bits and must lie in 1 to INT32_MAX
    // before the cast.
    if (!ASN1_INTEGER_get_int64(&iter, kdf->iter) || iter < 1 || iter > INT32_MAX)
        goto end;
    if (!PKCS5_derive_pbkdf2_ex(pass, passlen, kdf->salt->value.octet_string->data,
                                kdf->salt->value.octet_string->length, (int)iter, prfmd, keylen,
                                key.b, libctx, propq))
        goto end;
    // The null cipher and IV leave in place what ctx already holds, including an IV loaded from
    // the PBES2 parameter.
    rv = EVP_CipherInit_ex(ctx, nullptr, nullptr, key.b, nullptr, en_de) != 0;
end:
    EVP_MD_free(prfmd);
    PBKDF2PARAM_free(kdf);
    return rv;
}

// Follows the same plan as the PBKDF2 keygen: the cipher is already in ctx and only the key is
// added at the end. The cost parameters are tried out before the password is used.
int PKCS5_v2_scrypt_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen,
                                ASN1_TYPE *param, const EVP_CIPHER *, const EVP_MD *, int en_de,
                                TSRN_LIB_CTX *libctx, const char *propq)
{
    if (EVP_CIPHER_CTX_get0_cipher(ctx) == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    auto *sp = unpack<SCRYPT_PARAMS>(SCRYPT_PARAMS_it(), param);
    if (sp == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    WipedBuf<EVP_MAX_KEY_LENGTH> key;
    int rv = 0;
    int keylen = ctx_keylen(ctx);
    uint64_t N, r, p, spkeylen;
    if (keylen < 0 || keylen > EVP_MAX_KEY_LENGTH) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
        goto end;
    }
    if (sp->keyLength != nullptr &&
        (!ASN1_INTEGER_get_uint64(&spkeylen, sp->keyLength) || spkeylen != (uint64_t)keylen)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEYLENGTH);
        goto end;
    }
    // The null key makes this a trial that derives nothing, so values the KDF does not accept get
    // an error of their own. The 0 for maxmem selects the default limit, as in the real run below.
    if (!ASN1_INTEGER_get_uint64(&N, sp->costParameter) ||
        !ASN1_INTEGER_get_uint64(&r, sp->blockSize) ||
        !ASN1_INTEGER_get_uint64(&p, sp->parallelizationParameter) ||
        !EVP_PBE_scrypt_ex(nullptr, 0, nullptr, 0, N, r, p, 0, nullptr, 0, libctx, propq)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_ILLEGAL_SCRYPT_PARAMETERS);
        goto end;
    }
    if (pass == nullptr)
        passlen = 0;
    else if (passlen == -1)
        passlen = (int)std::strlen(pass);
    // Any negative length other than -1 is refused, as the cast would turn it into a huge size.
    if (passlen < 0 ||
        !EVP_PBE_scrypt_ex(pass, (size_t)passlen, sp->salt->data, (size_t)sp->salt->length, N,
                           r, p, 0, key.b, (size_t)keylen, libctx, propq))
        goto end;
    rv = EVP_CipherInit_ex(ctx, nullptr, nullptr, key.b, nullptr, en_de) != 0;
end:
    SCRYPT_PARAMS_free(sp);
    return rv;
}

// Derives key and IV in two separate runs that differ only in id and length. Unlike the PBES2
// keygens it is given its cipher, and sets cipher, key and IV in one call. A null md is not
// checked here; PKCS12_key_gen_bmp_ex refuses it, which shows up as a key generation error.
int PKCS12_PBE_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen,
                           ASN1_TYPE *param, const EVP_CIPHER *cipher, const EVP_MD *md,
                           int en_de, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (cipher == nullptr)
        return 0;
    int kl = EVP_CIPHER_get_key_length(cipher);
    int ivl = EVP_CIPHER_get_iv_length(cipher);
    // Key and IV are derived into buffers of the largest lengths; longer
    // ones are refused before any derivation.
    if (kl < 0 || kl > EVP_MAX_KEY_LENGTH) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (ivl < 0 || ivl > EVP_MAX_IV_LENGTH) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH);
        return 0;
    }
    auto *pbe = unpack<PBEPARAM>(PBEPARAM_it(), param);
    if (pbe == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR);
        return 0;
    }
    WipedBuf<EVP_MAX_KEY_LENGTH> key;
    WipedBuf<EVP_MAX_IV_LENGTH> iv;
    int rv = 0;
    long iter = pbe->iter != nullptr ? ASN1_INTEGER_get(pbe->iter) : 1;
    if (iter <= 0 || iter > INT32_MAX)
        iter = 1;
    const unsigned char *salt = pbe->salt->data;
    int saltlen = pbe->salt->length;
    if (!PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, 1, (int)iter, kl, key.b, md,
                                libctx, propq)) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_KEY_GEN_ERROR);
    } else if (ivl > 0 && !PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, 2, (int)iter,
                                                  ivl, iv.b, md, libctx, propq)) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_IV_GEN_ERROR);
    } else {
        rv = EVP_CipherInit_ex(ctx, cipher, nullptr, key.b, iv.b, en_de) != 0;
    }
    PBEPARAM_free(pbe);
    return rv;
}

// Each plain form calls its _ex partner with a null library context and property query, so the
// work is written only once.
#define TSRN_PBE_KEYGEN_PLAIN(name)                                                            \
    int name(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,             \
             const EVP_CIPHER *cipher, const EVP_MD *md, int en_de)                            \
    {                                                                                          \
        return name##_ex(ctx, pass, passlen, param, cipher, md, en_de, nullptr, nullptr);      \
    }
TSRN_PBE_KEYGEN_PLAIN(PKCS5_PBE_keyivgen)
TSRN_PBE_KEYGEN_PLAIN(PKCS5_v2_PBE_keyivgen)
TSRN_PBE_KEYGEN_PLAIN(PKCS5_v2_PBKDF2_keyivgen)
TSRN_PBE_KEYGEN_PLAIN(PKCS5_v2_scrypt_keyivgen)
TSRN_PBE_KEYGEN_PLAIN(PKCS12_PBE_keyivgen)

/* ---- Parameter builders ---- */

int PKCS5_pbe_set0_algor_ex(X509_ALGOR *algor, int alg, int iter, const unsigned char *salt,
                            int saltlen, TSRN_LIB_CTX *libctx)
{
    // A negative saltlen is an error, while a zero saltlen and an iter of zero or less select
    // defaults below. A null salt asks for random bytes. algor stays the caller's to free, also on
    // failure.
    if (saltlen < 0)
        return 0;
    PBEPARAM *pbe = PBEPARAM_new();
    if (pbe == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        return 0;
    }
    int rv = 0;
    if (iter <= 0)
        iter = PKCS5_DEFAULT_ITER;
    // The default length also applies to a salt that was passed in, so a non-null salt with length
    // 0 must hold PKCS5_SALT_LEN bytes.
    if (saltlen == 0)
        saltlen = PKCS5_SALT_LEN;
    if (!ASN1_INTEGER_set(pbe->iter, iter))
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
    else
        rv = fill_string(pbe->salt, salt, saltlen, libctx);
    if (rv && !set_seq(algor, alg, PBEPARAM_it(), pbe)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        rv = 0;
    }
    // algor holds an encoded copy, so the structure is freed on success too.
    PBEPARAM_free(pbe);
    return rv;
}

X509_ALGOR *PKCS5_pbe_set_ex(int alg, int iter, const unsigned char *salt, int saltlen,
                             TSRN_LIB_CTX *libctx)
{
    X509_ALGOR *ret = X509_ALGOR_new();
    if (ret == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_X509_LIB);
        return nullptr;
    }
    if (PKCS5_pbe_set0_algor_ex(ret, alg, iter, salt, saltlen, libctx))
        return ret;
    X509_ALGOR_free(ret);
    return nullptr;
}

// Returns a new PBKDF2 identifier that the caller frees, or null. A keylen of 0 or less leaves the
// key length out, and a prf_nid of 0 or less leaves the PRF out.
X509_ALGOR *PKCS5_pbkdf2_set_ex(int iter, unsigned char *salt, int saltlen, int prf_nid,
                                int keylen, TSRN_LIB_CTX *libctx)
{
    if (saltlen < 0) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    PBKDF2PARAM *kdf = PBKDF2PARAM_new();
    ASN1_OCTET_STRING *osalt = ASN1_OCTET_STRING_new();
    X509_ALGOR *ret = X509_ALGOR_new();
    bool ok = false;
    if (saltlen == 0)
        saltlen = PKCS5_PBES2_SALT_LEN;
    if (iter <= 0)
        iter = PKCS5_DEFAULT_ITER;
    // The three allocations share one check; the clean-up at end copes with whichever of them are
    // null.
    if (kdf == nullptr || osalt == nullptr || ret == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        goto end;
    }
    if (!fill_string(osalt, salt, saltlen, libctx)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_RAND_LIB);
        goto end;
    }
    ASN1_TYPE_set(kdf->salt, V_ASN1_OCTET_STRING, osalt);
    // kdf now owns the salt; clearing osalt keeps the clean-up at end from freeing it twice.
    osalt = nullptr;
    if (!ASN1_INTEGER_set(kdf->iter, iter)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        goto end;
    }
    if (keylen > 0) {
        kdf->keylength = ASN1_INTEGER_new();
        if (kdf->keylength == nullptr || !ASN1_INTEGER_set(kdf->keylength, keylen)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
            goto end;
        }
    }
    // DER omits a field that holds its default value, which for the PRF is HMAC with SHA-1.
    if (prf_nid > 0 && prf_nid != NID_hmacWithSHA1) {
        kdf->prf = X509_ALGOR_new();
        if (kdf->prf == nullptr ||
            !X509_ALGOR_set0(kdf->prf, OBJ_nid2obj(prf_nid), V_ASN1_NULL, nullptr)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_X509_LIB);
            goto end;
        }
    }
    if (!set_seq(ret, NID_PBKDF2, PBKDF2PARAM_it(), kdf)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        goto end;
    }
    ok = true;
end:
    ASN1_OCTET_STRING_free(osalt);
    PBKDF2PARAM_free(kdf);
    if (ok)
        return ret;
    X509_ALGOR_free(ret);
    return nullptr;
}

// Builds the PBES2 identifier for a cipher: the IV first, then the choice of PRF, then the PBKDF2
// part. aiv, when given, must hold the cipher's full IV length; otherwise the IV is random. A
// prf_nid of -1 leaves the choice to the cipher. The caller frees the result.
X509_ALGOR *PKCS5_pbe2_set_iv_ex(const EVP_CIPHER *cipher, int iter, unsigned char *salt,
                                 int saltlen, unsigned char *aiv, int prf_nid,
                                 TSRN_LIB_CTX *libctx)
{
    int alg_nid = EVP_CIPHER_get_type(cipher);
    if (alg_nid == NID_UNDEF) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_CIPHER_HAS_NO_OBJECT_IDENTIFIER);
        return nullptr;
    }
    PBE2PARAM *pbe2 = PBE2PARAM_new();
    X509_ALGOR *ret = nullptr;
    EVP_CIPHER_CTX *ctx = nullptr;
    WipedBuf<EVP_MAX_IV_LENGTH> iv;
    int ivlen = EVP_CIPHER_get_iv_length(cipher);
    int keylen = -1;
    bool ok = false;
    if (pbe2 == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        goto end;
    }
    pbe2->encryption->algorithm = OBJ_nid2obj(alg_nid);
    pbe2->encryption->parameter = ASN1_TYPE_new();
    if (pbe2->encryption->parameter == nullptr || ivlen < 0 || ivlen > EVP_MAX_IV_LENGTH) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        goto end;
    }
    if (ivlen > 0) {
        if (aiv != nullptr)
            std::memcpy(iv.b, aiv, (size_t)ivlen);
        else if (RAND_bytes_ex(libctx, iv.b, (size_t)ivlen, 0) <= 0)
            goto end;
    }
    // This context never gets a key. It exists so that the cipher can write its IV and other
    // settings into the parameter, the form that EVP_CIPHER_asn1_to_param reads back during key
    // set-up.
    ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr || !EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, iv.b, 0) ||
        EVP_CIPHER_param_to_asn1(ctx, pbe2->encryption->parameter) <= 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ERROR_SETTING_CIPHER_PARAMS);
        goto end;
    }
    // A cipher that does not answer the control gets HMAC with SHA-256. That is no failure, so the
    // mark removes any error the control left behind.
    if (prf_nid == -1) {
        ERR_set_mark();
        if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlPbePrfNid, 0, &prf_nid) <= 0)
            prf_nid = NID_hmacWithSHA256;
        ERR_pop_to_mark();
    }
    // RC2 has a variable key length, so the length must be written down; for other ciphers keylen
    // stays -1 and PKCS5_pbkdf2_set_ex leaves the field out.
    if (alg_nid == NID_RC2_CBC)
        keylen = EVP_CIPHER_get_key_length(cipher);
    // PBE2PARAM_new has already made an empty keyfunc, which would leak if it were just
    // overwritten.
    X509_ALGOR_free(pbe2->keyfunc);
    pbe2->keyfunc = PKCS5_pbkdf2_set_ex(iter, salt, saltlen, prf_nid, keylen, libctx);
    if (pbe2->keyfunc == nullptr)
        goto end;
    ret = X509_ALGOR_new();
    if (ret == nullptr || !set_seq(ret, NID_PBES2, PBE2PARAM_it(), pbe2)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        goto end;
    }
    ok = true;
end:
    EVP_CIPHER_CTX_free(ctx);
    PBE2PARAM_free(pbe2);
    if (ok)
        return ret;
    X509_ALGOR_free(ret);
    return nullptr;
}

}  // extern "C"
