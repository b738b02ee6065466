// Certificate transparency on the handshake path: decoding a two-SCT list
// (TLS encoding) and validating it against a certificate in a fresh policy
// context (log lookup, key hash, certificate encoding, signature checks),
// beside the bare ECDSA P-256 verification of one SCT's signed structure by
// Tessarn and by Nettle. The logs' signatures are made by Nettle over the
// test vectors' certificate (test/vectors/ct/).
//
//   sct_speed --benchmark_filter='List'    list decode + validation
//   sct_speed --benchmark_filter='Bare'    one P-256 verification
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#define TESSARN_TEST_VECTORS_DIR TESSARN_BENCH_VECTORS_DIR
#include "../test/unit/crypto/ct/sct/ct_test_util.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"

namespace {

using namespace ct_test;

constexpr uint64_t kTs = 1700000000123;

struct Fixture {
    NettleLogs logs;
    Bytes cert_der = read_file("final.der");
    X509 *cert = load_cert("final.der");
    CTLOG_STORE *store = CTLOG_STORE_new();
    Bytes id_p256, id_rsa;
    Bytes msg_p256, sig_p256;
    Bytes two_p256, p256_and_rsa;

    Fixture()
    {
        CTLOG_STORE_load_file(store, TESSARN_BENCH_VECTORS_DIR "/ct/log_list.cnf");
        const std::string ids = read_text("log_ids.txt");
        id_p256 = unhex(ids.substr(ids.find("p256 ") + 5, 64));
        id_rsa = unhex(ids.substr(ids.find("rsa ") + 4, 64));
        msg_p256 = signed_entry(kTs, false, {}, cert_der, {});
        sig_p256 = logs.sign_p256(msg_p256);
        const Bytes msg2 = signed_entry(kTs + 1, false, {}, cert_der, {});
        const Bytes a = sct_v1(id_p256, kTs, {}, 4, 3, sig_p256);
        const Bytes b = sct_v1(id_p256, kTs + 1, {}, 4, 3, logs.sign_p256(msg2));
        const Bytes c = sct_v1(id_rsa, kTs + 1, {}, 4, 1, logs.sign_rsa(msg2));
        two_p256 = sct_list({a, b});
        p256_and_rsa = sct_list({a, c});
    }
    ~Fixture()
    {
        X509_free(cert);
        CTLOG_STORE_free(store);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Decode, mark as TLS-extension SCTs, validate in a new policy context.
int decode_and_validate(const Bytes &list_bytes)
{
    Fixture &f = fixture();
    const unsigned char *p = list_bytes.data();
    TESSARN_STACK *list = o2i_SCT_LIST(nullptr, &p, list_bytes.size());
    if (list == nullptr)
        return -1;
    for (int i = 0; i < TESSARN_sk_num(list); i++)
        SCT_set_source(static_cast<SCT *>(TESSARN_sk_value(list, i)), SCT_FROM_TLS_EXTENSION);
    CT_POLICY_CTX *ctx = CT_POLICY_CTX_new_ex(nullptr, nullptr);
    CT_POLICY_CTX_set1_cert(ctx, f.cert);
    CT_POLICY_CTX_set_shared_CTLOG_STORE(ctx, f.store);
    const int r = SCT_LIST_validate(list, ctx);
    CT_POLICY_CTX_free(ctx);
    SCT_LIST_free(list);
    return r;
}

void list_bench(benchmark::State &state, const Bytes &list_bytes)
{
    if (decode_and_validate(list_bytes) != 1) {
        state.SkipWithError("the list does not validate");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_and_validate(list_bytes));
    state.counters["lists/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_List_TwoP256_Tessarn(benchmark::State &state)
{
    list_bench(state, fixture().two_p256);
}
BENCHMARK(BM_List_TwoP256_Tessarn);

void BM_List_P256AndRsa2048_Tessarn(benchmark::State &state)
{
    list_bench(state, fixture().p256_and_rsa);
}
BENCHMARK(BM_List_P256AndRsa2048_Tessarn);

// One SCT signature: SHA-256 over the signed structure and the P-256 check.
void BM_Bare_P256Verify_Tessarn(benchmark::State &state)
{
    Fixture &f = fixture();
    const CTLOG *log = CTLOG_STORE_get0_log_by_id(f.store, f.id_p256.data(), f.id_p256.size());
    EVP_PKEY *pkey = log != nullptr ? CTLOG_get0_public_key(log) : nullptr;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    for (auto _ : state) {
        int ok = EVP_DigestVerifyInit_ex(md, nullptr, "SHA2-256", nullptr, nullptr, pkey, nullptr)
                 && EVP_DigestVerify(md, f.sig_p256.data(), f.sig_p256.size(), f.msg_p256.data(),
                                     f.msg_p256.size()) == 1;
        if (!ok) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    EVP_MD_CTX_free(md);
    state.counters["verifies/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bare_P256Verify_Tessarn);

// The same check by Nettle, from the log's point and the DER signature.
void BM_Bare_P256Verify_Nettle(benchmark::State &state)
{
    Fixture &f = fixture();
    const Bytes spki = read_file("log_p256.spki.der");
    const Bytes pt(spki.end() - 64, spki.end());
    mpz_t x, y;
    mpz_inits(x, y, nullptr);
    nettle_mpz_set_str_256_u(x, 32, pt.data());
    nettle_mpz_set_str_256_u(y, 32, pt.data() + 32);
    ecc_point pub;
    ecc_point_init(&pub, nettle_get_secp_256r1());
    ecc_point_set(&pub, x, y);
    // SEQUENCE { INTEGER r, INTEGER s }
    const Bytes &s = f.sig_p256;
    const Der seq = der_at(s, 0), r_el = der_at(s, seq.content), s_el = der_at(s, r_el.end);
    dsa_signature sig;
    dsa_signature_init(&sig);
    nettle_mpz_set_str_256_u(sig.r, r_el.end - r_el.content, s.data() + r_el.content);
    nettle_mpz_set_str_256_u(sig.s, s_el.end - s_el.content, s.data() + s_el.content);
    for (auto _ : state) {
        uint8_t d[SHA256_DIGEST_SIZE];
        sha256_ctx c;
        sha256_init(&c);
        sha256_update(&c, f.msg_p256.size(), f.msg_p256.data());
        sha256_digest(&c, sizeof(d), d);
        if (!ecdsa_verify(&pub, sizeof(d), d, &sig)) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    dsa_signature_clear(&sig);
    ecc_point_clear(&pub);
    mpz_clears(x, y, nullptr);
    state.counters["verifies/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bare_P256Verify_Nettle);

}  // namespace

BENCHMARK_MAIN();
