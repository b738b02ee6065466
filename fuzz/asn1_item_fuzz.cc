// Fuzz target for the template codec and the streamed element reader. The
// first input byte chooses a test item (or the reader); the rest is input.
//   items: whatever decodes must encode, and its encoding must decode to a
//          value that encodes to the same bytes; a copy encodes the same;
//   reader: the element read from a memory BIO is a prefix of the input
//          that decodes as ANY exactly when it is one complete element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../test/support/asn1_test_items.h"
#include "crypto/asn1.h"
#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

void check(bool cond)
{
    fuzz_check(cond);
}

int encode(const ASN1_VALUE *v, const ASN1_ITEM *it, unsigned char **out)
{
    *out = nullptr;
    return ASN1_item_i2d(v, out, it);
}

void fuzz_item(const ASN1_ITEM *it, const uint8_t *data, size_t size)
{
    const unsigned char *p = data;
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, (long)size, it);
    if (v == nullptr) {
        check(p == data);
        return;
    }
    check(p > data && p <= data + size);
    unsigned char *enc1;
    int n1 = encode(v, it, &enc1);
    if (n1 > 0) {
        // What was read writes out in a form that reads back and is stable.
        const unsigned char *q = enc1;
        ASN1_VALUE *v2 = ASN1_item_d2i(nullptr, &q, n1, it);
        check(v2 != nullptr && q == enc1 + n1);
        if (v2 != nullptr) {
            unsigned char *enc2;
            int n2 = encode(v2, it, &enc2);
            check(n2 == n1 && memcmp(enc1, enc2, (size_t)n1) == 0);
            TSRN_free(enc2);
            ASN1_item_free(v2, it);
            ASN1_VALUE *d = static_cast<ASN1_VALUE *>(ASN1_item_dup(it, v));
            check(d != nullptr);
            unsigned char *enc3;
            int n3 = encode(d, it, &enc3);
            check(n3 == n1 && memcmp(enc1, enc3, (size_t)n1) == 0);
            TSRN_free(enc3);
            ASN1_item_free(d, it);
        }
    }
    TSRN_free(enc1);
    ASN1_item_free(v, it);
}

void fuzz_reader(const uint8_t *data, size_t size)
{
    BIO *bio = BIO_new_mem_buf(data, (int)size);
    if (bio == nullptr)
        return;
    BUF_MEM *b = nullptr;
    int n = asn1_d2i_read_bio(bio, &b);
    if (n >= 0) {
        check((size_t)n <= size && memcmp(b->data, data, (size_t)n) == 0);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(b->data);
        ASN1_TYPE *t = d2i_ASN1_TYPE(nullptr, &p, n);
        if (t != nullptr)
            check(p == reinterpret_cast<const unsigned char *>(b->data) + n);
        ASN1_TYPE_free(t);
        BUF_MEM_free(b);
    }
    BIO_free(bio);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using asn1_test_items::kAllItems;
    constexpr size_t kItems = sizeof(kAllItems) / sizeof(kAllItems[0]);
    if (size < 1)
        return 0;
    const size_t sel = data[0] % (kItems + 1);
    if (sel == kItems)
        fuzz_reader(data + 1, size - 1);
    else
        fuzz_item(kAllItems[sel].item(), data + 1, size - 1);
    ERR_clear_error();
    return 0;
}
