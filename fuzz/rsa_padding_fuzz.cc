// Fuzz target for the RSA block checks: random blocks go to the PKCS#1 v1.5
// type 1 and type 2 checks (explicit, implicit rejection, TLS premaster), the
// OAEP check and the X9.31 check, and random payloads through each add and
// its check. The output buffer is exactly tlen bytes, so a write past it is
// caught; every length returned must fit the block format's bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "tessarn/err.h"
#include "tessarn/rsa.h"

namespace {

using Bytes = std::vector<unsigned char>;

// r is -1 or a length within [0, limit].
void check_len(int r, int limit)
{
    fuzz_check(r == -1 || (r >= 0 && r <= limit));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 4096 + 3)
        return 0;
    const unsigned mode = data[0] % 7;
    const int tlen_cut = data[1];
    const unsigned char *block = data + 2;
    const int num = (int)(size - 2);
    const int tlen = num > tlen_cut ? num - tlen_cut : 1;
    Bytes to(tlen);
    const unsigned char kdk[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

    switch (mode) {
    case 0: {
        // Type 1, with and without the leading zero byte.
        const int r = RSA_padding_check_PKCS1_type_1(to.data(), tlen, block, num, num);
        check_len(r, num < 11 ? -1 : std::min(tlen, num - 11));
        if (num > 1)
            check_len(RSA_padding_check_PKCS1_type_1(to.data(), tlen, block + 1, num - 1, num),
                      std::min(tlen, num - 11));
        break;
    }
    case 1: {
        const int r = RSA_padding_check_PKCS1_type_2(to.data(), tlen, block, num, num);
        check_len(r, std::min(tlen, num - 11));
        break;
    }
    case 2: {
        // Implicit rejection: a length on every valid call, the same twice.
        Bytes again(tlen);
        const int r = tsrn_rsa_padding_check_PKCS1_type_2(nullptr, to.data(), tlen, block, num,
                                                          num, kdk);
        const int r2 = tsrn_rsa_padding_check_PKCS1_type_2(nullptr, again.data(), tlen, block,
                                                           num, num, kdk);
        fuzz_check(r == r2);
        if (num >= 11) {
            fuzz_check(r >= 0 && r <= std::min(tlen, num - 11));
            // Under injected allocation failures a call may still fail.
            if (r >= 0)
                fuzz_check(std::memcmp(to.data(), again.data(), (size_t)r) == 0);
        } else {
            fuzz_check(r == -1);
        }
        break;
    }
    case 3: {
        const int r = tsrn_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), tlen, block, num,
                                                              (block[0] << 8) | block[1 % num], 0x0303);
        fuzz_check(r == -1 || (r == 48 && tlen >= 48 && num >= 59));
        break;
    }
    case 4: {
        // OAEP with SHA-1 or SHA-256, an optional label.
        const EVP_MD *md = (tlen_cut & 1) ? EVP_sha256() : EVP_sha1();
        const int h = (tlen_cut & 1) ? 32 : 20;
        const unsigned char label[] = "fuzz";
        const int r = RSA_padding_check_PKCS1_OAEP_mgf1(to.data(), tlen, block, num, num,
                                                        (tlen_cut & 2) ? label : nullptr,
                                                        (tlen_cut & 2) ? 4 : 0, md, nullptr);
        check_len(r, std::min(tlen, num - 2 * h - 2));
        break;
    }
    case 5: {
        const int r = RSA_padding_check_X931(to.data(), tlen, block, num, num);
        check_len(r, std::min(tlen, num - 2));
        break;
    }
    case 6: {
        // Add, then check: the payload comes back unchanged.
        const int flen = tlen_cut % (num + 1);
        const int k = num;
        Bytes em(k), out(k);
        if (RSA_padding_add_PKCS1_type_1(em.data(), k, block, flen) == 1)
            fuzz_check(RSA_padding_check_PKCS1_type_1(out.data(), k, em.data(), k, k) == flen &&
                       std::memcmp(out.data(), block, flen) == 0);
        if (tsrn_rsa_padding_add_PKCS1_type_2_ex(nullptr, em.data(), k, block, flen) == 1)
            fuzz_check(RSA_padding_check_PKCS1_type_2(out.data(), k, em.data(), k, k) == flen &&
                       std::memcmp(out.data(), block, flen) == 0);
        if (tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), k, block, flen, nullptr, 0,
                                                    nullptr, nullptr) == 1)
            fuzz_check(RSA_padding_check_OAEP_default(out.data(), k, em.data(), k, k) == flen &&
                       std::memcmp(out.data(), block, flen) == 0);
        if (RSA_padding_add_X931(em.data(), k, block, flen) == 1)
            fuzz_check(RSA_padding_check_X931(out.data(), k, em.data(), k, k) == flen &&
                       std::memcmp(out.data(), block, flen) == 0);
        break;
    }
    }
    ERR_clear_error();
    return 0;
}
