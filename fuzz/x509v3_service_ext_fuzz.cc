// Fuzz target for the service extensions (information access, proxy
// certificate information, SXNET, OCSP, SCT lists, admissions). The first
// input byte picks the type and the mode: decode the rest as the DER value
// and run the printers, then encode the value again and decode that; or
// build the extension from the rest as configuration text (the proxy
// policy's "file:" form refused, as for any untrusted text).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "tessarn/x509v3.h"

namespace {

// SXNetID, authority and subject info access, OCSP nonce, CRL id, archive
// cutoff, service locator, proxy certificate information, precertificate
// and certificate SCTs, admission.
constexpr int kNids[] = {143, 177, 398, 366, 367, 370, 371, 663, 951, 954, 1093};
constexpr int kCount = sizeof(kNids) / sizeof(kNids[0]);
constexpr int kNonce = 366;

void conf_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

void free_value(const X509V3_EXT_METHOD *m, void *v)
{
    if (m->it != nullptr)
        ASN1_item_free(static_cast<ASN1_VALUE *>(v), m->it());
    else
        m->ext_free(v);
}

void decode_and_print(int nid, const uint8_t *data, size_t size, bool critical)
{
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    if (os == nullptr || !ASN1_STRING_set1_data(os, data, size)) {
        ASN1_OCTET_STRING_free(os);
        return;
    }
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, nid, critical, os);
    ASN1_OCTET_STRING_free(os);
    if (ext == nullptr)
        return;
    const X509V3_EXT_METHOD *m = X509V3_EXT_get(ext);
    fuzz_check(m != nullptr);
    BIO *out = BIO_new(BIO_s_mem());
    void *v = m != nullptr ? X509V3_EXT_d2i(ext) : nullptr;
    if (v != nullptr) {
        if (m->i2v != nullptr) {
            TESSARN_STACK *vals = m->i2v(m, v, nullptr);
            X509V3_EXT_val_prn(out, vals, 2, 1);
            TESSARN_sk_pop_free(vals, conf_free);
        }
        if (m->i2r != nullptr)
            m->i2r(m, v, out, 2);
        // What decoded encodes again (an empty nonce has no encoding), and
        // that encoding decodes.
        X509_EXTENSION *again = X509V3_EXT_i2d(nid, 0, v);
        fuzz_check(again != nullptr || nid == kNonce);
        if (again != nullptr) {
            void *v2 = X509V3_EXT_d2i(again);
            fuzz_check(v2 != nullptr);
            if (v2 != nullptr)
                free_value(m, v2);
        }
        X509_EXTENSION_free(again);
        free_value(m, v);
    }
    X509V3_EXT_print(out, ext, X509V3_EXT_DUMP_UNKNOWN, 0);
    BIO_free(out);
    X509_EXTENSION_free(ext);
}

void build_from_text(int nid, const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos)
        return;
    X509V3_CTX ctx;
    X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_NO_FILE_POLICY);
    // Sections resolve to nothing: the builders' section paths fail cleanly.
    static const X509V3_CONF_METHOD no_sections = {
        nullptr, [](void *, const char *) -> TESSARN_STACK * { return nullptr; }, nullptr,
        [](void *, TESSARN_STACK *) {}};
    static int db_tag;
    ctx.db_meth = &no_sections;
    ctx.db = &db_tag;
    X509_EXTENSION *ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, text.c_str());
    if (ext != nullptr) {
        BIO *out = BIO_new(BIO_s_mem());
        X509V3_EXT_print(out, ext, 0, 0);
        BIO_free(out);
    }
    X509_EXTENSION_free(ext);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int nid = kNids[(data[0] & 0x7f) % kCount];
    if (data[0] & 0x80)
        build_from_text(nid, data + 1, size - 1);
    else
        decode_and_print(nid, data + 1, size - 1, (data[0] & 0x40) != 0);
    ERR_clear_error();
    return 0;
}
