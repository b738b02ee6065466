// PEM to DER: reads one PEM block, decrypts a body under the legacy
// "Proc-Type"/"DEK-Info" headers, and hands the DER on with the data type
// and structure its block name implies. PKCS#8 and SubjectPublicKeyInfo
// bodies go straight through the EncryptedPrivateKeyInfo and
// SubjectPublicKeyInfo steps.
#include <cstring>

#include "epki2pki.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/pem.h"
#include "tessarn/store.h"
#include "tessarn/str.h"

using tsrn_to_der::Ctx;

namespace {

struct PemName {
    const char *name;
    int object_type;
    const char *data_type;  // null: the next decoder finds it out
    const char *structure;
};

constexpr int kKey = TSRN_STORE_OBJECT_PKEY;
constexpr int kCert = TSRN_STORE_OBJECT_CERT;
constexpr int kCrl = TSRN_STORE_OBJECT_CRL;

// Rows 0 and 1 are the PKCS#8 names, row 2 the SubjectPublicKeyInfo name.
constexpr PemName kPemNames[] = {
    {"ENCRYPTED PRIVATE KEY", kKey, nullptr, "EncryptedPrivateKeyInfo"},
    {"PRIVATE KEY", kKey, nullptr, "PrivateKeyInfo"},
    {"PUBLIC KEY", kKey, nullptr, "SubjectPublicKeyInfo"},
    {"DH PARAMETERS", kKey, "DH", "type-specific"},
    {"X9.42 DH PARAMETERS", kKey, "X9.42 DH", "type-specific"},
    {"DSA PRIVATE KEY", kKey, "DSA", "type-specific"},
    {"DSA PUBLIC KEY", kKey, "DSA", "type-specific"},
    {"DSA PARAMETERS", kKey, "DSA", "type-specific"},
    {"EC PRIVATE KEY", kKey, "EC", "type-specific"},
    {"EC PARAMETERS", kKey, "EC", "type-specific"},
    {"SM2 PRIVATE KEY", kKey, "SM2", "type-specific"},
    {"SM2 PARAMETERS", kKey, "SM2", "type-specific"},
    {"RSA PRIVATE KEY", kKey, "RSA", "type-specific"},
    {"RSA PUBLIC KEY", kKey, "RSA", "type-specific"},
    {"CERTIFICATE", kCert, nullptr, "Certificate"},
    {"TRUSTED CERTIFICATE", kCert, nullptr, "Certificate"},
    {"X509 CERTIFICATE", kCert, nullptr, "Certificate"},
    {"X509 CRL", kCrl, nullptr, "CertificateList"},
};
static_assert(sizeof(kPemNames) / sizeof(kPemNames[0]) == 18);

// Index of the block name in the table, or -1.
int find_name(const char *name)
{
    for (size_t i = 0; i < sizeof(kPemNames) / sizeof(kPemNames[0]); i++)
        if (std::strcmp(name, kPemNames[i].name) == 0)
            return static_cast<int>(i);
    return -1;
}

struct Passphrase {
    TSRN_PASSPHRASE_CALLBACK *cb;
    void *arg;
};

// The PEM layer's callback shape over the decoder's passphrase callback.
int pem_passphrase(char *buf, int size, int /*rwflag*/, void *u)
{
    const auto *pw = static_cast<const Passphrase *>(u);
    size_t len = 0;
    if (pw->cb == nullptr || size < 0 ||
        !pw->cb(buf, static_cast<size_t>(size), &len, nullptr, pw->arg) ||
        len > static_cast<size_t>(size))
        return -1;
    return static_cast<int>(len);
}

bool structure_is(const Ctx *ctx, const char *name)
{
    return TESSARN_ascii_casecmp(ctx->structure, name) == 0;
}

int pem2der_decode(void *vctx, TSRN_CORE_BIO *cin, int selection, TSRN_CALLBACK *data_cb,
                   void *data_cbarg, TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    BIO *in = tsrn_bio_new_from_core_bio(ctx->provctx, cin);
    if (in == nullptr)
        return 1;
    char *name = nullptr;
    char *header = nullptr;
    unsigned char *der = nullptr;
    long len = 0;
    // Input without a PEM block is no failure: the errors of the attempt
    // are dropped.
    ERR_set_mark();
    const int got = PEM_read_bio(in, &name, &header, &der, &len);
    BIO_free(in);
    if (!got) {
        ERR_pop_to_mark();
        return 1;
    }
    ERR_clear_last_mark();
    // The body may hold a private key: it is wiped over its original
    // length whatever decryption leaves in it.
    const long body_len = len;
    int ok = 1;
    if (std::strlen(header) > 10) {
        EVP_CIPHER_INFO cipher;
        Passphrase pw{pw_cb, pw_cbarg};
        if (!PEM_get_EVP_CIPHER_INFO(header, &cipher) ||
            !PEM_do_header(&cipher, der, &len, pem_passphrase, &pw))
            ok = 0;
    }
    const int row = ok ? find_name(name) : -1;
    if (row >= 0) {
        const PemName &n = kPemNames[row];
        TSRN_LIB_CTX *libctx = tsrn_to_der::libctx_of(ctx);
        const char *propq = tsrn_to_der::propq_of(ctx);
        if (row <= 1 &&
            ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 ||
             structure_is(ctx, "EncryptedPrivateKeyInfo") || structure_is(ctx, "PrivateKeyInfo")))
            ok = tsrn_epki2pki_der_decode(der, len, nullptr, selection, data_cb, data_cbarg, pw_cb,
                                          pw_cbarg, libctx, propq);
        else if (row <= 2 && ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0 ||
                              structure_is(ctx, "SubjectPublicKeyInfo")))
            ok = tsrn_spki2typespki_der_decode(der, len, nullptr, selection, data_cb, data_cbarg,
                                               pw_cb, pw_cbarg, libctx, propq);
        else
            ok = tsrn_to_der::hand_on(data_cb, data_cbarg, n.data_type, n.structure, false, der,
                                      static_cast<size_t>(len), n.object_type);
    }
    TSRN_free(name);
    TSRN_free(header);
    TSRN_clear_free(der, static_cast<size_t>(body_len));
    return ok;
}

void *pem2der_newctx(void *provctx)
{
    return tsrn_to_der::newctx(provctx);
}

int pem2der_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    return tsrn_to_der::set_ctx_params(static_cast<Ctx *>(vctx), params, true);
}

const TSRN_PARAM pem2der_settable[] = {
    {TSRN_DECODER_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_OBJECT_PARAM_DATA_STRUCTURE, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *pem2der_settable_ctx_params(void *)
{
    return pem2der_settable;
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_pem_to_der_decoder_functions[] = {
    {TSRN_FUNC_DECODER_NEWCTX, reinterpret_cast<TSRN_FUNC_PTR>(pem2der_newctx)},
    {TSRN_FUNC_DECODER_FREECTX, reinterpret_cast<TSRN_FUNC_PTR>(tsrn_to_der::freectx)},
    {TSRN_FUNC_DECODER_DECODE, reinterpret_cast<TSRN_FUNC_PTR>(pem2der_decode)},
    {TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS,
     reinterpret_cast<TSRN_FUNC_PTR>(pem2der_settable_ctx_params)},
    {TSRN_FUNC_DECODER_SET_CTX_PARAMS, reinterpret_cast<TSRN_FUNC_PTR>(pem2der_set_ctx_params)},
    {0, nullptr},
};
