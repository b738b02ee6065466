// The ChaCha20 stream cipher of the default provider (256-bit key, 128-bit
// IV: the 32-bit block counter followed by the 96-bit nonce, as four
// little-endian words) on the generic cipher framework. Its context is
// embedded by ChaCha20-Poly1305.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_CHACHA20_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_CHACHA20_H

#include "cipher_common.h"
#include "crypto/chacha.h"

#define CHACHA20_KEYLEN CHACHA_KEY_SIZE
#define CHACHA20_BLKLEN 1
#define CHACHA20_IVLEN CHACHA_CTR_SIZE
#define CHACHA20_FLAGS PROV_CIPHER_FLAG_CUSTOM_IV

struct PROV_CHACHA20_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    uint32_t key[8];
    uint32_t counter[4]; // word 0: block counter; words 1 to 3: nonce
    unsigned char buf[CHACHA_BLK_SIZE];
    unsigned int partial_len; // bytes of buf already used
};

// A mode table that also loads a new IV.
struct PROV_CIPHER_HW_CHACHA20 {
    PROV_CIPHER_HW base;
    int (*initiv)(PROV_CIPHER_GENERIC_CTX *ctx);
};

void tsrn_chacha20_initctx(PROV_CHACHA20_CTX *ctx);
int tsrn_chacha20_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                        size_t ivlen, const TSRN_PARAM params[]);
int tsrn_chacha20_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                        size_t ivlen, const TSRN_PARAM params[]);

// dupctx of the ChaCha20 family (contexts without inner pointers): a byte
// copy, with its own TLS MAC when the source owns one.
template <typename Ctx>
void *tsrn_chacha_dupctx(void *vctx)
{
    if (vctx == nullptr)
        return nullptr;
    auto *dup = static_cast<Ctx *>(TSRN_memdup(vctx, sizeof(Ctx)));
    if (dup != nullptr
        && !tsrn_cipher_generic_dupctx_tlsmac(reinterpret_cast<PROV_CIPHER_GENERIC_CTX *>(dup),
                                              static_cast<const PROV_CIPHER_GENERIC_CTX *>(vctx))) {
        tsrn_cipher_generic_freectx<Ctx>(dup);
        return nullptr;
    }
    return dup;
}

// Little-endian word loads and stores.
inline uint32_t tsrn_chacha_load32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void tsrn_chacha_store32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

#endif
