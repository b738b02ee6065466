// Fuzz driver for PKCS#7 signed-data verification: one DER object decoded
// from the front of the input is verified without chain checks, the bytes
// after it (if any) serving as the detached content. The verdict is ignored:
// only crashes, leaks and hangs count.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/pkcs7.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    const unsigned char *p = data;
    PKCS7 *p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(static_cast<int>(size)));
    BIO *content = nullptr;
    BIO *sink = nullptr;
    if (p7 != nullptr) {
        const size_t used = static_cast<size_t>(p - data);
        if (size - used <= INT_MAX) {
            if (used < size) {
                content = BIO_new_mem_buf(p, static_cast<int>(size - used));
                if (content == nullptr) {
                    PKCS7_free(p7);
                    ERR_clear_error();
                    return 0;
                }
            }
            sink = BIO_new(BIO_s_null());
            if (sink != nullptr)
                PKCS7_verify(p7, nullptr, nullptr, content, sink, PKCS7_NOVERIFY);
        }
    }
    BIO_free(sink);
    PKCS7_free(p7);
    BIO_free(content);
    ERR_clear_error();
    return 0;
}
