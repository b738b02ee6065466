// Fuzz target for the punycode decoder and the A-label conversion. The
// first byte sets the capacity and output size; the rest is the label (for
// the decoder) and the domain text up to a NUL (for the conversion).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "tessarn/x509v3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned cap = data[0] * 3u;
    const char *label = reinterpret_cast<const char *>(data + 1);
    const size_t len = size - 1;

    std::vector<unsigned> cps(cap + 1, 0);
    unsigned count = cap;
    const int r = tsrn_puny_decode_label(label, len, cps.data(), &count);
    fuzz_check(r == 0 || r == 1);
    fuzz_check(r == 1 ? count <= cap : count == cap);

    const std::string domain(label, strnlen(label, len));
    const size_t outsize = data[0] + 1u;
    std::vector<char> out(outsize + 8, '\x7f');
    const int u = tsrn_alabel_to_ulabel(domain.c_str(), out.data(), outsize);
    fuzz_check(u == 1 || u == 0 || u == -1);
    if (u == 1)
        fuzz_check(memchr(out.data(), '\0', outsize) != nullptr);
    for (size_t i = outsize; i < out.size(); i++)
        fuzz_check(out[i] == '\x7f');
    return 0;
}
