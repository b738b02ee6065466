// The default provider's TLS capability records, read back through the
// provider core exactly as a TLS consumer would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "default_provider_fixture.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"

namespace {

// One TLS group record. The members stand in the order of the record's entries 0 to 9, because
// collect_group and the kGroups rows fill them by position. The defaulted comparison covers each
// member, so one differing number makes the vectors unequal.
struct Group {
    std::string name, internal, alg;
    unsigned id, bits;
    int mintls, maxtls, mindtls, maxdtls;
    unsigned kem;
    bool operator==(const Group &) const = default;
};

// One signature algorithm record, filled by position like Group but with a third string for the
// OID and no KEM flag, which makes nine entries.
struct Sigalg {
    std::string iana, name, oid;
    unsigned code_point, bits;
    int mintls, maxtls, mindtls, maxdtls;
    bool operator==(const Sigalg &) const = default;
};

// GoogleTest prints elements through these operators, so a failure lists names alone; two entries
// that differ just in a number look the same in the message.
std::ostream &operator<<(std::ostream &os, const Group &g) { return os << g.name; }
std::ostream &operator<<(std::ostream &os, const Sigalg &s) { return os << s.iana; }

// Reads entry i of a record, checking its key, type and size.
std::string str_at(const TSRN_PARAM *p, int i, const char *key)
{
    EXPECT_STREQ(p[i].key, key);
    EXPECT_EQ(p[i].data_type, TSRN_PARAM_UTF8_STRING);
    const char *s = static_cast<const char *>(p[i].data);
    // The size counts the terminating zero: "X25519" has six characters and must be stored as 7
    // bytes.
    EXPECT_EQ(p[i].data_bytes, std::strlen(s) + 1) << key;
    // The return builds a std::string, so the collected text outlives the record passed to the
    // callback.
    return s;
}
// Type is the parameter type the entry must carry and T the C type it is read as. T has to be 4
// bytes wide to agree with the size check.
template <typename T, int Type>
T num_at(const TSRN_PARAM *p, int i, const char *key)
{
    EXPECT_STREQ(p[i].key, key);
    EXPECT_EQ(p[i].data_type, static_cast<uint32_t>(Type));
    EXPECT_EQ(p[i].data_bytes, 4u);
    T v;
    // Copying the bytes avoids any assumption about the alignment of the record's data pointer.
    std::memcpy(&v, p[i].data, sizeof v);
    return v;
}
// Both macros use the variable p of the function they expand in, so they work just where the
// record parameter has that name.
#define U(i, k) num_at<unsigned, TSRN_PARAM_UNSIGNED_INTEGER>(p, i, k)
#define I(i, k) num_at<int, TSRN_PARAM_INTEGER>(p, i, k)

// State handed to the callbacks through their void pointer: what was read, how often they ran, and
// when to refuse.
struct Collect {
    std::vector<Group> groups;
    std::vector<Sigalg> sigalgs;
    int calls = 0;
    int stop_at = 0;  // answer 0 on this call (1-based); 0 never
};

// Turns one record into a Group and checks that the list ends right after entry 9. The return
// value is 0 exactly when the incremented count reaches stop_at. With stop_at 0 that cannot
// happen, as the count is at least 1 by then.
int collect_group(const TSRN_PARAM *p, void *arg)
{
    auto *c = static_cast<Collect *>(arg);
    c->groups.push_back({str_at(p, 0, "tls-group-name"), str_at(p, 1, "tls-group-name-internal"),
                         str_at(p, 2, "tls-group-alg"), U(3, "tls-group-id"),
                         U(4, "tls-group-sec-bits"), I(5, "tls-min-tls"), I(6, "tls-max-tls"),
                         I(7, "tls-min-dtls"), I(8, "tls-max-dtls"), U(9, "tls-group-is-kem")});
    EXPECT_EQ(p[10].key, nullptr);
    return ++c->calls != c->stop_at;
}

int collect_sigalg(const TSRN_PARAM *p, void *arg)
{
    auto *c = static_cast<Collect *>(arg);
    c->sigalgs.push_back({str_at(p, 0, "tls-sigalg-iana-name"), str_at(p, 1, "tls-sigalg-name"),
                          str_at(p, 2, "tls-sigalg-oid"), U(3, "tls-sigalg-code-point"),
                          U(4, "tls-sigalg-sec-bits"), I(5, "tls-min-tls"), I(6, "tls-max-tls"),
                          I(7, "tls-min-dtls"), I(8, "tls-max-dtls")});
    EXPECT_EQ(p[9].key, nullptr);
    return ++c->calls != c->stop_at;
}

// Answers 1, so it never ends an enumeration itself and the count shows each unwanted call.
int never(const TSRN_PARAM *, void *arg)
{
    ++static_cast<Collect *>(arg)->calls;
    return 1;
}

using Capabilities = DefaultProviderTest;

// Version numbers for the tables below. The DTLS ones fall as the version rises: D13 is
// numerically smaller than D12, and D12 smaller than DA.
constexpr int A = 0x0301, T12 = 0x0303, T13 = 0x0304, DA = 0xFEFF, D12 = 0xFEFD, D13 = 0xFEFC;

// Expected records in the order they are reported. The NIST curves 23, 24 and 25 appear twice,
// once per name, with equal numbers. Rows with a final 1 have no internal name, and the three
// brainpool rows 26 to 28 are the ones with a maximum version.
const std::vector<Group> kGroups = {
    {"X25519MLKEM768", "", "X25519MLKEM768", 4588, 192, T13, 0, D13, 0, 1},
    {"x25519", "X25519", "X25519", 29, 128, A, 0, DA, 0, 0},
    {"x448", "X448", "X448", 30, 224, A, 0, DA, 0, 0},
    {"secp256r1", "prime256v1", "EC", 23, 128, A, 0, DA, 0, 0},
    {"P-256", "prime256v1", "EC", 23, 128, A, 0, DA, 0, 0},
    {"secp384r1", "secp384r1", "EC", 24, 192, A, 0, DA, 0, 0},
    {"P-384", "secp384r1", "EC", 24, 192, A, 0, DA, 0, 0},
    {"secp521r1", "secp521r1", "EC", 25, 256, A, 0, DA, 0, 0},
    {"P-521", "secp521r1", "EC", 25, 256, A, 0, DA, 0, 0},
    {"ffdhe2048", "ffdhe2048", "DH", 256, 112, T13, 0, D13, 0, 0},
    {"ffdhe3072", "ffdhe3072", "DH", 257, 128, T13, 0, D13, 0, 0},
    {"MLKEM512", "", "ML-KEM-512", 512, 128, T13, 0, D13, 0, 1},
    {"MLKEM768", "", "ML-KEM-768", 513, 192, T13, 0, D13, 0, 1},
    {"MLKEM1024", "", "ML-KEM-1024", 514, 256, T13, 0, D13, 0, 1},
    {"brainpoolP256r1", "brainpoolP256r1", "EC", 26, 128, A, T12, DA, D12, 0},
    {"brainpoolP384r1", "brainpoolP384r1", "EC", 27, 192, A, T12, DA, D12, 0},
    {"brainpoolP512r1", "brainpoolP512r1", "EC", 28, 256, A, T12, DA, D12, 0},
    {"brainpoolP256r1tls13", "brainpoolP256r1", "EC", 31, 128, T13, 0, D13, 0, 0},
    {"brainpoolP384r1tls13", "brainpoolP384r1", "EC", 32, 192, T13, 0, D13, 0, 0},
    {"brainpoolP512r1tls13", "brainpoolP512r1", "EC", 33, 256, T13, 0, D13, 0, 0},
    {"curveSM2", "SM2", "curveSM2", 41, 128, T13, 0, D13, 0, 0},
    {"curveSM2MLKEM768", "", "curveSM2MLKEM768", 4590, 192, T13, 0, D13, 0, 1},
    {"SecP256r1MLKEM768", "", "SecP256r1MLKEM768", 4587, 192, T13, 0, D13, 0, 1},
    {"SecP384r1MLKEM1024", "", "SecP384r1MLKEM1024", 4589, 256, T13, 0, D13, 0, 1},
    {"ffdhe4096", "ffdhe4096", "DH", 258, 128, T13, 0, D13, 0, 0},
    {"ffdhe6144", "ffdhe6144", "DH", 259, 128, T13, 0, D13, 0, 0},
    {"ffdhe8192", "ffdhe8192", "DH", 260, 192, T13, 0, D13, 0, 0},
};

// Fills in what the ML-DSA and SLH-DSA rows share: the OID prefix and the version limits. Arc 17
// gives "2.16.840.1.101.3.4.3.17".
Sigalg sig(const char *iana, const char *name, int arc, unsigned cp, unsigned bits)
{
    return {iana, name, "2.16.840.1.101.3.4.3." + std::to_string(arc), cp, bits, T13, 0, D13, 0};
}

// The last row is written out in full because its OID does not begin with the prefix sig() adds.
const std::vector<Sigalg> kSigalgs = {
    sig("mldsa44", "ML-DSA-44", 17, 0x0904, 128),
    sig("mldsa65", "ML-DSA-65", 18, 0x0905, 192),
    sig("mldsa87", "ML-DSA-87", 19, 0x0906, 256),
    sig("slhdsa_sha2_128s", "SLH-DSA-SHA2-128s", 20, 0x0911, 128),
    sig("slhdsa_sha2_128f", "SLH-DSA-SHA2-128f", 21, 0x0912, 128),
    sig("slhdsa_sha2_192s", "SLH-DSA-SHA2-192s", 22, 0x0913, 192),
    sig("slhdsa_sha2_192f", "SLH-DSA-SHA2-192f", 23, 0x0914, 192),
    sig("slhdsa_sha2_256s", "SLH-DSA-SHA2-256s", 24, 0x0915, 256),
    sig("slhdsa_sha2_256f", "SLH-DSA-SHA2-256f", 25, 0x0916, 256),
    sig("slhdsa_shake_128s", "SLH-DSA-SHAKE-128s", 26, 0x0917, 128),
    sig("slhdsa_shake_128f", "SLH-DSA-SHAKE-128f", 27, 0x0918, 128),
    sig("slhdsa_shake_192s", "SLH-DSA-SHAKE-192s", 28, 0x0919, 192),
    sig("slhdsa_shake_192f", "SLH-DSA-SHAKE-192f", 29, 0x091A, 192),
    sig("slhdsa_shake_256s", "SLH-DSA-SHAKE-256s", 30, 0x091B, 256),
    sig("slhdsa_shake_256f", "SLH-DSA-SHAKE-256f", 31, 0x091C, 256),
    {"sm2sig_sm3", "SM2", "1.2.156.10197.1.501", 0x0708, 128, T13, 0, D13, 0},
};

// The capability name matches in any letter case, and each spelling must give the full list in the
// same order.
TEST_F(Capabilities, TlsGroupRecords)
{
    for (const char *cap : {"TLS-GROUP", "tls-group", "Tls-Group"}) {
        // A new collector for each spelling keeps the records of the previous round out of the
        // comparison.
        Collect c;
        EXPECT_EQ(TSRN_PROVIDER_get_capabilities(prov, cap, collect_group, &c), 1) << cap;
        EXPECT_EQ(c.groups, kGroups) << cap;
    }
}

TEST_F(Capabilities, TlsSigalgRecords)
{
    for (const char *cap : {"TLS-SIGALG", "tls-sigalg"}) {
        Collect c;
        EXPECT_EQ(TSRN_PROVIDER_get_capabilities(prov, cap, collect_sigalg, &c), 1) << cap;
        EXPECT_EQ(c.sigalgs, kSigalgs) << cap;
    }
}

// A 0 from the callback must end the enumeration and become the result. With stop_at 3 the third
// call refuses, so a count of 3 proves that no fourth record was offered.
TEST_F(Capabilities, CallbackRefusalStopsEnumeration)
{
    Collect g;
    g.stop_at = 3;
    EXPECT_EQ(TSRN_PROVIDER_get_capabilities(prov, "TLS-GROUP", collect_group, &g), 0);
    EXPECT_EQ(g.calls, 3);
    Collect s;
    s.stop_at = 1;
    EXPECT_EQ(TSRN_PROVIDER_get_capabilities(prov, "TLS-SIGALG", collect_sigalg, &s), 0);
    EXPECT_EQ(s.calls, 1);
}

// The whole name has to match: a prefix such as "TLS" or a longer name such as "TLS-GROUPS" fails
// without a single callback.
TEST_F(Capabilities, UnknownCapabilityNeverCallsBack)
{
    for (const char *cap : {"TLS-GROUPS", "TLS", "", "TLS-SIGALG-X"}) {
        Collect c;
        EXPECT_EQ(TSRN_PROVIDER_get_capabilities(prov, cap, never, &c), 0) << cap;
        EXPECT_EQ(c.calls, 0) << cap;
    }
}

}  // namespace

#undef U
#undef I
