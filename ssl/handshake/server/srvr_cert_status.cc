// Stapled OCSP responses of the server: the status callback's decision
// during ClientHello processing, the choice of the response that belongs
// to a certificate of the chain, and its encoding (the CertificateStatus
// body below TLS 1.3, the status_request body of a TLS 1.3 certificate
// entry).
#include <cstring>

#include "../../ssl_local.h"
#include "../statem_local.h"
#include "srvr_local.h"
#include "tessarn/asn1.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

// Lets the application's callback decide whether to staple, then finds and encodes the response
// for a given certificate. The list s->ocsp_stapled runs parallel to the chain: entry i is for
// chain position i, with 0 the server's own certificate. tsrn_srvr_status_step sets
// srv_status_expected from the callback's answer, while selection happens later, when a message is
// built. Selected responses stay owned by that list, so callers encode them but must not free
// them.
constexpr int kStatusCbOk = 0;
constexpr int kStatusCbNoAck = 3;
constexpr int kDigestNameMax = 50;

// Owns the decoded basic response, so each early return in the selection releases it.
struct BasicRespGuard {
    OCSP_BASICRESP *bs;
    ~BasicRespGuard() { OCSP_BASICRESP_free(bs); }
};

struct MdGuard {
    EVP_MD *md;
    ~MdGuard() { EVP_MD_free(md); }
};

// Compares names only and checks no signature. A certificate that names itself as issuer gets no
// stapled response.
bool self_issued(const X509 *x)
{
    return X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)) == 0;
}

// The certificate at chain position i: the server's own for 0, else the
// (i-1)-th certificate of the chain sent with it.
X509 *chain_position(const SSL_CONNECTION *s, size_t i)
{
    const CERT_PKEY *cpk = s->chosen_cert != nullptr ? s->chosen_cert
                           : s->cert != nullptr     ? s->cert->key
                                                    : nullptr;
    if (cpk == nullptr)
        return nullptr;
    if (i == 0)
        return cpk->x509;
    // Position i maps to chain index i - 1. With two certificates in the chain, positions 1 and 2
    // exist and position 3 yields null. The case i = 0 must be handled before this, or i - 1 would
    // wrap.
    if (cpk->chain == nullptr || i - 1 >= static_cast<size_t>(TESSARN_sk_num(cpk->chain)))
        return nullptr;
    return static_cast<X509 *>(TESSARN_sk_value(cpk->chain, static_cast<int>(i - 1)));
}

bool same_octets(const ASN1_OCTET_STRING *a, const unsigned char *b, unsigned int blen)
{
    return a != nullptr && static_cast<unsigned int>(a->length) == blen
           && memcmp(a->data, b, blen) == 0;
}

}  // namespace

// Returns a borrowed response for chain position i, or null if there is nothing to send. A
// successful response with entries must name the certificate; one that is unsuccessful or has no
// readable entry is returned without that check.
OCSP_RESPONSE *tls_select_ocsp_response(SSL_CONNECTION *s, size_t i)
{
    X509 *x = chain_position(s, i);
    if (x == nullptr || self_issued(x))
        return nullptr;
    if (s->ocsp_stapled == nullptr || i >= static_cast<size_t>(TESSARN_sk_num(s->ocsp_stapled)))
        return nullptr;
    auto *resp = static_cast<OCSP_RESPONSE *>(TESSARN_sk_value(s->ocsp_stapled, static_cast<int>(i)));
    if (resp == nullptr)
        return nullptr;
    // An unsuccessful answer carries no certificate ids to check.
    if (OCSP_response_status(resp) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return resp;
    // Decoding and digest lookup may fail here without failing the handshake. Every exit below
    // pops to this mark, so such errors don't linger in the queue.
    ERR_set_mark();
    BasicRespGuard bs{OCSP_response_get1_basic(resp)};
    OCSP_SINGLERESP *first = bs.bs != nullptr && OCSP_resp_count(bs.bs) > 0
                                 ? OCSP_resp_get0(bs.bs, 0)
                                 : nullptr;
    if (first == nullptr) {
        ERR_pop_to_mark();
        return resp;
    }
    // The issuer name is hashed once, with the digest named by the first entry, and the result is
    // compared with all entries. SHA1 stands if no algorithm is reported.
    ASN1_OBJECT *alg = nullptr;
    OCSP_id_get0_info(nullptr, &alg, nullptr, nullptr, first->certId);
    char name[kDigestNameMax + 1] = "SHA1";
    if (alg != nullptr && OBJ_obj2txt(name, sizeof(name), alg, 0) <= 0) {
        ERR_pop_to_mark();
        return nullptr;
    }
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    MdGuard md{EVP_MD_fetch(ctx->libctx, name, ctx->propq)};
    unsigned char issuer_hash[EVP_MAX_MD_SIZE];
    unsigned int issuer_hash_len = 0;
    if (md.md == nullptr
        || !X509_NAME_digest(X509_get_issuer_name(x), md.md, issuer_hash, &issuer_hash_len)) {
        ERR_pop_to_mark();
        return nullptr;
    }
    const ASN1_INTEGER *serial = X509_get_serialNumber(x);
    const int n = OCSP_resp_count(bs.bs);
    OCSP_RESPONSE *found = nullptr;
    for (int k = 0; k < n && found == nullptr; k++) {
        OCSP_SINGLERESP *single = OCSP_resp_get0(bs.bs, k);
        ASN1_OCTET_STRING *name_hash = nullptr;
        ASN1_INTEGER *id_serial = nullptr;
        if (single == nullptr
            || !OCSP_id_get0_info(&name_hash, nullptr, nullptr, &id_serial, single->certId))
            continue;
        // Both tests are needed, because a serial number is unique only within one issuer.
        if (id_serial != nullptr && ASN1_INTEGER_cmp(id_serial, serial) == 0
            && same_octets(name_hash, issuer_hash, issuer_hash_len))
            found = resp;
    }
    ERR_pop_to_mark();
    return found;
}

int tls_construct_cert_status_body(SSL_CONNECTION *s, OCSP_RESPONSE *resp, WPACKET *pkt)
{
    unsigned char *der = nullptr;
    // With der null, the encoder allocates the buffer, so it is freed below on success and failure
    // alike.
    const int len = i2d_OCSP_RESPONSE(resp, &der);
    // Writes a type byte, a 3-byte length and the DER. A 300-byte response becomes the type, 00 01
    // 2C and the 300 bytes, 304 in all.
    const bool ok = len > 0 && WPACKET_put_bytes_u8(pkt, static_cast<unsigned int>(s->tlsext_status_type))
                    && WPACKET_put_prefixed_bytes(pkt, der, static_cast<size_t>(len), 3);
    TSRN_free(der);
    if (!ok) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

CON_FUNC_RETURN tls_construct_certificate_status(SSL_CONNECTION *s, WPACKET *pkt)
{
    OCSP_RESPONSE *resp = tls_select_ocsp_response(s, 0);
    // Having no suitable response is no error: the message is left out and the handshake goes on.
    if (resp == nullptr)
        return CON_FUNC_DONT_SEND;
    return tls_construct_cert_status_body(s, resp, pkt) ? CON_FUNC_SUCCESS : CON_FUNC_ERROR;
}

// Returns 0 only after raising a fatal alert. The flag is cleared first, so each early return
// leaves stapling off.
int tsrn_srvr_status_step(SSL_CONNECTION *s)
{
    s->srv_status_expected = 0;
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    if (s->tlsext_status_type == -1 || ctx->status_cb == nullptr || s->chosen_cert == nullptr)
        return 1;
    // The callback sees the certificate chosen for this handshake as the
    // current one.
    s->cert->key = s->chosen_cert;
    using status_cb = int (*)(SSL *, void *);
    const int r = reinterpret_cast<status_cb>(ctx->status_cb)(SSL_CONNECTION_GET_SSL(s), ctx->status_arg);
    if (r == kStatusCbOk) {
        // The callback's consent alone is not enough: without at least one response in the list,
        // no status is announced.
        s->srv_status_expected = TESSARN_sk_num(s->ocsp_stapled) > 0 ? 1 : 0;
        return 1;
    }
    if (r == kStatusCbNoAck)
        return 1;
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_CLIENTHELLO_TLSEXT, nullptr);
    return 0;
}
