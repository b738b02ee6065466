// Fuzz target for certificate requests, attribute certificates, signed
// public keys and challenges, and the RFC 3779 text parser. The first byte
// picks the parser: 0 a request, 1 an attribute certificate, 2 a signed
// public key and challenge, 3 and 4 "name:value, ..." text for AS
// identifiers or IP address blocks, 5 an attribute-certificate extension
// (the second byte picks which; it is also printed). A record that decodes must encode, and
// its encoding must decode and encode again to the same bytes; built
// resources must be canonical, print, and survive the same round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"

namespace {

std::vector<unsigned char> encode(const ASN1_VALUE *v, const ASN1_ITEM *it)
{
    unsigned char *der = nullptr;
    const int n = ASN1_item_i2d(v, &der, it);
    std::vector<unsigned char> out(der, der + (n > 0 ? n : 0));
    TSRN_free(der);
    return out;
}

// Decodes, encodes, and checks that the encoding is stable.
void round_trip(const uint8_t *data, size_t size, const ASN1_ITEM *it)
{
    const unsigned char *p = data;
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, static_cast<long>(size), it);
    if (v == nullptr)
        return;
    const std::vector<unsigned char> first = encode(v, it);
    ASN1_item_free(v, it);
    if (first.empty()) {
        fuzz_check(fuzz_allocations_may_fail());
        return;
    }
    p = first.data();
    ASN1_VALUE *again = ASN1_item_d2i(nullptr, &p, static_cast<long>(first.size()), it);
    fuzz_check(again != nullptr);
    if (again != nullptr) {
        fuzz_check(encode(again, it) == first);
        ASN1_item_free(again, it);
    }
}

void conf_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

void resources(const uint8_t *data, size_t size, int nid)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos)
        return;
    TESSARN_STACK *values = X509V3_parse_list(text.c_str());
    if (values == nullptr)
        return;
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
    void *v = m->v2i(m, nullptr, values);
    TESSARN_sk_pop_free(values, conf_free);
    if (v == nullptr)
        return;
    if (nid == NID_sbgp_ipAddrBlock)
        fuzz_check(IPAddrBlocks_is_canonical(static_cast<IPAddrBlocks *>(v)) == 1);
    else
        fuzz_check(X509v3_asid_is_canonical(static_cast<ASIdentifiers *>(v)) == 1);
    BIO *b = BIO_new(BIO_s_mem());
    if (b != nullptr)
        fuzz_check(m->i2r(m, v, b, 2) == 1 || fuzz_allocations_may_fail());
    BIO_free(b);
    const std::vector<unsigned char> der = encode(static_cast<ASN1_VALUE *>(v), m->it());
    ASN1_item_free(static_cast<ASN1_VALUE *>(v), m->it());
    if (!der.empty())
        round_trip(der.data(), der.size(), m->it());
}

// The attribute-certificate extensions, in the order the selector byte
// picks them.
constexpr int kAcExtensions[] = {
    NID_targetInformation,          NID_subjectDirectoryAttributes, NID_associatedInformation,
    NID_userNotice,                 NID_issuedOnBehalfOf,           NID_authorityAttributeIdentifier,
    NID_roleSpecCertIdentifier,     NID_attributeDescriptor,        NID_timeSpecification,
    NID_attributeMappings,          NID_allowedAttributeAssignments,
};

void ac_extension(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    const int nid = kAcExtensions[data[0] % (sizeof(kAcExtensions) / sizeof(kAcExtensions[0]))];
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
    round_trip(data + 1, size - 1, m->it());
    const unsigned char *p = data + 1;
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, static_cast<long>(size - 1), m->it());
    if (v == nullptr)
        return;
    BIO *b = BIO_new(BIO_s_mem());
    if (b != nullptr)
        m->i2r(m, v, b, 4);
    BIO_free(b);
    ASN1_item_free(v, m->it());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t *body = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 6) {
    case 0:
        round_trip(body, n, X509_REQ_it());
        break;
    case 1:
        round_trip(body, n, X509_ACERT_it());
        break;
    case 2:
        round_trip(body, n, NETSCAPE_SPKI_it());
        break;
    case 3:
        resources(body, n, NID_sbgp_autonomousSysNum);
        break;
    case 4:
        resources(body, n, NID_sbgp_ipAddrBlock);
        break;
    default:
        ac_extension(body, n);
        break;
    }
    ERR_clear_error();
    return 0;
}
