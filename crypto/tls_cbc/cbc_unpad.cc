// Padding removal and MAC extraction for decrypted TLS CBC records, in
// constant time: every condition on the padding length, the padding bytes
// and the MAC position is a mask, and every loop and memory index depends
// only on the record's received length and the MAC size.
#include <cstring>

#include "crypto/tls_cbc.h"
#include "internal/constant_time.h"
#include "tessarn/crypto.h"
#include "tessarn/rand.h"

namespace {

constexpr size_t kMaxMac = 64;
constexpr size_t kMaxPadScan = 256;

}  // namespace

int cbc_unpad_and_extract_mac(size_t *reclen, size_t origreclen, unsigned char *recdata,
                              unsigned char **mac, int *alloced, size_t block_size,
                              size_t mac_size, int aead, TSRN_LIB_CTX *libctx)
{
    const size_t overhead = mac_size + (block_size == 1 ? 0 : 1);
    if (overhead > *reclen)
        return 0;

    size_t good = ~size_t{0};
    if (block_size != 1) {
        const size_t len = *reclen;
        const size_t padding_length = recdata[len - 1];

        if (aead) {
            // The cipher checked the record; only the lengths come off, and a
            // record too short for them is refused.
            if (len < padding_length + overhead)
                return 0;
            *reclen -= padding_length + 1 + mac_size;
            return 1;
        }

        good = constant_time_ge_s(len, overhead + padding_length);
        // Every byte inside the padding, the length byte included, must
        // equal the length. The scan covers the largest possible padding.
        const size_t to_check = len < kMaxPadScan ? len : kMaxPadScan;
        for (size_t i = 0; i < to_check; i++) {
            // The barrier keeps the compiler from folding the secret length
            // into the address arithmetic of the loop.
            const unsigned char mask = constant_time_ge_8_s(padding_length, value_barrier_s(i));
            const unsigned char b = recdata[len - 1 - i];
            good &= ~(size_t)(mask & (padding_length ^ b));
        }
        // Only the low byte carries the comparisons.
        good = constant_time_eq_s(0xff, good & 0xff);
        *reclen -= good & (padding_length + 1);
    }
    return cbc_extract_mac(reclen, origreclen, recdata, mac, alloced, block_size, mac_size, good,
                           libctx);
}

int cbc_extract_mac(size_t *reclen, size_t origreclen, unsigned char *recdata,
                    unsigned char **mac, int *alloced, size_t block_size, size_t mac_size,
                    size_t good, TSRN_LIB_CTX *libctx)
{
    if (origreclen < mac_size || mac_size > kMaxMac)
        return 0;
    if (mac_size == 0)
        return (int)(good & 1);

    const size_t mac_end = *reclen;
    *reclen -= mac_size;
    const size_t mac_start = *reclen;

    if (block_size == 1) {
        *mac = recdata + mac_start;
        *alloced = 0;
        return 1;
    }

    unsigned char randmac[kMaxMac];
    if (RAND_bytes_ex(libctx, randmac, mac_size, 0) <= 0)
        return 0;
    auto *out = static_cast<unsigned char *>(TSRN_malloc(mac_size));
    if (out == nullptr)
        return 0;
    *mac = out;
    *alloced = 1;

    // The MAC ends at most 256 bytes of padding before the record's end.
    alignas(64) unsigned char rotated[kMaxMac];
    std::memset(rotated, 0, mac_size);
    const size_t scan_start = origreclen > mac_size + kMaxPadScan
                                  ? origreclen - (mac_size + kMaxPadScan)
                                  : 0;
    size_t in_mac = 0;
    size_t rotate_offset = 0;
    for (size_t i = scan_start, j = 0; i < origreclen; i++) {
        const size_t started = constant_time_eq_s(i, mac_start);
        const size_t before_end = constant_time_lt_s(i, mac_end);
        in_mac = (in_mac | started) & before_end;
        rotate_offset |= j & started;
        rotated[j] |= recdata[i] & (unsigned char)in_mac;
        j++;
        j &= constant_time_lt_s(j, mac_size);
    }

    // Unrotate: each output byte is gathered from every ring position, so
    // no memory index depends on the rotation.
    for (size_t k = 0; k < mac_size; k++) {
        size_t src = rotate_offset + value_barrier_s(k);
        src -= mac_size & constant_time_ge_s(src, mac_size);
        unsigned char byte = 0;
        for (size_t j = 0; j < mac_size; j++)
            byte |= rotated[j] & constant_time_eq_8_s(value_barrier_s(j), src);
        out[k] = constant_time_select_8((unsigned char)good, byte, randmac[k]);
    }
    TESSARN_wipe(rotated, sizeof(rotated));
    TESSARN_wipe(randmac, sizeof(randmac));
    return 1;
}
