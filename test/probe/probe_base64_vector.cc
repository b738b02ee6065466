// The streaming base64 encoder, whose whole lines may take the AVX2 path,
// against a plain line-by-line encoder of the program's own: pseudo-random
// input lengths, both alphabets, and library contexts filled with leftovers
// before EVP_EncodeInit. Output bytes, return values and lengths must be
// identical. CTest runs the program once on the path the processor selects
// and once with AVX2 cleared through TESSARN_ia32cap.
#include <cstring>
#include <initializer_list>

#include "internal/cpucap.h"
#include "internal/evp_encode.h"
#include "tessarn/evp.h"
#include "testutil.h"

namespace {

constexpr int kMaxInput = 2999;
constexpr int kOutSize = 18001;
constexpr int kLineBytes = 48;
constexpr int kDirtyMax = 80;  // the context's pending buffer
constexpr int32_t kNoNewlines = EVP_ENCODE_CTX_NO_NEWLINES;
constexpr int32_t kAltAlphabet = EVP_ENCODE_CTX_USE_SRP_ALPHABET;

const char std_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char alt_alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";

// The reference context: pending input and flags.
struct ref_ctx {
    int num = 0;
    unsigned char pending[kLineBytes];
    int32_t flags = 0;
};

int ref_encode_block(int32_t flags, unsigned char *out, const unsigned char *in, int n)
{
    const char *alpha = (flags & kAltAlphabet) ? alt_alphabet : std_alphabet;
    int w = 0;
    for (; n >= 3; n -= 3, in += 3) {
        const unsigned long v = (in[0] << 16) | (in[1] << 8) | in[2];
        out[w++] = alpha[(v >> 18) & 0x3f];
        out[w++] = alpha[(v >> 12) & 0x3f];
        out[w++] = alpha[(v >> 6) & 0x3f];
        out[w++] = alpha[v & 0x3f];
    }
    if (n > 0) {
        const unsigned long v = (in[0] << 16) | (n == 2 ? in[1] << 8 : 0);
        out[w++] = alpha[(v >> 18) & 0x3f];
        out[w++] = alpha[(v >> 12) & 0x3f];
        out[w++] = n == 2 ? alpha[(v >> 6) & 0x3f] : '=';
        out[w++] = '=';
    }
    out[w] = '\0';
    return w;
}

// One line of 48 bytes, with its newline unless they are switched off.
int ref_line(const ref_ctx &c, unsigned char *out, const unsigned char *in)
{
    int w = ref_encode_block(c.flags, out, in, kLineBytes);
    if (!(c.flags & kNoNewlines))
        out[w++] = '\n';
    out[w] = '\0';
    return w;
}

int ref_update(ref_ctx &c, unsigned char *out, int *outl, const unsigned char *in, int inl)
{
    *outl = 0;
    if (inl <= 0)
        return 0;
    if (c.num + inl < kLineBytes) {
        memcpy(c.pending + c.num, in, static_cast<size_t>(inl));
        c.num += inl;
        return 1;
    }
    int total = 0;
    if (c.num != 0) {
        const int fill = kLineBytes - c.num;
        memcpy(c.pending + c.num, in, static_cast<size_t>(fill));
        in += fill;
        inl -= fill;
        total += ref_line(c, out, c.pending);
        c.num = 0;
    }
    for (; inl >= kLineBytes; in += kLineBytes, inl -= kLineBytes)
        total += ref_line(c, out + total, in);
    memcpy(c.pending, in, static_cast<size_t>(inl));
    c.num = inl;
    *outl = total;
    return 1;
}

void ref_final(ref_ctx &c, unsigned char *out, int *outl)
{
    int w = 0;
    if (c.num != 0) {
        w = ref_encode_block(c.flags, out, c.pending, c.num);
        if (!(c.flags & kNoNewlines))
            out[w++] = '\n';
        out[w] = '\0';
    }
    c.num = 0;
    *outl = w;
}

// Leftovers of an earlier use in the library context, drawn from the
// driver's seeded generator (a failure prints the seed to replay it).
void dirty(EVP_ENCODE_CTX *ctx, int c)
{
    ctx->count = static_cast<int32_t>(test_rand_next() % static_cast<uint32_t>(c + 1));
    for (int i = 0; i < ctx->count; i++)
        ctx->buffer[i] = static_cast<unsigned char>(test_rand_next());
    ctx->flags = static_cast<int32_t>(test_rand_next() & 3);
}

struct buffers {
    unsigned char in[kMaxInput];
    unsigned char out_simd[kOutSize];
    unsigned char out_ref[kOutSize];
};

int one_pass(EVP_ENCODE_CTX *ctx_simd, ref_ctx &ctx_ref, buffers &b, int inl)
{
    int outlen_simd = 0, outlen_ref = 0, finlen_simd = 0, finlen_ref = 0;
    const int ret_simd = EVP_EncodeUpdate(ctx_simd, b.out_simd, &outlen_simd, b.in, inl);
    const int ret_ref = ref_update(ctx_ref, b.out_ref, &outlen_ref, b.in, inl);
    if (!TEST_int_eq(ret_simd, ret_ref)
        || !TEST_mem_eq(b.out_ref, static_cast<size_t>(outlen_ref), b.out_simd,
                        static_cast<size_t>(outlen_simd))
        || !TEST_int_eq(outlen_simd, outlen_ref))
        return 0;
    EVP_EncodeFinal(ctx_simd, b.out_simd + outlen_simd, &finlen_simd);
    ref_final(ctx_ref, b.out_ref + outlen_ref, &finlen_ref);
    return TEST_int_eq(finlen_simd, finlen_ref)
           && TEST_mem_eq(b.out_ref, static_cast<size_t>(outlen_ref + finlen_ref), b.out_simd,
                          static_cast<size_t>(outlen_simd + finlen_simd));
}

int test_encode_line_length_reinforced(void)
{
    static buffers b;
    uint32_t v = 12345;
    for (int round = 0; round < 50; round++) {
        v = v * 1664525u + 1013904223u;
        const int inl = static_cast<int>(v % 3000u);
        memset(b.in, static_cast<int>(v & 0xff), static_cast<size_t>(inl));
        for (int c = 0; c <= kDirtyMax; c++) {
            EVP_ENCODE_CTX *ctx_simd = EVP_ENCODE_CTX_new();
            ref_ctx ctx_ref;
            int ok = TEST_ptr(ctx_simd);
            if (ok) {
                dirty(ctx_simd, c);
                memset(b.out_simd, 0xCC, sizeof(b.out_simd));
                memset(b.out_ref, 0xDD, sizeof(b.out_ref));
                EVP_EncodeInit(ctx_simd);
                // The second alphabet reuses both contexts as the first
                // pass's final left them.
                for (const int32_t alt : {0, kAltAlphabet}) {
                    ctx_simd->flags = (ctx_simd->flags & ~kAltAlphabet) | alt;
                    ctx_ref.flags = (ctx_ref.flags & ~kAltAlphabet) | alt;
                    if (!(ok = one_pass(ctx_simd, ctx_ref, b, inl)))
                        break;
                }
            }
            EVP_ENCODE_CTX_free(ctx_simd);
            if (!ok) {
                TEST_info("input length %d, dirtied up to %d bytes", inl, c);
                return 0;
            }
        }
    }
    return 1;
}

}  // namespace

int setup_tests(void)
{
    TESSARN_cpuid_setup();
    test_report_note("AVX2 encoder %s", (TESSARN_ia32cap[2] >> 5) & 1 ? "on" : "off");
    ADD_TEST(test_encode_line_length_reinforced);
    return 1;
}
