// Base64 encoding and decoding (RFC 4648), incremental and one-shot.
#include <array>
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "internal/cpucap.h"
#include "internal/evp_encode.h"
#include "tessarn/crypto.h"

namespace {

// Turns bytes into Base64 text and back, in one call or through a context that carries an
// unfinished line from one update to the next. The encoder gathers 48 input bytes per line in
// ctx->buffer and the decoder gathers up to 64 characters in that same buffer, with ctx->count as
// the fill level, so a context serves one direction at a time. The init functions clear both count
// and flags, so flags that pick the alphabet or drop line feeds have to be set after them.
// Encoding ends in encode_lines or the AVX2 routine; decoding ends in decode_block or a vector
// line decoder.
constexpr const char *kStdAlphabet = kBase64StdAlphabet;
constexpr char kSrpAlphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";

// Decoding codes besides the values 0..63.
constexpr uint8_t kWhitespace = 0xE0;
constexpr uint8_t kEndOfLine = 0xF0;
constexpr uint8_t kCarriageReturn = 0xF1;
constexpr uint8_t kEndMarker = 0xF2;
constexpr uint8_t kInvalid = 0xFF;

// Evaluated at compile time. Every entry starts as invalid, so a character that is neither in the
// alphabet nor set below is refused.
constexpr std::array<uint8_t, 128> make_table(const char *alphabet)
{
    std::array<uint8_t, 128> t{};
    for (auto &v : t)
        v = kInvalid;
    for (int i = 0; i < 64; i++)
        t[(unsigned char)alphabet[i]] = (uint8_t)i;
    // Padding decodes as the value 0, which lets a padded group pass through the same arithmetic
    // as a full one. Callers that care about '=' must therefore compare the character itself, not
    // its code.
    t['='] = 0;
    t['\t'] = kWhitespace;
    t[' '] = kWhitespace;
    t['\n'] = kEndOfLine;
    t['\r'] = kCarriageReturn;
    t['-'] = kEndMarker;
    return t;
}

constexpr std::array<uint8_t, 128> kStdTable = make_table(kStdAlphabet);
constexpr std::array<uint8_t, 128> kSrpTable = make_table(kSrpAlphabet);

constexpr int kLineBytes = 48;
constexpr int kLineChars = 64;

inline bool use_srp(const EVP_ENCODE_CTX *ctx)
{
    return ctx != nullptr && (ctx->flags & EVP_ENCODE_CTX_USE_SRP_ALPHABET) != 0;
}

inline const char *alphabet_of(const EVP_ENCODE_CTX *ctx)
{
    return use_srp(ctx) ? kSrpAlphabet : kStdAlphabet;
}

inline const uint8_t *table_of(const EVP_ENCODE_CTX *ctx)
{
    return use_srp(ctx) ? kSrpTable.data() : kStdTable.data();
}

// The tables have 128 entries, so a byte with the high bit set is answered here and does not index
// past the end.
inline uint8_t conv(const uint8_t *table, unsigned char c)
{
    return (c & 0x80) != 0 ? kInvalid : table[c];
}

// True for the four codes 0xE0, 0xF0, 0xF1 and 0xF2: OR with 0x13 turns each into 0xF3. 0xFF stays
// 0xFF, and values up to 0x3F cannot reach 0xF3.
inline bool is_filler(uint8_t code)
{
    return (code | 0x13) == 0xF3;
}

// Encodes inl bytes with a line feed after every line_chars characters
// (0: none). state holds the characters already on the current line.
int encode_lines(const char *alpha, unsigned char *out, const unsigned char *in, int inl,
                 int line_chars, int *state)
{
    int pos = state != nullptr ? *state : 0;
    int ret = 0;
    int i = 0;
    for (; i + 2 < inl; i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indexes. "Man" is 0x4D616E,
        // giving 19, 22, 5 and 46, which is "TWFu" in the standard alphabet.
        const uint32_t l = ((uint32_t)in[i] << 16) | ((uint32_t)in[i + 1] << 8) | in[i + 2];
        out[ret++] = (unsigned char)alpha[(l >> 18) & 0x3F];
        out[ret++] = (unsigned char)alpha[(l >> 12) & 0x3F];
        out[ret++] = (unsigned char)alpha[(l >> 6) & 0x3F];
        out[ret++] = (unsigned char)alpha[l & 0x3F];
        pos += 4;
        if (line_chars > 0 && pos >= line_chars) {
            out[ret++] = '\n';
            pos = 0;
        }
    }
    // One byte left over fills 12 bits with zeros at the end: 0x4D gives 19 and 16, so "TQ==". No
    // line feed follows a padded group here; EVP_EncodeFinal adds its own.
    if (inl - i == 1) {
        const uint32_t l = (uint32_t)in[i] << 16;
        out[ret++] = (unsigned char)alpha[(l >> 18) & 0x3F];
        out[ret++] = (unsigned char)alpha[(l >> 12) & 0x3F];
        out[ret++] = '=';
        out[ret++] = '=';
        pos += 4;
    } else if (inl - i == 2) {
        const uint32_t l = ((uint32_t)in[i] << 16) | ((uint32_t)in[i + 1] << 8);
        out[ret++] = (unsigned char)alpha[(l >> 18) & 0x3F];
        out[ret++] = (unsigned char)alpha[(l >> 12) & 0x3F];
        out[ret++] = (unsigned char)alpha[(l >> 6) & 0x3F];
        out[ret++] = '=';
        pos += 4;
    }
    // The terminator is not part of the returned length, so out needs room for one byte more than
    // that.
    out[ret] = '\0';
    if (state != nullptr)
        *state = pos;
    return ret;
}

using LineDecoder = int (*)(unsigned char *, const unsigned char *, int, int *);

// The vector decoders know the standard alphabet only.
LineDecoder line_decoder(const EVP_ENCODE_CTX *ctx)
{
    // A null result sends EVP_DecodeUpdate through its character-by-character loop for all input.
    if (use_srp(ctx))
        return nullptr;
    if (tsrn_cap_avx512f() && tsrn_cap_avx512bw() && tsrn_cap_avx512vbmi())
        return decode_lines_vbmi;
    if (tsrn_cap_avx2())
        return decode_lines_avx2;
    return nullptr;
}

}  // namespace

extern "C" {

int encode_block_scalar(const EVP_ENCODE_CTX *ctx, unsigned char *out, const unsigned char *in,
                        int inl, int *state)
{
    // A null context means no line feeds at all, while a context without the flag gets one after
    // each 64 characters. EVP_EncodeBlock relies on the first case.
    const int line_chars =
        (ctx != nullptr && (ctx->flags & EVP_ENCODE_CTX_NO_NEWLINES) == 0) ? kLineChars : 0;
    return encode_lines(alphabet_of(ctx), out, in, inl, line_chars, state);
}

// Returns the number of bytes written or -1. A padding of 0 to 2 says how many bytes to drop from
// the last group, and -1 means count the '=' at the end. After a failure, out may already hold
// groups decoded before the bad one.
int decode_block(const EVP_ENCODE_CTX *ctx, unsigned char *out, const unsigned char *in, int inl,
                 int padding)
{
    if (padding < -1 || padding > 2)
        return -1;
    const uint8_t *table = table_of(ctx);

    while (inl > 0 && conv(table, *in) == kWhitespace) {
        in++;
        inl--;
    }
    while (inl > 3 && is_filler(conv(table, in[inl - 1])))
        inl--;
    if (inl % 4 != 0)
        return -1;
    if (inl == 0)
        return 0;

    const int groups = inl / 4;
    int ret = 0;
    for (int g = 0; g < groups; g++) {
        const unsigned char *p = in + 4 * g;
        const uint8_t a = conv(table, p[0]), b = conv(table, p[1]), c = conv(table, p[2]),
                      d = conv(table, p[3]);
        if ((a | b | c | d) & 0xC0)
            return -1;
        const uint32_t l = ((uint32_t)a << 18) | ((uint32_t)b << 12) | ((uint32_t)c << 6) | d;
        unsigned char bytes[3] = {(unsigned char)(l >> 16), (unsigned char)(l >> 8),
                                  (unsigned char)l};
        // Groups before the last one yield three bytes each; padding shortens the last group
        // alone.
        if (g + 1 < groups) {
            memcpy(out + ret, bytes, 3);
            ret += 3;
            continue;
        }
        if (padding == -1)
            padding = (in[inl - 1] == '=') + (in[inl - 2] == '=');
        // With "TQ==" the group value is 0x4D0000 and a padding of 2 leaves the single byte 0x4D.
        memcpy(out + ret, bytes, (size_t)(3 - padding));
        ret += 3 - padding;
    }
    return ret;
}

void encode_ctx_set_flags(EVP_ENCODE_CTX *ctx, unsigned int flags)
{
    ctx->flags = (int32_t)flags;
}

EVP_ENCODE_CTX *EVP_ENCODE_CTX_new(void)
{
    return static_cast<EVP_ENCODE_CTX *>(TSRN_zalloc(sizeof(EVP_ENCODE_CTX)));
}

void EVP_ENCODE_CTX_free(EVP_ENCODE_CTX *ctx)
{
    TSRN_clear_free(ctx, sizeof(*ctx));
}

int EVP_ENCODE_CTX_copy(EVP_ENCODE_CTX *dctx, const EVP_ENCODE_CTX *sctx)
{
    memcpy(dctx, sctx, sizeof(*dctx));
    return 1;
}

// While encoding this is the number of input bytes waiting, while decoding the number of
// characters waiting.
int EVP_ENCODE_CTX_num(const EVP_ENCODE_CTX *ctx)
{
    return ctx->count;
}

void EVP_EncodeInit(EVP_ENCODE_CTX *ctx)
{
    ctx->count = 0;
    ctx->flags = 0;
}

int EVP_EncodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                     int inl)
{
    *outl = 0;
    if (inl <= 0)
        return 0;
    // The comparison is strict, so a line that becomes exactly full is encoded at once and count
    // stays below 48. With 40 bytes waiting, 7 more are stored, but 8 more complete the line.
    if (inl < kLineBytes - ctx->count) {
        memcpy(ctx->buffer + ctx->count, in, (size_t)inl);
        ctx->count += inl;
        return 1;
    }

    size_t total = 0;
    if (ctx->count != 0) {
        const int fill = kLineBytes - ctx->count;
        memcpy(ctx->buffer + ctx->count, in, (size_t)fill);
        in += fill;
        inl -= fill;
        int state = 0;
        total += (size_t)encode_block_scalar(ctx, out, ctx->buffer, kLineBytes, &state);
        ctx->count = 0;
    }

    // Whole lines are encoded straight from the input without passing through the buffer. An inl
    // of 100 gives a bulk of 96 and leaves 4 bytes for the next call.
    const int bulk = inl / kLineBytes * kLineBytes;
    if (bulk > 0) {
        int state = 0;
        if (tsrn_cap_avx2()) {
            // The AVX2 routine takes the line length in input bytes and turns 48 into 64
            // characters itself.
            const int line = (ctx->flags & EVP_ENCODE_CTX_NO_NEWLINES) ? 0 : kLineBytes;
            total += (size_t)encode_block_avx2(ctx, out + total, in, bulk, line, &state);
        } else {
            total += (size_t)encode_block_scalar(ctx, out + total, in, bulk, &state);
        }
        in += bulk;
        inl -= bulk;
    }
    out[total] = '\0';

    if (total > INT_MAX) {
        *outl = 0;
        return 0;
    }
    if (inl > 0)
        memcpy(ctx->buffer, in, (size_t)inl);
    ctx->count = inl;
    *outl = (int)total;
    return 1;
}

void EVP_EncodeFinal(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl)
{
    if (ctx->count == 0) {
        *outl = 0;
        return;
    }
    int state = 0;
    int ret = encode_block_scalar(ctx, out, ctx->buffer, ctx->count, &state);
    // At most 47 bytes wait here, so the loop in encode_lines has not reached the end of a line
    // and this is the line's one line feed.
    if ((ctx->flags & EVP_ENCODE_CTX_NO_NEWLINES) == 0)
        out[ret++] = '\n';
    out[ret] = '\0';
    ctx->count = 0;
    *outl = ret;
}

int EVP_EncodeBlock(unsigned char *t, const unsigned char *f, int n)
{
    if (n < 0)
        n = 0;
    return encode_block_scalar(nullptr, t, f, n, nullptr);
}

void EVP_DecodeInit(EVP_ENCODE_CTX *ctx)
{
    ctx->count = 0;
    ctx->flags = 0;
}

// Returns 1 when more input may follow, 0 at the end of the data or for empty input, and -1 on an
// error. Filler characters are dropped, the rest gathers in ctx->buffer.
int EVP_DecodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                     int inl)
{
    const uint8_t *table = table_of(ctx);
    const LineDecoder lines = line_decoder(ctx);
    unsigned char *d = ctx->buffer;
    int n = ctx->count;
    int padding = 0;
    bool end_marker = false;
    int ret = 0;
    int rv = -1;

    // Padding seen by an earlier call is recovered from the buffer, so "TQ=" followed by "=" in
    // the next call still counts as two.
    if (n > 0 && d[n - 1] == '=') {
        padding++;
        if (n > 1 && d[n - 2] == '=')
            padding++;
    }

    if (inl <= 0) {
        rv = 0;
        goto end;
    }

    for (int i = 0; i < inl; i++) {
        // Whole lines of plain characters at a group boundary go to the
        // vector decoder; it stops at the first line it cannot take whole.
        if (lines != nullptr && n == 0 && padding == 0 && inl - i >= kLineChars
            && in[i] != '=' && conv(table, in[i]) < 64) {
            int used = 0;
            const int w = lines(out, in + i, inl - i, &used);
            ret += w;
            out += w;
            i += used;
            if (i == inl)
                break;
        }
        const unsigned char ch = in[i];
        const uint8_t v = conv(table, ch);
        if (v == kInvalid)
            goto end;
        if (ch == '=') {
            padding++;
        } else if (padding > 0 && !is_filler(v)) {
            goto end;  // data after padding
        }
        if (padding > 2)
            goto end;
        if (v == kEndMarker) {
            end_marker = true;
            break;
        }
        if (!is_filler(v)) {
            if (n >= kLineChars)
                goto end;
            d[n++] = ch;
        }
        if (n == kLineChars) {
            int dl = decode_block(ctx, out, d, n, padding);
            n = 0;
            if (dl < 0 || (dl == 0 && padding > 0))
                goto end;
            ret += dl;
            out += dl;
        }
    }

    // Leftover characters are decoded now if they form whole groups. Otherwise all of them wait:
    // with 10 characters, the first 8 are held back too.
    if (n > 0) {
        if ((n & 3) == 0) {
            int dl = decode_block(ctx, out, d, n, padding);
            n = 0;
            if (dl < 0 || (dl == 0 && padding > 0))
                goto end;
            ret += dl;
        } else if (end_marker) {
            goto end;  // an incomplete group at the end marker
        }
    }
    rv = (end_marker || (n == 0 && padding > 0)) ? 0 : 1;

// Every exit passes here, so even after an error *outl reports the bytes decoded before it.
end:
    *outl = ret;
    ctx->count = n;
    return rv;
}

int EVP_DecodeFinal(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl)
{
    *outl = 0;
    // After an update that returned 1, a nonzero count means an incomplete group. Its length is no
    // multiple of four, so decode_block refuses it and truncated text ends in -1.
    if (ctx->count == 0)
        return 1;
    int i = decode_block(ctx, out, ctx->buffer, ctx->count, -1);
    if (i < 0)
        return -1;
    ctx->count = 0;
    *outl = i;
    return 1;
}

int EVP_DecodeBlock(unsigned char *t, const unsigned char *f, int n)
{
    if (n < 0)
        return -1;
    // With a padding of 0 the '=' characters count as zero bits and their bytes are kept: "TQ=="
    // returns 3 and writes 4D 00 00. The caller has to subtract the padding.
    return decode_block(nullptr, t, f, n, 0);
}

}  // extern "C"

// The AVX2 encoder lives in encode_avx2.cc; until a vector body is
// present it is the line-aware scalar loop.
extern "C" int tsrn_encode_lines_scalar(const EVP_ENCODE_CTX *ctx, unsigned char *out,
                                        const unsigned char *in, int inl, int line_chars,
                                        int *state)
{
    return encode_lines(alphabet_of(ctx), out, in, inl, line_chars, state);
}
