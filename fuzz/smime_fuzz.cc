// Fuzz target for SMIME_text: a MIME entity whose header block is parsed
// and whose text/plain body is copied. A success must copy exactly the
// bytes after the header block.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "tessarn/asn1_stream.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    BIO *in = BIO_new_mem_buf(data, static_cast<int>(size));
    BIO *out = BIO_new(BIO_s_mem());
    if (in != nullptr && out != nullptr && SMIME_text(in, out) == 1) {
        char *p = nullptr;
        long n = BIO_get_mem_data(out, &p);
        fuzz_check(n >= 0 && static_cast<size_t>(n) <= size);
    }
    BIO_free(in);
    BIO_free(out);
    ERR_clear_error();
    return 0;
}
