// Fuzz target for SLH-DSA. The first byte selects the parameter set (bit 0:
// SLH-DSA-SHA2-128f or SLH-DSA-SHAKE-128f) and the operation (bit 1):
//   0  the rest as raw key bytes, imported as a private and as a public
//      key: a refused import leaves the key empty; an accepted one holds
//      exactly those bytes;
//   1  the rest as a signature for a fixed key and message: the second
//      byte, as a signed number, moves the length away from the set's
//      signature size (the bytes are repeated or cut to fit). Verification
//      never succeeds and, with a wrong length, leaves no error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/slh_dsa.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

const char *const kSets[2] = {"SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f"};

void fuzz_import(const char *set, const uint8_t *data, size_t len)
{
    for (int as_private = 0; as_private < 2; as_private++) {
        SLH_DSA_KEY *key = tsrn_slh_dsa_key_new(nullptr, nullptr, set);
        if (key == nullptr) {
            fuzz_check(false);
            return;
        }
        const int ok = as_private ? tsrn_slh_dsa_set_priv(key, data, len)
                                  : tsrn_slh_dsa_set_pub(key, data, len);
        if (!ok) {
            fuzz_check(tsrn_slh_dsa_key_has(key, 0x03) == 0 && ERR_peek_error() != 0);
        } else {
            const uint8_t *got = as_private ? tsrn_slh_dsa_key_get_priv(key)
                                            : tsrn_slh_dsa_key_get_pub(key);
            fuzz_check(got != nullptr && std::memcmp(got, data, len) == 0);
            fuzz_check(tsrn_slh_dsa_key_has(key, as_private ? 0x01 : 0x02) == 1);
        }
        ERR_clear_error();
        tsrn_slh_dsa_key_free(key);
    }
}

void fuzz_verify(const char *set, const uint8_t *data, size_t len)
{
    SLH_DSA_KEY *key = tsrn_slh_dsa_key_new(nullptr, nullptr, set);
    SLH_DSA_HASH_CTX *ctx = nullptr;
    uint8_t entropy[48];
    for (size_t i = 0; i < sizeof(entropy); i++)
        entropy[i] = static_cast<uint8_t>(i);
    if (key == nullptr || (ctx = tsrn_slh_dsa_hash_ctx_new(key)) == nullptr
        || tsrn_slh_dsa_generate_key(ctx, key, nullptr, entropy, 3 * tsrn_slh_dsa_key_get_n(key))
               != 1) {
        fuzz_check(false);
        tsrn_slh_dsa_hash_ctx_free(ctx);
        tsrn_slh_dsa_key_free(key);
        return;
    }
    const int delta = len > 0 ? static_cast<int8_t>(data[0]) : 0;
    const size_t want = tsrn_slh_dsa_key_get_sig_len(key);
    const size_t sig_len = static_cast<size_t>(static_cast<long>(want) + delta);
    std::vector<uint8_t> sig(sig_len);
    for (size_t i = 0; i < sig_len && len > 1; i++)
        sig[i] = data[1 + i % (len - 1)];
    const uint8_t msg[3] = {'m', 's', 'g'};
    ERR_clear_error();
    const int r = tsrn_slh_dsa_verify(ctx, msg, sizeof(msg), nullptr, 0, 1, sig.data(), sig.size());
    fuzz_check(r == 0);
    if (sig_len != want)
        fuzz_check(ERR_peek_error() == 0);
    ERR_clear_error();
    tsrn_slh_dsa_hash_ctx_free(ctx);
    tsrn_slh_dsa_key_free(key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t len)
{
    if (len == 0)
        return 0;
    const char *set = kSets[data[0] & 1];
    if ((data[0] & 2) == 0)
        fuzz_import(set, data + 1, len - 1);
    else
        fuzz_verify(set, data + 1, len - 1);
    return 0;
}
