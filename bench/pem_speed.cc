// PEM throughput: encoding and decoding a 2 KB and a 1 MiB body, beside
// Nettle's base64 (the bare coding, no framing or line breaks on encode)
// and Botan 2's PEM codec (framing and 64-column lines, as ours).
#include <cstring>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/base64.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/data_src.h>
#include <botan/pem.h>
#endif

namespace {

// Repeatable data with no random source: v[i] is (131 * i + 7) mod 256, so it starts 7, 138, 13.
// As 131 is odd, all 256 byte values occur before the pattern repeats.
std::vector<uint8_t> body(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

// The PEM text of a body of n bytes, written by us.
std::string pem_text(size_t n)
{
    std::vector<uint8_t> b = body(n);
    BIO *out = BIO_new(BIO_s_mem());
    PEM_write_bio(out, "BENCH DATA", nullptr, b.data(), static_cast<long>(n));
    char *p = nullptr;
    // p points into the BIO's own buffer, so the text is copied into s before the BIO is freed.
    long len = BIO_get_mem_data(out, &p);
    std::string s(p, static_cast<size_t>(len));
    BIO_free(out);
    return s;
}

void BM_Ours_Encode(benchmark::State &st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    std::vector<uint8_t> b = body(n);
    BIO *out = BIO_new(BIO_s_mem());
    for (auto _ : st) {
        // Empties the BIO, so that each pass writes one PEM block instead of adding to the last
        // one.
        BIO_reset(out);
        benchmark::DoNotOptimize(
            PEM_write_bio(out, "BENCH DATA", nullptr, b.data(), static_cast<long>(n)));
    }
    BIO_free(out);
    // n is the size of the binary body, not of the longer PEM text; encoders and decoders alike
    // pass it.
    bench::finish(st, n);
}

void BM_Ours_Decode(benchmark::State &st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    const std::string text = pem_text(n);
    for (auto _ : st) {
        // Reading uses up the BIO, so each pass opens a new one over text, and its set-up is part
        // of the measured time.
        BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        char *name = nullptr, *header = nullptr;
        unsigned char *data = nullptr;
        long len = 0;
        if (!PEM_read_bio(in, &name, &header, &data, &len) || static_cast<size_t>(len) != n)
            st.SkipWithError("decode failed");
        TSRN_free(name);
        TSRN_free(header);
        TSRN_free(data);
        BIO_free(in);
    }
    bench::finish(st, n);
}

#ifdef HAVE_BENCH_NETTLE
void BM_Nettle_Base64_Encode(benchmark::State &st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    std::vector<uint8_t> b = body(n);
    // Room for the update plus the final call. For n = 2048, which is 682 * 3 + 2, the text takes
    // 683 * 4 = 2732 characters, the last being padding that the final call writes.
    std::vector<char> out(BASE64_ENCODE_LENGTH(n) + BASE64_ENCODE_FINAL_LENGTH);
    for (auto _ : st) {
        base64_encode_ctx ctx;
        base64_encode_init(&ctx);
        size_t done = base64_encode_update(&ctx, out.data(), n, b.data());
        done += base64_encode_final(&ctx, out.data() + done);
        benchmark::DoNotOptimize(done);
    }
    bench::finish(st, n);
}

void BM_Nettle_Base64_Decode(benchmark::State &st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    const std::string text = pem_text(n);
    // The body lines, line breaks included (the decoder skips them).
    const size_t from = text.find('\n') + 1;
    // The opening line has "-----BEGIN", so this finds only the closing line. The cut starts after
    // the first line break, which relies on pem_text writing no header lines.
    const size_t to = text.find("-----END");
    const std::string b64 = text.substr(from, to - from);
    // An upper bound, as the line breaks are counted too: 2048 bytes give 2732 characters and 43
    // breaks, so the buffer is larger than n. That is why len, not the buffer size, is compared
    // with n.
    std::vector<uint8_t> out(BASE64_DECODE_LENGTH(b64.size()));
    for (auto _ : st) {
        base64_decode_ctx ctx;
        base64_decode_init(&ctx);
        // Set again on each pass, because the update overwrites it with the decoded length.
        size_t len = out.size();
        if (!base64_decode_update(&ctx, &len, out.data(), b64.size(), b64.data())
            || !base64_decode_final(&ctx) || len != n)
            st.SkipWithError("decode failed");
    }
    bench::finish(st, n);
}
#endif

#ifdef HAVE_BENCH_BOTAN
void BM_Botan_Pem_Encode(benchmark::State &st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    std::vector<uint8_t> b = body(n);
    for (auto _ : st)
        benchmark::DoNotOptimize(Botan::PEM_Code::encode(b.data(), n, "BENCH DATA", 64));
    bench::finish(st, n);
}

void BM_Botan_Pem_Decode(benchmark::State &st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    const std::string text = pem_text(n);
    for (auto _ : st) {
        // Decoding consumes the source, so a new one is made for each pass.
        Botan::DataSource_Memory src(text);
        std::string label;
        Botan::secure_vector<uint8_t> v = Botan::PEM_Code::decode(src, label);
        if (v.size() != n)
            st.SkipWithError("decode failed");
    }
    bench::finish(st, n);
}
#endif

// Starts with an arrow because it is appended to a BENCHMARK(...) registration. Sharing it keeps
// the sizes, 2048 and 1048576 bytes, the same for every codec.
#define PEM_SIZES ->Arg(2048)->Arg(1 << 20)

BENCHMARK(BM_Ours_Encode) PEM_SIZES;
BENCHMARK(BM_Ours_Decode) PEM_SIZES;
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(BM_Nettle_Base64_Encode) PEM_SIZES;
BENCHMARK(BM_Nettle_Base64_Decode) PEM_SIZES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Botan_Pem_Encode) PEM_SIZES;
BENCHMARK(BM_Botan_Pem_Decode) PEM_SIZES;
#endif

}  // namespace

BENCHMARK_MAIN();
