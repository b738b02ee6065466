// Fuzz driver for ECH configuration lists: the input is read into a fresh
// store as it is and, when its length is one the list decoder accepts,
// again behind a six-byte ECHConfigList header (list length, version
// 0xfe0d, first configuration length) so that the decoder's inner steps
// are reached. Results are ignored: only crashes, leaks and hangs count.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/ech.h"
#include "tessarn/err.h"

namespace {

constexpr size_t kMinList = 32;

void parse(const unsigned char *data, size_t len)
{
    TSRN_ECHSTORE *es = TSRN_ECHSTORE_new(nullptr, nullptr);
    if (es == nullptr)
        return;
    BIO *in = BIO_new_mem_buf(data, static_cast<int>(len));
    if (in == nullptr) {
        TSRN_ECHSTORE_free(es);
        return;
    }
    (void)TSRN_ECHSTORE_read_echconfiglist(es, in);
    TSRN_ECHSTORE_free(es);
    BIO_free(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    parse(data, size);
    unsigned char *dup = nullptr;
    if (size >= kMinList && size < TSRN_ECH_MAX_ECHCONFIGLIST_LEN) {
        dup = static_cast<unsigned char *>(TSRN_memdup(data, size));
        if (dup != nullptr) {
            const size_t list = size - 2, first = size - 6;
            const unsigned char header[6] = {
                static_cast<unsigned char>(list >> 8), static_cast<unsigned char>(list),
                0xfe, 0x0d,
                static_cast<unsigned char>(first >> 8), static_cast<unsigned char>(first)};
            std::memcpy(dup, header, sizeof(header));
            parse(dup, size);
        }
    }
    TSRN_free(dup);
    ERR_clear_error();
    return 0;
}
