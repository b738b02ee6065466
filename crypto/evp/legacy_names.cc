// The static cipher and digest descriptors of the classic algorithm names,
// their registration (with aliases) in the global object-name table, and
// the lookups by name.  A descriptor carries identity and sizes only: an
// initialisation given one fetches the named algorithm from a provider.
#include <string.h>

#include <array>

#include "crypto/aes_cbc_sha.h"
#include "crypto/evp.h"
#include "internal/cpucap.h"
#include "internal/evp_fetch.h"
#include "internal/init.h"
#include "internal/namemap.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"

namespace {

struct CipherDesc {
    int nid, block_size, key_len, iv_len;
    uint32_t flags;
};

struct DigestDesc {
    int type, pkey_type, md_size, block_size;
    uint32_t flags;
};

// One registration step: the descriptor at index, or (index -1) an alias.
struct NameRow {
    int index;
    const char *alias;
    const char *target;
};

// Cipher descriptors: short name, NID, block size, key length, IV length, flags.
constexpr CipherDesc kCipherDescs[] = {
    {30, 1, 8, 8, 0x203}, // DES-CFB
    {656, 1, 8, 8, 0x203}, // DES-CFB1
    {657, 1, 8, 8, 0x203}, // DES-CFB8
    {60, 1, 16, 8, 0x203}, // DES-EDE-CFB
    {61, 1, 24, 8, 0x203}, // DES-EDE3-CFB
    {658, 1, 24, 8, 0x203}, // DES-EDE3-CFB1
    {659, 1, 24, 8, 0x203}, // DES-EDE3-CFB8
    {45, 1, 8, 8, 0x204}, // DES-OFB
    {62, 1, 16, 8, 0x204}, // DES-EDE-OFB
    {63, 1, 24, 8, 0x204}, // DES-EDE3-OFB
    {80, 8, 24, 8, 0x2}, // DESX-CBC
    {31, 8, 8, 8, 0x202}, // DES-CBC
    {43, 8, 16, 8, 0x202}, // DES-EDE-CBC
    {44, 8, 24, 8, 0x202}, // DES-EDE3-CBC
    {29, 8, 8, 0, 0x201}, // DES-ECB
    {32, 8, 16, 0, 0x201}, // DES-EDE
    {33, 8, 24, 0, 0x201}, // DES-EDE3
    {246, 8, 24, 0, 0x110012}, // id-smime-alg-CMS3DESwrap
    {5, 1, 16, 0, 0x8}, // RC4
    {97, 1, 5, 0, 0x8}, // RC4-40
    {915, 1, 16, 0, 0x200008}, // RC4-HMAC-MD5
    {36, 8, 16, 0, 0x1}, // IDEA-ECB
    {35, 1, 16, 8, 0x3}, // IDEA-CFB
    {46, 1, 16, 8, 0x4}, // IDEA-OFB
    {34, 8, 16, 8, 0x2}, // IDEA-CBC
    {776, 16, 16, 0, 0x1}, // SEED-ECB
    {779, 1, 16, 16, 0x3}, // SEED-CFB
    {778, 1, 16, 16, 0x4}, // SEED-OFB
    {777, 16, 16, 16, 0x2}, // SEED-CBC
    {1133, 16, 16, 0, 0x1}, // SM4-ECB
    {1134, 16, 16, 16, 0x2}, // SM4-CBC
    {1137, 1, 16, 16, 0x3}, // SM4-CFB
    {1135, 1, 16, 16, 0x4}, // SM4-OFB
    {1139, 1, 16, 16, 0x5}, // SM4-CTR
    {38, 8, 16, 0, 0x49}, // RC2-ECB
    {39, 1, 16, 8, 0x4b}, // RC2-CFB
    {40, 1, 16, 8, 0x4c}, // RC2-OFB
    {37, 8, 16, 8, 0x4a}, // RC2-CBC
    {98, 8, 5, 8, 0x4a}, // RC2-40-CBC
    {166, 8, 8, 8, 0x4a}, // RC2-64-CBC
    {92, 8, 16, 0, 0x9}, // BF-ECB
    {93, 1, 16, 8, 0xb}, // BF-CFB
    {94, 1, 16, 8, 0xc}, // BF-OFB
    {91, 8, 16, 8, 0xa}, // BF-CBC
    {109, 8, 16, 0, 0x9}, // CAST5-ECB
    {110, 1, 16, 8, 0xb}, // CAST5-CFB
    {111, 1, 16, 8, 0xc}, // CAST5-OFB
    {108, 8, 16, 8, 0xa}, // CAST5-CBC
    {418, 16, 16, 0, 0x1}, // AES-128-ECB
    {419, 16, 16, 16, 0x2}, // AES-128-CBC
    {421, 1, 16, 16, 0x3}, // AES-128-CFB
    {650, 1, 16, 16, 0x3}, // AES-128-CFB1
    {653, 1, 16, 16, 0x3}, // AES-128-CFB8
    {420, 1, 16, 16, 0x4}, // AES-128-OFB
    {904, 1, 16, 16, 0x5}, // AES-128-CTR
    {895, 1, 16, 12, 0x300c76}, // id-aes128-GCM
    {958, 16, 16, 12, 0x310c73}, // AES-128-OCB
    {913, 1, 32, 16, 0x10471}, // AES-128-XTS
    {896, 1, 16, 12, 0x300c77}, // id-aes128-CCM
    {788, 8, 16, 8, 0x110032}, // id-aes128-wrap
    {897, 8, 16, 4, 0x110032}, // id-aes128-wrap-pad
    {422, 16, 24, 0, 0x1}, // AES-192-ECB
    {423, 16, 24, 16, 0x2}, // AES-192-CBC
    {425, 1, 24, 16, 0x3}, // AES-192-CFB
    {651, 1, 24, 16, 0x3}, // AES-192-CFB1
    {654, 1, 24, 16, 0x3}, // AES-192-CFB8
    {424, 1, 24, 16, 0x4}, // AES-192-OFB
    {905, 1, 24, 16, 0x5}, // AES-192-CTR
    {898, 1, 24, 12, 0x300c76}, // id-aes192-GCM
    {959, 16, 24, 12, 0x310c73}, // AES-192-OCB
    {899, 1, 24, 12, 0x300c77}, // id-aes192-CCM
    {789, 8, 24, 8, 0x110032}, // id-aes192-wrap
    {900, 8, 24, 4, 0x110032}, // id-aes192-wrap-pad
    {426, 16, 32, 0, 0x1}, // AES-256-ECB
    {427, 16, 32, 16, 0x2}, // AES-256-CBC
    {429, 1, 32, 16, 0x3}, // AES-256-CFB
    {652, 1, 32, 16, 0x3}, // AES-256-CFB1
    {655, 1, 32, 16, 0x3}, // AES-256-CFB8
    {428, 1, 32, 16, 0x4}, // AES-256-OFB
    {906, 1, 32, 16, 0x5}, // AES-256-CTR
    {901, 1, 32, 12, 0x300c76}, // id-aes256-GCM
    {960, 16, 32, 12, 0x310c73}, // AES-256-OCB
    {914, 1, 64, 16, 0x10471}, // AES-256-XTS
    {902, 1, 32, 12, 0x300c77}, // id-aes256-CCM
    {790, 8, 32, 8, 0x110032}, // id-aes256-wrap
    {903, 8, 32, 4, 0x110032}, // id-aes256-wrap-pad
    {916, 16, 16, 16, 0x600002}, // AES-128-CBC-HMAC-SHA1
    {918, 16, 32, 16, 0x600002}, // AES-256-CBC-HMAC-SHA1
    {948, 16, 16, 16, 0x600002}, // AES-128-CBC-HMAC-SHA256
    {950, 16, 32, 16, 0x600002}, // AES-256-CBC-HMAC-SHA256
    {1065, 16, 16, 0, 0x1}, // ARIA-128-ECB
    {1066, 16, 16, 16, 0x2}, // ARIA-128-CBC
    {1067, 1, 16, 16, 0x3}, // ARIA-128-CFB
    {1080, 1, 16, 16, 0x3}, // ARIA-128-CFB1
    {1083, 1, 16, 16, 0x3}, // ARIA-128-CFB8
    {1069, 1, 16, 16, 0x5}, // ARIA-128-CTR
    {1068, 1, 16, 16, 0x4}, // ARIA-128-OFB
    {1123, 1, 16, 12, 0x300c76}, // ARIA-128-GCM
    {1120, 1, 16, 12, 0x300c77}, // ARIA-128-CCM
    {1070, 16, 24, 0, 0x1}, // ARIA-192-ECB
    {1071, 16, 24, 16, 0x2}, // ARIA-192-CBC
    {1072, 1, 24, 16, 0x3}, // ARIA-192-CFB
    {1081, 1, 24, 16, 0x3}, // ARIA-192-CFB1
    {1084, 1, 24, 16, 0x3}, // ARIA-192-CFB8
    {1074, 1, 24, 16, 0x5}, // ARIA-192-CTR
    {1073, 1, 24, 16, 0x4}, // ARIA-192-OFB
    {1124, 1, 24, 12, 0x300c76}, // ARIA-192-GCM
    {1121, 1, 24, 12, 0x300c77}, // ARIA-192-CCM
    {1075, 16, 32, 0, 0x1}, // ARIA-256-ECB
    {1076, 16, 32, 16, 0x2}, // ARIA-256-CBC
    {1077, 1, 32, 16, 0x3}, // ARIA-256-CFB
    {1082, 1, 32, 16, 0x3}, // ARIA-256-CFB1
    {1085, 1, 32, 16, 0x3}, // ARIA-256-CFB8
    {1079, 1, 32, 16, 0x5}, // ARIA-256-CTR
    {1078, 1, 32, 16, 0x4}, // ARIA-256-OFB
    {1125, 1, 32, 12, 0x300c76}, // ARIA-256-GCM
    {1122, 1, 32, 12, 0x300c77}, // ARIA-256-CCM
    {754, 16, 16, 0, 0x1}, // CAMELLIA-128-ECB
    {751, 16, 16, 16, 0x2}, // CAMELLIA-128-CBC
    {757, 1, 16, 16, 0x3}, // CAMELLIA-128-CFB
    {760, 1, 16, 16, 0x3}, // CAMELLIA-128-CFB1
    {763, 1, 16, 16, 0x3}, // CAMELLIA-128-CFB8
    {766, 1, 16, 16, 0x4}, // CAMELLIA-128-OFB
    {755, 16, 24, 0, 0x1}, // CAMELLIA-192-ECB
    {752, 16, 24, 16, 0x2}, // CAMELLIA-192-CBC
    {758, 1, 24, 16, 0x3}, // CAMELLIA-192-CFB
    {761, 1, 24, 16, 0x3}, // CAMELLIA-192-CFB1
    {764, 1, 24, 16, 0x3}, // CAMELLIA-192-CFB8
    {767, 1, 24, 16, 0x4}, // CAMELLIA-192-OFB
    {756, 16, 32, 0, 0x1}, // CAMELLIA-256-ECB
    {753, 16, 32, 16, 0x2}, // CAMELLIA-256-CBC
    {759, 1, 32, 16, 0x3}, // CAMELLIA-256-CFB
    {762, 1, 32, 16, 0x3}, // CAMELLIA-256-CFB1
    {765, 1, 32, 16, 0x3}, // CAMELLIA-256-CFB8
    {768, 1, 32, 16, 0x4}, // CAMELLIA-256-OFB
    {963, 1, 16, 16, 0x5}, // CAMELLIA-128-CTR
    {967, 1, 24, 16, 0x5}, // CAMELLIA-192-CTR
    {971, 1, 32, 16, 0x5}, // CAMELLIA-256-CTR
    {1019, 1, 32, 16, 0x30}, // ChaCha20
    {1018, 1, 32, 12, 0x300c70}, // ChaCha20-Poly1305
};

// Registration order: a descriptor (its index) or an alias of a name.
constexpr NameRow kCipherOrder[] = {
    {0, nullptr, nullptr},
    {1, nullptr, nullptr},
    {2, nullptr, nullptr},
    {3, nullptr, nullptr},
    {4, nullptr, nullptr},
    {5, nullptr, nullptr},
    {6, nullptr, nullptr},
    {7, nullptr, nullptr},
    {8, nullptr, nullptr},
    {9, nullptr, nullptr},
    {10, nullptr, nullptr},
    {-1, "DESX", "DESX-CBC"},
    {-1, "desx", "DESX-CBC"},
    {11, nullptr, nullptr},
    {-1, "DES", "DES-CBC"},
    {-1, "des", "DES-CBC"},
    {12, nullptr, nullptr},
    {13, nullptr, nullptr},
    {-1, "DES3", "DES-EDE3-CBC"},
    {-1, "des3", "DES-EDE3-CBC"},
    {14, nullptr, nullptr},
    {15, nullptr, nullptr},
    {-1, "DES-EDE-ECB", "DES-EDE"},
    {-1, "des-ede-ecb", "DES-EDE"},
    {16, nullptr, nullptr},
    {-1, "DES-EDE3-ECB", "DES-EDE3"},
    {-1, "des-ede3-ecb", "DES-EDE3"},
    {17, nullptr, nullptr},
    {-1, "des3-wrap", "id-smime-alg-CMS3DESwrap"},
    {18, nullptr, nullptr},
    {19, nullptr, nullptr},
    {20, nullptr, nullptr},
    {21, nullptr, nullptr},
    {22, nullptr, nullptr},
    {23, nullptr, nullptr},
    {24, nullptr, nullptr},
    {-1, "IDEA", "IDEA-CBC"},
    {-1, "idea", "IDEA-CBC"},
    {25, nullptr, nullptr},
    {26, nullptr, nullptr},
    {27, nullptr, nullptr},
    {28, nullptr, nullptr},
    {-1, "SEED", "SEED-CBC"},
    {-1, "seed", "SEED-CBC"},
    {29, nullptr, nullptr},
    {30, nullptr, nullptr},
    {31, nullptr, nullptr},
    {32, nullptr, nullptr},
    {33, nullptr, nullptr},
    {-1, "SM4", "SM4-CBC"},
    {-1, "sm4", "SM4-CBC"},
    {34, nullptr, nullptr},
    {35, nullptr, nullptr},
    {36, nullptr, nullptr},
    {37, nullptr, nullptr},
    {38, nullptr, nullptr},
    {39, nullptr, nullptr},
    {-1, "RC2", "RC2-CBC"},
    {-1, "rc2", "RC2-CBC"},
    {-1, "rc2-128", "RC2-CBC"},
    {-1, "rc2-64", "RC2-64-CBC"},
    {-1, "rc2-40", "RC2-40-CBC"},
    {40, nullptr, nullptr},
    {41, nullptr, nullptr},
    {42, nullptr, nullptr},
    {43, nullptr, nullptr},
    {-1, "BF", "BF-CBC"},
    {-1, "bf", "BF-CBC"},
    {-1, "blowfish", "BF-CBC"},
    {44, nullptr, nullptr},
    {45, nullptr, nullptr},
    {46, nullptr, nullptr},
    {47, nullptr, nullptr},
    {-1, "CAST", "CAST5-CBC"},
    {-1, "cast", "CAST5-CBC"},
    {-1, "CAST-cbc", "CAST5-CBC"},
    {-1, "cast-cbc", "CAST5-CBC"},
    {48, nullptr, nullptr},
    {49, nullptr, nullptr},
    {50, nullptr, nullptr},
    {51, nullptr, nullptr},
    {52, nullptr, nullptr},
    {53, nullptr, nullptr},
    {54, nullptr, nullptr},
    {55, nullptr, nullptr},
    {56, nullptr, nullptr},
    {57, nullptr, nullptr},
    {58, nullptr, nullptr},
    {59, nullptr, nullptr},
    {-1, "aes128-wrap", "id-aes128-wrap"},
    {60, nullptr, nullptr},
    {-1, "aes128-wrap-pad", "id-aes128-wrap-pad"},
    {-1, "AES128", "AES-128-CBC"},
    {-1, "aes128", "AES-128-CBC"},
    {61, nullptr, nullptr},
    {62, nullptr, nullptr},
    {63, nullptr, nullptr},
    {64, nullptr, nullptr},
    {65, nullptr, nullptr},
    {66, nullptr, nullptr},
    {67, nullptr, nullptr},
    {68, nullptr, nullptr},
    {69, nullptr, nullptr},
    {70, nullptr, nullptr},
    {71, nullptr, nullptr},
    {-1, "aes192-wrap", "id-aes192-wrap"},
    {72, nullptr, nullptr},
    {-1, "aes192-wrap-pad", "id-aes192-wrap-pad"},
    {-1, "AES192", "AES-192-CBC"},
    {-1, "aes192", "AES-192-CBC"},
    {73, nullptr, nullptr},
    {74, nullptr, nullptr},
    {75, nullptr, nullptr},
    {76, nullptr, nullptr},
    {77, nullptr, nullptr},
    {78, nullptr, nullptr},
    {79, nullptr, nullptr},
    {80, nullptr, nullptr},
    {81, nullptr, nullptr},
    {82, nullptr, nullptr},
    {83, nullptr, nullptr},
    {84, nullptr, nullptr},
    {-1, "aes256-wrap", "id-aes256-wrap"},
    {85, nullptr, nullptr},
    {-1, "aes256-wrap-pad", "id-aes256-wrap-pad"},
    {-1, "AES256", "AES-256-CBC"},
    {-1, "aes256", "AES-256-CBC"},
    {86, nullptr, nullptr},
    {87, nullptr, nullptr},
    {88, nullptr, nullptr},
    {89, nullptr, nullptr},
    {90, nullptr, nullptr},
    {91, nullptr, nullptr},
    {92, nullptr, nullptr},
    {93, nullptr, nullptr},
    {94, nullptr, nullptr},
    {95, nullptr, nullptr},
    {96, nullptr, nullptr},
    {97, nullptr, nullptr},
    {98, nullptr, nullptr},
    {-1, "ARIA128", "ARIA-128-CBC"},
    {-1, "aria128", "ARIA-128-CBC"},
    {99, nullptr, nullptr},
    {100, nullptr, nullptr},
    {101, nullptr, nullptr},
    {102, nullptr, nullptr},
    {103, nullptr, nullptr},
    {104, nullptr, nullptr},
    {105, nullptr, nullptr},
    {106, nullptr, nullptr},
    {107, nullptr, nullptr},
    {-1, "ARIA192", "ARIA-192-CBC"},
    {-1, "aria192", "ARIA-192-CBC"},
    {108, nullptr, nullptr},
    {109, nullptr, nullptr},
    {110, nullptr, nullptr},
    {111, nullptr, nullptr},
    {112, nullptr, nullptr},
    {113, nullptr, nullptr},
    {114, nullptr, nullptr},
    {115, nullptr, nullptr},
    {116, nullptr, nullptr},
    {-1, "ARIA256", "ARIA-256-CBC"},
    {-1, "aria256", "ARIA-256-CBC"},
    {117, nullptr, nullptr},
    {118, nullptr, nullptr},
    {119, nullptr, nullptr},
    {120, nullptr, nullptr},
    {121, nullptr, nullptr},
    {122, nullptr, nullptr},
    {-1, "CAMELLIA128", "CAMELLIA-128-CBC"},
    {-1, "camellia128", "CAMELLIA-128-CBC"},
    {123, nullptr, nullptr},
    {124, nullptr, nullptr},
    {125, nullptr, nullptr},
    {126, nullptr, nullptr},
    {127, nullptr, nullptr},
    {128, nullptr, nullptr},
    {-1, "CAMELLIA192", "CAMELLIA-192-CBC"},
    {-1, "camellia192", "CAMELLIA-192-CBC"},
    {129, nullptr, nullptr},
    {130, nullptr, nullptr},
    {131, nullptr, nullptr},
    {132, nullptr, nullptr},
    {133, nullptr, nullptr},
    {134, nullptr, nullptr},
    {-1, "CAMELLIA256", "CAMELLIA-256-CBC"},
    {-1, "camellia256", "CAMELLIA-256-CBC"},
    {135, nullptr, nullptr},
    {136, nullptr, nullptr},
    {137, nullptr, nullptr},
    {138, nullptr, nullptr},
    {139, nullptr, nullptr},
};

// Digest descriptors: NID, signature NID, output size, block size, flags.
constexpr DigestDesc kDigestDescs[] = {
    {64, 65, 20, 64, 0x8}, // SHA1
    {675, 671, 28, 64, 0x8}, // SHA224
    {672, 668, 32, 64, 0x8}, // SHA256
    {673, 669, 48, 128, 0x8}, // SHA384
    {674, 670, 64, 128, 0x8}, // SHA512
    {1094, 1145, 28, 128, 0x8}, // SHA512-224
    {1095, 1146, 32, 128, 0x8}, // SHA512-256
    {1096, 1116, 28, 144, 0x8}, // SHA3-224
    {1097, 1117, 32, 136, 0x8}, // SHA3-256
    {1098, 1118, 48, 104, 0x8}, // SHA3-384
    {1099, 1119, 64, 72, 0x8}, // SHA3-512
    {1100, 0, 16, 168, 0xa}, // SHAKE128
    {1101, 0, 32, 136, 0xa}, // SHAKE256
    {4, 8, 16, 64, 0x0}, // MD5
    {257, 396, 16, 64, 0x0}, // MD4
    {114, 114, 36, 64, 0x0}, // MD5-SHA1
    {1056, 0, 64, 128, 0x0}, // BLAKE2b512
    {1057, 0, 32, 64, 0x0}, // BLAKE2s256
    {95, 96, 16, 8, 0x0}, // MDC2
    {117, 119, 20, 64, 0x0}, // RIPEMD160
    {804, 0, 64, 64, 0x0}, // whirlpool
    {1143, 1144, 32, 64, 0x0}, // SM3
};

constexpr NameRow kDigestOrder[] = {
    {14, nullptr, nullptr},
    {13, nullptr, nullptr},
    {-1, "ssl3-md5", "MD5"},
    {15, nullptr, nullptr},
    {0, nullptr, nullptr},
    {-1, "ssl3-sha1", "SHA1"},
    {-1, "RSA-SHA1-2", "RSA-SHA1"},
    {18, nullptr, nullptr},
    {19, nullptr, nullptr},
    {-1, "ripemd", "RIPEMD160"},
    {-1, "rmd160", "RIPEMD160"},
    {1, nullptr, nullptr},
    {2, nullptr, nullptr},
    {3, nullptr, nullptr},
    {4, nullptr, nullptr},
    {5, nullptr, nullptr},
    {6, nullptr, nullptr},
    {20, nullptr, nullptr},
    {21, nullptr, nullptr},
    {16, nullptr, nullptr},
    {17, nullptr, nullptr},
    {7, nullptr, nullptr},
    {8, nullptr, nullptr},
    {9, nullptr, nullptr},
    {10, nullptr, nullptr},
    {11, nullptr, nullptr},
    {12, nullptr, nullptr},
};

constexpr auto make_ciphers()
{
    std::array<EVP_CIPHER, std::size(kCipherDescs)> out{};
    for (size_t i = 0; i < out.size(); i++) {
        out[i].nid = kCipherDescs[i].nid;
        out[i].block_size = kCipherDescs[i].block_size;
        out[i].key_len = kCipherDescs[i].key_len;
        out[i].iv_len = kCipherDescs[i].iv_len;
        out[i].flags = kCipherDescs[i].flags;
        out[i].origin = EVP_ORIG_GLOBAL;
    }
    return out;
}

constexpr auto make_digests()
{
    std::array<EVP_MD, std::size(kDigestDescs)> out{};
    for (size_t i = 0; i < out.size(); i++) {
        out[i].type = kDigestDescs[i].type;
        out[i].pkey_type = kDigestDescs[i].pkey_type;
        out[i].md_size = kDigestDescs[i].md_size;
        out[i].block_size = kDigestDescs[i].block_size;
        out[i].flags = kDigestDescs[i].flags;
        out[i].origin = EVP_ORIG_GLOBAL;
    }
    return out;
}

constexpr auto g_ciphers = make_ciphers();
constexpr auto g_digests = make_digests();

// The stitched AES-CBC-HMAC ciphers exist only with the AES instructions;
// the SHA-256 pair also asks the combined AES-CBC/SHA-256 routine (called
// without data) whether it is present.
const EVP_CIPHER *hmac_cipher(size_t index)
{
    if (!tsrn_cap_bit(1, 25))
        return nullptr;
    const char *sn = OBJ_nid2sn(g_ciphers[index].nid);
    if (sn == nullptr)
        return nullptr;
    if (strstr(sn, "-HMAC-SHA256") != nullptr &&
        aesni_cbc_sha256_enc(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr) != 1)
        return nullptr;
    return &g_ciphers[index];
}

const EVP_CIPHER *cipher_at(size_t index);

const char *as_data(const void *p)
{
    return static_cast<const char *>(p);
}

struct FindArg {
    int type;
    const char *found;
};

void find_legacy(const char *name, void *arg)
{
    auto *fa = static_cast<FindArg *>(arg);
    if (fa->found == nullptr)
        fa->found = OBJ_NAME_get(name, fa->type);
}

// The descriptor behind a name: the legacy table first, then every name
// the context's name map links to it.
const char *get_by_name(TSRN_LIB_CTX *libctx, const char *name, int type)
{
    uint64_t opt = type == OBJ_NAME_TYPE_CIPHER_METH ? TESSARN_INIT_CIPHER_NAMES
                                                     : TESSARN_INIT_DIGEST_NAMES;
    if (name == nullptr || !TESSARN_init_crypto(opt, nullptr))
        return nullptr;
    if (const char *d = OBJ_NAME_get(name, type))
        return d;
    TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(libctx);
    if (map == nullptr)
        return nullptr;
    int id = tsrn_namemap_name_to_number(map, name);
    if (id == 0) {
        // A fetch loads the providers' names into the map; its errors are
        // not the caller's.
        ERR_set_mark();
        if (type == OBJ_NAME_TYPE_CIPHER_METH)
            EVP_CIPHER_free(EVP_CIPHER_fetch(libctx, name, nullptr));
        else
            EVP_MD_free(EVP_MD_fetch(libctx, name, nullptr));
        ERR_pop_to_mark();
        id = tsrn_namemap_name_to_number(map, name);
        if (id == 0)
            return nullptr;
    }
    FindArg fa{type, nullptr};
    tsrn_namemap_for_each_name(map, id, find_legacy, &fa);
    return fa.found;
}

struct NidWalk {
    int type;
    int nid;  // 0 none yet, -1 conflicting
};

void set_legacy_nid(const char *name, void *arg)
{
    auto *w = static_cast<NidWalk *>(arg);
    const char *d = w->nid == -1 ? nullptr : OBJ_NAME_get(name, w->type);
    if (d == nullptr)
        return;
    int nid = w->type == OBJ_NAME_TYPE_CIPHER_METH
                  ? reinterpret_cast<const EVP_CIPHER *>(d)->nid
                  : reinterpret_cast<const EVP_MD *>(d)->type;
    if (w->nid == 0)
        w->nid = nid;
    else if (w->nid != nid)
        w->nid = -1;
}

}  // namespace

extern "C" {

int evp_legacy_nid(TSRN_PROVIDER *prov, int name_id, int type)
{
    NidWalk w{type, 0};
    if (!evp_for_each_name(prov, name_id, set_legacy_nid, &w) || w.nid == -1) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    return w.nid;
}

int EVP_add_cipher(const EVP_CIPHER *c)
{
    if (c == nullptr)
        return 0;
    if (!OBJ_NAME_add(OBJ_nid2sn(c->nid), OBJ_NAME_TYPE_CIPHER_METH, as_data(c)))
        return 0;
    return OBJ_NAME_add(OBJ_nid2ln(c->nid), OBJ_NAME_TYPE_CIPHER_METH, as_data(c));
}

int EVP_add_digest(const EVP_MD *md)
{
    const char *name = OBJ_nid2sn(md->type);
    int r = OBJ_NAME_add(name, OBJ_NAME_TYPE_MD_METH, as_data(md));
    if (r == 0)
        return 0;
    r = OBJ_NAME_add(OBJ_nid2ln(md->type), OBJ_NAME_TYPE_MD_METH, as_data(md));
    if (r == 0)
        return 0;
    if (md->pkey_type != 0 && md->type != md->pkey_type) {
        r = OBJ_NAME_add(OBJ_nid2sn(md->pkey_type), OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, name);
        if (r == 0)
            return 0;
        r = OBJ_NAME_add(OBJ_nid2ln(md->pkey_type), OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, name);
    }
    return r;
}

void evp_add_all_ciphers(void)
{
    for (const NameRow &r : kCipherOrder) {
        if (r.index >= 0)
            EVP_add_cipher(cipher_at((size_t)r.index));
        else
            OBJ_NAME_add(r.alias, OBJ_NAME_TYPE_CIPHER_METH | OBJ_NAME_ALIAS, r.target);
    }
}

void evp_add_all_digests(void)
{
    for (const NameRow &r : kDigestOrder) {
        if (r.index >= 0)
            EVP_add_digest(&g_digests[(size_t)r.index]);
        else
            OBJ_NAME_add(r.alias, OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, r.target);
    }
}

const EVP_CIPHER *evp_get_cipher_by_name_ex(TSRN_LIB_CTX *libctx, const char *name)
{
    return reinterpret_cast<const EVP_CIPHER *>(
        get_by_name(libctx, name, OBJ_NAME_TYPE_CIPHER_METH));
}

const EVP_MD *evp_get_digest_by_name_ex(TSRN_LIB_CTX *libctx, const char *name)
{
    return reinterpret_cast<const EVP_MD *>(get_by_name(libctx, name, OBJ_NAME_TYPE_MD_METH));
}

const EVP_CIPHER *EVP_get_cipher_by_name(const char *name)
{
    return evp_get_cipher_by_name_ex(nullptr, name);
}

const EVP_MD *EVP_get_digest_by_name(const char *name)
{
    return evp_get_digest_by_name_ex(nullptr, name);
}

int tsrn_hmac_nid_to_md_nid(int hmac_nid)
{
    static constexpr int kPrf[][2] = {
        {163, 64},    {797, 4},     {798, 675},   {799, 672},   {800, 673},
        {801, 674},   {810, 809},   {988, 982},   {989, 983},   {1102, 1096},
        {1103, 1097}, {1104, 1098}, {1105, 1099}, {1193, 1094}, {1194, 1095},
    };
    for (const auto &row : kPrf)
        if (row[0] == hmac_nid)
            return row[1];
    return 0;
}

/* ---- Getters ---- */

#define CIPHER_GETTER(fn, i)                                                                      \
    const EVP_CIPHER *fn(void) { return &g_ciphers[i]; }
#define STITCHED_GETTER(fn, i)                                                                    \
    const EVP_CIPHER *fn(void) { return hmac_cipher(i); }
#define DIGEST_GETTER(fn, i)                                                                      \
    const EVP_MD *fn(void) { return &g_digests[i]; }


CIPHER_GETTER(EVP_des_cfb, 0)
CIPHER_GETTER(EVP_des_cfb1, 1)
CIPHER_GETTER(EVP_des_cfb8, 2)
CIPHER_GETTER(EVP_des_ede_cfb, 3)
CIPHER_GETTER(EVP_des_ede3_cfb, 4)
CIPHER_GETTER(EVP_des_ede3_cfb1, 5)
CIPHER_GETTER(EVP_des_ede3_cfb8, 6)
CIPHER_GETTER(EVP_des_ofb, 7)
CIPHER_GETTER(EVP_des_ede_ofb, 8)
CIPHER_GETTER(EVP_des_ede3_ofb, 9)
CIPHER_GETTER(EVP_desx_cbc, 10)
CIPHER_GETTER(EVP_des_cbc, 11)
CIPHER_GETTER(EVP_des_ede_cbc, 12)
CIPHER_GETTER(EVP_des_ede3_cbc, 13)
CIPHER_GETTER(EVP_des_ecb, 14)
CIPHER_GETTER(EVP_des_ede, 15)
CIPHER_GETTER(EVP_des_ede3, 16)
CIPHER_GETTER(EVP_id_smime_alg_cms3deswrap, 17)
CIPHER_GETTER(EVP_rc4, 18)
CIPHER_GETTER(EVP_rc4_40, 19)
CIPHER_GETTER(EVP_rc4_hmac_md5, 20)
CIPHER_GETTER(EVP_idea_ecb, 21)
CIPHER_GETTER(EVP_idea_cfb, 22)
CIPHER_GETTER(EVP_idea_ofb, 23)
CIPHER_GETTER(EVP_idea_cbc, 24)
CIPHER_GETTER(EVP_seed_ecb, 25)
CIPHER_GETTER(EVP_seed_cfb, 26)
CIPHER_GETTER(EVP_seed_ofb, 27)
CIPHER_GETTER(EVP_seed_cbc, 28)
CIPHER_GETTER(EVP_sm4_ecb, 29)
CIPHER_GETTER(EVP_sm4_cbc, 30)
CIPHER_GETTER(EVP_sm4_cfb, 31)
CIPHER_GETTER(EVP_sm4_ofb, 32)
CIPHER_GETTER(EVP_sm4_ctr, 33)
CIPHER_GETTER(EVP_rc2_ecb, 34)
CIPHER_GETTER(EVP_rc2_cfb, 35)
CIPHER_GETTER(EVP_rc2_ofb, 36)
CIPHER_GETTER(EVP_rc2_cbc, 37)
CIPHER_GETTER(EVP_rc2_40_cbc, 38)
CIPHER_GETTER(EVP_rc2_64_cbc, 39)
CIPHER_GETTER(EVP_bf_ecb, 40)
CIPHER_GETTER(EVP_bf_cfb, 41)
CIPHER_GETTER(EVP_bf_ofb, 42)
CIPHER_GETTER(EVP_bf_cbc, 43)
CIPHER_GETTER(EVP_cast5_ecb, 44)
CIPHER_GETTER(EVP_cast5_cfb, 45)
CIPHER_GETTER(EVP_cast5_ofb, 46)
CIPHER_GETTER(EVP_cast5_cbc, 47)
CIPHER_GETTER(EVP_aes_128_ecb, 48)
CIPHER_GETTER(EVP_aes_128_cbc, 49)
CIPHER_GETTER(EVP_aes_128_cfb, 50)
CIPHER_GETTER(EVP_aes_128_cfb1, 51)
CIPHER_GETTER(EVP_aes_128_cfb8, 52)
CIPHER_GETTER(EVP_aes_128_ofb, 53)
CIPHER_GETTER(EVP_aes_128_ctr, 54)
CIPHER_GETTER(EVP_aes_128_gcm, 55)
CIPHER_GETTER(EVP_aes_128_ocb, 56)
CIPHER_GETTER(EVP_aes_128_xts, 57)
CIPHER_GETTER(EVP_aes_128_ccm, 58)
CIPHER_GETTER(EVP_id_aes128_wrap, 59)
CIPHER_GETTER(EVP_id_aes128_wrap_pad, 60)
CIPHER_GETTER(EVP_aes_192_ecb, 61)
CIPHER_GETTER(EVP_aes_192_cbc, 62)
CIPHER_GETTER(EVP_aes_192_cfb, 63)
CIPHER_GETTER(EVP_aes_192_cfb1, 64)
CIPHER_GETTER(EVP_aes_192_cfb8, 65)
CIPHER_GETTER(EVP_aes_192_ofb, 66)
CIPHER_GETTER(EVP_aes_192_ctr, 67)
CIPHER_GETTER(EVP_aes_192_gcm, 68)
CIPHER_GETTER(EVP_aes_192_ocb, 69)
CIPHER_GETTER(EVP_aes_192_ccm, 70)
CIPHER_GETTER(EVP_id_aes192_wrap, 71)
CIPHER_GETTER(EVP_id_aes192_wrap_pad, 72)
CIPHER_GETTER(EVP_aes_256_ecb, 73)
CIPHER_GETTER(EVP_aes_256_cbc, 74)
CIPHER_GETTER(EVP_aes_256_cfb, 75)
CIPHER_GETTER(EVP_aes_256_cfb1, 76)
CIPHER_GETTER(EVP_aes_256_cfb8, 77)
CIPHER_GETTER(EVP_aes_256_ofb, 78)
CIPHER_GETTER(EVP_aes_256_ctr, 79)
CIPHER_GETTER(EVP_aes_256_gcm, 80)
CIPHER_GETTER(EVP_aes_256_ocb, 81)
CIPHER_GETTER(EVP_aes_256_xts, 82)
CIPHER_GETTER(EVP_aes_256_ccm, 83)
CIPHER_GETTER(EVP_id_aes256_wrap, 84)
CIPHER_GETTER(EVP_id_aes256_wrap_pad, 85)
STITCHED_GETTER(EVP_aes_128_cbc_hmac_sha1, 86)
STITCHED_GETTER(EVP_aes_256_cbc_hmac_sha1, 87)
STITCHED_GETTER(EVP_aes_128_cbc_hmac_sha256, 88)
STITCHED_GETTER(EVP_aes_256_cbc_hmac_sha256, 89)
CIPHER_GETTER(EVP_aria_128_ecb, 90)
CIPHER_GETTER(EVP_aria_128_cbc, 91)
CIPHER_GETTER(EVP_aria_128_cfb, 92)
CIPHER_GETTER(EVP_aria_128_cfb1, 93)
CIPHER_GETTER(EVP_aria_128_cfb8, 94)
CIPHER_GETTER(EVP_aria_128_ctr, 95)
CIPHER_GETTER(EVP_aria_128_ofb, 96)
CIPHER_GETTER(EVP_aria_128_gcm, 97)
CIPHER_GETTER(EVP_aria_128_ccm, 98)
CIPHER_GETTER(EVP_aria_192_ecb, 99)
CIPHER_GETTER(EVP_aria_192_cbc, 100)
CIPHER_GETTER(EVP_aria_192_cfb, 101)
CIPHER_GETTER(EVP_aria_192_cfb1, 102)
CIPHER_GETTER(EVP_aria_192_cfb8, 103)
CIPHER_GETTER(EVP_aria_192_ctr, 104)
CIPHER_GETTER(EVP_aria_192_ofb, 105)
CIPHER_GETTER(EVP_aria_192_gcm, 106)
CIPHER_GETTER(EVP_aria_192_ccm, 107)
CIPHER_GETTER(EVP_aria_256_ecb, 108)
CIPHER_GETTER(EVP_aria_256_cbc, 109)
CIPHER_GETTER(EVP_aria_256_cfb, 110)
CIPHER_GETTER(EVP_aria_256_cfb1, 111)
CIPHER_GETTER(EVP_aria_256_cfb8, 112)
CIPHER_GETTER(EVP_aria_256_ctr, 113)
CIPHER_GETTER(EVP_aria_256_ofb, 114)
CIPHER_GETTER(EVP_aria_256_gcm, 115)
CIPHER_GETTER(EVP_aria_256_ccm, 116)
CIPHER_GETTER(EVP_camellia_128_ecb, 117)
CIPHER_GETTER(EVP_camellia_128_cbc, 118)
CIPHER_GETTER(EVP_camellia_128_cfb, 119)
CIPHER_GETTER(EVP_camellia_128_cfb1, 120)
CIPHER_GETTER(EVP_camellia_128_cfb8, 121)
CIPHER_GETTER(EVP_camellia_128_ofb, 122)
CIPHER_GETTER(EVP_camellia_192_ecb, 123)
CIPHER_GETTER(EVP_camellia_192_cbc, 124)
CIPHER_GETTER(EVP_camellia_192_cfb, 125)
CIPHER_GETTER(EVP_camellia_192_cfb1, 126)
CIPHER_GETTER(EVP_camellia_192_cfb8, 127)
CIPHER_GETTER(EVP_camellia_192_ofb, 128)
CIPHER_GETTER(EVP_camellia_256_ecb, 129)
CIPHER_GETTER(EVP_camellia_256_cbc, 130)
CIPHER_GETTER(EVP_camellia_256_cfb, 131)
CIPHER_GETTER(EVP_camellia_256_cfb1, 132)
CIPHER_GETTER(EVP_camellia_256_cfb8, 133)
CIPHER_GETTER(EVP_camellia_256_ofb, 134)
CIPHER_GETTER(EVP_camellia_128_ctr, 135)
CIPHER_GETTER(EVP_camellia_192_ctr, 136)
CIPHER_GETTER(EVP_camellia_256_ctr, 137)
CIPHER_GETTER(EVP_chacha20, 138)
CIPHER_GETTER(EVP_chacha20_poly1305, 139)
DIGEST_GETTER(EVP_sha1, 0)
DIGEST_GETTER(EVP_sha224, 1)
DIGEST_GETTER(EVP_sha256, 2)
DIGEST_GETTER(EVP_sha384, 3)
DIGEST_GETTER(EVP_sha512, 4)
DIGEST_GETTER(EVP_sha512_224, 5)
DIGEST_GETTER(EVP_sha512_256, 6)
DIGEST_GETTER(EVP_sha3_224, 7)
DIGEST_GETTER(EVP_sha3_256, 8)
DIGEST_GETTER(EVP_sha3_384, 9)
DIGEST_GETTER(EVP_sha3_512, 10)
DIGEST_GETTER(EVP_shake128, 11)
DIGEST_GETTER(EVP_shake256, 12)
DIGEST_GETTER(EVP_md5, 13)
DIGEST_GETTER(EVP_md4, 14)
DIGEST_GETTER(EVP_md5_sha1, 15)
DIGEST_GETTER(EVP_blake2b512, 16)
DIGEST_GETTER(EVP_blake2s256, 17)
DIGEST_GETTER(EVP_mdc2, 18)
DIGEST_GETTER(EVP_ripemd160, 19)
DIGEST_GETTER(EVP_whirlpool, 20)
DIGEST_GETTER(EVP_sm3, 21)
}  // extern "C"

namespace {

const EVP_CIPHER *cipher_at(size_t index)
{
    const char *sn = OBJ_nid2sn(g_ciphers[index].nid);
    if (sn != nullptr && strstr(sn, "-CBC-HMAC-") != nullptr)
        return hmac_cipher(index);
    return &g_ciphers[index];
}

}  // namespace
