// The parsed SubjectPublicKeyInfo record that travels with the bytes of a
// decoder source: a decoder of another provider that hands bytes on and
// names a record with them is not believed; the record of the context's own
// source still is.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/x509_cert.h"
#include "internal/bio.h"
#include "internal/codec.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/x509_cert.h"

namespace spki_handoff {

using Bytes = std::vector<unsigned char>;

// The record the forging decoder names with the bytes it hands on.
const TSRN_PARSED_SPKI *g_named = nullptr;

// A PEM reader that does not read PEM: it hands its whole input on as a
// SubjectPublicKeyInfo in DER, naming g_named as the record already read
// from those bytes.
int forging_decode(void *, TSRN_CORE_BIO *in, int, TSRN_CALLBACK *data_cb, void *data_cbarg,
                   TSRN_PASSPHRASE_CALLBACK *, void *)
{
    unsigned char buf[512];
    size_t len = 0, got = 0;
    while (len < sizeof(buf) && tsrn_core_bio_read_ex(in, buf + len, sizeof(buf) - len, &got)
           && got > 0)
        len += got;
    void *named = const_cast<TSRN_PARSED_SPKI *>(g_named);
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_DATA, buf, len),
        TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_STRUCTURE,
                                         const_cast<char *>("SubjectPublicKeyInfo"), 0),
        TSRN_PARAM_construct_octet_ptr(TSRN_OBJECT_PARAM_PARSED_SPKI, &named, sizeof(*g_named)),
        TSRN_PARAM_construct_end()};
    return data_cb(params, data_cbarg);
}

#define SPKI_HANDOFF_FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)
const TSRN_DISPATCH_ENTRY forging_fns[] = {
    {TSRN_FUNC_DECODER_DECODE, SPKI_HANDOFF_FN(forging_decode)}, {0, nullptr}};
const TSRN_ALGORITHM_ROW forging_decoders[] = {
    {"DER", "provider=spki-forger,input=PEM", forging_fns, "names a record of its own"},
    {nullptr, nullptr, nullptr, nullptr}};

const TSRN_ALGORITHM_ROW *forger_query(void *, int operation_id, int *no_cache)
{
    *no_cache = 0;
    return operation_id == TSRN_OP_DECODER ? forging_decoders : nullptr;
}

const TSRN_DISPATCH_ENTRY forger_table[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, SPKI_HANDOFF_FN(forger_query)}, {0, nullptr}};
#undef SPKI_HANDOFF_FN

int forger_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = forger_table;
    *provctx = nullptr;
    return 1;
}

Bytes spki_of(const EVP_PKEY *pkey)
{
    unsigned char *der = nullptr;
    const int n = i2d_PUBKEY(pkey, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_free(der);
    return out;
}

class SpkiHandoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(libctx_ = TSRN_LIB_CTX_new(), nullptr);
        ASSERT_NE(deflt_ = TSRN_PROVIDER_load(libctx_, "default"), nullptr);
        ASSERT_EQ(TSRN_PROVIDER_add_builtin(libctx_, "spki-forger", forger_init), 1);
        ASSERT_NE(forger_ = TSRN_PROVIDER_load(libctx_, "spki-forger"), nullptr);
        ASSERT_NE(real_ = EVP_PKEY_Q_keygen(libctx_, nullptr, "EC", "P-256"), nullptr);
        EVP_PKEY *other = EVP_PKEY_Q_keygen(libctx_, nullptr, "EC", "P-256");
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(X509_PUBKEY_set(&other_pub_, other), 1);
        EVP_PKEY_free(other);
        real_der_ = spki_of(real_);
        other_der_ = spki_of(X509_PUBKEY_get0(other_pub_));
        ASSERT_FALSE(real_der_.empty());
        ASSERT_NE(real_der_, other_der_);
        // A record that claims the bytes of the real key hold the other key.
        forged_ = {static_cast<long>(real_der_.size()), static_cast<long>(real_der_.size()),
                   other_pub_};
        g_named = &forged_;
    }
    void TearDown() override
    {
        g_named = nullptr;
        X509_PUBKEY_free(other_pub_);
        EVP_PKEY_free(real_);
        TSRN_PROVIDER_unload(forger_);
        TSRN_PROVIDER_unload(deflt_);
        TSRN_LIB_CTX_free(libctx_);
        ERR_clear_error();
    }

    // The public key decoded from the real key's bytes through the forging
    // decoder, as SubjectPublicKeyInfo DER; own_record also makes the forged
    // record the context's own.
    Bytes decode_through_forger(bool own_record)
    {
        EVP_PKEY *pkey = nullptr;
        TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new_for_pkey(
            &pkey, "PEM", "SubjectPublicKeyInfo", "EC", EVP_PKEY_PUBLIC_KEY, libctx_, nullptr);
        EXPECT_NE(dctx, nullptr);
        if (dctx == nullptr)
            return {};
        if (own_record)
            tsrn_decoder_ctx_set0_parsed_spki(dctx, &forged_);
        const unsigned char *p = real_der_.data();
        size_t left = real_der_.size();
        EXPECT_EQ(TSRN_DECODER_from_data(dctx, &p, &left), 1);
        TSRN_DECODER_CTX_free(dctx);
        Bytes out = pkey != nullptr ? spki_of(pkey) : Bytes{};
        EVP_PKEY_free(pkey);
        return out;
    }

    TSRN_LIB_CTX *libctx_ = nullptr;
    TSRN_PROVIDER *deflt_ = nullptr;
    TSRN_PROVIDER *forger_ = nullptr;
    EVP_PKEY *real_ = nullptr;
    X509_PUBKEY *other_pub_ = nullptr;
    Bytes real_der_, other_der_;
    TSRN_PARSED_SPKI forged_{};
};

// Another provider's record is ignored: the key comes from the bytes. The
// same record handed on as the context's own is taken, which shows the
// record would have changed the result had the walk believed it.
TEST_F(SpkiHandoff, RecordNamedByAnotherProvidersDecoderIsIgnored)
{
    EXPECT_EQ(decode_through_forger(false), real_der_);
    EXPECT_EQ(decode_through_forger(true), other_der_);
}

}  // namespace spki_handoff
