// Fuzz target for the extension printers: the first input byte picks an
// extension type with a method, the rest is its DER value. The value goes
// through the method's decoder (X509V3_EXT_d2i) and then every printer
// slot it has, on one line and at an indent.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/stack.h"
#include "tessarn/x509v3.h"

namespace {

// Extension types with printers.
constexpr int kNids[] = {71,  72,  77,  78,  82,  83,  84,   85,   86,   87,   88,   89,
                         90,  103, 126, 140, 141, 142, 287,  368,  369,  370,  401,  403,
                         430, 747, 748, 770, 771, 857, 952, 1007, 1008, 1020, 1297, 1302,
                         1303, 1304, 1305, 1306, 1307, 1309, 1310};

void conf_free(void *p) { X509V3_conf_free(static_cast<CONF_VALUE *>(p)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int nid = kNids[data[0] % (sizeof(kNids) / sizeof(kNids[0]))];
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    if (os == nullptr || !ASN1_STRING_set1_data(os, data + 1, size - 1)) {
        ASN1_OCTET_STRING_free(os);
        return 0;
    }
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, nid, data[0] & 0x80, os);
    ASN1_OCTET_STRING_free(os);
    if (ext == nullptr)
        return 0;
    BIO *out = BIO_new(BIO_s_mem());
    const X509V3_EXT_METHOD *m = X509V3_EXT_get(ext);
    fuzz_check(m != nullptr);
    void *v = m != nullptr ? X509V3_EXT_d2i(ext) : nullptr;
    if (v != nullptr) {
        if (m->i2s != nullptr)
            TSRN_free(m->i2s(m, v));
        if (m->i2v != nullptr) {
            TESSARN_STACK *vals = m->i2v(m, v, nullptr);
            X509V3_EXT_val_prn(out, vals, 4, 1);
            TESSARN_sk_pop_free(vals, conf_free);
        }
        if (m->i2r != nullptr)
            m->i2r(m, v, out, 4);
        if (m->it != nullptr)
            ASN1_item_free(static_cast<ASN1_VALUE *>(v), m->it());
    }
    X509V3_EXT_print(out, ext, X509V3_EXT_DUMP_UNKNOWN, 0);
    BIO_free(out);
    X509_EXTENSION_free(ext);
    ERR_clear_error();
    return 0;
}
