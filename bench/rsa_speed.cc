// RSA signing (CRT with blinding) and verification (e = 65537) at 2048,
// 3072 and 4096 bits through the signature code: PKCS#1 v1.5 with SHA-256
// (RSA_sign, RSA_verify_digest) and RSASSA-PSS with SHA-256, MGF1-SHA-256 and
// a 32-byte salt, beside Nettle, libgcrypt and Botan 2 on the same keys. The keys come
// from GMP. Two more rows show where the time goes: the pair exponentiation
// of the CRT alone, and GMP's mpz_powm_sec over the same two half-size
// exponentiations.
#include "rsa_bench.h"

namespace {

using namespace rsabench;

#define RSA_SIZES ->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond)
// Second argument of the libgcrypt and Botan rows: 0 PKCS#1 v1.5, 1 PSS.
#define RSA_SIZES_SCHEMES                                                                         \
    ->ArgsProduct({{2048, 3072, 4096}, {0, 1}})->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_Sign_Tessarn) RSA_SIZES;
BENCHMARK(BM_SignPss_Tessarn) RSA_SIZES;
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(BM_Sign_Nettle) RSA_SIZES;
BENCHMARK(BM_SignPss_Nettle) RSA_SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Sign_Libgcrypt) RSA_SIZES_SCHEMES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Sign_Botan) RSA_SIZES_SCHEMES;
#endif
BENCHMARK(BM_Verify_Tessarn) RSA_SIZES;
BENCHMARK(BM_VerifyPss_Tessarn) RSA_SIZES;
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(BM_Verify_Nettle) RSA_SIZES;
BENCHMARK(BM_VerifyPss_Nettle) RSA_SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Verify_Libgcrypt) RSA_SIZES_SCHEMES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Verify_Botan) RSA_SIZES_SCHEMES;
#endif
BENCHMARK(BM_CrtPairExp_Tessarn)
    ->ArgsProduct({{2048, 3072, 4096}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrtPairExp_GmpPowmSec) RSA_SIZES;

}  // namespace

BENCHMARK_MAIN();
