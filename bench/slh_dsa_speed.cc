// SLH-DSA key generation, signing and verification in cycles per operation
// (time-stamp counter; median over the iterations) for SLH-DSA-SHA2-128f,
// SLH-DSA-SHAKE-128f, SLH-DSA-SHA2-128s and SLH-DSA-SHAKE-256f, and the
// cost of each hash function called alone. No library on this machine
// offers SLH-DSA, so there is no peer in the run.
//
// At the end the goal ratio is printed: an operation's cycles over the
// cycles of the hash calls it makes (the number of calls of each function,
// counted in one run through a counting copy of the set's hash table,
// times the cost of one call measured alone). The goal is at most 1.2 for
// signing and verification: the tree code and the pre-absorbed PK.seed
// states add little.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../crypto/slh_dsa/slh_dsa_local.h"
#include "crypto/slh_dsa.h"

namespace {

// Times whole signature operations and single hash calls for four parameter sets, then compares
// the two. Each benchmark stores its median under a "set name" key in one global map, and main
// reads that map only after the benchmark run has ended. It then repeats each operation once,
// untimed, through a hash table whose entries count calls before forwarding them. Counts times
// single-call medians give the hash cycles that the operation's own median is divided by. Both
// sides must build their keys from the same strings, or the report finds no match.
const char *const kSets[] = {"SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f", "SLH-DSA-SHA2-128s",
                             "SLH-DSA-SHAKE-256f"};
enum Op { kKeyGen, kSign, kVerify };
const char *const kOpNames[] = {"keygen", "sign", "verify"};
// The values index g_count, Counts::c and kFnNames, so the enum and the name table must keep the
// same order; kFnCount must stay last because it sizes the arrays.
enum Fn { kPrf, kPrfMsg, kHMsg, kF, kH, kTLen, kTK, kFnCount };
const char *const kFnNames[] = {"PRF", "PRF_msg", "H_msg", "F", "H", "T_len", "T_k"};

// Keys are the set name, a space and an operation or function name, such as "SLH-DSA-SHA2-128f
// sign". A repeated run of the same benchmark overwrites the earlier median.
std::map<std::string, double> g_median;

// Runs op batch times per iteration; the median is per call.
template <typename Op>
void timed(benchmark::State &st, const std::string &name, Op op, int batch = 1)
{
    std::vector<uint64_t> cycles;
    for (auto _ : st) {
        const uint64_t t0 = __rdtsc();
        for (int i = 0; i < batch; i++)
            op();
        const uint64_t t1 = __rdtsc();
        // Stored after the second counter read, so growth of the vector stays outside the measured
        // span.
        cycles.push_back(t1 - t0);
    }
    std::sort(cycles.begin(), cycles.end());
    // With an even number of samples this takes the upper of the two middle ones: 20 samples give
    // index 10, the eleventh smallest. Dividing by batch turns the time of a batch into the time
    // of one call.
    const double median = static_cast<double>(cycles[cycles.size() / 2]) / batch;
    st.counters["cyc_median"] = median;
    g_median[name] = median;
}

SLH_DSA_KEY *make_key(const char *set)
{
    SLH_DSA_KEY *k = tsrn_slh_dsa_key_new(nullptr, nullptr, set);
    SLH_DSA_HASH_CTX *c = tsrn_slh_dsa_hash_ctx_new(k);
    // Holds three seeds of n bytes; the largest n in these sets is 32, which needs all 96 bytes.
    // The fixed pattern gives the same key on every run, so timing and counting work on equal
    // keys.
    uint8_t ent[96];
    for (size_t i = 0; i < sizeof(ent); i++)
        ent[i] = static_cast<uint8_t>(i * 13);
    tsrn_slh_dsa_generate_key(c, k, nullptr, ent, 3 * tsrn_slh_dsa_key_get_n(k));
    tsrn_slh_dsa_hash_ctx_free(c);
    return k;
}

const uint8_t kMsg[32] = {1, 2, 3};

// Runs one complete operation, including creating and freeing the hash context, so that setup is
// part of the measured cycles. For verification, sig must already hold a signature made by k over
// kMsg, otherwise the process aborts.
void run_op(SLH_DSA_KEY *k, int op, std::vector<uint8_t> &sig)
{
    SLH_DSA_HASH_CTX *c;
    size_t len = 0;
    switch (op) {
    case kKeyGen: {
        // Generates into a separate key, so k and any signature made with it stay valid.
        SLH_DSA_KEY *g = tsrn_slh_dsa_key_new(nullptr, nullptr, k->params->name);
        c = tsrn_slh_dsa_hash_ctx_new(g);
        // The seeds of the fixed key: the same work every time.
        tsrn_slh_dsa_generate_key(c, g, nullptr, k->priv, 3 * tsrn_slh_dsa_key_get_n(k));
        tsrn_slh_dsa_hash_ctx_free(c);
        tsrn_slh_dsa_key_free(g);
        break;
    }
    case kSign:
        c = tsrn_slh_dsa_hash_ctx_new(k);
        tsrn_slh_dsa_sign(c, kMsg, sizeof(kMsg), nullptr, 0, nullptr, 1, sig.data(), &len,
                          sig.size());
        tsrn_slh_dsa_hash_ctx_free(c);
        break;
    default:
        c = tsrn_slh_dsa_hash_ctx_new(k);
        if (tsrn_slh_dsa_verify(c, kMsg, sizeof(kMsg), nullptr, 0, 1, sig.data(), sig.size()) != 1)
            std::abort();
        tsrn_slh_dsa_hash_ctx_free(c);
        break;
    }
}

void BM_SlhDsa(benchmark::State &st)
{
    const char *set = kSets[st.range(0)];
    const int op = static_cast<int>(st.range(1));
    SLH_DSA_KEY *k = make_key(set);
    std::vector<uint8_t> sig(tsrn_slh_dsa_key_get_sig_len(k));
    // Verification needs a valid signature, so one is made before timing starts, whatever
    // operation is measured.
    run_op(k, kSign, sig);
    timed(st, std::string(set) + " " + kOpNames[op], [&] { run_op(k, op, sig); });
    st.SetLabel(std::string(set) + " " + kOpNames[op]);
    tsrn_slh_dsa_key_free(k);
}

// ---- Counting the hash calls of one operation ----

const SLH_HASH_FUNC *g_real;
// Shared by the counting wrappers and cleared before each counted operation. The wrappers also
// need g_real, which must be set before the first of them runs.
long g_count[kFnCount];
size_t g_t_len_bytes;

int c_h_msg(SLH_DSA_HASH_CTX *ctx, const uint8_t *r, const uint8_t *s, const uint8_t *rt,
            const uint8_t *m, size_t ml, uint8_t *o, size_t ol)
{
    g_count[kHMsg]++;
    return g_real->H_MSG(ctx, r, s, rt, m, ml, o, ol);
}
int c_prf(SLH_DSA_HASH_CTX *ctx, const uint8_t *s, const uint8_t *sk, const uint8_t *a,
          uint8_t *o, size_t ol)
{
    g_count[kPrf]++;
    return g_real->PRF(ctx, s, sk, a, o, ol);
}
int c_prf_msg(SLH_DSA_HASH_CTX *ctx, const uint8_t *p, const uint8_t *r, const uint8_t *m,
              size_t ml, SLH_OUT *out)
{
    g_count[kPrfMsg]++;
    return g_real->PRF_MSG(ctx, p, r, m, ml, out);
}
int c_f(SLH_DSA_HASH_CTX *ctx, const uint8_t *s, const uint8_t *a, const uint8_t *m, size_t ml,
        uint8_t *o, size_t ol)
{
    g_count[kF]++;
    return g_real->F(ctx, s, a, m, ml, o, ol);
}
int c_h(SLH_DSA_HASH_CTX *ctx, const uint8_t *s, const uint8_t *a, const uint8_t *m1,
        const uint8_t *m2, uint8_t *o, size_t ol)
{
    g_count[kH]++;
    return g_real->H(ctx, s, a, m1, m2, o, ol);
}
int c_t(SLH_DSA_HASH_CTX *ctx, const uint8_t *s, const uint8_t *a, const uint8_t *m, size_t ml,
        uint8_t *o, size_t ol)
{
    // T serves two purposes that only the input length tells apart. For n = 16 a key pair has 35
    // chain ends, so 35 * 16 = 560 bytes counts as T_len; the 33 tree roots of a 128f set make 528
    // bytes and count as T_k.
    g_count[ml == g_t_len_bytes ? kTLen : kTK]++;
    return g_real->T(ctx, s, a, m, ml, o, ol);
}
// The chain ends of one key pair: len PRF calls and 15 F calls per chain.
int c_chain_ends(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk, const uint8_t *s, const uint8_t *a,
                 uint8_t *o, size_t ol)
{
    // The work is counted in bulk because the call goes straight to the real function. For n = 16
    // one call adds 35 to PRF and 15 * 35 = 525 to F. This holds only while the real function does
    // not reach PRF or F through the counting table, which would count them twice.
    const long len = static_cast<long>(slh_wots_len(ctx->key->params->n));
    g_count[kPrf] += len;
    g_count[kF] += 15 * len;
    return g_real->chain_ends(ctx, sk, s, a, o, ol);
}

struct Counts {
    long c[kFnCount];
};
std::map<std::string, Counts> g_counts;

void count_calls(const char *set)
{
    SLH_DSA_KEY *k = make_key(set);
    std::vector<uint8_t> sig(tsrn_slh_dsa_key_get_sig_len(k));
    run_op(k, kSign, sig);
    g_real = k->hash_func;
    g_t_len_bytes = slh_wots_len(k->params->n) * k->params->n;
    // Starts as a full copy, so entries without a wrapper keep the real function. It lives on this
    // stack frame, so no key may point to it after the function returns.
    SLH_HASH_FUNC counting = *g_real;
    counting.H_MSG = c_h_msg;
    counting.PRF = c_prf;
    counting.PRF_MSG = c_prf_msg;
    counting.F = c_f;
    counting.H = c_h;
    counting.T = c_t;
    counting.chain_ends = c_chain_ends;
    for (int op : {kKeyGen, kSign, kVerify}) {
        std::memset(g_count, 0, sizeof(g_count));
        if (op == kKeyGen) {
            // Key generation of a key that uses the counting table.
            SLH_DSA_KEY *g = tsrn_slh_dsa_key_new(nullptr, nullptr, set);
            // The table is swapped before the context is created, so the whole key generation sees
            // the counting one.
            g->hash_func = &counting;
            SLH_DSA_HASH_CTX *c = tsrn_slh_dsa_hash_ctx_new(g);
            tsrn_slh_dsa_generate_key(c, g, nullptr, k->priv, 3 * tsrn_slh_dsa_key_get_n(k));
            tsrn_slh_dsa_hash_ctx_free(c);
            tsrn_slh_dsa_key_free(g);
        } else {
            k->hash_func = &counting;
            run_op(k, op, sig);
            // Puts the real table back before counting goes out of scope and before k is freed.
            k->hash_func = g_real;
        }
        Counts c;
        std::memcpy(c.c, g_count, sizeof(c.c));
        g_counts[std::string(set) + " " + kOpNames[op]] = c;
    }
    tsrn_slh_dsa_key_free(k);
}

// One hash function called alone (in batches of 100 calls), on a context
// whose PK.seed is absorbed.
void BM_SlhDsaHash(benchmark::State &st)
{
    const char *set = kSets[st.range(0)];
    const int fn = static_cast<int>(st.range(1));
    SLH_DSA_KEY *k = make_key(set);
    SLH_DSA_HASH_CTX *c = tsrn_slh_dsa_hash_ctx_new(k);
    const SLH_HASH_FUNC *hf = k->hash_func;
    const size_t n = tsrn_slh_dsa_key_get_n(k);
    const size_t in_len = fn == kTLen ? slh_wots_len(n) * n : k->params->k * n;
    // H reads two n-byte halves from this buffer, hence the minimum of 2 * n.
    std::vector<uint8_t> in(std::max<size_t>(in_len, 2 * n), 0x11);
    uint8_t out[64], r[32] = {0};
    SLH_ADRS adrs = {0};
    SLH_OUT o;
    timed(st, std::string(set) + " " + kFnNames[fn], [&] {
        switch (fn) {
        case kPrf:
            hf->PRF(c, k->pub, k->priv, adrs, out, n);
            break;
        case kPrfMsg:
            // Set up again for each call, so every call in the batch writes from the start of out.
            slh_out_init(&o, out, n);
            hf->PRF_MSG(c, k->priv + n, r, kMsg, sizeof(kMsg), &o);
            break;
        case kHMsg:
            hf->H_MSG(c, r, k->pub, k->pub + n, kMsg, sizeof(kMsg), out, sizeof(out));
            break;
        case kF:
            hf->F(c, k->pub, adrs, in.data(), n, out, n);
            break;
        case kH:
            hf->H(c, k->pub, adrs, in.data(), in.data() + n, out, n);
            break;
        default:
            hf->T(c, k->pub, adrs, in.data(), in_len, out, n);
            break;
        }
        // Makes the result count as used, so the compiler cannot drop the calls.
        benchmark::DoNotOptimize(out);
    }, 100);
    tsrn_slh_dsa_hash_ctx_free(c);
    tsrn_slh_dsa_key_free(k);
}

void register_all()
{
    for (int s = 0; s < 4; s++) {
        // Index 2 is the 128s set, whose key generation and signing are far slower, so they get 5
        // iterations instead of 20. Its verification still gets 200 like the others.
        const bool small = s == 2;
        for (int op : {kKeyGen, kSign, kVerify}) {
            auto *b = benchmark::RegisterBenchmark("BM_SlhDsa", BM_SlhDsa)->Args({s, op});
            b->Name(std::string("SlhDsa/") + kSets[s] + "/" + kOpNames[op]);
            b->Iterations(small && op != kVerify ? 5 : op == kVerify ? 200 : 20);
        }
        for (int fn = 0; fn < kFnCount; fn++)
            benchmark::RegisterBenchmark("BM_SlhDsaHash", BM_SlhDsaHash)
                ->Args({s, fn})
                ->Name(std::string("SlhDsaHash/") + kSets[s] + "/" + kFnNames[fn])
                ->Iterations(500);
    }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nCycles of the operation over the cycles of its hash calls "
                "(goal for sign and verify: at most 1.2):\n");
    for (const char *set : kSets) {
        count_calls(set);
        for (const char *op : kOpNames) {
            const std::string name = std::string(set) + " " + op;
            const auto m = g_median.find(name);
            // A benchmark left out by a command-line filter has no median, so its row is skipped.
            if (m == g_median.end())
                continue;
            double hash_cycles = 0;
            long calls = 0;
            bool have_all = true;
            for (int fn = 0; fn < kFnCount; fn++) {
                const long cnt = g_counts[name].c[fn];
                // A function the operation never calls needs no timing, so a missing median for it
                // does not suppress the row.
                if (cnt == 0)
                    continue;
                const auto h = g_median.find(std::string(set) + " " + kFnNames[fn]);
                if (h == g_median.end()) {
                    have_all = false;
                    continue;
                }
                // For example, 1000 calls at a median of 200 cycles add 200000; an operation
                // taking 230000 cycles with that total would print a ratio of 1.150.
                hash_cycles += static_cast<double>(cnt) * h->second;
                calls += cnt;
            }
            // A partial sum would make the ratio too high, so nothing is printed unless every
            // function called was also timed.
            if (have_all && hash_cycles > 0)
                std::printf("  %-20s %-7s %12.0f cycles, %8ld hash calls, ratio %.3f\n", set, op,
                            m->second, calls, m->second / hash_cycles);
        }
    }
    return 0;
}
