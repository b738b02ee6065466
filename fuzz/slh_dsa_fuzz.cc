// Fuzz target for SLH-DSA. The first byte selects the parameter set (bit 0:
// SLH-DSA-SHA2-128f or SLH-DSA-SHAKE-128f) and the operation (bit 1):
//   0  the rest as raw key bytes, imported as a private and as a public
//      key: a refused import leaves the key empty; an accepted one holds
//      exactly those bytes;
//   1  the rest as a signature for a fixed key (made once) and message: the
//      second byte, as a signed number, moves the length away from the
//      set's signature size (the bytes are repeated or cut to fit).
//      Verification never succeeds and, with a wrong length, leaves no
//      error; a signature of the right length is verified in full only
//      with bit 2 of the first byte.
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

// The fixed key of a set with its hash context, generated once for the life
// of the process (key generation builds a hash tree: per input it cost more
// than the checks fuzzed here).
struct FixedKey {
    SLH_DSA_KEY *key = nullptr;
    SLH_DSA_HASH_CTX *ctx = nullptr;
};

const FixedKey *fixed_key(int which)
{
    static FixedKey keys[2];
    FixedKey &k = keys[which];
    if (k.ctx != nullptr)
        return &k;
    uint8_t entropy[48];
    for (size_t i = 0; i < sizeof(entropy); i++)
        entropy[i] = static_cast<uint8_t>(i);
    SLH_DSA_KEY *key = tsrn_slh_dsa_key_new(nullptr, nullptr, kSets[which]);
    SLH_DSA_HASH_CTX *ctx = key != nullptr ? tsrn_slh_dsa_hash_ctx_new(key) : nullptr;
    if (ctx == nullptr
        || tsrn_slh_dsa_generate_key(ctx, key, nullptr, entropy, 3 * tsrn_slh_dsa_key_get_n(key))
               != 1) {
        tsrn_slh_dsa_hash_ctx_free(ctx);
        tsrn_slh_dsa_key_free(key);
        return nullptr;
    }
    k.key = key;
    k.ctx = ctx;
    return &k;
}

// The length checks come before any hash is computed; a signature of the
// right length runs the whole verification only with bit 2 of the selector,
// so that most inputs exercise the cheap refusals.
void fuzz_verify(int which, bool full, const uint8_t *data, size_t len)
{
    const FixedKey *k = fixed_key(which);
    fuzz_check(k != nullptr);
    if (k == nullptr)
        return;
    const int delta = len > 0 ? static_cast<int8_t>(data[0]) : 0;
    const size_t want = tsrn_slh_dsa_key_get_sig_len(k->key);
    const size_t sig_len = static_cast<size_t>(static_cast<long>(want) + delta);
    if (sig_len == want && !full)
        return;
    std::vector<uint8_t> sig(sig_len);
    for (size_t i = 0; i < sig_len && len > 1; i++)
        sig[i] = data[1 + i % (len - 1)];
    const uint8_t msg[3] = {'m', 's', 'g'};
    ERR_clear_error();
    const int r =
        tsrn_slh_dsa_verify(k->ctx, msg, sizeof(msg), nullptr, 0, 1, sig.data(), sig.size());
    fuzz_check(r == 0);
    if (sig_len != want)
        fuzz_check(ERR_peek_error() == 0);
    ERR_clear_error();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t len)
{
    if (len == 0)
        return 0;
    const int which = data[0] & 1;
    if ((data[0] & 2) == 0)
        fuzz_import(kSets[which], data + 1, len - 1);
    else
        fuzz_verify(which, (data[0] & 4) != 0, data + 1, len - 1);
    return 0;
}
