// Encryption of whole ASN.1 items under a password-based algorithm, and
// encrypted PKCS#8 private keys (X509_SIG). Plaintext encodings are wiped
// before they are freed.
#include <cstddef>
#include <cstring>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1err.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/pkcs12err.h"
#include "tessarn/pkcs5.h"

namespace {

// Encodes ASN.1 items, encrypts them under a password-based algorithm, and reverses the process.
// Both directions meet in PKCS12_pbe_crypt_ex, which sets up the cipher from the algorithm record,
// handles ciphers with a built-in MAC, and returns a new buffer that the caller owns. The item
// functions add the DER encoding or decoding around it, and the PKCS8 functions apply them to a
// private key held in an X509_SIG, whose algor says how digest was encrypted. Ownership of the
// algorithm record passes to the X509_SIG on success and stays with the caller on failure.
const ASN1_TEMPLATE kSigTt[] = {
    {0, 0, offsetof(X509_SIG, algor), "algor", X509_ALGOR_it},
    {0, 0, offsetof(X509_SIG, digest), "digest", ASN1_OCTET_STRING_it},
};

// Cipher flag and controls of ciphers that carry their own MAC.
constexpr unsigned long kCipherWithMac = 0x2000000;
constexpr int kCtrlGetMacLen = 22;
constexpr int kCtrlSetMac = 17;
constexpr int kCtrlGetMac = 16;

}  // namespace

extern "C" {

const ASN1_ITEM *X509_SIG_it(void)
{
    // The count 2 is written by hand and must match the entries of kSigTt, or the codec would skip
    // a field or read past the table.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kSigTt, 2, nullptr,
                                 sizeof(X509_SIG), "X509_SIG"};
    return &it;
}

TSRN_ITEM_NEW_FREE(X509_SIG)

X509_SIG *d2i_X509_SIG(X509_SIG **a, const unsigned char **in, long len)
{
    return reinterpret_cast<X509_SIG *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_SIG_it()));
}

int i2d_X509_SIG(const X509_SIG *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_SIG_it());
}

// Runs one whole encryption (en_de nonzero) or decryption (zero) and returns the output buffer,
// also stored in *data. On failure it returns null and leaves *data and *datalen untouched. A null
// datalen is accepted, but the caller then does not learn the output length.
unsigned char *PKCS12_pbe_crypt_ex(const X509_ALGOR *algor, const char *pass, int passlen,
                                   const unsigned char *in, int inlen, unsigned char **data,
                                   int *datalen, int en_de, TSRN_LIB_CTX *libctx,
                                   const char *propq)
{
    if (algor == nullptr || in == nullptr || inlen < 0 || data == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_EVP_LIB);
        return nullptr;
    }
    unsigned char *out = nullptr;
    size_t cap = 0;
    int outlen = 0, i = 0, maclen = 0;
    bool ok = false;
    // The key and IV are derived here from the password and the algorithm's parameters, so the
    // block size, flags and MAC length can be queried only after this call.
    if (!EVP_PBE_CipherInit_ex(algor->algorithm, pass, passlen, algor->parameter, ctx, en_de,
                               libctx, propq))
        goto end;
    {
        int bs = EVP_CIPHER_CTX_get_block_size(ctx);
        if (bs <= 0) {
            ERR_raise(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER);
            goto end;
        }
        // Padding can add up to one block, so 100 input bytes with a block size of 8 reserve 108.
        // The sum is made in size_t because inlen plus bs could overflow an int.
        cap = (size_t)inlen + (size_t)bs;
    }
    if ((EVP_CIPHER_get_flags(EVP_CIPHER_CTX_get0_cipher(ctx)) & kCipherWithMac) != 0) {
        if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetMacLen, 0, nullptr) <= 0) {
            ERR_raise(ERR_LIB_PKCS12, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        maclen = EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetMacLen, 0, nullptr);
        // When encrypting, the MAC is appended to the ciphertext and needs its own room: 100
        // bytes, block size 8 and a 16-byte MAC give a capacity of 124.
        if (en_de) {
            cap += (size_t)maclen;
        } else {
            // Input shorter than the MAC cannot be split. Without this test inlen would go
            // negative in the subtraction below.
            if (inlen < maclen) {
                ERR_raise(ERR_LIB_PKCS12, PKCS12_R_UNSUPPORTED_PKCS12_MODE);
                goto end;
            }
            // The MAC is the tail of the input. With inlen 120 and maclen 16, 104 bytes of
            // ciphertext remain and the MAC starts at in + 104. It is given to the cipher before
            // any data, so that the final call can check it.
            inlen -= maclen;
            if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetMac, maclen,
                                    const_cast<unsigned char *>(in + inlen)) <= 0) {
                ERR_raise(ERR_LIB_PKCS12, ERR_R_INTERNAL_ERROR);
                goto end;
            }
        }
    }
    out = static_cast<unsigned char *>(TSRN_malloc(cap));
    if (out == nullptr)
        goto end;
    if (!EVP_CipherUpdate(ctx, out, &i, in, inlen)) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_EVP_LIB);
        goto end;
    }
    outlen = i;
    // The final call writes after the i bytes already produced and then reuses i for its own
    // count, which is why outlen saved the first value. On decryption a wrong key usually shows up
    // here as bad padding or a bad MAC, hence the hint about the password.
    if (!EVP_CipherFinal_ex(ctx, out + i, &i)) {
        ERR_raise_data(ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR,
                       passlen == 0 ? "empty password" : "maybe wrong password");
        goto end;
    }
    outlen += i;
    if (maclen > 0 && en_de) {
        // The MAC exists only once the cipher is finished. It goes right behind the ciphertext,
        // where the decrypting branch above looks for it.
        if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetMac, maclen, out + outlen) <= 0) {
            ERR_raise(ERR_LIB_PKCS12, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        outlen += maclen;
    }
    ok = true;
// Success and failure share this exit. A failed run wipes the full capacity, not just outlen,
// since partial plaintext may already be in the buffer.
end:
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        if (out != nullptr)
            TSRN_clear_free(out, cap);
        return nullptr;
    }
    if (datalen != nullptr)
        *datalen = outlen;
    *data = out;
    return out;
}

unsigned char *PKCS12_pbe_crypt(const X509_ALGOR *algor, const char *pass, int passlen,
                                const unsigned char *in, int inlen, unsigned char **data,
                                int *datalen, int en_de)
{
    return PKCS12_pbe_crypt_ex(algor, pass, passlen, in, inlen, data, datalen, en_de, nullptr,
                               nullptr);
}

// Returns a new octet string holding the encrypted DER of obj, or null. Neither obj nor algor is
// taken over, so the caller still owns both whatever the result.
ASN1_OCTET_STRING *PKCS12_item_i2d_encrypt_ex(X509_ALGOR *algor, const ASN1_ITEM *it,
                                              const char *pass, int passlen, void *obj,
                                              int zbuf, TSRN_LIB_CTX *ctx, const char *propq)
{
    ASN1_OCTET_STRING *oct = ASN1_OCTET_STRING_new();
    if (oct == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_ASN1_LIB);
        return nullptr;
    }
    unsigned char *in = nullptr;
    // With in null, the encoder allocates the buffer itself, and this function must release it on
    // each path below.
    int inlen = ASN1_item_i2d(static_cast<ASN1_VALUE *>(obj), &in, it);
    if (inlen <= 0 || in == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_ENCODE_ERROR);
        ASN1_OCTET_STRING_free(oct);
        return nullptr;
    }
    unsigned char *enc = nullptr;
    int enclen = 0;
    if (PKCS12_pbe_crypt_ex(algor, pass, passlen, in, inlen, &enc, &enclen, 1, ctx, propq) ==
        nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_ENCRYPT_ERROR);
        TSRN_clear_free(in, (size_t)inlen);
        ASN1_OCTET_STRING_free(oct);
        return nullptr;
    }
    // The plaintext encoding is wiped whatever zbuf says: it may hold a key.
    (void)zbuf;
    TSRN_clear_free(in, (size_t)inlen);
    // The string takes over enc without copying, so enc must not be freed here.
    ASN1_STRING_set0(oct, enc, enclen);
    return oct;
}

// Decrypts oct and decodes the plaintext as the item type it. The result is a new object for the
// caller to free, or null if decryption or decoding fails.
void *PKCS12_item_decrypt_d2i_ex(const X509_ALGOR *algor, const ASN1_ITEM *it, const char *pass,
                                 int passlen, const ASN1_OCTET_STRING *oct, int zbuf,
                                 TSRN_LIB_CTX *libctx, const char *propq)
{
    if (oct == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    unsigned char *out = nullptr;
    int outlen = 0;
    if (PKCS12_pbe_crypt_ex(algor, pass, passlen, oct->data, oct->length, &out, &outlen, 0,
                            libctx, propq) == nullptr)
        return nullptr;
    // The decoder advances the pointer it is given, so a copy is passed and out keeps the start of
    // the buffer for the wipe.
    const unsigned char *p = out;
    void *ret = ASN1_item_d2i(nullptr, &p, outlen, it);
    if (ret == nullptr)
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR);
    // Wiped whatever zbuf says, as above (the bytes past outlen were never
    // written).
    (void)zbuf;
    TSRN_clear_free(out, (size_t)outlen);
    return ret;
}

// Takes ownership of pbe only when it returns non-null. On each failure path pbe is still the
// caller's, and PKCS8_encrypt_ex relies on this to free it exactly once.
X509_SIG *PKCS8_set0_pbe_ex(const char *pass, int passlen, PKCS8_PRIV_KEY_INFO *p8inf,
                            X509_ALGOR *pbe, TSRN_LIB_CTX *ctx, const char *propq)
{
    ASN1_OCTET_STRING *enckey = PKCS12_item_i2d_encrypt_ex(pbe, PKCS8_PRIV_KEY_INFO_it(), pass,
                                                           passlen, p8inf, 1, ctx, propq);
    if (enckey == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_ENCRYPT_ERROR);
        return nullptr;
    }
    X509_SIG *p8 = X509_SIG_new();
    if (p8 == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_ASN1_LIB);
        ASN1_OCTET_STRING_free(enckey);
        return nullptr;
    }
    // X509_SIG_new fills in both fields, so the defaults are freed before being replaced, or they
    // would leak.
    X509_ALGOR_free(p8->algor);
    ASN1_OCTET_STRING_free(p8->digest);
    p8->algor = pbe;
    p8->digest = enckey;
    return p8;
}

// A pbe_nid of -1 selects PBES2 with the default PRF, and the NID of a PRF selects PBES2 with that
// PRF. Any other value is used as a PBE algorithm itself, and cipher is then ignored.
X509_SIG *PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER *cipher, const char *pass, int passlen,
                           unsigned char *salt, int saltlen, int iter,
                           PKCS8_PRIV_KEY_INFO *p8inf, TSRN_LIB_CTX *libctx, const char *propq)
{
    X509_ALGOR *pbe = nullptr;
    int prf_nid = -1;
    bool pbes2 = pbe_nid == -1;
    if (!pbes2) {
        // A failed lookup is a normal answer here, so the mark lets its error entries be dropped.
        ERR_set_mark();
        if (EVP_PBE_lookup(EVP_PBE_TYPE_PRF, pbe_nid, nullptr, nullptr, nullptr)) {
            pbes2 = true;
            prf_nid = pbe_nid;
        }
        ERR_pop_to_mark();
    }
    if (pbes2) {
        if (cipher == nullptr) {
            ERR_raise(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER);
            return nullptr;
        }
        pbe = PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, prf_nid, libctx);
    } else {
        pbe = PKCS5_pbe_set_ex(pbe_nid, iter, salt, saltlen, libctx);
    }
    if (pbe == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_ASN1_LIB);
        return nullptr;
    }
    // The new X509_SIG owns pbe on success. On failure nothing has taken it, so it is freed below.
    X509_SIG *p8 = PKCS8_set0_pbe_ex(pass, passlen, p8inf, pbe, libctx, propq);
    if (p8 == nullptr)
        X509_ALGOR_free(pbe);
    return p8;
}

PKCS8_PRIV_KEY_INFO *PKCS8_decrypt_ex(const X509_SIG *p8, const char *pass, int passlen,
                                      TSRN_LIB_CTX *ctx, const char *propq)
{
    if (p8 == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return static_cast<PKCS8_PRIV_KEY_INFO *>(PKCS12_item_decrypt_d2i_ex(
        p8->algor, PKCS8_PRIV_KEY_INFO_it(), pass, passlen, p8->digest, 1, ctx, propq));
}

PKCS8_PRIV_KEY_INFO *PKCS8_decrypt(const X509_SIG *p8, const char *pass, int passlen)
{
    return PKCS8_decrypt_ex(p8, pass, passlen, nullptr, nullptr);
}

}  // extern "C"
