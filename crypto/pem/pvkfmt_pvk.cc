// PVK files for RSA and DSA keys, and the blob and PVK forms over EVP_PKEY.
// All integers are little-endian; lengths are capped before they are used.
// PVK files are written with the full-length RC4 key by default; the 40-bit
// key only on request.
#include <cstring>

#include "pem_local.h"
#include "pvkfmt_local.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/dsa.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/rand.h"
#include "tessarn/rsa.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_pvk;

constexpr uint32_t kPvkMagic = 0xB0B5F11E;
constexpr size_t kPvkHeader = 24;
constexpr size_t kPvkSalt = 16;
constexpr uint32_t kMaxSalt = 10240;
constexpr uint32_t kMaxKeyLen = 102400;

// The derived PVK key: 20 bytes from the "PVKKDF" algorithm.
int derive_pvk_key(unsigned char *key, const unsigned char *salt, size_t saltlen,
                   const unsigned char *pass, size_t passlen, TSRN_LIB_CTX *libctx,
                   const char *propq)
{
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "PVKKDF", propq);
    EVP_KDF_CTX *ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    int ok = 0;
    if (ctx != nullptr) {
        TSRN_PARAM params[5];
        size_t n = 0;
        params[n++] = TSRN_PARAM_construct_octet_string(TSRN_KDF_PARAM_SALT, const_cast<unsigned char *>(salt),
                                                        saltlen);
        params[n++] = TSRN_PARAM_construct_octet_string(TSRN_KDF_PARAM_PASSWORD, const_cast<unsigned char *>(pass),
                                                        passlen);
        params[n++] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>("SHA1"), 0);
        if (propq != nullptr)
            params[n++] = TSRN_PARAM_construct_utf8_string("properties",
                                                           const_cast<char *>(propq), 0);
        params[n] = TSRN_PARAM_construct_end();
        ok = EVP_KDF_derive(ctx, key, 20, params) > 0;
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return ok;
}

// RC4 over len bytes with the 20-byte key (encrypt or decrypt is the same).
int rc4_apply(const unsigned char *key, const unsigned char *in, unsigned char *out, int len,
              int enc, TSRN_LIB_CTX *libctx, const char *propq)
{
    EVP_CIPHER *rc4 = EVP_CIPHER_fetch(libctx, "RC4", propq);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int outl = 0, finl = 0;
    int ok = rc4 != nullptr && ctx != nullptr
             && EVP_CipherInit_ex(ctx, rc4, nullptr, key, nullptr, enc)
             && EVP_CipherUpdate(ctx, out, &outl, in, len)
             && EVP_CipherFinal_ex(ctx, out + outl, &finl) && outl + finl == len;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    return ok;
}

}  // namespace

extern "C" {

int tsrn_do_PVK_header(const unsigned char **in, size_t length, int skip_magic, int *isdss,
                       uint32_t *psaltlen, uint32_t *pkeylen)
{
    const unsigned char *p = *in;
    if (length < (skip_magic ? kPvkHeader - 4 : kPvkHeader)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_PVK_TOO_SHORT);
        return 0;
    }
    if (!skip_magic) {
        if (read_le32(p) != kPvkMagic) {
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_MAGIC_NUMBER);
            return 0;
        }
        p += 4;
    }
    p += 4;  // reserved
    const uint32_t keytype = read_le32(p);
    if (keytype == 1 && *isdss == 1) {
        ERR_raise(ERR_LIB_PEM, PEM_R_EXPECTING_RSA_KEY_BLOB);
        return 0;
    }
    if (keytype == 2 && *isdss == 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_EXPECTING_DSS_KEY_BLOB);
        return 0;
    }
    if (keytype != 1 && keytype != 2) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PVK_KEY_TYPE);
        return 0;
    }
    *isdss = keytype == 2;
    const uint32_t encrypted = read_le32(p + 4);
    *psaltlen = read_le32(p + 8);
    *pkeylen = read_le32(p + 12);
    if (*pkeylen > kMaxKeyLen || *psaltlen > kMaxSalt)
        return 0;
    if (encrypted != 0 && *psaltlen == 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_INCONSISTENT_HEADER);
        return 0;
    }
    *in = p + 16;
    return 1;
}

void *tsrn_do_PVK_body_key(const unsigned char **in, uint32_t saltlen, uint32_t keylen,
                           pem_password_cb *cb, void *u, int *isdss, int *ispub,
                           TSRN_LIB_CTX *libctx, const char *propq, int *weak_key)
{
    const unsigned char *p = *in;
    const unsigned char *const end_of_body = *in + saltlen + keylen;
    if (weak_key != nullptr)
        *weak_key = 0;
    if (saltlen == 0) {
        void *key = tsrn_do_b2i_key(&p, keylen, isdss, ispub);
        if (key != nullptr)
            *in = end_of_body;
        return key;
    }
    char psbuf[PEM_BUFSIZE];
    unsigned char keybuf[20];
    unsigned char *dec = nullptr;
    void *key = nullptr;
    int inlen = static_cast<int>(keylen) - 8;
    int klen = cb != nullptr ? cb(psbuf, PEM_BUFSIZE, 0, u) : PEM_def_callback(psbuf, PEM_BUFSIZE, 0, u);
    if (klen < 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
        goto end;
    }
    if (!derive_pvk_key(keybuf, p, saltlen, reinterpret_cast<unsigned char *>(psbuf),
                        static_cast<size_t>(klen), libctx, propq))
        goto end;
    p += saltlen;
    if (keylen < 8) {
        ERR_raise(ERR_LIB_PEM, PEM_R_PVK_TOO_SHORT);
        goto end;
    }
    if ((dec = static_cast<unsigned char *>(TSRN_malloc(keylen + 1))) == nullptr)
        goto end;
    memcpy(dec, p, 8);
    if (!rc4_apply(keybuf, p + 8, dec + 8, inlen, 0, libctx, propq)) {
        ERR_raise(ERR_LIB_PEM, ERR_R_EVP_LIB);
        goto end;
    }
    if (keylen < 12
        || (read_le32(dec + 8) != kMagicRsa2 && read_le32(dec + 8) != kMagicDss2)) {
        // Files written with the 40-bit key: retry with bytes 5-15 cleared.
        memset(keybuf + 5, 0, 11);
        if (!rc4_apply(keybuf, p + 8, dec + 8, inlen, 0, libctx, propq)) {
            ERR_raise(ERR_LIB_PEM, ERR_R_EVP_LIB);
            goto end;
        }
        if (keylen < 12
            || (read_le32(dec + 8) != kMagicRsa2 && read_le32(dec + 8) != kMagicDss2)) {
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
            goto end;
        }
        if (weak_key != nullptr)
            *weak_key = 1;
    }
    {
        const unsigned char *q = dec;
        key = tsrn_do_b2i_key(&q, keylen, isdss, ispub);
        if (key != nullptr)
            *in = end_of_body;
    }
end:
    TESSARN_wipe(psbuf, sizeof(psbuf));
    TESSARN_wipe(keybuf, sizeof(keybuf));
    if (dec != nullptr)
        TSRN_clear_free(dec, keylen + 1);
    return key;
}

void *tsrn_do_PVK_key_bio(BIO *in, pem_password_cb *cb, void *u, int *isdss, int *ispub,
                          TSRN_LIB_CTX *libctx, const char *propq, int *weak_key)
{
    unsigned char hdr[kPvkHeader];
    const unsigned char *p = hdr;
    uint32_t saltlen = 0, keylen = 0;
    if (BIO_read(in, hdr, kPvkHeader) != static_cast<int>(kPvkHeader)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_PVK_DATA_TOO_SHORT);
        return nullptr;
    }
    if (!tsrn_do_PVK_header(&p, kPvkHeader, 0, isdss, &saltlen, &keylen))
        return nullptr;
    const size_t buflen = static_cast<size_t>(saltlen) + keylen;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(buflen + 1));
    if (buf == nullptr)
        return nullptr;
    void *key = nullptr;
    if (BIO_read(in, buf, static_cast<int>(buflen)) != static_cast<int>(buflen)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_PVK_DATA_TOO_SHORT);
    } else {
        p = buf;
        key = tsrn_do_PVK_body_key(&p, saltlen, keylen, cb, u, isdss, ispub, libctx, propq,
                                   weak_key);
    }
    TSRN_clear_free(buf, buflen + 1);
    return key;
}

RSA *b2i_RSA_PVK_bio_ex(BIO *in, pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
                        const char *propq)
{
    int isdss = 0, ispub = 0;
    return static_cast<RSA *>(
        tsrn_do_PVK_key_bio(in, cb, u, &isdss, &ispub, libctx, propq, nullptr));
}

DSA *b2i_DSA_PVK_bio_ex(BIO *in, pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
                        const char *propq)
{
    int isdss = 1, ispub = 0;
    return static_cast<DSA *>(
        tsrn_do_PVK_key_bio(in, cb, u, &isdss, &ispub, libctx, propq, nullptr));
}

}  // extern "C"

namespace {

// The private blob of an RSA or a DSA key (out as for the blob writers).
int private_blob(unsigned char **out, const void *key, int isdss)
{
    return isdss ? tsrn_do_i2b_DSA(out, static_cast<const DSA *>(key), 0)
                 : tsrn_do_i2b_RSA(out, static_cast<const RSA *>(key), 0);
}

int do_i2b_pvk(unsigned char **out, const void *key, int isdss, int enclevel,
               pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx, const char *propq)
{
    const int bloblen = private_blob(nullptr, key, isdss);
    if (bloblen < 0 || enclevel < 0 || enclevel > 2)
        return -1;
    const size_t total = kPvkHeader + (enclevel != 0 ? kPvkSalt : 0) + bloblen;
    if (out == nullptr)
        return static_cast<int>(total);
    unsigned char *buf = *out, *allocated = nullptr;
    if (buf == nullptr && (buf = allocated = static_cast<unsigned char *>(TSRN_malloc(total)))
                              == nullptr)
        return -1;
    char psbuf[PEM_BUFSIZE];
    unsigned char keybuf[20];
    int ok = 0;
    unsigned char *w = buf, *salt = nullptr, *blob = nullptr;
    write_le32(&w, kPvkMagic);
    write_le32(&w, 0);
    write_le32(&w, isdss ? 2 : 1);  // DSA signature key, RSA key exchange key
    write_le32(&w, enclevel != 0 ? 1 : 0);
    write_le32(&w, enclevel != 0 ? kPvkSalt : 0);
    write_le32(&w, static_cast<uint32_t>(bloblen));
    if (enclevel != 0) {
        salt = w;
        if (RAND_bytes_ex(libctx, salt, kPvkSalt, 0) <= 0)
            goto end;
        w += kPvkSalt;
    }
    blob = w;
    if (private_blob(&w, key, isdss) != bloblen)
        goto end;
    if (enclevel != 0) {
        int klen = cb != nullptr ? cb(psbuf, PEM_BUFSIZE, 1, u)
                                 : PEM_def_callback(psbuf, PEM_BUFSIZE, 1, u);
        if (klen <= 0) {
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
            goto end;
        }
        if (!derive_pvk_key(keybuf, salt, kPvkSalt, reinterpret_cast<unsigned char *>(psbuf),
                            static_cast<size_t>(klen), libctx, propq))
            goto end;
        if (enclevel == 1)
            memset(keybuf + 5, 0, 11);
        if (!rc4_apply(keybuf, blob + 8, blob + 8, bloblen - 8, 1, libctx, propq))
            goto end;
    }
    ok = 1;
end:
    TESSARN_wipe(psbuf, sizeof(psbuf));
    TESSARN_wipe(keybuf, sizeof(keybuf));
    if (!ok) {
        if (allocated != nullptr)
            TSRN_clear_free(allocated, total);
        else
            TESSARN_wipe(buf, total);
        return -1;
    }
    if (allocated != nullptr)
        *out = allocated;
    else
        *out += total;
    return static_cast<int>(total);
}

int pvk_to_bio(BIO *out, const void *key, int isdss, int enclevel, pem_password_cb *cb, void *u,
               TSRN_LIB_CTX *libctx, const char *propq)
{
    unsigned char *buf = nullptr;
    int len = do_i2b_pvk(&buf, key, isdss, enclevel, cb, u, libctx, propq);
    if (len < 0)
        return -1;
    int w = BIO_write(out, buf, len);
    TSRN_clear_free(buf, static_cast<size_t>(len));
    if (w != len) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BIO_WRITE_FAILURE);
        return -1;
    }
    return len;
}

}  // namespace

extern "C" {

int i2b_RSA_PVK(unsigned char **out, const RSA *rsa, int enclevel, pem_password_cb *cb,
                void *u, TSRN_LIB_CTX *libctx, const char *propq)
{
    return do_i2b_pvk(out, rsa, 0, enclevel, cb, u, libctx, propq);
}

int i2b_DSA_PVK(unsigned char **out, const DSA *dsa, int enclevel, pem_password_cb *cb,
                void *u, TSRN_LIB_CTX *libctx, const char *propq)
{
    return do_i2b_pvk(out, dsa, 1, enclevel, cb, u, libctx, propq);
}

int i2b_RSA_PVK_bio_ex(BIO *out, const RSA *rsa, int enclevel, pem_password_cb *cb, void *u,
                       TSRN_LIB_CTX *libctx, const char *propq)
{
    return pvk_to_bio(out, rsa, 0, enclevel, cb, u, libctx, propq);
}

int i2b_DSA_PVK_bio_ex(BIO *out, const DSA *dsa, int enclevel, pem_password_cb *cb, void *u,
                       TSRN_LIB_CTX *libctx, const char *propq)
{
    return pvk_to_bio(out, dsa, 1, enclevel, cb, u, libctx, propq);
}

int i2b_RSA_PVK_bio(BIO *out, const RSA *rsa, pem_password_cb *cb, void *u)
{
    return i2b_RSA_PVK_bio_ex(out, rsa, TSRN_PVK_ENCLEVEL_DEFAULT, cb, u, nullptr, nullptr);
}

int i2b_DSA_PVK_bio(BIO *out, const DSA *dsa, pem_password_cb *cb, void *u)
{
    return i2b_DSA_PVK_bio_ex(out, dsa, TSRN_PVK_ENCLEVEL_DEFAULT, cb, u, nullptr, nullptr);
}

}  // extern "C"

// ---- Key objects: the same formats over EVP_PKEY ----

namespace {

// The RSA or DSA key of a key object with a reference of the caller's
// (*isdss says which), or NULL for keys of other types.
void *legacy_key(const EVP_PKEY *pk, int *isdss)
{
    auto *k = const_cast<EVP_PKEY *>(pk);
    if (EVP_PKEY_is_a(pk, "RSA")) {
        *isdss = 0;
        return EVP_PKEY_get1_RSA(k);
    }
    if (EVP_PKEY_is_a(pk, "DSA")) {
        *isdss = 1;
        return EVP_PKEY_get1_DSA(k);
    }
    return nullptr;
}

void release_legacy(void *key, int isdss)
{
    if (isdss)
        DSA_release(static_cast<DSA *>(key));
    else
        RSA_release(static_cast<RSA *>(key));
}

// A key object taking over key (released in every case); NULL on failure.
EVP_PKEY *pkey_of(void *key, int isdss)
{
    if (key == nullptr)
        return nullptr;
    EVP_PKEY *pk = EVP_PKEY_new();
    const int ok = pk != nullptr
                   && (isdss ? EVP_PKEY_set1_DSA(pk, static_cast<DSA *>(key))
                             : EVP_PKEY_set1_RSA(pk, static_cast<RSA *>(key)));
    release_legacy(key, isdss);
    if (!ok) {
        EVP_PKEY_free(pk);
        return nullptr;
    }
    return pk;
}

EVP_PKEY *b2i_pkey(const unsigned char **in, long length, int ispub)
{
    if (length < 0)
        return nullptr;
    int isdss = 2;
    void *key = tsrn_do_b2i_key(in, static_cast<size_t>(length), &isdss, &ispub);
    return pkey_of(key, isdss);
}

// Reads one blob of either kind from a BIO: the header, then exactly the
// body it announces (the body is wiped after use).
EVP_PKEY *b2i_pkey_bio(BIO *in, int ispub)
{
    unsigned char hdr[kHeader];
    const unsigned char *p = hdr;
    uint32_t magic = 0, bitlen = 0;
    int isdss = 2;
    if (BIO_read(in, hdr, kHeader) != static_cast<int>(kHeader)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        return nullptr;
    }
    if (tsrn_do_blob_header(&p, kHeader, &magic, &bitlen, &isdss, &ispub) <= 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_KEYBLOB_HEADER_PARSE_ERROR);
        return nullptr;
    }
    const size_t length = tsrn_blob_length(bitlen, isdss, ispub);
    auto *body = static_cast<unsigned char *>(TSRN_malloc(length));
    if (body == nullptr)
        return nullptr;
    void *key = nullptr;
    if (BIO_read(in, body, static_cast<int>(length)) != static_cast<int>(length)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
    } else {
        p = body;
        key = isdss ? static_cast<void *>(tsrn_b2i_DSA_after_header(&p, bitlen, ispub))
                    : static_cast<void *>(tsrn_b2i_RSA_after_header(&p, bitlen, ispub));
        if (key == nullptr)
            ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
    }
    TSRN_clear_free(body, length);
    return pkey_of(key, isdss);
}

// f(key, isdss) over the RSA or DSA key of pk; -1 for other key types.
template <typename F>
int with_legacy_key(const EVP_PKEY *pk, F f)
{
    int isdss = 0;
    void *key = legacy_key(pk, &isdss);
    if (key == nullptr)
        return -1;
    const int n = f(key, isdss);
    release_legacy(key, isdss);
    return n;
}

int i2b_pkey_bio(BIO *out, const EVP_PKEY *pk, int ispub)
{
    return with_legacy_key(pk, [&](void *key, int isdss) {
        return isdss ? i2b_DSA_bio(out, static_cast<const DSA *>(key), ispub)
                     : i2b_RSA_bio(out, static_cast<const RSA *>(key), ispub);
    });
}

}  // namespace

extern "C" {

EVP_PKEY *b2i_PrivateKey(const unsigned char **in, long length)
{
    return b2i_pkey(in, length, 0);
}

EVP_PKEY *b2i_PublicKey(const unsigned char **in, long length)
{
    return b2i_pkey(in, length, 1);
}

EVP_PKEY *b2i_PrivateKey_bio(BIO *in)
{
    return b2i_pkey_bio(in, 0);
}

EVP_PKEY *b2i_PublicKey_bio(BIO *in)
{
    return b2i_pkey_bio(in, 1);
}

int i2b_PrivateKey_bio(BIO *out, const EVP_PKEY *pk)
{
    return i2b_pkey_bio(out, pk, 0);
}

int i2b_PublicKey_bio(BIO *out, const EVP_PKEY *pk)
{
    return i2b_pkey_bio(out, pk, 1);
}

EVP_PKEY *b2i_PVK_bio_ex(BIO *in, pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
                         const char *propq)
{
    int isdss = 2, ispub = 0;
    void *key = tsrn_do_PVK_key_bio(in, cb, u, &isdss, &ispub, libctx, propq, nullptr);
    return pkey_of(key, isdss);
}

EVP_PKEY *b2i_PVK_bio(BIO *in, pem_password_cb *cb, void *u)
{
    return b2i_PVK_bio_ex(in, cb, u, nullptr, nullptr);
}

int i2b_PVK(unsigned char **out, const EVP_PKEY *pk, int enclevel, pem_password_cb *cb,
            void *u, TSRN_LIB_CTX *libctx, const char *propq)
{
    return with_legacy_key(pk, [&](void *key, int isdss) {
        return do_i2b_pvk(out, key, isdss, enclevel, cb, u, libctx, propq);
    });
}

int i2b_PVK_bio_ex(BIO *out, const EVP_PKEY *pk, int enclevel, pem_password_cb *cb, void *u,
                   TSRN_LIB_CTX *libctx, const char *propq)
{
    return with_legacy_key(pk, [&](void *key, int isdss) {
        return pvk_to_bio(out, key, isdss, enclevel, cb, u, libctx, propq);
    });
}

int i2b_PVK_bio(BIO *out, const EVP_PKEY *pk, int enclevel, pem_password_cb *cb, void *u)
{
    return i2b_PVK_bio_ex(out, pk, enclevel, cb, u, nullptr, nullptr);
}

}  // extern "C"
