// Internationalised domain names: the punycode decoder (RFC 3492) and the
// conversion of a domain's A-labels into UTF-8 U-labels in a caller's
// buffer. Nothing here allocates.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tessarn/x509v3.h>

namespace {

// The parameters below are those RFC 3492 fixes for punycode. Encoder and decoder must agree on
// them, so changing one makes valid labels decode to other text.
constexpr uint32_t kBase = 36;
constexpr uint32_t kTmin = 1;
constexpr uint32_t kTmax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 0x80;
constexpr char kDelimiter = '-';
// Capacity in code points of the stack buffer that tsrn_alabel_to_ulabel decodes each label into;
// a label that needs more is rejected.
constexpr unsigned kLabelCap = 512;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// The digit value of a byte, or -1.
int digit_value(unsigned char c)
{
    // Letters of either case give 0 to 25 and the digits '0' to '9' give 26 to 35, so every result
    // is below kBase.
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    return -1;
}

// Computes the bias for the next delta from the size of the last one. numpoints counts the code
// points including the new one, so it is at least 1 and the division is defined. For delta 745, 6
// points and firsttime, 745 / 700 gives 1, the loop is skipped, and 36 * 1 / 39 gives a bias of 0.
uint32_t adapt(uint32_t delta, uint32_t numpoints, bool firsttime)
{
    delta = firsttime ? delta / kDamp : delta / 2;
    delta += delta / numpoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (((kBase - kTmin + 1) * delta) / (delta + kSkew));
}

// Writes one code point as UTF-8; 0 when it is out of range or does not fit.
struct Out {
    char *p;
    size_t left;
    // Stays set once a byte did not fit. Since left is then 0, the later bytes are dropped too.
    bool overflow;

    void put(char c)
    {
        if (left == 0) {
            overflow = true;
            return;
        }
        *p++ = c;
        left--;
    }
};

// Returns false only for a code point above kMaxCodePoint; lack of room shows in out->overflow
// instead. As an example, 0xFC takes two bytes, 0xC3 and 0xBC.
bool put_utf8(Out *out, uint32_t cp)
{
    if (cp < 0x80) {
        out->put((char)cp);
    } else if (cp < 0x800) {
        out->put((char)(0xC0 | (cp >> 6)));
        out->put((char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->put((char)(0xE0 | (cp >> 12)));
        out->put((char)(0x80 | ((cp >> 6) & 0x3F)));
        out->put((char)(0x80 | (cp & 0x3F)));
    } else if (cp <= kMaxCodePoint) {
        out->put((char)(0xF0 | (cp >> 18)));
        out->put((char)(0x80 | ((cp >> 12) & 0x3F)));
        out->put((char)(0x80 | ((cp >> 6) & 0x3F)));
        out->put((char)(0x80 | (cp & 0x3F)));
    } else {
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Decodes the part of a label after "xn--". On entry *pout_length is the capacity of pDecoded in
// code points, on success the number written; on failure it is left unchanged, though pDecoded may
// be partly filled.
int tsrn_puny_decode_label(const char *pEncoded, size_t enc_len, unsigned int *pDecoded,
                           unsigned int *pout_length)
{
    if (enc_len >= 0xFFFFFFFFu)
        return 0;
    const auto *in = reinterpret_cast<const unsigned char *>(pEncoded);
    const unsigned int max_out = *pout_length;
    // Ends up as the index of the last delimiter, since basic characters may include hyphens
    // themselves. A delimiter at index 0 leaves basic at 0 and is then rejected as an invalid
    // digit.
    size_t basic = 0;
    for (size_t j = 0; j < enc_len; j++)
        if (in[j] == kDelimiter)
            basic = j;
    unsigned int written = 0;
    size_t pos = 0;
    if (basic > 0) {
        if (basic > max_out)
            return 0;
        for (size_t j = 0; j < basic; j++) {
            if (in[j] >= 0x80)
                return 0;
            pDecoded[written++] = in[j];
        }
        pos = basic + 1;
    }
    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    // Each round reads one variable-length delta and inserts one code point. For "bcher-kva", five
    // basic characters are copied, the digits 10, 21 and 0 give i = 10 + 21 * 35 = 745, n becomes
    // 128 + 745 / 6 = 252, and 745 % 6 = 1 places that code point after the "b".
    while (pos < enc_len) {
        const uint32_t oldi = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (pos >= enc_len)
                return 0;
            const int digit = digit_value(in[pos++]);
            if (digit < 0)
                return 0;
            // Tested before the arithmetic, so that i + digit * w cannot wrap around 32 bits.
            if ((uint32_t)digit > (0xFFFFFFFFu - i) / w)
                return 0;
            i += (uint32_t)digit * w;
            const uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
            if ((uint32_t)digit < t)
                break;
            if ((uint64_t)w * (kBase - t) > 0xFFFFFFFFu)
                return 0;
            w *= kBase - t;
        }
        bias = adapt(i - oldi, written + 1, oldi == 0);
        if (i / (written + 1) > 0xFFFFFFFFu - n)
            return 0;
        n += i / (written + 1);
        if (written >= max_out)
            return 0;
        i %= written + 1;
        // i is at most written after the modulo, and written is below max_out, so the shifted tail
        // stays within the buffer.
        memmove(pDecoded + i + 1, pDecoded + i, (written - i) * sizeof(*pDecoded));
        pDecoded[i++] = n;
        written++;
    }
    *pout_length = written;
    return 1;
}

// Returns 1 on success, 0 when out is too small, and -1 for a null out or a label that does not
// decode. The terminator counts towards outlen, and after a 0 the buffer holds no terminator.
int tsrn_alabel_to_ulabel(const char *in, char *out, size_t outlen)
{
    if (out == nullptr)
        return -1;
    Out o = {out, outlen, false};
    const char *label = in;
    for (;;) {
        const char *dot = strchr(label, '.');
        const size_t len = dot != nullptr ? (size_t)(dot - label) : strlen(label);
        if (len >= 4 && strncmp(label, "xn--", 4) == 0) {
            unsigned int buf[kLabelCap];
            // Set afresh for each label, because the decoder replaces the capacity with the count.
            unsigned int count = kLabelCap;
            if (!tsrn_puny_decode_label(label + 4, len - 4, buf, &count))
                return -1;
            for (unsigned int k = 0; k < count; k++)
                if (!put_utf8(&o, buf[k]))
                    return -1;
        } else {
            // Labels without the prefix are copied byte for byte. Running out of room does not end
            // the walk, so a bad label further on still gives -1.
            for (size_t k = 0; k < len; k++)
                o.put(label[k]);
        }
        if (dot == nullptr)
            break;
        o.put('.');
        label = dot + 1;
    }
    o.put('\0');
    return o.overflow ? 0 : 1;
}

}  // extern "C"
