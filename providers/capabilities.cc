// Capabilities of the default provider: the TLS key-exchange groups and the
// extra TLS signature schemes it can serve, each a parameter array handed to
// the consumer's callback.
#include <string.h>

#include <array>
#include <cstddef>
#include <utility>

#include "prov_ctx.h"
#include "tessarn/params.h"
#include "tessarn/str.h"

namespace {

// Turns two static tables, one of TLS groups and one of signature schemes, into parameter arrays
// and passes them one by one to a callback. The arrays are built once, during static
// initialisation, and their entries point into the table rows instead of holding copies, so rows
// and records must both live as long as the program. A query picks a set of records by capability
// name, and the callback can end the walk early by returning 0.
constexpr int kTls10 = 0x0301, kTls12 = 0x0303, kTls13 = 0x0304;
// DTLS version numbers fall as the version rises: 0xFEFF is 1.0 and 0xFEFD is 1.2, so a plain
// numeric comparison orders them backwards.
constexpr int kDtls10 = 0xFEFF, kDtls12 = 0xFEFD, kDtls13 = 0xFEFC;

// Rows are filled by position, and the version macros supply the four fields from mintls to
// maxdtls, so the field order cannot change without changing the tables.
struct GroupRow {
    const char *name, *internal, *alg;
    unsigned int id, secbits;
    int mintls, maxtls, mindtls, maxdtls;
    unsigned int is_kem;
};

// Keeps the same order of version fields as GroupRow, so that the same macros fit both.
struct SigalgRow {
    const char *iana, *name, *oid;
    unsigned int code_point, secbits;
    int mintls, maxtls, mindtls, maxdtls;
};

// Each macro expands to minimum and maximum TLS, then minimum and maximum DTLS; a maximum of 0
// means no upper bound. TLS12_ONLY starts at 1.0, so it covers 1.0 up to 1.2.
#define TLS_ANY kTls10, 0, kDtls10, 0
#define TLS13_ONLY kTls13, 0, kDtls13, 0
#define TLS12_ONLY kTls10, kTls12, kDtls10, kDtls12

// A group may appear under two names with one id, as secp256r1 and P-256 do with 23. The brainpool
// curves have separate ids instead: brainpoolP256r1 is 26 up to TLS 1.2 and 31 for TLS 1.3, both
// on the same internal curve. The table is not const because the records take plain pointers to
// its integers. Row order is the order of delivery.
GroupRow groups[] = {
    {"X25519MLKEM768", "", "X25519MLKEM768", 4588, 192, TLS13_ONLY, 1},
    {"x25519", "X25519", "X25519", 29, 128, TLS_ANY, 0},
    {"x448", "X448", "X448", 30, 224, TLS_ANY, 0},
    {"secp256r1", "prime256v1", "EC", 23, 128, TLS_ANY, 0},
    {"P-256", "prime256v1", "EC", 23, 128, TLS_ANY, 0},
    {"secp384r1", "secp384r1", "EC", 24, 192, TLS_ANY, 0},
    {"P-384", "secp384r1", "EC", 24, 192, TLS_ANY, 0},
    {"secp521r1", "secp521r1", "EC", 25, 256, TLS_ANY, 0},
    {"P-521", "secp521r1", "EC", 25, 256, TLS_ANY, 0},
    {"ffdhe2048", "ffdhe2048", "DH", 256, 112, TLS13_ONLY, 0},
    {"ffdhe3072", "ffdhe3072", "DH", 257, 128, TLS13_ONLY, 0},
    {"MLKEM512", "", "ML-KEM-512", 512, 128, TLS13_ONLY, 1},
    {"MLKEM768", "", "ML-KEM-768", 513, 192, TLS13_ONLY, 1},
    {"MLKEM1024", "", "ML-KEM-1024", 514, 256, TLS13_ONLY, 1},
    {"brainpoolP256r1", "brainpoolP256r1", "EC", 26, 128, TLS12_ONLY, 0},
    {"brainpoolP384r1", "brainpoolP384r1", "EC", 27, 192, TLS12_ONLY, 0},
    {"brainpoolP512r1", "brainpoolP512r1", "EC", 28, 256, TLS12_ONLY, 0},
    {"brainpoolP256r1tls13", "brainpoolP256r1", "EC", 31, 128, TLS13_ONLY, 0},
    {"brainpoolP384r1tls13", "brainpoolP384r1", "EC", 32, 192, TLS13_ONLY, 0},
    {"brainpoolP512r1tls13", "brainpoolP512r1", "EC", 33, 256, TLS13_ONLY, 0},
    {"curveSM2", "SM2", "curveSM2", 41, 128, TLS13_ONLY, 0},
    {"curveSM2MLKEM768", "", "curveSM2MLKEM768", 4590, 192, TLS13_ONLY, 1},
    {"SecP256r1MLKEM768", "", "SecP256r1MLKEM768", 4587, 192, TLS13_ONLY, 1},
    {"SecP384r1MLKEM1024", "", "SecP384r1MLKEM1024", 4589, 256, TLS13_ONLY, 1},
    {"ffdhe4096", "ffdhe4096", "DH", 258, 128, TLS13_ONLY, 0},
    {"ffdhe6144", "ffdhe6144", "DH", 259, 128, TLS13_ONLY, 0},
    {"ffdhe8192", "ffdhe8192", "DH", 260, 192, TLS13_ONLY, 0},
};

// The single macro at the end of a row fills its last four fields: mldsa44 gets minimum TLS
// 0x0304, minimum DTLS 0xFEFC and 0 for both maxima.
SigalgRow sigalgs[] = {
    {"mldsa44", "ML-DSA-44", "2.16.840.1.101.3.4.3.17", 0x0904, 128, TLS13_ONLY},
    {"mldsa65", "ML-DSA-65", "2.16.840.1.101.3.4.3.18", 0x0905, 192, TLS13_ONLY},
    {"mldsa87", "ML-DSA-87", "2.16.840.1.101.3.4.3.19", 0x0906, 256, TLS13_ONLY},
    {"slhdsa_sha2_128s", "SLH-DSA-SHA2-128s", "2.16.840.1.101.3.4.3.20", 0x0911, 128, TLS13_ONLY},
    {"slhdsa_sha2_128f", "SLH-DSA-SHA2-128f", "2.16.840.1.101.3.4.3.21", 0x0912, 128, TLS13_ONLY},
    {"slhdsa_sha2_192s", "SLH-DSA-SHA2-192s", "2.16.840.1.101.3.4.3.22", 0x0913, 192, TLS13_ONLY},
    {"slhdsa_sha2_192f", "SLH-DSA-SHA2-192f", "2.16.840.1.101.3.4.3.23", 0x0914, 192, TLS13_ONLY},
    {"slhdsa_sha2_256s", "SLH-DSA-SHA2-256s", "2.16.840.1.101.3.4.3.24", 0x0915, 256, TLS13_ONLY},
    {"slhdsa_sha2_256f", "SLH-DSA-SHA2-256f", "2.16.840.1.101.3.4.3.25", 0x0916, 256, TLS13_ONLY},
    {"slhdsa_shake_128s", "SLH-DSA-SHAKE-128s", "2.16.840.1.101.3.4.3.26", 0x0917, 128, TLS13_ONLY},
    {"slhdsa_shake_128f", "SLH-DSA-SHAKE-128f", "2.16.840.1.101.3.4.3.27", 0x0918, 128, TLS13_ONLY},
    {"slhdsa_shake_192s", "SLH-DSA-SHAKE-192s", "2.16.840.1.101.3.4.3.28", 0x0919, 192, TLS13_ONLY},
    {"slhdsa_shake_192f", "SLH-DSA-SHAKE-192f", "2.16.840.1.101.3.4.3.29", 0x091A, 192, TLS13_ONLY},
    {"slhdsa_shake_256s", "SLH-DSA-SHAKE-256s", "2.16.840.1.101.3.4.3.30", 0x091B, 256, TLS13_ONLY},
    {"slhdsa_shake_256f", "SLH-DSA-SHAKE-256f", "2.16.840.1.101.3.4.3.31", 0x091C, 256, TLS13_ONLY},
    {"sm2sig_sm3", "SM2", "1.2.156.10197.1.501", 0x0708, 128, TLS13_ONLY},
};

// The counts follow the tables, so a new row enlarges the record arrays and index sequences
// without further edits.
constexpr size_t kGroupCount = sizeof(groups) / sizeof(groups[0]);
constexpr size_t kSigalgCount = sizeof(sigalgs) / sizeof(sigalgs[0]);

// String entries count their terminating zero; the records never change,
// so handing out non-const pointers to them is safe.
TSRN_PARAM str_param(const char *key, const char *s)
{
    // For "x25519" the size is 7: six characters and the terminating zero.
    return {key, TSRN_PARAM_UTF8_STRING, const_cast<char *>(s), strlen(s) + 1, TSRN_PARAM_NOT_SET};
}
// Stores the address of the value, not the value, so v must outlive the parameter.
TSRN_PARAM uint_param(const char *key, unsigned int *v)
{
    return {key, TSRN_PARAM_UNSIGNED_INTEGER, v, sizeof(*v), TSRN_PARAM_NOT_SET};
}
TSRN_PARAM int_param(const char *key, int *v)
{
    return {key, TSRN_PARAM_INTEGER, v, sizeof(*v), TSRN_PARAM_NOT_SET};
}
// The null key marks the end of a record for whoever walks it.
constexpr TSRN_PARAM kEnd = {nullptr, 0, nullptr, 0, 0};

using GroupRecord = std::array<TSRN_PARAM, 11>;
using SigalgRecord = std::array<TSRN_PARAM, 10>;

// Ten entries and the end marker fill the 11 slots of GroupRecord; another entry needs a larger
// array. The row comes by reference because the integer entries keep pointers into it, which would
// dangle if they pointed into a copy.
GroupRecord group_record(GroupRow &g)
{
    return {str_param("tls-group-name", g.name),
            str_param("tls-group-name-internal", g.internal),
            str_param("tls-group-alg", g.alg),
            uint_param("tls-group-id", &g.id),
            uint_param("tls-group-sec-bits", &g.secbits),
            int_param("tls-min-tls", &g.mintls),
            int_param("tls-max-tls", &g.maxtls),
            int_param("tls-min-dtls", &g.mindtls),
            int_param("tls-max-dtls", &g.maxdtls),
            uint_param("tls-group-is-kem", &g.is_kem),
            kEnd};
}

// Nine entries and the end marker make up the 10 slots of SigalgRecord. As with groups, the row
// must be the static one.
SigalgRecord sigalg_record(SigalgRow &s)
{
    return {str_param("tls-sigalg-iana-name", s.iana),
            str_param("tls-sigalg-name", s.name),
            str_param("tls-sigalg-oid", s.oid),
            uint_param("tls-sigalg-code-point", &s.code_point),
            uint_param("tls-sigalg-sec-bits", &s.secbits),
            int_param("tls-min-tls", &s.mintls),
            int_param("tls-max-tls", &s.maxtls),
            int_param("tls-min-dtls", &s.mindtls),
            int_param("tls-max-dtls", &s.maxdtls),
            kEnd};
}

// Expands to make(rows[0]), make(rows[1]) and so on, one call for each index in the sequence,
// which also fixes the length of the result.
template <typename Rec, typename Row, size_t... I>
std::array<Rec, sizeof...(I)> build(Row *rows, Rec (*make)(Row &), std::index_sequence<I...>)
{
    return {make(rows[I])...};
}

const std::array<GroupRecord, kGroupCount> group_records =
    build(groups, group_record, std::make_index_sequence<kGroupCount>{});
const std::array<SigalgRecord, kSigalgCount> sigalg_records =
    build(sigalgs, sigalg_record, std::make_index_sequence<kSigalgCount>{});

// Stops at the first record the callback refuses and reports failure; records already delivered
// are not taken back.
template <typename Records>
int deliver(const Records &records, TSRN_CALLBACK_CAPS *cb, void *arg)
{
    for (const auto &rec : records)
        if (!cb(rec.data(), arg))
            return 0;
    return 1;
}

}  // namespace

int tsrn_prov_get_capabilities(void *, const char *capability, TSRN_CALLBACK_CAPS *cb, void *arg)
{
    if (capability == nullptr || cb == nullptr)
        return 0;
    // The name is compared without regard to ASCII case, so "tls-group" selects the groups too. A
    // name that matches neither set returns 0, the same result as a refusal by the callback.
    if (TESSARN_ascii_casecmp(capability, "TLS-GROUP") == 0)
        return deliver(group_records, cb, arg);
    if (TESSARN_ascii_casecmp(capability, "TLS-SIGALG") == 0)
        return deliver(sigalg_records, cb, arg);
    return 0;
}
