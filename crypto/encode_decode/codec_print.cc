// Labelled printers for text encoders: big numbers and byte strings as
// colon-separated hex lines.
#include "internal/codec.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"

namespace {

// Four spaces, then "xx:" pairs, 16 to a line, the last without ":", then
// a line feed.
int print_hex_lines(BIO *out, const unsigned char *buf, size_t len)
{
    if (BIO_printf(out, "    ") <= 0)
        return 0;
    for (size_t i = 0; i < len; i++) {
        // The break comes before bytes 16, 32 and so on, so 16 bytes stay on one line and 17 put a
        // single pair on a second. An empty buffer still gives the indent and a line feed.
        if (i > 0 && i % 16 == 0 && BIO_printf(out, "\n    ") <= 0)
            return 0;
        if (BIO_printf(out, "%02x%s", buf[i], i + 1 < len ? ":" : "") <= 0)
            return 0;
    }
    return BIO_printf(out, "\n") > 0;
}

}  // namespace

extern "C" {

// Values of up to 64 bits go on the label's line in decimal and hex, such as "-5 (-0x5)"; longer
// ones follow below it as hex bytes. A NULL number prints as 0.
int tsrn_bio_print_labeled_bignum(BIO *out, const char *label, const BIGNUM *bn)
{
    const char *space = label != nullptr ? " " : "";
    if (label == nullptr)
        label = "";
    if (bn == nullptr || BN_test_zero(bn))
        return BIO_printf(out, "%s%s0\n", label, space) > 0;
    const bool neg = BN_test_negative(bn) != 0;
    int bits = BN_bit_length(bn);
    if (bits <= 64) {
        auto w = static_cast<unsigned long long>(BN_word_value(bn));
        return BIO_printf(out, "%s%s%s%llu (%s0x%llx)\n", label, space, neg ? "-" : "", w,
                          neg ? "-" : "", w) > 0;
    }
    if (BIO_printf(out, "%s%s\n", label, neg ? " (Negative)" : "") <= 0)
        return 0;
    // Rounds up to whole bytes: 65 bits need (65 + 7) / 8 = 9.
    size_t n = static_cast<size_t>(bits + 7) / 8;
    auto *bytes = static_cast<unsigned char *>(TSRN_malloc(n));
    if (bytes == nullptr)
        return 0;
    int ok = BN_to_bytes_be(bn, bytes) == static_cast<int>(n) && print_hex_lines(out, bytes, n);
    // The result is kept in ok so that the buffer is released whether or not printing worked.
    TSRN_clear_free(bytes, n);
    return ok;
}

int tsrn_bio_print_labeled_buf(BIO *out, const char *label, const unsigned char *buf,
                               size_t buflen)
{
    return BIO_printf(out, "%s\n", label) > 0 && print_hex_lines(out, buf, buflen);
}

}  // extern "C"
