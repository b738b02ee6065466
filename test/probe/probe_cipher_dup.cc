// Copying an AES-CBC decryption context in TLS record mode: after one
// record, the copy holds the record state of its own, so freeing the source
// first leaves the copy intact.
#include <cstring>

#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "testutil.h"

namespace {

const char *const cipher_names[] = {"AES-128-CBC", "AES-256-CBC"};
constexpr size_t kMacSize = 20;

// The record MAC the context kept from its last record: present or not, its
// bytes must be readable (under AddressSanitizer a MAC shared with a freed
// context is caught here).
int read_record_mac(EVP_CIPHER_CTX *ctx, unsigned char *copy)
{
    void *mac = nullptr;
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_octet_ptr(TSRN_CIPHER_PARAM_TLS_MAC, &mac, kMacSize),
        TSRN_PARAM_construct_end(),
    };
    if (!TEST_true(EVP_CIPHER_CTX_get_params(ctx, params)))
        return 0;
    if (mac != nullptr)
        memcpy(copy, mac, kMacSize);
    return 1;
}

int test_dupctx_tlsmac(int n)
{
    EVP_CIPHER *cipher = nullptr;
    EVP_CIPHER_CTX *ctx = nullptr, *dupctx = nullptr;
    const unsigned char key[32] = {0}, iv[16] = {0};
    unsigned char buf[64] = {0};
    unsigned char mac_src[kMacSize] = {0}, mac_dup[kMacSize] = {0};
    unsigned int tls_version = 0x301;
    size_t mac_size = kMacSize;
    int outl = 0, ret = 0;
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS_VERSION, &tls_version),
        TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS_MAC_SIZE, &mac_size),
        TSRN_PARAM_construct_end(),
    };

    if (!TEST_ptr(cipher = EVP_CIPHER_fetch(nullptr, cipher_names[n], nullptr))
        || !TEST_ptr(ctx = EVP_CIPHER_CTX_new())
        || !TEST_true(EVP_DecryptInit_ex(ctx, cipher, nullptr, key, iv))
        || !TEST_true(EVP_CIPHER_CTX_set_params(ctx, params)))
        goto end;
    ERR_clear_error();
    // The zero record's padding and MAC need not verify: the copy must work
    // either way.
    if (!EVP_DecryptUpdate(ctx, buf, &outl, buf, sizeof(buf)))
        ERR_clear_error();
    if (!TEST_ptr(dupctx = EVP_CIPHER_CTX_new()) || !TEST_true(EVP_CIPHER_CTX_copy(dupctx, ctx))
        || !read_record_mac(ctx, mac_src))
        goto end;
    EVP_CIPHER_CTX_free(ctx);
    ctx = nullptr;
    if (!read_record_mac(dupctx, mac_dup)
        || !TEST_mem_eq(mac_dup, sizeof(mac_dup), mac_src, sizeof(mac_src)))
        goto end;
    ret = 1;
end:
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_CTX_free(dupctx);
    EVP_CIPHER_free(cipher);
    return ret;
}

}  // namespace

int setup_tests(void)
{
    ADD_ALL_TESTS(test_dupctx_tlsmac, 2);
    return 1;
}
