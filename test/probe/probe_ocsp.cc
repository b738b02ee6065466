// Chain verification that demands an OCSP response for the leaf: responses
// built here and signed by the test root are handed to the verification,
// which must accept a current good response and fail with the OCSP error
// for one that is not successful, expired, missing or about another
// certificate. One case repeats the good one with allocations failed.
//
// With PROBE_OCSP_WRITE_DIR set, the good response (DER) and the root (PEM)
// are written there for a check by an independent responder-side tool.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mfail.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/ocsp.h"
#include "tessarn/stack.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509_vfy.h"
#include "testutil.h"

namespace {

#include "pki/ocsp_certs.inc"

constexpr int kRevoked = 1;

void free_responses(TESSARN_STACK *resps)
{
    TESSARN_sk_pop_free(resps, TSRN_SK_FNCAST(TESSARN_sk_freefunc, OCSP_RESPONSE_free));
}

OCSP_RESPONSE *make_ocsp_response(X509 *cert, X509 *issuer, int resp_status, int cert_status,
                                  long this_offset, long next_offset, X509 *signer,
                                  EVP_PKEY *signer_key)
{
    ASN1_TIME *revtime = nullptr, *thisupd = nullptr, *nextupd = nullptr;
    OCSP_CERTID *cid = nullptr;
    OCSP_BASICRESP *bs = nullptr;
    OCSP_RESPONSE *resp = nullptr;

    if (cert_status == kRevoked && !TEST_ptr(revtime = X509_gmtime_adj(nullptr, 0)))
        goto end;
    if (!TEST_ptr(bs = OCSP_BASICRESP_new())
        || !TEST_ptr(thisupd = X509_time_adj_ex(nullptr, 0, this_offset, nullptr))
        || !TEST_ptr(nextupd = X509_time_adj_ex(nullptr, 0, next_offset, nullptr))
        || !TEST_ptr(cid = OCSP_cert_to_id(EVP_sha256(), cert, issuer))
        || !TEST_ptr(OCSP_basic_add1_status(bs, cid, cert_status, 0, revtime, thisupd, nextupd))
        || !TEST_true(OCSP_basic_sign(bs, signer, signer_key, EVP_sha256(), nullptr,
                                      OCSP_NOCERTS)))
        goto end;
    TEST_ptr(resp = OCSP_response_create(resp_status, bs));
end:
    ASN1_TIME_free(revtime);
    ASN1_TIME_free(thisupd);
    ASN1_TIME_free(nextupd);
    OCSP_CERTID_free(cid);
    OCSP_BASICRESP_free(bs);
    return resp;
}

TESSARN_STACK *make_ocsp_resp_stack(OCSP_RESPONSE *resp)
{
    TESSARN_STACK *resps = TESSARN_sk_new_null();
    if (!TEST_ptr(resps))
        return nullptr;
    if (!TEST_true(TESSARN_sk_push(resps, resp) > 0)) {
        TESSARN_sk_free(resps);
        return nullptr;
    }
    return resps;
}

// Owns resps. The verification error, 0 when verified, 1 when the set-up
// failed.
int verify_ocsp(X509 *leaf, X509 *root, TESSARN_STACK *resps, unsigned long flags)
{
    int ret = 1;
    X509_STORE *store = nullptr;
    X509_STORE_CTX *ctx = nullptr;
    X509_VERIFY_PARAM *param = nullptr;

    if (!TEST_ptr(store = X509_STORE_new()) || !TEST_ptr(ctx = X509_STORE_CTX_new())
        || !TEST_ptr(param = X509_VERIFY_PARAM_new())
        || !TEST_true(X509_STORE_add_cert(store, root))
        || !TEST_true(X509_STORE_CTX_init(ctx, store, leaf, nullptr)))
        goto end;
    X509_STORE_CTX_set_ocsp_resp(ctx, resps);
    X509_VERIFY_PARAM_set_depth(param, 16);
    if (flags != 0 && !TEST_true(X509_VERIFY_PARAM_set_flags(param, flags)))
        goto end;
    X509_STORE_CTX_set0_param(ctx, param);
    param = nullptr;
    ERR_clear_error();
    mfail_arm();
    {
        const int verified = X509_verify_cert(ctx);
        mfail_disarm();
        ret = verified == 1 ? 0 : X509_STORE_CTX_get_error(ctx);
    }
end:
    X509_VERIFY_PARAM_free(param);
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    free_responses(resps);
    return ret;
}

bool write_file(const std::string &path, const void *data, size_t len)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(data, 1, len, f) == len;
    return fclose(f) == 0 && ok;
}

// The test hook: the response and the root's PEM text into the folder.
int write_for_peer(const OCSP_RESPONSE *resp)
{
    const char *dir = getenv("PROBE_OCSP_WRITE_DIR");
    if (dir == nullptr)
        return 1;
    unsigned char *der = nullptr;
    const int n = i2d_OCSP_RESPONSE(resp, &der);
    size_t root_len = 0;
    char *root_pem = test_join_lines(kRootCert, &root_len);
    const int ok = TEST_int_gt(n, 0) && TEST_ptr(root_pem)
                   && TEST_true(write_file(std::string(dir) + "/good.der", der,
                                           static_cast<size_t>(n)))
                   && TEST_true(write_file(std::string(dir) + "/root.pem", root_pem, root_len));
    TSRN_free(der);
    TSRN_free(root_pem);
    return ok;
}

int run_case(bool about_root, int resp_status, int cert_status, long this_offset,
             long next_offset, int expected)
{
    int ok = 0;
    X509 *root = X509_from_strings(kRootCert);
    EVP_PKEY *root_key = PKEY_from_strings(kRootKey);
    X509 *leaf = X509_from_strings(kLeafCert);
    OCSP_RESPONSE *resp = nullptr;
    TESSARN_STACK *resps = nullptr;

    if (!TEST_ptr(root) || !TEST_ptr(root_key) || !TEST_ptr(leaf))
        goto end;
    if (!TEST_ptr(resp = make_ocsp_response(about_root ? root : leaf, root, resp_status,
                                            cert_status, this_offset, next_offset, root,
                                            root_key)))
        goto end;
    if (!TEST_ptr(resps = make_ocsp_resp_stack(resp)))
        goto end;
    resp = nullptr;
    ok = TEST_int_eq(verify_ocsp(leaf, root, resps, X509_V_FLAG_OCSP_RESP_CHECK), expected);
end:
    OCSP_RESPONSE_free(resp);
    X509_free(leaf);
    EVP_PKEY_free(root_key);
    X509_free(root);
    return ok;
}

int test_ocsp_case(int resp_status, int cert_status, long this_offset, long next_offset,
                   int expected)
{
    return run_case(false, resp_status, cert_status, this_offset, next_offset, expected);
}

int test_ocsp_resp_good(void)
{
    // Produced ten minutes ago, next update two minutes ago: within the
    // allowed clock skew.
    return run_case(false, OCSP_RESPONSE_STATUS_SUCCESSFUL, V_OCSP_CERTSTATUS_GOOD, -600, -120, 0);
}

int test_ocsp_resp_not_successful(void)
{
    return test_ocsp_case(3, V_OCSP_CERTSTATUS_GOOD, 0, 86400, X509_V_ERR_OCSP_VERIFY_FAILED);
}

int test_ocsp_resp_expired(void)
{
    return test_ocsp_case(OCSP_RESPONSE_STATUS_SUCCESSFUL, V_OCSP_CERTSTATUS_GOOD, -1200, -600,
                          X509_V_ERR_OCSP_VERIFY_FAILED);
}

int test_ocsp_resp_none(void)
{
    X509 *root = X509_from_strings(kRootCert);
    X509 *leaf = X509_from_strings(kLeafCert);
    TESSARN_STACK *resps = TESSARN_sk_new_null();
    int ok = 0;
    if (TEST_ptr(root) && TEST_ptr(leaf) && TEST_ptr(resps)) {
        ok = TEST_int_eq(verify_ocsp(leaf, root, resps, X509_V_FLAG_OCSP_RESP_CHECK),
                         X509_V_ERR_OCSP_VERIFY_FAILED);
        resps = nullptr;
    }
    free_responses(resps);
    X509_free(leaf);
    X509_free(root);
    return ok;
}

int test_ocsp_resp_wrong_cert(void)
{
    // A good, current response, but about the root while the leaf is
    // verified.
    return run_case(true, OCSP_RESPONSE_STATUS_SUCCESSFUL, V_OCSP_CERTSTATUS_GOOD, 0, 86400,
                    X509_V_ERR_OCSP_VERIFY_FAILED);
}

int test_ocsp_resp_mfail(void)
{
    // Only the verification is guarded: an injected failure there must end
    // as a failed verification, not a crash or leak. This response is the
    // one the test hook writes.
    X509 *root = X509_from_strings(kRootCert);
    EVP_PKEY *root_key = PKEY_from_strings(kRootKey);
    X509 *leaf = X509_from_strings(kLeafCert);
    OCSP_RESPONSE *resp = nullptr;
    TESSARN_STACK *resps = nullptr;
    int ok = 0;
    if (TEST_ptr(root) && TEST_ptr(root_key) && TEST_ptr(leaf)
        && TEST_ptr(resp = make_ocsp_response(leaf, root, OCSP_RESPONSE_STATUS_SUCCESSFUL,
                                              V_OCSP_CERTSTATUS_GOOD, 0, 24 * 60 * 60, root,
                                              root_key))
        && write_for_peer(resp) && TEST_ptr(resps = make_ocsp_resp_stack(resp))) {
        resp = nullptr;
        ok = verify_ocsp(leaf, root, resps, X509_V_FLAG_OCSP_RESP_CHECK) == 0;
    }
    OCSP_RESPONSE_free(resp);
    X509_free(leaf);
    EVP_PKEY_free(root_key);
    X509_free(root);
    return ok;
}

}  // namespace

int setup_tests(void)
{
    ADD_TEST(test_ocsp_resp_good);
    ADD_TEST(test_ocsp_resp_not_successful);
    ADD_TEST(test_ocsp_resp_expired);
    ADD_TEST(test_ocsp_resp_none);
    ADD_TEST(test_ocsp_resp_wrong_cert);
    ADD_MFAIL_TEST(test_ocsp_resp_mfail, 1, 0);
    return 1;
}
