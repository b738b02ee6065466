// The extension table as a matrix over (row, message context, protocol):
// a received extension is accepted exactly where its row's contexts allow
// it, and a row is built exactly where it is wanted for the version.
// Expected contexts are the published table of the extension framework.
#include "ext_fixtures.h"

namespace {

using ext_test::Bytes;
using ext_test::Conn;

// Pins the library's extension table to a copy written out here, then derives from that copy what
// the collecting and building rules must answer. The second test crosses 32 rows with 8 messages
// and 4 protocols, 1024 cases, computing each expectation from the row's context bits instead of
// listing it. The last test asks the applicability rule directly about cases that hang on role, a
// resumed session or the transport.
struct ExpectedRow {
    unsigned int type;
    unsigned int context;
    int ech;
};

// Type, context bits and ECH handling of the 32 rows, in table order.
constexpr ExpectedRow kRows[] = {
    {0xFF01, 0x190, 2}, {0, 0x580, 1},      {1, 0x580, 2},      {12, 0x90, 2},
    {11, 0x190, 2},     {10, 0x580, 2},     {35, 0x190, 2},     {5, 0x5180, 2},
    {13172, 0x190, 2},  {16, 0x580, 1},     {14, 0x582, 2},     {22, 0x190, 2},
    {18, 0x5180, 2},    {23, 0x190, 2},     {50, 0x4080, 2},    {49, 0xA0, 2},
    {19, 0x580, 1},     {20, 0x580, 1},     {13, 0x4080, 2},    {43, 0xA80, 2},
    {45, 0xA0, 2},      {51, 0xAA0, 2},     {44, 0x8A0, 2},     {65000, 0x190, 2},
    {27, 0x40A0, 2},    {42, 0x24A0, 1},    {47, 0x40A0, 2},    {0xFE0D, 0xCA0, 1},
    {0xFD00, 0xA0, 1},  {0x10002, 0x80, 0}, {0x10003, 0x80, 0}, {41, 0x2A0, 1},
};

constexpr unsigned int kMessages[] = {
    SSL_EXT_CLIENT_HELLO,          SSL_EXT_TLS1_2_SERVER_HELLO,
    SSL_EXT_TLS1_3_SERVER_HELLO,   SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS,
    SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST, SSL_EXT_TLS1_3_CERTIFICATE,
    SSL_EXT_TLS1_3_NEW_SESSION_TICKET,  SSL_EXT_TLS1_3_CERTIFICATE_REQUEST,
};

// The flags dtls and tls13 feed the expectations, while method and max_version feed the library,
// so the two halves of an entry have to agree.
struct Protocol {
    const char *name;
    const SSL_METHOD *(*method)();
    bool dtls, tls13;
    int max_version;
};

const Protocol kProtocols[] = {
    {"TLS 1.2", tls12_method, false, false, TLS1_2_VERSION},
    {"TLS 1.3", tls13_method, false, true, TLS1_3_VERSION},
    {"DTLS 1.2", dtls12_method, true, false, DTLS1_2_VERSION},
    {"DTLS 1.3", dtls13_method, true, true, DTLS1_3_VERSION},
};

TEST(ExtensionTable, RowsAreThePublishedTable)
{
    // A fatal check, since the loop indexes tsrn_ext_defs by positions of kRows and must not run
    // when the sizes differ.
    ASSERT_EQ(std::size(kRows), size_t{TLSEXT_IDX_num_builtins});
    for (size_t i = 0; i < std::size(kRows); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tsrn_ext_defs[i].type, kRows[i].type);
        EXPECT_EQ(tsrn_ext_defs[i].context, kRows[i].context);
        EXPECT_EQ(tsrn_ext_defs[i].ech_handling, kRows[i].ech);
        // Only handling 2 counts as compressible; 0 and 1 both give 0. Row 0 (0xFF01, handling 2)
        // expects 1, row 1 (type 0, handling 1) expects 0.
        EXPECT_EQ(tsrn_ech_ext_compressible(i), kRows[i].ech == 2 ? 1 : 0);
    }
    // The loop compares by position only; these two lines tie the index names to their rows.
    EXPECT_EQ(tsrn_ext_defs[TLSEXT_IDX_psk].type, 41u);
    EXPECT_EQ(tsrn_ext_defs[TLSEXT_IDX_gost_legacy_oids].type, 65000u);
    // The last valid index is 31, so 32 is the first one out of range, and its -1 is distinct from
    // the 0 of a row that is not compressible.
    EXPECT_EQ(tsrn_ech_ext_compressible(32), -1);
}

// Every (row, message, protocol): collected when the row's contexts name
// the message and suit the protocol, else alert 47 with "bad extension";
// built where the version wants it.
TEST(ExtensionTable, MatrixOfRowsMessagesAndProtocols)
{
    for (const Protocol &p : kProtocols) {
        for (size_t i = 0; i < std::size(kRows); i++) {
            const ExpectedRow &row = kRows[i];
            for (unsigned int msg : kMessages) {
                SCOPED_TRACE(std::string(p.name) + " row " + std::to_string(i) + " message 0x"
                             + std::to_string(msg));
                // Each case needs its own connection, because a rejected block leaves its alert
                // and reason recorded.
                Conn c(p.method(), false);
                // A TLS client refuses answers to extensions it never offered, so all are marked
                // as sent; that leaves context and protocol to decide the result.
                memset(c.sc->exts.flags, SSL_EXT_FLAG_SENT, sizeof(c.sc->exts.flags));
                const bool shares = (row.context & msg) != 0;
                const bool protocol_ok = !(p.dtls && (row.context & SSL_EXT_TLS_ONLY))
                                         && !(!p.dtls && (row.context & SSL_EXT_DTLS_ONLY));
                // An entry has only two bytes for its type: ext() would cut 0x10002 down to
                // 0x0002. Such rows skip collecting and are checked for building only.
                if (row.type <= 0xFFFF) {
                    const int r = c.collect(ext_test::ext(row.type), msg, 0);
                    EXPECT_EQ(r, shares && protocol_ok ? 1 : 0);
                    if (r == 1) {
                        // Collected entries are stored by table position, not by order of arrival,
                        // so a lone extension of row i is found at raw[i].
                        EXPECT_EQ(c.raw[i].present, 1);
                        EXPECT_EQ(c.raw[i].type, row.type);
                    } else {
                        EXPECT_EQ(c.alert(), SSL_AD_ILLEGAL_PARAMETER);
                        EXPECT_EQ(c.reason(), SSL_R_BAD_EXTENSION);
                    }
                }
                // A HelloRetryRequest exists only in TLS 1.3, so it counts as a 1.3 message even
                // on a 1.2 connection.
                const bool tls13_msg = p.tls13 || msg == SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST;
                bool wanted = shares;
                // The ClientHello is left out here because no version has been agreed when it is
                // written; the highest offered version decides for it below.
                if ((row.context & SSL_EXT_TLS1_3_ONLY) && !tls13_msg && msg != SSL_EXT_CLIENT_HELLO)
                    wanted = false;
                if ((row.context & SSL_EXT_TLS1_2_AND_BELOW_ONLY) && tls13_msg)
                    wanted = false;
                if ((row.context & SSL_EXT_TLS1_3_ONLY) && msg == SSL_EXT_CLIENT_HELLO && !p.tls13)
                    wanted = false;
                // The expectation starts from shares and leaves protocol_ok out, so the
                // transport-only bits do not affect this answer.
                EXPECT_EQ(extension_wanted(c.sc, row.context, msg, p.max_version), wanted ? 1 : 0);
            }
        }
    }
}

// A server below TLS 1.3 and a resumed session narrow what applies.
TEST(ExtensionTable, ServerVersionAndResumptionRules)
{
    // The same row and message give 0 for a 1.2 server and 1 for a 1.2 client, so the role alone
    // makes the difference.
    Conn s12(tls12_method(), true);
    EXPECT_EQ(extension_applies(s12.sc, tsrn_ext_defs[TLSEXT_IDX_key_share].context,
                                SSL_EXT_CLIENT_HELLO),
              0);
    Conn c12(tls12_method(), false);
    EXPECT_EQ(extension_applies(c12.sc, tsrn_ext_defs[TLSEXT_IDX_key_share].context,
                                SSL_EXT_CLIENT_HELLO),
              1);
    c12.sc->hit = 1;
    // The context is put together by hand with the ClientHello bit present, so the 0 comes from
    // the resumption bit and not from a message mismatch.
    EXPECT_EQ(extension_applies(c12.sc, SSL_EXT_CLIENT_HELLO | SSL_EXT_IGNORE_ON_RESUMPTION,
                                SSL_EXT_CLIENT_HELLO),
              0);
    Conn d(dtls12_method(), false);
    EXPECT_EQ(extension_applies(d.sc, SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS_IMPLEMENTATION_ONLY,
                                SSL_EXT_CLIENT_HELLO),
              0);
}

}  // namespace
