// X25519 (RFC 7748): the Montgomery ladder on four 52-bit multiply-add
// lanes or over the radix-2^64 or radix-2^51 field, and the public key
// through the edwards25519 base table.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "x25519_ladder.h"

// The radix-2^64 ladder runs its products and sums in MULX/ADCX/ADOX
// assembly (fe25519_64_asm.h) and beats the radix-2^51 one by about 15%
// where both run; the radix-2^51 one serves processors without ADX.
void x25519_ladder(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    if (x25519_ifma_available())
        x25519_ladder_ifma(out, scalar, u);
    else if (fe25519_64_available())
        x25519_ladder_64(out, scalar, u);
    else
        x25519_ladder_51(out, scalar, u);
}

const char *x25519_ladder_name(void)
{
    if (x25519_ifma_available())
        return "ifma";
    return fe25519_64_available() ? "radix64" : "radix51";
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
    tsrn_x25519_vec::clamp(e, private_key);
    ed25519_base_montgomery_u(out, e);
    TESSARN_wipe(e, sizeof(e));
}
