// Fuzz target for Microsoft key blobs and PVK files. The first input byte
// chooses the reader (modulo the count); the rest is its input, copied to
// a buffer of exactly its size so that a read past the stated length is
// caught. A key that reads must write back to a blob that reads again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/dsa.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/rsa.h"

namespace {

// Writes the key (RSA or DSA) back to a blob, reads it again and frees it.
void check_rewrite(void *key, int isdss, int ispub)
{
    unsigned char *blob = nullptr;
    int n = isdss ? tsrn_do_i2b_DSA(&blob, static_cast<DSA *>(key), ispub)
                  : tsrn_do_i2b_RSA(&blob, static_cast<RSA *>(key), ispub);
    if (n >= 0) {
        const unsigned char *p = blob;
        int dss = isdss, pub = ispub;
        void *again = tsrn_do_b2i_key(&p, static_cast<size_t>(n), &dss, &pub);
        // A DSA reader stops before the seed record.
        fuzz_check(again != nullptr && dss == isdss && p == blob + n - (isdss ? 24 : 0));
        if (isdss)
            DSA_release(static_cast<DSA *>(again));
        else
            RSA_release(static_cast<RSA *>(again));
        TSRN_clear_free(blob, static_cast<size_t>(n));
    }
    if (isdss)
        DSA_release(static_cast<DSA *>(key));
    else
        RSA_release(static_cast<RSA *>(key));
}

void branch_blob(const uint8_t *d, size_t n, int ispub)
{
    const unsigned char *p = d;
    int isdss = 2, pub = ispub;
    void *key = tsrn_do_b2i_key(&p, n, &isdss, &pub);
    if (key == nullptr) {
        fuzz_check(p == d);
        return;
    }
    fuzz_check(p > d && p <= d + n && (isdss == 0 || isdss == 1));
    check_rewrite(key, isdss, pub);
}

void branch_pvk_bio(const uint8_t *d, size_t n)
{
    BIO *b = BIO_new(BIO_s_mem());
    if (b == nullptr)
        return;
    BIO_write(b, d, static_cast<int>(n));
    int isdss = 2, ispub = 0, weak = 0;
    void *key = tsrn_do_PVK_key_bio(b, nullptr, const_cast<char *>("fuzz"), &isdss, &ispub,
                                    nullptr, nullptr, &weak);
    if (key != nullptr)
        check_rewrite(key, isdss, 0);
    BIO_free(b);
}

void branch_pvk_header(const uint8_t *d, size_t n)
{
    const unsigned char *p = d;
    int isdss = 2;
    uint32_t saltlen = 0, keylen = 0;
    if (tsrn_do_PVK_header(&p, n, d[0] & 1, &isdss, &saltlen, &keylen))
        fuzz_check(saltlen <= 10240 && keylen <= 102400 && p <= d + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 200000)
        return 0;
    const size_t n = size - 1;
    auto *copy = static_cast<uint8_t *>(TSRN_malloc(n > 0 ? n : 1));
    if (copy == nullptr)
        return 0;
    memcpy(copy, data + 1, n);
    switch (data[0] % 4) {
    case 0:
        branch_blob(copy, n, 0);
        break;
    case 1:
        branch_blob(copy, n, 1);
        break;
    case 2:
        branch_pvk_bio(copy, n);
        break;
    default:
        if (n > 0)
            branch_pvk_header(copy, n);
        break;
    }
    TSRN_free(copy);
    ERR_clear_error();
    return 0;
}
