// Fuzz target for PKCS#7 messages: a message decoded from the front of the
// input is verified with the rest of the input as detached content and
// without chain checks (flag 0x20), its content read to a memory BIO. The
// PKCS#12 iteration limit is set low, as for every target here that can
// reach password-based derivations.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/pkcs12.h"
#include "tessarn/pkcs7.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PKCS12_set_max_iterations(2048);
    const unsigned char *p = data;
    PKCS7 *p7 = d2i_PKCS7(nullptr, &p, (long)size);
    if (p7 != nullptr) {
        const size_t used = (size_t)(p - data);
        fuzz_check(used <= size);
        BIO *in = BIO_new_mem_buf(p, (int)(size - used));
        BIO *out = BIO_new(BIO_s_mem());
        if (in != nullptr && out != nullptr)
            PKCS7_verify(p7, nullptr, nullptr, in, out, PKCS7_NOVERIFY);
        BIO_free(in);
        BIO_free(out);
        // What decoded encodes.
        unsigned char *der = nullptr;
        const int n = i2d_PKCS7(p7, &der);
        fuzz_check(n > 0 || fuzz_allocations_may_fail());
        TSRN_free(der);
        PKCS7_free(p7);
    }
    ERR_clear_error();
    return 0;
}
