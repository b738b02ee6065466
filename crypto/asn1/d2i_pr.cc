// DER private keys into key objects: the provider decoders first, then the
// legacy per-type decoders, and a guess of the type from the structure.
// Every entry leaves the cursor and *a as they were when it fails.
#include <string.h>

#include "crypto/evp_pkey.h"
#include "crypto/x509_algor.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/stack.h"
#include "tessarn/x509.h"

namespace {

// The provider decoders' attempt: a chain for the key type (any with type
// 0) over DER input, PrivateKeyInfo when the input reads as one, else the
// type's own structure. The caller's key and cursor change only when a key
// with a private part came out. Its complaints are dropped on failure:
// every caller goes on to the legacy path, which reports its own.
EVP_PKEY *d2i_PrivateKey_decoder(int keytype, EVP_PKEY **a, const unsigned char **pp, long length,
                                 TSRN_LIB_CTX *libctx, const char *propq)
{
    if (pp == nullptr || *pp == nullptr || length <= 0)
        return nullptr;
    const char *key_name = nullptr;
    if (keytype != EVP_PKEY_NONE && (key_name = evp_pkey_type_to_name(keytype)) == nullptr)
        return nullptr;

    const char *input_structure = "type-specific";
    char keytypebuf[50];
    ERR_set_mark();
    const unsigned char *p = *pp;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length);
    ERR_pop_to_mark();
    if (p8 != nullptr) {
        const ASN1_OBJECT *algoid = nullptr;
        long version = ASN1_INTEGER_get(p8->version);
        if (version < 0 || version > 1
            || !PKCS8_pkey_get0(&algoid, nullptr, nullptr, nullptr, p8)) {
            PKCS8_PRIV_KEY_INFO_free(p8);
            ERR_raise(ERR_LIB_ASN1, ASN1_R_ASN1_PARSE_ERROR);
            return nullptr;
        }
        if (key_name == nullptr) {
            if (OBJ_obj2txt(keytypebuf, sizeof(keytypebuf), algoid, 0) <= 0) {
                PKCS8_PRIV_KEY_INFO_free(p8);
                return nullptr;
            }
            key_name = keytypebuf;
        }
        input_structure = "PrivateKeyInfo";
        PKCS8_PRIV_KEY_INFO_free(p8);
    }

    ERR_set_mark();
    EVP_PKEY *pkey = nullptr;
    TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new_for_pkey(
        &pkey, "DER", input_structure, key_name, EVP_PKEY_KEYPAIR, libctx, propq);
    const unsigned char *cursor = *pp;
    size_t left = static_cast<size_t>(length);
    const bool decoded = dctx != nullptr && TSRN_DECODER_from_data(dctx, &cursor, &left);
    TSRN_DECODER_CTX_free(dctx);
    if (!decoded || pkey == nullptr
        || !evp_keymgmt_util_has(pkey, TSRN_KEYMGMT_SELECT_PRIVATE_KEY)) {
        EVP_PKEY_free(pkey);
        ERR_pop_to_mark();
        return nullptr;
    }
    ERR_clear_last_mark();
    *pp = cursor;
    if (a != nullptr) {
        EVP_PKEY_free(*a);
        *a = pkey;
    }
    return pkey;
}

void free_any(void *p)
{
    ASN1_TYPE_free(static_cast<ASN1_TYPE *>(p));
}

}  // namespace

extern "C" {

EVP_PKEY *tsrn_d2i_PrivateKey_legacy(int keytype, EVP_PKEY **a, const unsigned char **pp,
                                     long length, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (pp == nullptr || *pp == nullptr || length <= 0)
        return nullptr;
    EVP_PKEY *ret;
    if (a == nullptr || *a == nullptr) {
        ret = EVP_PKEY_new();
        if (ret == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_EVP_LIB);
            return nullptr;
        }
    } else {
        ret = *a;
    }
    const unsigned char *p = *pp;
    if (!EVP_PKEY_set_type_by_nid(ret, keytype)) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE);
        goto err;
    }
    ERR_set_mark();
    if (ret->ameth->old_priv_decode != nullptr
        && ret->ameth->old_priv_decode(ret, &p, static_cast<int>(length))) {
        ERR_clear_last_mark();
    } else if (ret->ameth->priv_decode_ex != nullptr || ret->ameth->priv_decode != nullptr) {
        // PKCS#8 from the start again, whatever the type's own reader did
        // with the cursor before it refused.
        p = *pp;
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length);
        EVP_PKEY *tmp = p8 != nullptr ? evp_pkcs82pkey_legacy(p8, libctx, propq) : nullptr;
        PKCS8_PRIV_KEY_INFO_free(p8);
        if (tmp == nullptr) {
            ERR_clear_last_mark();
            goto err;
        }
        ERR_pop_to_mark();
        if (ret != (a != nullptr ? *a : nullptr))
            EVP_PKEY_free(ret);
        ret = tmp;
        if (EVP_PKEY_get_base_type(ret) != evp_pkey_ameth_base_id(keytype))
            goto err;
    } else {
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        goto err;
    }
    *pp = p;
    if (a != nullptr)
        *a = ret;
    return ret;
err:
    if (a == nullptr || *a != ret)
        EVP_PKEY_free(ret);
    return nullptr;
}

EVP_PKEY *d2i_PrivateKey_ex(int keytype, EVP_PKEY **a, const unsigned char **pp, long length,
                            TSRN_LIB_CTX *libctx, const char *propq)
{
    EVP_PKEY *ret = d2i_PrivateKey_decoder(keytype, a, pp, length, libctx, propq);
    if (ret == nullptr)
        ret = tsrn_d2i_PrivateKey_legacy(keytype, a, pp, length, libctx, propq);
    return ret;
}

EVP_PKEY *d2i_AutoPrivateKey_ex(EVP_PKEY **a, const unsigned char **pp, long length,
                                TSRN_LIB_CTX *libctx, const char *propq)
{
    if (pp == nullptr || *pp == nullptr || length <= 0)
        return nullptr;
    EVP_PKEY *ret = d2i_PrivateKey_decoder(0, a, pp, length, libctx, propq);
    if (ret != nullptr)
        return ret;
    const unsigned char *p = *pp;
    ASN1_SEQUENCE_ANY *inkey = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length);
    p = *pp;
    int keytype;
    int n = inkey != nullptr ? TESSARN_sk_num(inkey) : 0;
    if (n == 6) {
        keytype = EVP_PKEY_DSA;
    } else if (n == 4) {
        keytype = EVP_PKEY_EC;
    } else if (n == 3) {
        // Three elements: a PKCS#8 PrivateKeyInfo.
        TESSARN_sk_pop_free(inkey, free_any);
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length);
        if (p8 == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
            return nullptr;
        }
        ret = evp_pkcs82pkey_legacy(p8, libctx, propq);
        PKCS8_PRIV_KEY_INFO_free(p8);
        if (ret == nullptr)
            return nullptr;
        *pp = p;
        if (a != nullptr) {
            EVP_PKEY_free(*a);
            *a = ret;
        }
        return ret;
    } else {
        keytype = EVP_PKEY_RSA;
    }
    TESSARN_sk_pop_free(inkey, free_any);
    return tsrn_d2i_PrivateKey_legacy(keytype, a, pp, length, libctx, propq);
}

// Reads the whole BIO and decodes one DER private key of any type.
EVP_PKEY *d2i_PrivateKey_ex_bio(BIO *bp, EVP_PKEY **a, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (bp == nullptr)
        return nullptr;
    size_t cap = 4096, len = 0;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(cap));
    if (buf == nullptr)
        return nullptr;
    for (;;) {
        if (len == cap) {
            // DER keys are far smaller; a bound keeps a hostile stream out.
            if (cap >= (size_t{1} << 26)) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
                TSRN_clear_free(buf, cap);
                return nullptr;
            }
            auto *grown = static_cast<unsigned char *>(TSRN_clear_realloc(buf, cap, cap * 2));
            if (grown == nullptr) {
                TSRN_clear_free(buf, cap);
                return nullptr;
            }
            buf = grown;
            cap *= 2;
        }
        size_t got = 0;
        if (!BIO_read_ex(bp, buf + len, cap - len, &got) || got == 0)
            break;
        len += got;
    }
    const unsigned char *p = buf;
    EVP_PKEY *ret = len > 0 ? d2i_AutoPrivateKey_ex(a, &p, static_cast<long>(len), libctx, propq)
                            : nullptr;
    TSRN_clear_free(buf, cap);
    return ret;
}

}  // extern "C"
