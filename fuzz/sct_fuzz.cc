// Fuzz target for the SCT list codecs: the first input byte picks the TLS
// form (o2i_SCT_LIST) or the DER OCTET STRING form (d2i_SCT_LIST), and
// whether a caller's list is passed in; the rest is decoded. A decoded list
// is printed, encoded again, and that encoding must decode and encode to
// the same bytes. A refused input leaves no list behind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/ct.h"
#include "tessarn/err.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool der = (data[0] & 1) != 0;
    const bool callers = (data[0] & 2) != 0;
    const unsigned char *in = data + 1;
    const size_t len = size - 1;

    TESSARN_STACK *mine = callers ? TESSARN_sk_new_null() : nullptr;
    TESSARN_STACK **out = callers ? &mine : nullptr;
    const unsigned char *p = in;
    TESSARN_STACK *list = der ? d2i_SCT_LIST(out, &p, static_cast<long>(len))
                              : o2i_SCT_LIST(out, &p, len);
    if (list == nullptr) {
        fuzz_check(p == in);
        SCT_LIST_free(mine);
        ERR_clear_error();
        return 0;
    }
    fuzz_check(p == in + len);
    fuzz_check(!callers || list == mine);

    BIO *bio = BIO_new(BIO_s_mem());
    SCT_LIST_print_text(list, bio, 4, "\n", nullptr);
    BIO_free(bio);

    unsigned char *enc = nullptr;
    const int n = i2o_SCT_LIST(list, &enc);
    if (n > 0) {
        const unsigned char *q = enc;
        TESSARN_STACK *again = o2i_SCT_LIST(nullptr, &q, static_cast<size_t>(n));
        fuzz_check(again != nullptr);
        unsigned char *enc2 = nullptr;
        const int n2 = again != nullptr ? i2o_SCT_LIST(again, &enc2) : -1;
        fuzz_check(n2 == n && enc2 != nullptr && memcmp(enc, enc2, static_cast<size_t>(n)) == 0);
        TSRN_free(enc2);
        SCT_LIST_free(again);
    }
    TSRN_free(enc);
    SCT_LIST_free(list);
    ERR_clear_error();
    return 0;
}
