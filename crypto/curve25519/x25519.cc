// X25519 (RFC 7748): the Montgomery ladder on four 52-bit multiply-add
// lanes or over the radix-2^51 field, and the public key through the
// edwards25519 base table.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "x25519_ladder.h"

// The radix-2^64 ladder loses to the radix-2^51 one even with MULX and
// ADX (measured 10-15% slower): the compiler runs every product's
// additions on one carry chain (no interleaved ADCX/ADOX chains), each
// product and each addition folds back to four words with a second chain,
// and the products stay out-of-line calls through memory (inlined, they
// spill and run slower still). The radix-2^51 columns are independent
// sums, and its additions need no carry at all.
void x25519_ladder(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    if (x25519_ifma_available())
        x25519_ladder_ifma(out, scalar, u);
    else
        x25519_ladder_51(out, scalar, u);
}

const char *x25519_ladder_name(void)
{
    return x25519_ifma_available() ? "ifma" : "radix51";
}

int tsrn_x25519(uint8_t out[32], const uint8_t private_key[32], const uint8_t peer_public[32])
{
    static const uint8_t zero[32] = {0};
    x25519_ladder(out, private_key, peer_public);
    return CRYPTO_memcmp(out, zero, 32) != 0;
}

void tsrn_x25519_public_from_private(uint8_t out[32], const uint8_t private_key[32])
{
    uint8_t e[32];
    tsrn::x25519::clamp(e, private_key);
    ed25519_base_montgomery_u(out, e);
    TESSARN_wipe(e, sizeof(e));
}
