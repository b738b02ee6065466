// The internal ML-DSA key, signing and verification functions, called
// directly for the three parameter sets: a key derived from a fixed seed
// signs a fixed message with exactly the set's signature length and its
// signature verifies. The message names the run's second use, as the
// workload of a constant-time validation build. So that the program's own
// key is not the only check, the key derived from the seed of one NIST ACVP
// keyGen case per set must carry that case's public key.
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/ml_dsa.h"
#include "tessarn/crypto.h"
#include "testutil.h"

namespace {

const unsigned char test_seed[32] = {
    0x4d, 0x4c, 0x2d, 0x44, 0x53, 0x41, 0x20, 0x73, 0x65, 0x65, 0x64, 0x20, 0x30, 0x31, 0x32, 0x33,
    0x9a, 0x17, 0xe4, 0x5b, 0x02, 0xc8, 0x7d, 0x36, 0xf1, 0x60, 0xab, 0x4e, 0x93, 0x28, 0xd5, 0x0c,
};
const char test_msg[] = "ML-DSA constant-time validation test";
const int types[] = {1457, 1458, 1459};  // ML-DSA-44, -65, -87

struct key_holder {
    ML_DSA_KEY *key = nullptr;
    ~key_holder() { tsrn_ml_dsa_key_free(key); }
};

// A key of the type generated from a 32-byte seed, or NULL after a failed
// check.
ML_DSA_KEY *key_from_seed(key_holder &h, int type, const unsigned char *seed)
{
    if (!TEST_ptr(h.key = tsrn_ml_dsa_key_new(nullptr, nullptr, type))
        || !TEST_true(tsrn_ml_dsa_key_fetch_digests(h.key, nullptr))
        || !TEST_ptr(tsrn_ml_dsa_key_params(h.key))
        || !TEST_true(tsrn_ml_dsa_set_prekey(h.key, ML_DSA_KEY_PREFER_SEED, 0, seed, 32, nullptr,
                                             0))
        || !TEST_true(tsrn_ml_dsa_generate_key(h.key)))
        return nullptr;
    return h.key;
}

int sign_and_verify(int type)
{
    key_holder h;
    const ML_DSA_KEY *key = key_from_seed(h, type, test_seed);
    if (key == nullptr)
        return 0;
    const ML_DSA_PARAMS *params = tsrn_ml_dsa_key_params(key);
    const size_t msg_len = sizeof(test_msg) - 1;
    unsigned char *sig = static_cast<unsigned char *>(TSRN_malloc(params->sig_len));
    size_t sig_len = params->sig_len;
    const auto *msg = reinterpret_cast<const unsigned char *>(test_msg);
    const int ok =
        TEST_ptr(sig) && TEST_size_t_eq(msg_len, 36)
        // A buffer one byte short is refused, one of the exact length is enough.
        && TEST_false(tsrn_ml_dsa_sign(key, 0, msg, msg_len, nullptr, 0, nullptr, 0, 1, sig,
                                       &sig_len, params->sig_len - 1))
        && TEST_true(tsrn_ml_dsa_sign(key, 0, msg, msg_len, nullptr, 0, nullptr, 0, 1, sig,
                                      &sig_len, params->sig_len))
        && TEST_size_t_eq(sig_len, params->sig_len)
        && TEST_true(tsrn_ml_dsa_verify(key, 0, msg, msg_len, nullptr, 0, 1, sig, sig_len));
    TSRN_free(sig);
    return ok;
}

int test_ml_dsa_44(void)
{
    return sign_and_verify(types[0])
           && TEST_size_t_eq(tsrn_ml_dsa_params_by_type(types[0])->sig_len, 2420);
}

int test_ml_dsa_65(void)
{
    return sign_and_verify(types[1])
           && TEST_size_t_eq(tsrn_ml_dsa_params_by_type(types[1])->sig_len, 3309);
}

int test_ml_dsa_87(void)
{
    return sign_and_verify(types[2])
           && TEST_size_t_eq(tsrn_ml_dsa_params_by_type(types[2])->sig_len, 4627);
}

std::vector<unsigned char> unhex(const std::string &s)
{
    std::vector<unsigned char> out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<unsigned char>(std::stoul(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

nlohmann::json keygen_cases;

// The first case of the keyGen group of parameter set n.
int test_ml_dsa_acvp_keygen(int n)
{
    const int type = types[n];
    const char *name = tsrn_ml_dsa_params_by_type(type)->name;
    for (const auto &g : keygen_cases["testGroups"]) {
        if (g["parameterSet"] != name || g["tests"].empty())
            continue;
        const auto &t = g["tests"][0];
        const std::vector<unsigned char> seed = unhex(t["seed"]), pk = unhex(t["pk"]);
        key_holder h;
        if (!TEST_size_t_eq(seed.size(), 32) || key_from_seed(h, type, seed.data()) == nullptr)
            return 0;
        if (!TEST_mem_eq(tsrn_ml_dsa_key_get_pub(h.key), tsrn_ml_dsa_key_get_pub_len(h.key),
                         pk.data(), pk.size())) {
            TEST_info("%s tcId %d", name, t["tcId"].get<int>());
            return 0;
        }
        return 1;
    }
    TEST_error("no keyGen case for %s", name);
    return 0;
}

}  // namespace

int setup_tests(void)
{
    const char *path = TESSARN_TEST_VECTORS_DIR "/acvp/ML-DSA-keyGen-FIPS204.json";
    std::ifstream f(path);
    if (f.is_open())
        keygen_cases = nlohmann::json::parse(f, nullptr, false);
    if (!f.is_open() || keygen_cases.is_discarded()) {
        test_print_err("Cannot read %s\n", path);
        return -1;
    }
    ADD_TEST(test_ml_dsa_44);
    ADD_TEST(test_ml_dsa_65);
    ADD_TEST(test_ml_dsa_87);
    ADD_ALL_TESTS(test_ml_dsa_acvp_keygen, 3);
    return 1;
}
