// Fuzz target for Microsoft key blobs and PVK files. The first input byte
// chooses the reader (modulo the count); the rest is its input, copied to
// a buffer of exactly its size so that a read past the stated length is
// caught. A key that reads must write back to a blob that reads again.
// Two readers are the default provider's "MSBLOB" and "PVK" decoders in a
// key-decoder context, with the selection taken from the first byte too
// (its quotient by the reader count, modulo 4): a key object they give must
// write back to a blob that reads again, and a refusal leaves the cursor
// and the caller's key alone.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/dsa.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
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

int fuzz_pass(char *buf, int size, int, void *)
{
    static const char kPass[] = "fuzz";
    if (size < 4)
        return -1;
    memcpy(buf, kPass, 4);
    return 4;
}

void branch_decoder(const uint8_t *d, size_t n, const char *input_type, int selection)
{
    EVP_PKEY *pkey = nullptr;
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, input_type, nullptr, nullptr,
                                                          selection, nullptr, nullptr);
    if (ctx == nullptr)
        return;
    TSRN_DECODER_CTX_set_pem_password_cb(ctx, fuzz_pass, nullptr);
    const unsigned char *p = d;
    size_t left = n;
    if (TSRN_DECODER_from_data(ctx, &p, &left) != 1) {
        fuzz_check(p == d && left == n && pkey == nullptr);
    } else {
        fuzz_check(pkey != nullptr && p > d && p <= d + n);
        // Private when the key has its private half, else public; a key
        // the format cannot hold (short numbers) is not written.
        BIO *b = BIO_new(BIO_s_mem());
        if (b != nullptr) {
            int ispub = 0;
            int w = i2b_PrivateKey_bio(b, pkey);
            if (w < 0) {
                ispub = 1;
                w = i2b_PublicKey_bio(b, pkey);
            }
            if (w > 0) {
                EVP_PKEY *again = ispub ? b2i_PublicKey_bio(b) : b2i_PrivateKey_bio(b);
                fuzz_check(again != nullptr);
                EVP_PKEY_free(again);
            }
            BIO_free(b);
        }
    }
    EVP_PKEY_free(pkey);
    TSRN_DECODER_CTX_free(ctx);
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
    constexpr int kReaders = 6;
    const int selection = data[0] / kReaders % 4;  // none, private, public or both
    switch (data[0] % kReaders) {
    case 0:
        branch_blob(copy, n, 0);
        break;
    case 1:
        branch_blob(copy, n, 1);
        break;
    case 2:
        branch_pvk_bio(copy, n);
        break;
    case 3:
        if (n > 0)
            branch_pvk_header(copy, n);
        break;
    case 4:
        branch_decoder(copy, n, "MSBLOB", selection);
        break;
    default:
        branch_decoder(copy, n, "PVK", selection);
        break;
    }
    TSRN_free(copy);
    ERR_clear_error();
    return 0;
}
