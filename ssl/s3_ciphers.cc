// The static cipher-suite tables: TLS 1.3 suites, the older suites and the
// two signalling values. The columns of an older suite follow from its
// registry name (key exchange and authentication, bulk cipher, MAC), so
// the rows below give only the wire code and the two names; the GOST rows,
// whose names do not follow that pattern, are given whole.
#include <algorithm>
#include <string_view>

#include "ssl_local.h"

namespace {

using std::string_view;

// One row of the key-exchange column: the text found between "TLS_" and "_WITH_" in a registry
// name, and the two algorithm masks it stands for.
struct KxAuth {
    string_view name;
    uint32_t kx, auth;
};
// Rows are matched by full equality in derive, so "RSA" never catches "RSA_PSK" and the order here
// is free. DHE_PSK and PSK_DHE give the same masks because the registry spells 0xC0AA and 0xC0AB
// as TLS_PSK_DHE_WITH_..., while the other suites of that exchange use TLS_DHE_PSK_WITH_....
// RSA_PSK authenticates with SSL_aRSA, unlike the other PSK rows.
constexpr KxAuth kKxAuth[] = {
    {"RSA", SSL_kRSA, SSL_aRSA},           {"DHE_RSA", SSL_kDHE, SSL_aRSA},
    {"DHE_DSS", SSL_kDHE, SSL_aDSS},       {"DH_anon", SSL_kDHE, SSL_aNULL},
    {"ECDHE_RSA", SSL_kECDHE, SSL_aRSA},   {"ECDHE_ECDSA", SSL_kECDHE, SSL_aECDSA},
    {"ECDH_anon", SSL_kECDHE, SSL_aNULL},  {"PSK", SSL_kPSK, SSL_aPSK},
    {"RSA_PSK", SSL_kRSAPSK, SSL_aRSA},    {"ECDHE_PSK", SSL_kECDHEPSK, SSL_aPSK},
    {"DHE_PSK", SSL_kDHEPSK, SSL_aPSK},    {"PSK_DHE", SSL_kDHEPSK, SSL_aPSK},
    {"SRP_SHA", SSL_kSRP, SSL_aSRP},       {"SRP_SHA_RSA", SSL_kSRP, SSL_aRSA},
    {"SRP_SHA_DSS", SSL_kSRP, SSL_aDSS},
};

// The kind of a bulk cipher steers the MAC, version, strength and security-bit columns in derive.
// Ccm and Ccm8 are AEAD ciphers too, but stand apart from Aead because they get other strength
// grades, and Ccm8 also gets fewer strength bits.
enum class Kind { Null, Cbc, Aead, Ccm, Ccm8 };
// One row of the bulk-cipher column, matched against the part of a registry name that follows
// "_WITH_".
struct Bulk {
    // Compared as a prefix that must end at the end of the text or at an underscore, since a hash
    // name may follow.
    string_view name;
    // The value stored in algorithm_enc. Some rows use bare numbers, and derive tests those same
    // numbers again, so a changed value must be changed there too.
    uint32_t bit;
    Kind kind;
    // Key length, reported as alg_bits; it is 0 for the NULL cipher.
    int key_bits;
};
// Longer names first where one name starts another (CCM_8 before CCM).
constexpr Bulk kBulk[] = {
    {"NULL", SSL_eNULL, Kind::Null, 0},
    {"AES_128_CBC", SSL_AES128, Kind::Cbc, 128},
    {"AES_256_CBC", SSL_AES256, Kind::Cbc, 256},
    {"AES_128_GCM", SSL_AES128GCM, Kind::Aead, 128},
    {"AES_256_GCM", SSL_AES256GCM, Kind::Aead, 256},
    {"AES_128_CCM_8", 0x10000, Kind::Ccm8, 128},
    {"AES_256_CCM_8", 0x20000, Kind::Ccm8, 256},
    {"AES_128_CCM", 0x4000, Kind::Ccm, 128},
    {"AES_256_CCM", 0x8000, Kind::Ccm, 256},
    {"CAMELLIA_128_CBC", 0x100, Kind::Cbc, 128},
    {"CAMELLIA_256_CBC", 0x200, Kind::Cbc, 256},
    {"CHACHA20_POLY1305", SSL_CHACHA20POLY1305, Kind::Aead, 256},
    {"ARIA_128_GCM", 0x100000, Kind::Aead, 128},
    {"ARIA_256_GCM", 0x200000, Kind::Aead, 256},
    {"SEED_CBC", 0x800, Kind::Cbc, 128},
    {"IDEA_CBC", 0x10, Kind::Cbc, 128},
};

// Not usable in a constant expression: a name that does not parse stops
// the compilation of the table.
[[maybe_unused]] void bad_suite_name() {}

// Builds a whole row from the registry name. The name is cut into key exchange, cipher and hash;
// the first two are looked up in the tables above, and the remaining columns follow from rules on
// all three. The tables are constinit, so this runs during compilation, and a name that cannot be
// cut or looked up reaches bad_suite_name and stops the build. Both name pointers are stored as
// given, so they must outlive the table, as string literals do.
constexpr SSL_CIPHER derive(uint32_t code, const char *name, const char *stdname)
{
    const string_view sn(stdname);
    // For "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256" the marker is found at index 13, which makes
    // kxname the 9 characters "ECDHE_RSA" and rest, from index 19, "AES_128_GCM_SHA256".
    const size_t with = sn.find("_WITH_");
    if (sn.substr(0, 4) != "TLS_" || with == string_view::npos)
        bad_suite_name();
    const string_view kxname = sn.substr(4, with - 4);
    // The 6 is the length of "_WITH_".
    const string_view rest = sn.substr(with + 6);

    // Value initialisation zeroes every field, so a column that no rule below sets reads as 0.
    SSL_CIPHER c{};
    // Marks a real suite; the signalling values built by scsv keep 0 here.
    c.valid = 1;
    c.name = name;
    c.stdname = stdname;
    c.id = SSL3_CK_CIPHERSUITE_FLAG | code;
    bool kx_found = false;
    // The loop has no break: the names in the table are distinct, so at most one row matches. A
    // duplicate name would let the later row win.
    for (const KxAuth &k : kKxAuth)
        if (k.name == kxname) {
            c.algorithm_mkey = k.kx;
            c.algorithm_auth = k.auth;
            kx_found = true;
        }
    const Bulk *bulk = nullptr;
    // The first match wins, and this is where the table order counts. "AES_128_CCM_8" meets its
    // own entry first; the later "AES_128_CCM" would also fit, as the next character is an
    // underscore, but bulk is already set by then. The size comparison comes before the index, so
    // the character after the name is read only when there is one.
    for (const Bulk &b : kBulk)
        if (bulk == nullptr && rest.substr(0, b.name.size()) == b.name
            && (rest.size() == b.name.size() || rest[b.name.size()] == '_'))
            bulk = &b;
    // This has to come before the first use of bulk, which is null when no cipher name matched.
    if (!kx_found || bulk == nullptr)
        bad_suite_name();
    c.algorithm_enc = bulk->bit;
    // Skips the underscore after the cipher name. For "AES_128_CBC_SHA256" this leaves "SHA256";
    // for "AES_128_CCM" nothing follows, and hash is empty.
    const string_view hash =
        rest.size() > bulk->name.size() ? rest.substr(bulk->name.size() + 1) : string_view();
    const bool aead = bulk->kind == Kind::Aead || bulk->kind == Kind::Ccm || bulk->kind == Kind::Ccm8;
    // Read from the key exchange and not from the authentication, because RSA_PSK rows carry
    // SSL_aRSA and would be missed there.
    const bool psk = (c.algorithm_mkey & SSL_PSK) != 0;
    const bool sha2 = hash == "SHA256" || hash == "SHA384";
    // 0x10 is the bit of the IDEA_CBC row in kBulk, the one cipher with a lower top version.
    const bool idea = bulk->bit == 0x10;

    // AEAD is tested first because the cipher authenticates the records itself. The hash at the
    // end of such a name is not a record MAC, and the CCM names have none at all, so they would
    // otherwise fall through to bad_suite_name.
    if (aead)
        c.algorithm_mac = SSL_AEAD;
    else if (hash == "MD5")
        c.algorithm_mac = SSL_MD5;
    else if (hash == "SHA")
        c.algorithm_mac = SSL_SHA1;
    else if (hash == "SHA256")
        c.algorithm_mac = SSL_SHA256;
    else if (hash == "SHA384")
        c.algorithm_mac = SSL_SHA384;
    else
        bad_suite_name();

    // AEAD ciphers and the SHA-2 MACs came with TLS 1.2, so these suites are fixed to that single
    // version and its DTLS counterpart. TLS_RSA_WITH_AES_128_CBC_SHA256 lands here, and so does
    // TLS_PSK_WITH_AES_128_GCM_SHA256, because AEAD decides before the PSK test.
    if (aead || (sha2 && !psk)) {
        c.min_tls = c.max_tls = TLS1_2_VERSION;
        // DTLS version numbers fall as the versions rise (1.0 is 0xFEFF, 1.2 is 0xFEFD), so a
        // plain numeric comparison does not order the two DTLS fields.
        c.min_dtls = c.max_dtls = DTLS1_2_VERSION;
    } else if (sha2) {
        // What remains here is a PSK suite with a NULL or CBC cipher and a SHA-2 MAC, such as
        // TLS_PSK_WITH_AES_128_CBC_SHA256. These are open from TLS 1.0 on, unlike their
        // counterparts without PSK.
        c.min_tls = TLS1_VERSION;
        c.max_tls = TLS1_2_VERSION;
        c.min_dtls = DTLS1_BAD_VER;
        c.max_dtls = DTLS1_2_VERSION;
    } else {
        // MD5 and SHA-1 suites. The two ephemeral elliptic-curve exchanges start at TLS1_VERSION,
        // the others at 0x0300: TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA gets the first bound,
        // TLS_RSA_WITH_AES_128_CBC_SHA the second.
        c.min_tls = (c.algorithm_mkey & (SSL_kECDHE | SSL_kECDHEPSK)) != 0 ? TLS1_VERSION : 0x0300;
        // TLS 1.2 dropped the IDEA suites, so they end at TLS 1.1, and below at DTLS 1.0, which is
        // built on TLS 1.1.
        c.max_tls = idea ? TLS1_1_VERSION : TLS1_2_VERSION;
        c.min_dtls = DTLS1_BAD_VER;
        c.max_dtls = idea ? DTLS1_VERSION : DTLS1_2_VERSION;
    }

    // The first matching rule wins, so the order carries meaning. TLS_ECDH_anon_WITH_NULL_SHA is
    // graded SSL_STRONG_NONE before its missing authentication is looked at, and
    // TLS_DH_anon_WITH_SEED_CBC_SHA is medium, not high. 0x800 is the SEED bit of kBulk, 0x300
    // joins the two CAMELLIA bits and 0x300000 the two ARIA bits. TLS_DHE_DSS_WITH_AES_128_CBC_SHA
    // ends as high but not default, TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 as plain high.
    if (bulk->kind == Kind::Null)
        c.algo_strength = SSL_STRONG_NONE;
    else if (bulk->kind == Kind::Ccm8 || bulk->bit == 0x800 || idea)
        c.algo_strength = SSL_NOT_DEFAULT | SSL_MEDIUM;
    else if ((c.algorithm_auth & (SSL_aDSS | SSL_aNULL)) != 0 || bulk->kind == Kind::Ccm
             || (bulk->bit & (0x300 | 0x300000)) != 0)
        c.algo_strength = SSL_NOT_DEFAULT | SSL_HIGH;
    else
        c.algo_strength = SSL_HIGH;

    // Despite the name this also covers the NULL cipher; what it keeps out is CAMELLIA, whose
    // SHA256 suites get another algorithm2 below.
    const bool plain_cbc = (bulk->bit & (SSL_eNULL | SSL_AES128 | SSL_AES256)) != 0;
    // Picks algorithm2 from the hash, with exceptions for SHA256. TLS_RSA_WITH_AES_128_CBC_SHA256
    // gets 0x909 through the last test, and TLS_PSK_WITH_CAMELLIA_128_CBC_SHA256 through the PSK
    // test. TLS_RSA_WITH_CAMELLIA_128_CBC_SHA256 and TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256 fail
    // both and get 0x404, as do the AEAD suites that do not name SHA384, including the CCM names
    // without a hash.
    if (hash == "SHA384")
        c.algorithm2 = 0x505;
    else if (c.algorithm_mac == SSL_SHA1 || c.algorithm_mac == SSL_MD5
             || (hash == "SHA256" && !aead && psk)
             || (hash == "SHA256" && plain_cbc && (c.algorithm_mkey & (SSL_kRSA | SSL_kDHE)) != 0))
        c.algorithm2 = 0x909;
    else
        c.algorithm2 = 0x404;

    // The length of the key itself, which can exceed the strength claimed in the next field.
    c.alg_bits = (uint32_t)bulk->key_bits;
    // CCM_8 cuts the authentication tag to 8 bytes, so its strength is capped at 64 bits whatever
    // the key: TLS_RSA_WITH_AES_256_CCM_8 has alg_bits 256 and strength_bits 64.
    c.strength_bits = bulk->kind == Kind::Ccm8 ? 64 : bulk->key_bits;
    return c;
}

// Builds a row from columns given outright, with no parsing and no check, so a wrong argument
// compiles silently. The four masks share one type and are easy to swap: the order is key
// exchange, authentication, cipher, MAC.
constexpr SSL_CIPHER gost(uint32_t code, const char *name, const char *stdname, uint32_t kx,
                          uint32_t auth, uint32_t enc, uint32_t mac, int min_tls,
                          uint32_t strength, uint32_t prf, int bits)
{
    SSL_CIPHER c{};
    c.valid = 1;
    c.name = name;
    // May be null: several GOST rows have no registry name, so code that reads stdname has to
    // allow for that.
    c.stdname = stdname;
    c.id = SSL3_CK_CIPHERSUITE_FLAG | code;
    c.algorithm_mkey = kx;
    c.algorithm_auth = auth;
    c.algorithm_enc = enc;
    c.algorithm_mac = mac;
    c.min_tls = min_tls;
    // Fixed for every GOST row. The DTLS bounds are not set and stay 0.
    c.max_tls = TLS1_2_VERSION;
    c.algo_strength = strength;
    c.algorithm2 = prf;
    // One number serves both bit fields, so a GOST row cannot express a strength that differs from
    // its key length; the NULL rows pass 0.
    c.strength_bits = bits;
    c.alg_bits = (uint32_t)bits;
    return c;
}

// Builds a TLS 1.3 row. Such a suite names only a cipher and a hash, since key exchange and
// authentication are negotiated separately, so algorithm_mkey and algorithm_auth stay 0.
constexpr SSL_CIPHER tls13(uint32_t code, const char *stdname, uint32_t enc, uint32_t mac,
                           bool dtls, uint32_t strength, uint32_t prf, int bits, int alg_bits)
{
    SSL_CIPHER c{};
    c.valid = 1;
    // TLS 1.3 suites go by their registry name alone, so both name fields share one string.
    c.name = stdname;
    c.stdname = stdname;
    c.id = SSL3_CK_CIPHERSUITE_FLAG | code;
    c.algorithm_enc = enc;
    c.algorithm_mac = mac;
    c.min_tls = c.max_tls = TLS1_3_VERSION;
    // Without this the DTLS bounds stay 0. The two SM4 rows and the CCM_8 row pass false.
    if (dtls)
        c.min_dtls = c.max_dtls = DTLS1_3_VERSION;
    c.algo_strength = strength;
    // Holds a hash index, to which some rows add the SSL_QUIC flag; mask the flag out before using
    // the value as an index.
    c.algorithm2 = prf;
    // Strength and key length are separate arguments because they differ in some rows: 64 and 128
    // for CCM_8, 0 and 256 for TLS_SHA256_SHA256, which does not encrypt.
    c.strength_bits = bits;
    c.alg_bits = (uint32_t)alg_bits;
    return c;
}

// Builds a row for a signalling value. A client lists it among its suites to tell the server
// something, and it can never be negotiated, so valid and all algorithm and version columns stay
// 0.
constexpr SSL_CIPHER scsv(uint32_t code, const char *name)
{
    SSL_CIPHER c{};
    c.name = name;
    c.stdname = name;
    c.id = SSL3_CK_CIPHERSUITE_FLAG | code;
    return c;
}

// Forwards its three arguments unchanged; the macros only mark the kind of row and are undefined
// again after the tables.
#define SUITE(code, name, stdname) derive(code, name, stdname)
#define GOST_ROW(...) gost(__VA_ARGS__)

// Hash indexes: 4 SHA256, 5 SHA384, 14 SM3.
constinit SSL_CIPHER tls13_ciphers[TLS13_NUM_CIPHERS] = {
    tls13(0x00C6, "TLS_SM4_GCM_SM3", 0x1000000, SSL_AEAD, false, 0x28, 14, 128, 128),
    tls13(0x00C7, "TLS_SM4_CCM_SM3", 0x2000000, SSL_AEAD, false, 0x28, 14, 128, 128),
    tls13(0x1301, "TLS_AES_128_GCM_SHA256", SSL_AES128GCM, SSL_AEAD, true, 0x08, 4 | SSL_QUIC, 128,
          128),
    tls13(0x1302, "TLS_AES_256_GCM_SHA384", SSL_AES256GCM, SSL_AEAD, true, 0x08, 5 | SSL_QUIC, 256,
          256),
    tls13(0x1303, "TLS_CHACHA20_POLY1305_SHA256", SSL_CHACHA20POLY1305, SSL_AEAD, true, 0x08,
          4 | SSL_QUIC, 256, 256),
    tls13(0x1304, "TLS_AES_128_CCM_SHA256", 0x4000, SSL_AEAD, true, 0x28, 4, 128, 128),
    tls13(0x1305, "TLS_AES_128_CCM_8_SHA256", 0x10000, SSL_AEAD, false, 0x24, 4, 64, 128),
    tls13(0xC0B4, "TLS_SHA256_SHA256", SSL_eNULL, SSL_SHA256, true, 0x21, 4, 0, 256),
    tls13(0xC0B5, "TLS_SHA384_SHA384", SSL_eNULL, SSL_SHA384, true, 0x21, 5, 0, 384),
};

// Rows stand in ascending code order, and a new one belongs at its place, so that sorting finds
// nothing to move. The array size is fixed by SSL3_NUM_CIPHERS: a surplus row does not compile,
// while a missing one leaves a zeroed entry at the end, whose id of 0 forces a real sort. The
// table is constinit but not const, because the sort may write to it.
constinit SSL_CIPHER ssl3_ciphers[SSL3_NUM_CIPHERS] = {
    SUITE(0x0001, "NULL-MD5", "TLS_RSA_WITH_NULL_MD5"),
    SUITE(0x0002, "NULL-SHA", "TLS_RSA_WITH_NULL_SHA"),
    SUITE(0x0007, "IDEA-CBC-SHA", "TLS_RSA_WITH_IDEA_CBC_SHA"),
    SUITE(0x002C, "PSK-NULL-SHA", "TLS_PSK_WITH_NULL_SHA"),
    SUITE(0x002D, "DHE-PSK-NULL-SHA", "TLS_DHE_PSK_WITH_NULL_SHA"),
    SUITE(0x002E, "RSA-PSK-NULL-SHA", "TLS_RSA_PSK_WITH_NULL_SHA"),
    SUITE(0x002F, "AES128-SHA", "TLS_RSA_WITH_AES_128_CBC_SHA"),
    SUITE(0x0032, "DHE-DSS-AES128-SHA", "TLS_DHE_DSS_WITH_AES_128_CBC_SHA"),
    SUITE(0x0033, "DHE-RSA-AES128-SHA", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA"),
    SUITE(0x0034, "ADH-AES128-SHA", "TLS_DH_anon_WITH_AES_128_CBC_SHA"),
    SUITE(0x0035, "AES256-SHA", "TLS_RSA_WITH_AES_256_CBC_SHA"),
    SUITE(0x0038, "DHE-DSS-AES256-SHA", "TLS_DHE_DSS_WITH_AES_256_CBC_SHA"),
    SUITE(0x0039, "DHE-RSA-AES256-SHA", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA"),
    SUITE(0x003A, "ADH-AES256-SHA", "TLS_DH_anon_WITH_AES_256_CBC_SHA"),
    SUITE(0x003B, "NULL-SHA256", "TLS_RSA_WITH_NULL_SHA256"),
    SUITE(0x003C, "AES128-SHA256", "TLS_RSA_WITH_AES_128_CBC_SHA256"),
    SUITE(0x003D, "AES256-SHA256", "TLS_RSA_WITH_AES_256_CBC_SHA256"),
    SUITE(0x0040, "DHE-DSS-AES128-SHA256", "TLS_DHE_DSS_WITH_AES_128_CBC_SHA256"),
    SUITE(0x0041, "CAMELLIA128-SHA", "TLS_RSA_WITH_CAMELLIA_128_CBC_SHA"),
    SUITE(0x0044, "DHE-DSS-CAMELLIA128-SHA", "TLS_DHE_DSS_WITH_CAMELLIA_128_CBC_SHA"),
    SUITE(0x0045, "DHE-RSA-CAMELLIA128-SHA", "TLS_DHE_RSA_WITH_CAMELLIA_128_CBC_SHA"),
    SUITE(0x0046, "ADH-CAMELLIA128-SHA", "TLS_DH_anon_WITH_CAMELLIA_128_CBC_SHA"),
    SUITE(0x0067, "DHE-RSA-AES128-SHA256", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256"),
    SUITE(0x006A, "DHE-DSS-AES256-SHA256", "TLS_DHE_DSS_WITH_AES_256_CBC_SHA256"),
    SUITE(0x006B, "DHE-RSA-AES256-SHA256", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256"),
    SUITE(0x006C, "ADH-AES128-SHA256", "TLS_DH_anon_WITH_AES_128_CBC_SHA256"),
    SUITE(0x006D, "ADH-AES256-SHA256", "TLS_DH_anon_WITH_AES_256_CBC_SHA256"),
    GOST_ROW(0x0081, "GOST2001-GOST89-GOST89", "TLS_GOSTR341001_WITH_28147_CNT_IMIT", SSL_kGOST, SSL_aGOST01, 0x400, 0x8, 0x0301, 0x08, 0x10202, 256),
    GOST_ROW(0x0083, "GOST2001-NULL-GOST94", "TLS_GOSTR341001_WITH_NULL_GOSTR3411", SSL_kGOST, SSL_aGOST01, 0x20, 0x4, 0x0301, 0x01, 0x00202, 0),
    SUITE(0x0084, "CAMELLIA256-SHA", "TLS_RSA_WITH_CAMELLIA_256_CBC_SHA"),
    SUITE(0x0087, "DHE-DSS-CAMELLIA256-SHA", "TLS_DHE_DSS_WITH_CAMELLIA_256_CBC_SHA"),
    SUITE(0x0088, "DHE-RSA-CAMELLIA256-SHA", "TLS_DHE_RSA_WITH_CAMELLIA_256_CBC_SHA"),
    SUITE(0x0089, "ADH-CAMELLIA256-SHA", "TLS_DH_anon_WITH_CAMELLIA_256_CBC_SHA"),
    SUITE(0x008C, "PSK-AES128-CBC-SHA", "TLS_PSK_WITH_AES_128_CBC_SHA"),
    SUITE(0x008D, "PSK-AES256-CBC-SHA", "TLS_PSK_WITH_AES_256_CBC_SHA"),
    SUITE(0x0090, "DHE-PSK-AES128-CBC-SHA", "TLS_DHE_PSK_WITH_AES_128_CBC_SHA"),
    SUITE(0x0091, "DHE-PSK-AES256-CBC-SHA", "TLS_DHE_PSK_WITH_AES_256_CBC_SHA"),
    SUITE(0x0094, "RSA-PSK-AES128-CBC-SHA", "TLS_RSA_PSK_WITH_AES_128_CBC_SHA"),
    SUITE(0x0095, "RSA-PSK-AES256-CBC-SHA", "TLS_RSA_PSK_WITH_AES_256_CBC_SHA"),
    SUITE(0x0096, "SEED-SHA", "TLS_RSA_WITH_SEED_CBC_SHA"),
    SUITE(0x0099, "DHE-DSS-SEED-SHA", "TLS_DHE_DSS_WITH_SEED_CBC_SHA"),
    SUITE(0x009A, "DHE-RSA-SEED-SHA", "TLS_DHE_RSA_WITH_SEED_CBC_SHA"),
    SUITE(0x009B, "ADH-SEED-SHA", "TLS_DH_anon_WITH_SEED_CBC_SHA"),
    SUITE(0x009C, "AES128-GCM-SHA256", "TLS_RSA_WITH_AES_128_GCM_SHA256"),
    SUITE(0x009D, "AES256-GCM-SHA384", "TLS_RSA_WITH_AES_256_GCM_SHA384"),
    SUITE(0x009E, "DHE-RSA-AES128-GCM-SHA256", "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"),
    SUITE(0x009F, "DHE-RSA-AES256-GCM-SHA384", "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384"),
    SUITE(0x00A2, "DHE-DSS-AES128-GCM-SHA256", "TLS_DHE_DSS_WITH_AES_128_GCM_SHA256"),
    SUITE(0x00A3, "DHE-DSS-AES256-GCM-SHA384", "TLS_DHE_DSS_WITH_AES_256_GCM_SHA384"),
    SUITE(0x00A6, "ADH-AES128-GCM-SHA256", "TLS_DH_anon_WITH_AES_128_GCM_SHA256"),
    SUITE(0x00A7, "ADH-AES256-GCM-SHA384", "TLS_DH_anon_WITH_AES_256_GCM_SHA384"),
    SUITE(0x00A8, "PSK-AES128-GCM-SHA256", "TLS_PSK_WITH_AES_128_GCM_SHA256"),
    SUITE(0x00A9, "PSK-AES256-GCM-SHA384", "TLS_PSK_WITH_AES_256_GCM_SHA384"),
    SUITE(0x00AA, "DHE-PSK-AES128-GCM-SHA256", "TLS_DHE_PSK_WITH_AES_128_GCM_SHA256"),
    SUITE(0x00AB, "DHE-PSK-AES256-GCM-SHA384", "TLS_DHE_PSK_WITH_AES_256_GCM_SHA384"),
    SUITE(0x00AC, "RSA-PSK-AES128-GCM-SHA256", "TLS_RSA_PSK_WITH_AES_128_GCM_SHA256"),
    SUITE(0x00AD, "RSA-PSK-AES256-GCM-SHA384", "TLS_RSA_PSK_WITH_AES_256_GCM_SHA384"),
    SUITE(0x00AE, "PSK-AES128-CBC-SHA256", "TLS_PSK_WITH_AES_128_CBC_SHA256"),
    SUITE(0x00AF, "PSK-AES256-CBC-SHA384", "TLS_PSK_WITH_AES_256_CBC_SHA384"),
    SUITE(0x00B0, "PSK-NULL-SHA256", "TLS_PSK_WITH_NULL_SHA256"),
    SUITE(0x00B1, "PSK-NULL-SHA384", "TLS_PSK_WITH_NULL_SHA384"),
    SUITE(0x00B2, "DHE-PSK-AES128-CBC-SHA256", "TLS_DHE_PSK_WITH_AES_128_CBC_SHA256"),
    SUITE(0x00B3, "DHE-PSK-AES256-CBC-SHA384", "TLS_DHE_PSK_WITH_AES_256_CBC_SHA384"),
    SUITE(0x00B4, "DHE-PSK-NULL-SHA256", "TLS_DHE_PSK_WITH_NULL_SHA256"),
    SUITE(0x00B5, "DHE-PSK-NULL-SHA384", "TLS_DHE_PSK_WITH_NULL_SHA384"),
    SUITE(0x00B6, "RSA-PSK-AES128-CBC-SHA256", "TLS_RSA_PSK_WITH_AES_128_CBC_SHA256"),
    SUITE(0x00B7, "RSA-PSK-AES256-CBC-SHA384", "TLS_RSA_PSK_WITH_AES_256_CBC_SHA384"),
    SUITE(0x00B8, "RSA-PSK-NULL-SHA256", "TLS_RSA_PSK_WITH_NULL_SHA256"),
    SUITE(0x00B9, "RSA-PSK-NULL-SHA384", "TLS_RSA_PSK_WITH_NULL_SHA384"),
    SUITE(0x00BA, "CAMELLIA128-SHA256", "TLS_RSA_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0x00BD, "DHE-DSS-CAMELLIA128-SHA256", "TLS_DHE_DSS_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0x00BE, "DHE-RSA-CAMELLIA128-SHA256", "TLS_DHE_RSA_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0x00BF, "ADH-CAMELLIA128-SHA256", "TLS_DH_anon_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0x00C0, "CAMELLIA256-SHA256", "TLS_RSA_WITH_CAMELLIA_256_CBC_SHA256"),
    SUITE(0x00C3, "DHE-DSS-CAMELLIA256-SHA256", "TLS_DHE_DSS_WITH_CAMELLIA_256_CBC_SHA256"),
    SUITE(0x00C4, "DHE-RSA-CAMELLIA256-SHA256", "TLS_DHE_RSA_WITH_CAMELLIA_256_CBC_SHA256"),
    SUITE(0x00C5, "ADH-CAMELLIA256-SHA256", "TLS_DH_anon_WITH_CAMELLIA_256_CBC_SHA256"),
    SUITE(0xC006, "ECDHE-ECDSA-NULL-SHA", "TLS_ECDHE_ECDSA_WITH_NULL_SHA"),
    SUITE(0xC009, "ECDHE-ECDSA-AES128-SHA", "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA"),
    SUITE(0xC00A, "ECDHE-ECDSA-AES256-SHA", "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA"),
    SUITE(0xC010, "ECDHE-RSA-NULL-SHA", "TLS_ECDHE_RSA_WITH_NULL_SHA"),
    SUITE(0xC013, "ECDHE-RSA-AES128-SHA", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"),
    SUITE(0xC014, "ECDHE-RSA-AES256-SHA", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA"),
    SUITE(0xC015, "AECDH-NULL-SHA", "TLS_ECDH_anon_WITH_NULL_SHA"),
    SUITE(0xC018, "AECDH-AES128-SHA", "TLS_ECDH_anon_WITH_AES_128_CBC_SHA"),
    SUITE(0xC019, "AECDH-AES256-SHA", "TLS_ECDH_anon_WITH_AES_256_CBC_SHA"),
    SUITE(0xC01D, "SRP-AES-128-CBC-SHA", "TLS_SRP_SHA_WITH_AES_128_CBC_SHA"),
    SUITE(0xC01E, "SRP-RSA-AES-128-CBC-SHA", "TLS_SRP_SHA_RSA_WITH_AES_128_CBC_SHA"),
    SUITE(0xC01F, "SRP-DSS-AES-128-CBC-SHA", "TLS_SRP_SHA_DSS_WITH_AES_128_CBC_SHA"),
    SUITE(0xC020, "SRP-AES-256-CBC-SHA", "TLS_SRP_SHA_WITH_AES_256_CBC_SHA"),
    SUITE(0xC021, "SRP-RSA-AES-256-CBC-SHA", "TLS_SRP_SHA_RSA_WITH_AES_256_CBC_SHA"),
    SUITE(0xC022, "SRP-DSS-AES-256-CBC-SHA", "TLS_SRP_SHA_DSS_WITH_AES_256_CBC_SHA"),
    SUITE(0xC023, "ECDHE-ECDSA-AES128-SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256"),
    SUITE(0xC024, "ECDHE-ECDSA-AES256-SHA384", "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384"),
    SUITE(0xC027, "ECDHE-RSA-AES128-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256"),
    SUITE(0xC028, "ECDHE-RSA-AES256-SHA384", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384"),
    SUITE(0xC02B, "ECDHE-ECDSA-AES128-GCM-SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"),
    SUITE(0xC02C, "ECDHE-ECDSA-AES256-GCM-SHA384", "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"),
    SUITE(0xC02F, "ECDHE-RSA-AES128-GCM-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"),
    SUITE(0xC030, "ECDHE-RSA-AES256-GCM-SHA384", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"),
    SUITE(0xC035, "ECDHE-PSK-AES128-CBC-SHA", "TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA"),
    SUITE(0xC036, "ECDHE-PSK-AES256-CBC-SHA", "TLS_ECDHE_PSK_WITH_AES_256_CBC_SHA"),
    SUITE(0xC037, "ECDHE-PSK-AES128-CBC-SHA256", "TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA256"),
    SUITE(0xC038, "ECDHE-PSK-AES256-CBC-SHA384", "TLS_ECDHE_PSK_WITH_AES_256_CBC_SHA384"),
    SUITE(0xC039, "ECDHE-PSK-NULL-SHA", "TLS_ECDHE_PSK_WITH_NULL_SHA"),
    SUITE(0xC03A, "ECDHE-PSK-NULL-SHA256", "TLS_ECDHE_PSK_WITH_NULL_SHA256"),
    SUITE(0xC03B, "ECDHE-PSK-NULL-SHA384", "TLS_ECDHE_PSK_WITH_NULL_SHA384"),
    SUITE(0xC050, "ARIA128-GCM-SHA256", "TLS_RSA_WITH_ARIA_128_GCM_SHA256"),
    SUITE(0xC051, "ARIA256-GCM-SHA384", "TLS_RSA_WITH_ARIA_256_GCM_SHA384"),
    SUITE(0xC052, "DHE-RSA-ARIA128-GCM-SHA256", "TLS_DHE_RSA_WITH_ARIA_128_GCM_SHA256"),
    SUITE(0xC053, "DHE-RSA-ARIA256-GCM-SHA384", "TLS_DHE_RSA_WITH_ARIA_256_GCM_SHA384"),
    SUITE(0xC056, "DHE-DSS-ARIA128-GCM-SHA256", "TLS_DHE_DSS_WITH_ARIA_128_GCM_SHA256"),
    SUITE(0xC057, "DHE-DSS-ARIA256-GCM-SHA384", "TLS_DHE_DSS_WITH_ARIA_256_GCM_SHA384"),
    SUITE(0xC05C, "ECDHE-ECDSA-ARIA128-GCM-SHA256", "TLS_ECDHE_ECDSA_WITH_ARIA_128_GCM_SHA256"),
    SUITE(0xC05D, "ECDHE-ECDSA-ARIA256-GCM-SHA384", "TLS_ECDHE_ECDSA_WITH_ARIA_256_GCM_SHA384"),
    SUITE(0xC060, "ECDHE-ARIA128-GCM-SHA256", "TLS_ECDHE_RSA_WITH_ARIA_128_GCM_SHA256"),
    SUITE(0xC061, "ECDHE-ARIA256-GCM-SHA384", "TLS_ECDHE_RSA_WITH_ARIA_256_GCM_SHA384"),
    SUITE(0xC06A, "PSK-ARIA128-GCM-SHA256", "TLS_PSK_WITH_ARIA_128_GCM_SHA256"),
    SUITE(0xC06B, "PSK-ARIA256-GCM-SHA384", "TLS_PSK_WITH_ARIA_256_GCM_SHA384"),
    SUITE(0xC06C, "DHE-PSK-ARIA128-GCM-SHA256", "TLS_DHE_PSK_WITH_ARIA_128_GCM_SHA256"),
    SUITE(0xC06D, "DHE-PSK-ARIA256-GCM-SHA384", "TLS_DHE_PSK_WITH_ARIA_256_GCM_SHA384"),
    SUITE(0xC06E, "RSA-PSK-ARIA128-GCM-SHA256", "TLS_RSA_PSK_WITH_ARIA_128_GCM_SHA256"),
    SUITE(0xC06F, "RSA-PSK-ARIA256-GCM-SHA384", "TLS_RSA_PSK_WITH_ARIA_256_GCM_SHA384"),
    SUITE(0xC072, "ECDHE-ECDSA-CAMELLIA128-SHA256", "TLS_ECDHE_ECDSA_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0xC073, "ECDHE-ECDSA-CAMELLIA256-SHA384", "TLS_ECDHE_ECDSA_WITH_CAMELLIA_256_CBC_SHA384"),
    SUITE(0xC076, "ECDHE-RSA-CAMELLIA128-SHA256", "TLS_ECDHE_RSA_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0xC077, "ECDHE-RSA-CAMELLIA256-SHA384", "TLS_ECDHE_RSA_WITH_CAMELLIA_256_CBC_SHA384"),
    SUITE(0xC094, "PSK-CAMELLIA128-SHA256", "TLS_PSK_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0xC095, "PSK-CAMELLIA256-SHA384", "TLS_PSK_WITH_CAMELLIA_256_CBC_SHA384"),
    SUITE(0xC096, "DHE-PSK-CAMELLIA128-SHA256", "TLS_DHE_PSK_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0xC097, "DHE-PSK-CAMELLIA256-SHA384", "TLS_DHE_PSK_WITH_CAMELLIA_256_CBC_SHA384"),
    SUITE(0xC098, "RSA-PSK-CAMELLIA128-SHA256", "TLS_RSA_PSK_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0xC099, "RSA-PSK-CAMELLIA256-SHA384", "TLS_RSA_PSK_WITH_CAMELLIA_256_CBC_SHA384"),
    SUITE(0xC09A, "ECDHE-PSK-CAMELLIA128-SHA256", "TLS_ECDHE_PSK_WITH_CAMELLIA_128_CBC_SHA256"),
    SUITE(0xC09B, "ECDHE-PSK-CAMELLIA256-SHA384", "TLS_ECDHE_PSK_WITH_CAMELLIA_256_CBC_SHA384"),
    SUITE(0xC09C, "AES128-CCM", "TLS_RSA_WITH_AES_128_CCM"),
    SUITE(0xC09D, "AES256-CCM", "TLS_RSA_WITH_AES_256_CCM"),
    SUITE(0xC09E, "DHE-RSA-AES128-CCM", "TLS_DHE_RSA_WITH_AES_128_CCM"),
    SUITE(0xC09F, "DHE-RSA-AES256-CCM", "TLS_DHE_RSA_WITH_AES_256_CCM"),
    SUITE(0xC0A0, "AES128-CCM8", "TLS_RSA_WITH_AES_128_CCM_8"),
    SUITE(0xC0A1, "AES256-CCM8", "TLS_RSA_WITH_AES_256_CCM_8"),
    SUITE(0xC0A2, "DHE-RSA-AES128-CCM8", "TLS_DHE_RSA_WITH_AES_128_CCM_8"),
    SUITE(0xC0A3, "DHE-RSA-AES256-CCM8", "TLS_DHE_RSA_WITH_AES_256_CCM_8"),
    SUITE(0xC0A4, "PSK-AES128-CCM", "TLS_PSK_WITH_AES_128_CCM"),
    SUITE(0xC0A5, "PSK-AES256-CCM", "TLS_PSK_WITH_AES_256_CCM"),
    SUITE(0xC0A6, "DHE-PSK-AES128-CCM", "TLS_DHE_PSK_WITH_AES_128_CCM"),
    SUITE(0xC0A7, "DHE-PSK-AES256-CCM", "TLS_DHE_PSK_WITH_AES_256_CCM"),
    SUITE(0xC0A8, "PSK-AES128-CCM8", "TLS_PSK_WITH_AES_128_CCM_8"),
    SUITE(0xC0A9, "PSK-AES256-CCM8", "TLS_PSK_WITH_AES_256_CCM_8"),
    SUITE(0xC0AA, "DHE-PSK-AES128-CCM8", "TLS_PSK_DHE_WITH_AES_128_CCM_8"),
    SUITE(0xC0AB, "DHE-PSK-AES256-CCM8", "TLS_PSK_DHE_WITH_AES_256_CCM_8"),
    SUITE(0xC0AC, "ECDHE-ECDSA-AES128-CCM", "TLS_ECDHE_ECDSA_WITH_AES_128_CCM"),
    SUITE(0xC0AD, "ECDHE-ECDSA-AES256-CCM", "TLS_ECDHE_ECDSA_WITH_AES_256_CCM"),
    SUITE(0xC0AE, "ECDHE-ECDSA-AES128-CCM8", "TLS_ECDHE_ECDSA_WITH_AES_128_CCM_8"),
    SUITE(0xC0AF, "ECDHE-ECDSA-AES256-CCM8", "TLS_ECDHE_ECDSA_WITH_AES_256_CCM_8"),
    GOST_ROW(0xC100, "GOST2012-KUZNYECHIK-KUZNYECHIKOMAC", nullptr, SSL_kGOST18, SSL_aGOST12, 0x800000, 0x800, 0x0303, 0x08, 0x20606, 256),
    GOST_ROW(0xC101, "GOST2012-MAGMA-MAGMAOMAC", nullptr, SSL_kGOST18, SSL_aGOST12, 0x400000, 0x400, 0x0303, 0x08, 0x20606, 256),
    GOST_ROW(0xC102, "IANA-GOST2012-GOST8912-GOST8912", nullptr, SSL_kGOST, 0xA0, 0x40000, 0x100, 0x0301, 0x08, 0x10606, 256),
    SUITE(0xCCA8, "ECDHE-RSA-CHACHA20-POLY1305", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"),
    SUITE(0xCCA9, "ECDHE-ECDSA-CHACHA20-POLY1305", "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"),
    SUITE(0xCCAA, "DHE-RSA-CHACHA20-POLY1305", "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256"),
    SUITE(0xCCAB, "PSK-CHACHA20-POLY1305", "TLS_PSK_WITH_CHACHA20_POLY1305_SHA256"),
    SUITE(0xCCAC, "ECDHE-PSK-CHACHA20-POLY1305", "TLS_ECDHE_PSK_WITH_CHACHA20_POLY1305_SHA256"),
    SUITE(0xCCAD, "DHE-PSK-CHACHA20-POLY1305", "TLS_DHE_PSK_WITH_CHACHA20_POLY1305_SHA256"),
    SUITE(0xCCAE, "RSA-PSK-CHACHA20-POLY1305", "TLS_RSA_PSK_WITH_CHACHA20_POLY1305_SHA256"),
    GOST_ROW(0xFF85, "LEGACY-GOST2012-GOST8912-GOST8912", nullptr, SSL_kGOST, 0xA0, 0x40000, 0x100, 0x0301, 0x08, 0x10606, 256),
    GOST_ROW(0xFF87, "GOST2012-NULL-GOST12", nullptr, SSL_kGOST, 0xA0, 0x20, 0x80, 0x0301, 0x01, 0x10606, 0),
};

// Kept apart from the suites, so a walk over the other two tables never meets a row that cannot be
// negotiated.
constinit SSL_CIPHER ssl3_scsvs[SSL3_NUM_SCSVS] = {
    scsv(0x00FF, "TLS_EMPTY_RENEGOTIATION_INFO_SCSV"),
    scsv(0x5600, "TLS_FALLBACK_SCSV"),
};

#undef SUITE
#undef GOST_ROW

// Rows already in order are left untouched: readers of a sorted table never
// race with a write.
void sort_by_id(SSL_CIPHER *rows, size_t n)
{
    // Only the id decides; since every builder adds the same flag, this is the order of the wire
    // codes.
    auto by_id = [](const SSL_CIPHER &a, const SSL_CIPHER &b) { return a.id < b.id; };
    // When the rows are out of order the sort does write, so that first call must finish before
    // another thread reads the table.
    if (!std::is_sorted(rows, rows + n, by_id))
        std::sort(rows, rows + n, by_id);
}

}  // namespace

// This and the two accessors below hand out the static table itself, not a copy. The caller must
// not free it and takes the length from the matching constant, here TLS13_NUM_CIPHERS. A write
// through the pointer changes the table for the whole process.
SSL_CIPHER *ssl3_tls13_table(void) { return tls13_ciphers; }
SSL_CIPHER *ssl3_older_table(void) { return ssl3_ciphers; }
SSL_CIPHER *ssl3_scsv_table(void) { return ssl3_scsvs; }

// Puts each table in ascending id order, as a binary search by id requires. Calling it again costs
// one pass over each table and writes nothing.
void ssl3_sort_suite_tables(void)
{
    sort_by_id(tls13_ciphers, TLS13_NUM_CIPHERS);
    sort_by_id(ssl3_ciphers, SSL3_NUM_CIPHERS);
    sort_by_id(ssl3_scsvs, SSL3_NUM_SCSVS);
}
