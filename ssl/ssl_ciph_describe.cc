// One line describing a suite: name, protocol version, key exchange,
// authentication, bulk cipher and MAC.
#include <cstdio>
#include <iterator>

#include "ssl_local.h"

namespace {

// Formats an SSL_CIPHER as one line of padded text. Each algorithm mask of the suite is turned
// into a word by a search through a constant table, and the version word comes from the suite's
// lowest TLS version. The exported function at the end joins these words with the suite name, in a
// buffer of the caller or one it allocates. Nothing here keeps state between calls.
struct Word {
    uint32_t bits;
    const char *text;
};

// Returns the first entry that contains all the requested bits, so table order matters. In kAuth,
// SSL_aGOST01 alone stops at "GOST01", while both GOST bits together fail that entry and reach
// "GOST12". A mask that no single entry covers gives "unknown".
const char *word_of(const Word *words, size_t n, uint32_t bits, const char *none)
{
    // Zero has to be caught first: the test in the loop is true for every entry when bits is 0.
    if (bits == 0)
        return none;
    for (size_t i = 0; i < n; i++)
        if ((words[i].bits & bits) == bits)
            return words[i].text;
    return "unknown";
}

constexpr Word kKx[] = {{SSL_kRSA, "RSA"},       {SSL_kDHE, "DH"},         {SSL_kECDHE, "ECDH"},
                        {SSL_kPSK, "PSK"},       {SSL_kRSAPSK, "RSAPSK"},  {SSL_kECDHEPSK, "ECDHEPSK"},
                        {SSL_kDHEPSK, "DHEPSK"}, {SSL_kSRP, "SRP"},        {SSL_kGOST, "GOST"},
                        {SSL_kGOST18, "GOST18"}};
constexpr Word kAuth[] = {{SSL_aRSA, "RSA"},       {SSL_aDSS, "DSS"},     {SSL_aNULL, "None"},
                          {SSL_aECDSA, "ECDSA"},   {SSL_aPSK, "PSK"},     {SSL_aSRP, "SRP"},
                          {SSL_aGOST01, "GOST01"}, {SSL_aGOST12 | SSL_aGOST01, "GOST12"}};
constexpr Word kEnc[] = {
    {0x1, "DES(56)"},          {0x2, "3DES(168)"},        {0x4, "RC4(128)"},
    {0x8, "RC2(128)"},         {0x10, "IDEA(128)"},       {SSL_eNULL, "None"},
    {SSL_AES128, "AES(128)"},  {SSL_AES256, "AES(256)"},  {0x100, "Camellia(128)"},
    {0x200, "Camellia(256)"},  {0x400, "GOST89(256)"},    {0x800, "SEED(128)"},
    {0x1000, "AESGCM(128)"},   {0x2000, "AESGCM(256)"},   {0x4000, "AESCCM(128)"},
    {0x8000, "AESCCM(256)"},   {0x10000, "AESCCM8(128)"}, {0x20000, "AESCCM8(256)"},
    {0x40000, "GOST89(256)"},  {0x80000, "CHACHA20/POLY1305(256)"},
    {0x100000, "ARIAGCM(128)"}, {0x200000, "ARIAGCM(256)"}, {0x400000, "MAGMA"},
    {0x800000, "KUZNYECHIK"},  {0x1000000, "SM4GCM(128)"}, {0x2000000, "SM4CCM(128)"},
};
constexpr Word kMac[] = {{SSL_MD5, "MD5"},       {SSL_SHA1, "SHA1"},     {0x4, "GOST94"},
                         {0x8, "GOST89"},        {SSL_SHA256, "SHA256"}, {SSL_SHA384, "SHA384"},
                         {SSL_AEAD, "AEAD"},     {0x80, "GOST2012"},     {0x100, "GOST89"},
                         {0x400, "MAGMAOMAC"},   {0x800, "KUZNYECHIKOMAC"}};

// Looks at min_tls only, so a suite whose lowest version has no case here, TLS 1.1 for instance,
// prints "unknown".
const char *version_of(const SSL_CIPHER *c)
{
    switch (c->min_tls) {
    case TLS1_3_VERSION: return "TLSv1.3";
    case TLS1_2_VERSION: return "TLSv1.2";
    case TLS1_VERSION: return "TLSv1";
    case 0x0300: return "SSLv3";
    default: return "unknown";
    }
}

// Serves as both the allocation size and the smallest buffer accepted. The padded columns add up
// to 96 characters with the newline, which leaves room for a few words wider than their column.
constexpr int kLineLen = 128;

}  // namespace

// With a null buf the result is allocated with TSRN_malloc and belongs to the caller, and the size
// passed in is ignored. A caller's buffer under 128 bytes is refused and left untouched.
extern "C" char *SSL_CIPHER_description(const SSL_CIPHER *c, char *buf, int size)
{
    if (c == nullptr)
        return nullptr;
    if (buf == nullptr) {
        buf = static_cast<char *>(TSRN_malloc(kLineLen));
        if (buf == nullptr)
            return nullptr;
        size = kLineLen;
    } else if (size < kLineLen) {
        return nullptr;
    }
    const int n = snprintf(buf, (size_t)size, "%-30s %-7s Kx=%-8s Au=%-5s Enc=%-22s Mac=%-4s\n",
                           c->name, version_of(c),
                           word_of(kKx, std::size(kKx), c->algorithm_mkey, "any"),
                           word_of(kAuth, std::size(kAuth), c->algorithm_auth, "any"),
                           word_of(kEnc, std::size(kEnc), c->algorithm_enc, "None"),
                           word_of(kMac, std::size(kMac), c->algorithm_mac, "None"));
    // snprintf returns the full length even when it had to cut the text, so a shortened line is
    // still returned.
    return n > 0 ? buf : nullptr;
}
