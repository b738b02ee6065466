// The algorithm objects behind a suite's bits: the bulk cipher, the
// record-number cipher and the MAC digest of a suite, the digests by index
// and the per-record overhead a suite adds.
#include "ssl_local.h"
#include "internal/obj_nids.h"
#include "tessarn/comp.h"
#include "tessarn/objects.h"

namespace {

// Short names of the digests by digest index, and their MAC bits.
struct DigestName {
    // Used for provider fetches and for the object table lookup in ssl_digest_index_of_nid.
    const char *name;
    // Zero marks a digest that no suite uses as its MAC.
    uint32_t mac_bit;
};
// Row order is the digest index shared with the context's digest, secret size and key type arrays,
// so rows cannot move alone. The MAC bit does not follow from the index: SHA384 is index 5 with
// bit 0x20, but md_gost12_256 is index 6 with bit 0x80.
constexpr DigestName kDigestNames[SSL_MD_NUM_IDX] = {
    {"MD5", 0x1},           {"SHA1", 0x2},        {"md_gost94", 0x4},  {"gost-mac", 0x8},
    {"SHA256", 0x10},       {"SHA384", 0x20},     {"md_gost12_256", 0x80},
    {"gost-mac-12", 0x100}, {"md_gost12_512", 0x200}, {"MD5-SHA1", 0},  {"SHA224", 0},
    {"SHA512", 0},          {"magma-mac", 0x400}, {"kuznyechik-mac", 0x800}, {"SM3", 0},
};

// Cipher short names by bulk-cipher index, for lookups by name.
constexpr const char *kCipherByIndex[SSL_ENC_NUM_IDX] = {
    "DES-CBC",          "DES-EDE3-CBC",     "RC4",           "RC2-CBC",
    "IDEA-CBC",         nullptr,            "AES-128-CBC",   "AES-256-CBC",
    "CAMELLIA-128-CBC", "CAMELLIA-256-CBC", "gost89-cnt",    "SEED-CBC",
    "id-aes128-GCM",    "id-aes256-GCM",    "id-aes128-CCM", "id-aes256-CCM",
    "id-aes128-CCM",    "id-aes256-CCM",    "gost89-cnt-12", "ChaCha20-Poly1305",
    "ARIA-128-GCM",     "ARIA-256-GCM",     "magma-ctr-acpkm", "kuznyechik-ctr-acpkm",
    "SM4-GCM",          "SM4-CCM",
};

// Bits 12 and 13 are AES, 20 and 21 ARIA, and 24 SM4, matching positions in kCipherByIndex.
constexpr uint32_t kGcm = 0x3000 | 0x300000 | 0x1000000;
constexpr uint32_t kCcm = 0xC000 | 0x2000000;
// Bits 16 and 17 name the same CCM ciphers as bits 14 and 15. They are kept apart because their
// tag is 8 bytes instead of 16.
constexpr uint32_t kCcm8 = 0x30000;

// Accepts exactly one set bit: 0x1000 gives 12, while 0 and 0x3000 give -1. The zero test also
// matters because __builtin_ctz is undefined for 0.
int bit_index(uint32_t bit)
{
    return bit != 0 && (bit & (bit - 1)) == 0 ? __builtin_ctz(bit) : -1;
}

// Rows with a zero bit are passed over, or a suite without a MAC bit would match MD5-SHA1.
int mac_index(uint32_t mac_bit)
{
    for (int i = 0; i < SSL_MD_NUM_IDX; i++)
        if (kDigestNames[i].mac_bit != 0 && kDigestNames[i].mac_bit == mac_bit)
            return i;
    return -1;
}

}  // namespace

const char *ssl_digest_short_name(int idx)
{
    return idx >= 0 && idx < SSL_MD_NUM_IDX ? kDigestNames[idx].name : nullptr;
}

uint32_t ssl_digest_mac_bit(int idx)
{
    return idx >= 0 && idx < SSL_MD_NUM_IDX ? kDigestNames[idx].mac_bit : 0;
}

// Null means either a mask that is not a single known bit or an index without a name, so callers
// must check before fetching.
const char *ssl_suite_cipher_name(uint32_t enc_bit)
{
    const int i = bit_index(enc_bit);
    return i >= 0 && i < SSL_ENC_NUM_IDX ? kCipherByIndex[i] : nullptr;
}

int ssl_digest_index_of_nid(int nid)
{
    for (int i = 0; i < SSL_MD_NUM_IDX; i++)
        if (OBJ_sn2nid(kDigestNames[i].name) == nid)
            return i;
    return -1;
}

// Lends the context's digest without taking a reference. Null covers both a bad index and a digest
// the providers lack.
const EVP_MD *ssl_digest_by_index(const SSL_CTX *ctx, int idx)
{
    if (idx < 0 || idx >= SSL_MD_NUM_IDX)
        return nullptr;
    return ctx->ssl_digest_methods[idx];
}

// On success the caller owns a reference to *enc and must free it. A result of 1 can still leave
// *enc null, when the mask is not a single bit inside the table, so check both.
int ssl_suite_cipher_object(const SSL_CTX *ctx, const SSL_CIPHER *c, const EVP_CIPHER **enc)
{
    *enc = nullptr;
    if (c->algorithm_enc == SSL_eNULL) {
        *enc = EVP_CIPHER_fetch(ctx->libctx, "NULL", ctx->propq);
        return *enc != nullptr;
    }
    const int i = bit_index(c->algorithm_enc);
    if (i < 0 || i >= SSL_ENC_NUM_IDX)
        return 1;  // a bit outside the table gives no cipher
    const EVP_CIPHER *e = ctx->ssl_cipher_methods[i];
    // The extra reference makes the cached cipher behave like the freshly fetched NULL cipher
    // above: the caller releases either one.
    if (e == nullptr || !EVP_CIPHER_up_ref(const_cast<EVP_CIPHER *>(e)))
        return 0;
    *enc = e;
    return 1;
}

// Chooses the cipher that masks DTLS 1.3 record numbers. The first mask collects the AES-128 bits
// (CBC, GCM, CCM, CCM8) and the second the same for AES-256. Other ciphers give 0 and a null *enc.
// The fetched object belongs to the caller.
int ssl_suite_record_number_cipher(const SSL_CTX *ctx, const SSL_CIPHER *c,
                                   const EVP_CIPHER **enc)
{
    const char *name = nullptr;
    if (c->algorithm_enc == SSL_eNULL)
        name = "NULL";
    else if (c->algorithm_enc & 0x15040U)
        name = "AES-128-ECB";
    else if (c->algorithm_enc & 0x2A080U)
        name = "AES-256-ECB";
    else if (c->algorithm_enc & SSL_CHACHA20POLY1305)
        name = "ChaCha20";
    *enc = name != nullptr ? EVP_CIPHER_fetch(ctx->libctx, name, ctx->propq) : nullptr;
    return *enc != nullptr;
}

int ssl_suite_digest_object(const SSL_CTX *ctx, const SSL_CIPHER *c, const EVP_MD **md,
                            int *mac_pkey_type, size_t *mac_secret_size)
{
    *md = nullptr;
    if (mac_pkey_type != nullptr)
        *mac_pkey_type = NID_UNDEF;
    if (mac_secret_size != nullptr)
        *mac_secret_size = 0;
    // An AEAD suite authenticates records itself, so success with a null digest and zero secret
    // size is the proper answer.
    if (c->algorithm_mac == SSL_AEAD)
        return 1;
    const int i = mac_index(c->algorithm_mac);
    if (i < 0)
        return 0;
    const EVP_MD *m = ctx->ssl_digest_methods[i];
    if (m == nullptr || !EVP_MD_up_ref(const_cast<EVP_MD *>(m)))
        return 0;
    *md = m;
    if (mac_pkey_type != nullptr)
        *mac_pkey_type = ctx->ssl_mac_pkey_id[i];
    if (mac_secret_size != nullptr)
        *mac_secret_size = ctx->ssl_mac_secret_size[i];
    return 1;
}

// Reports the bytes a suite adds to a record, split into MAC, padding length byte, block size and
// fixed extra. For AES-128-CBC with SHA1 that is 20, 1, 16 and 16. Returns 0 for suites it cannot
// size, such as stream ciphers.
int ssl_suite_record_overhead(const SSL_CIPHER *c, int version, size_t *mac_size,
                              size_t *pad_byte, size_t *block_size, size_t *ext_overhead)
{
    *mac_size = *pad_byte = *block_size = *ext_overhead = 0;
    const bool dtls13 = version == DTLS1_3_VERSION;
    // 24 is an 8-byte explicit nonce plus a 16-byte tag; DTLS 1.3 sends no explicit nonce, leaving
    // 16. CCM8 below follows the same split with an 8-byte tag.
    if (c->algorithm_enc & (kGcm | kCcm)) {
        *ext_overhead = dtls13 ? 16 : 24;
        return 1;
    }
    if (c->algorithm_enc & kCcm8) {
        *ext_overhead = dtls13 ? 8 : 16;
        return 1;
    }
    if (c->algorithm_enc & SSL_CHACHA20POLY1305) {
        *ext_overhead = 16;
        return 1;
    }
    if (c->algorithm_mac & SSL_AEAD)
        return 0;
    const int i = mac_index(c->algorithm_mac);
    if (i < 0)
        return 0;
    // There is no context parameter, so the digest and cipher are fetched from the default library
    // context just to read their sizes.
    EVP_MD *md = EVP_MD_fetch(nullptr, kDigestNames[i].name, nullptr);
    const int size = md != nullptr ? EVP_MD_get_size(md) : 0;
    EVP_MD_free(md);
    if (size <= 0)
        return 0;
    *mac_size = (size_t)size;
    // Without encryption there is neither padding nor an IV, so the MAC is the whole overhead.
    if (c->algorithm_enc == SSL_eNULL)
        return 1;
    const char *name = ssl_suite_cipher_name(c->algorithm_enc);
    EVP_CIPHER *e = name != nullptr ? EVP_CIPHER_fetch(nullptr, name, nullptr) : nullptr;
    const bool cbc = e != nullptr && EVP_CIPHER_get_mode(e) == EVP_CIPH_CBC_MODE;
    if (cbc) {
        *pad_byte = 1;
        *block_size = (size_t)EVP_CIPHER_get_block_size(e);
        *ext_overhead = (size_t)EVP_CIPHER_get_iv_length(e);
    }
    EVP_CIPHER_free(e);
    return cbc ? 1 : 0;
}

// A suite not marked valid is returned only when all is nonzero; unknown bytes give null either
// way.
const SSL_CIPHER *ssl_cipher_from_bytes_checked(SSL_CONNECTION *s, const unsigned char *ptr,
                                                int all)
{
    const SSL_CIPHER *c = SSL_CONNECTION_GET_SSL(s)->method->cipher_from_bytes(ptr);
    if (c == nullptr || (!c->valid && !all))
        return nullptr;
    return c;
}

extern "C" TESSARN_STACK *SSL_COMP_methods(void)
{
    auto *slot = static_cast<TESSARN_STACK **>(TSRN_LIB_CTX_get_data(nullptr, TSRN_LIB_CTX_COMP_METHODS));
    return slot != nullptr ? *slot : nullptr;
}

// Id 0 stands for no compression, so it has no method and gives null like an unknown id.
const SSL_COMP *ssl_comp_find_by_id(const TESSARN_STACK *list, int id)
{
    if (id == 0 || list == nullptr)
        return nullptr;
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        auto *c = static_cast<const SSL_COMP *>(TESSARN_sk_value(list, i));
        if (c->id == id)
            return c;
    }
    return nullptr;
}
