// Helpers of the key encoder tests: test files, keys from DER and one call
// that runs the encoder chain for a key.
#ifndef TESSARN_TEST_PROVIDERS_ENCODE_DECODE_ENC_UTIL_H
#define TESSARN_TEST_PROVIDERS_ENCODE_DECODE_ENC_UTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessarn/crypto.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/params.h"
#include "tessarn/pkcs5.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace enctest {

using Bytes = std::vector<unsigned char>;

inline Bytes read_vector(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR) + "/" + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string text(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The same key held by the default provider's key manager (keys read by
// the per-type DER readers are not provider keys; the encoders write only
// those). Null on failure.
inline Pkey to_provider(Pkey legacy, int selection)
{
    if (legacy == nullptr)
        return nullptr;
    struct Import {
        const char *type;
        int selection;
        EVP_PKEY *out;
    } imp{EVP_PKEY_get0_type_name(legacy.get()), selection, nullptr};
    auto cb = [](const TSRN_PARAM params[], void *arg) -> int {
        auto *i = static_cast<Import *>(arg);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, i->type, nullptr);
        int ok = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) > 0
                 && EVP_PKEY_fromdata(ctx, &i->out, i->selection,
                                      const_cast<TSRN_PARAM *>(params)) > 0;
        EVP_PKEY_CTX_free(ctx);
        return ok;
    };
    if (imp.type == nullptr || !EVP_PKEY_export(legacy.get(), selection, cb, &imp))
        return nullptr;
    return Pkey(imp.out);
}

// A key read by the per-type DER readers.
inline Pkey legacy_from_der(const Bytes &der)
{
    const unsigned char *p = der.data();
    return Pkey(d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(der.size()), nullptr,
                                      nullptr));
}

inline Pkey private_from_der(const Bytes &der)
{
    return to_provider(legacy_from_der(der), TSRN_KEYMGMT_SELECT_ALL);
}

// The PrivateKeyInfo DER inside an EncryptedPrivateKeyInfo, decrypted with
// our PKCS#8 reader; empty on failure.
inline Bytes decrypt_p8(const Bytes &enc, const char *pass)
{
    const unsigned char *p = enc.data();
    X509_SIG *sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(enc.size()));
    PKCS8_PRIV_KEY_INFO *info =
        sig == nullptr ? nullptr : PKCS8_decrypt(sig, pass, static_cast<int>(strlen(pass)));
    Bytes out;
    unsigned char *der = nullptr;
    int len = info == nullptr ? 0 : i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    if (len > 0)
        out.assign(der, der + len);
    TSRN_free(der);
    PKCS8_PRIV_KEY_INFO_free(info);
    X509_SIG_free(sig);
    return out;
}

// What an encoder call is asked for.
struct Ask {
    int selection = TSRN_KEYMGMT_SELECT_ALL;
    const char *type = "DER";
    const char *structure = nullptr;
    const char *cipher = nullptr;
    const char *pass = nullptr;  // given as the context's passphrase
    int save_parameters = -1;    // -1: not set
};

// Runs the chain; false when it fails (the error queue is left as is).
inline bool encode(const EVP_PKEY *pkey, const Ask &a, Bytes *out)
{
    TSRN_ENCODER_CTX *ctx =
        TSRN_ENCODER_CTX_new_for_pkey(pkey, a.selection, a.type, a.structure, nullptr);
    if (ctx == nullptr)
        return false;
    std::vector<TSRN_PARAM> params;
    std::string cipher = a.cipher == nullptr ? "" : a.cipher;
    int save = a.save_parameters;
    if (a.cipher != nullptr)
        params.push_back(TSRN_PARAM_construct_utf8_string("cipher", cipher.data(), 0));
    if (save >= 0)
        params.push_back(TSRN_PARAM_construct_int("save-parameters", &save));
    params.push_back(TSRN_PARAM_construct_end());
    bool ok = TSRN_ENCODER_CTX_get_num_encoders(ctx) > 0
              && (params.size() == 1 || TSRN_ENCODER_CTX_set_params(ctx, params.data()))
              && (a.pass == nullptr
                  || TSRN_ENCODER_CTX_set_passphrase(
                      ctx, reinterpret_cast<const unsigned char *>(a.pass), strlen(a.pass)));
    unsigned char *data = nullptr;
    size_t len = 0;
    ok = ok && TSRN_ENCODER_to_data(ctx, &data, &len);
    if (ok)
        out->assign(data, data + len);
    TSRN_free(data);
    TSRN_ENCODER_CTX_free(ctx);
    return ok;
}

}  // namespace enctest

#endif
