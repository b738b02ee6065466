// The OCSP extensions: the nonce (raw bytes, no OCTET STRING wrapper inside
// the extension value), the CRL reference and the service locator.
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Encodes, decodes and prints three OCSP extensions. The CRL reference and the service locator are
// described by templates and only need printers here, while the nonce is a bare byte string and
// brings its own allocate, free, decode and encode functions. The method records at the end tie
// each NID to its item or functions. The printers report a failed write by returning 0.
constexpr uint32_t kExpOpt = ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL;

// All three fields are explicitly tagged and optional, so an empty sequence is valid and the
// printer tests each pointer.
const ASN1_TEMPLATE kCrlIdTt[] = {
    {kExpOpt, 0, offsetof(OCSP_CRLID, crlUrl), "crlUrl", ASN1_IA5STRING_it},
    {kExpOpt, 1, offsetof(OCSP_CRLID, crlNum), "crlNum", ASN1_INTEGER_it},
    {kExpOpt, 2, offsetof(OCSP_CRLID, crlTime), "crlTime", ASN1_GENERALIZEDTIME_it},
};

const ASN1_TEMPLATE kServiceLocTt[] = {
    {0, 0, offsetof(OCSP_SERVICELOC, issuer), "issuer", X509_NAME_it},
    {ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 0, offsetof(OCSP_SERVICELOC, locator), "locator",
     ACCESS_DESCRIPTION_it},
};

void *ocsp_nonce_new(void)
{
    return ASN1_OCTET_STRING_new();
}

void ocsp_nonce_free(void *a)
{
    ASN1_OCTET_STRING_free(static_cast<ASN1_OCTET_STRING *>(a));
}

// Writes the bytes with no tag or length of their own. With a null pp it only reports the size, so
// a caller can measure first and allocate; otherwise *pp ends just past the written bytes.
int i2d_ocsp_nonce(const void *a, unsigned char **pp)
{
    const auto *os = static_cast<const ASN1_OCTET_STRING *>(a);
    if (pp != nullptr) {
        if (os->length > 0)
            memcpy(*pp, os->data, static_cast<size_t>(os->length));
        *pp += os->length;
    }
    return os->length;
}

// Takes all length bytes as the nonce, since there is no inner header to parse. An existing string
// in *a is reused, otherwise a new one is made; *pp moves only on success.
void *d2i_ocsp_nonce(void *a, const unsigned char **pp, long length)
{
    auto **pos = static_cast<ASN1_OCTET_STRING **>(a);
    ASN1_OCTET_STRING *os = pos == nullptr || *pos == nullptr ? ASN1_OCTET_STRING_new() : *pos;
    // The setter takes an int, so the range is checked before the cast.
    if (os == nullptr || length < 0 || length > 0x7fffffff
        || !ASN1_OCTET_STRING_set(os, *pp, static_cast<int>(length))) {
        // Frees only a string allocated in this call; one supplied through *a still belongs to the
        // caller.
        if (os != nullptr && (pos == nullptr || *pos != os))
            ASN1_OCTET_STRING_free(os);
        ERR_raise(ERR_LIB_OCSP, ERR_R_ASN1_LIB);
        return nullptr;
    }
    *pp += length;
    if (pos != nullptr)
        *pos = os;
    return os;
}

int i2r_ocsp_nonce(const X509V3_EXT_METHOD *, void *nonce, BIO *out, int indent)
{
    // Unlike the other printers, this accepts a result of 0, because an indent of 0 writes
    // nothing.
    if (BIO_printf(out, "%*s", indent, "") < 0)
        return 0;
    return i2a_ASN1_STRING(out, static_cast<const ASN1_STRING *>(nonce), V_ASN1_OCTET_STRING) > 0;
}

int i2r_ocsp_crlid(const X509V3_EXT_METHOD *, void *in, BIO *out, int indent)
{
    const auto *a = static_cast<const OCSP_CRLID *>(in);
    if (a->crlUrl != nullptr) {
        if (BIO_printf(out, "%*scrlUrl: ", indent, "") <= 0
            || !ASN1_STRING_print(out, a->crlUrl) || BIO_write(out, "\n", 1) <= 0)
            return 0;
    }
    if (a->crlNum != nullptr) {
        if (BIO_printf(out, "%*scrlNum: ", indent, "") <= 0
            || i2a_ASN1_INTEGER(out, a->crlNum) <= 0 || BIO_write(out, "\n", 1) <= 0)
            return 0;
    }
    if (a->crlTime != nullptr) {
        if (BIO_printf(out, "%*scrlTime: ", indent, "") <= 0
            || !ASN1_GENERALIZEDTIME_print(out, a->crlTime) || BIO_write(out, "\n", 1) <= 0)
            return 0;
    }
    return 1;
}

int i2r_ocsp_serviceloc(const X509V3_EXT_METHOD *, void *in, BIO *out, int indent)
{
    const auto *a = static_cast<const OCSP_SERVICELOC *>(in);
    if (BIO_printf(out, "%*sIssuer: ", indent, "") <= 0
        || X509_NAME_print_ex(out, a->issuer, 0, 0x82031FUL) <= 0)
        return 0;
    // Each entry begins with a newline instead of ending with one, so the output has no trailing
    // line break. Entries are indented twice as far as the issuer: 8 columns for an indent of 4.
    // An absent locator list prints nothing.
    for (int i = 0; i < TESSARN_sk_num(a->locator); i++) {
        const auto *ad = static_cast<const ACCESS_DESCRIPTION *>(TESSARN_sk_value(a->locator, i));
        if (BIO_printf(out, "\n%*s", 2 * indent, "") <= 0 || i2a_ASN1_OBJECT(out, ad->method) <= 0
            || BIO_puts(out, " - ") <= 0 || GENERAL_NAME_print(out, ad->location) <= 0)
            return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

const ASN1_ITEM *OCSP_CRLID_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kCrlIdTt, 3, nullptr,
                                 sizeof(OCSP_CRLID), "OCSP_CRLID"};
    return &it;
}

const ASN1_ITEM *OCSP_SERVICELOC_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kServiceLocTt, 2, nullptr,
                                 sizeof(OCSP_SERVICELOC), "OCSP_SERVICELOC"};
    return &it;
}

TSRN_ITEM_NEW_FREE(OCSP_CRLID)
TSRN_ITEM_NEW_FREE(OCSP_SERVICELOC)

}  // extern "C"

// With no ASN.1 item in this record, the four nonce functions do the work that the templates do
// for the other two.
const X509V3_EXT_METHOD tsrn_v3_ocsp_nonce = {
    NID_Nonce, 0, nullptr, ocsp_nonce_new, ocsp_nonce_free, d2i_ocsp_nonce, i2d_ocsp_nonce,
    nullptr, nullptr, nullptr, nullptr, i2r_ocsp_nonce, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_ocsp_crlid = {
    NID_CrlID, 0, OCSP_CRLID_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2r_ocsp_crlid, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_ocsp_serviceloc = {
    NID_serviceLocator, 0, OCSP_SERVICELOC_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2r_ocsp_serviceloc, nullptr, nullptr};
