// Group and signature-scheme code points against GnuTLS: a GnuTLS client
// configured with one group (or one scheme) writes its ClientHello into
// memory, and the code point it sends must be the one our tables give the
// same name.
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config_fixtures.h"
#include "sigalg_local.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends what GnuTLS sends to the vector behind the transport pointer. Returning the full length
// tells GnuTLS that everything was sent, so it does not try the same bytes again.
ssize_t capture_push(gnutls_transport_ptr_t p, const void *data, size_t len)
{
    auto *out = static_cast<Bytes *>(p);
    const auto *d = static_cast<const unsigned char *>(data);
    out->insert(out->end(), d, d + len);
    return (ssize_t)len;
}

// Acts as a peer that has not answered yet. EAGAIN makes the handshake stop and return once the
// ClientHello is written, instead of failing on a closed connection.
ssize_t nothing_to_read(gnutls_transport_ptr_t, void *, size_t)
{
    errno = EAGAIN;
    return -1;
}

// The extensions of the ClientHello GnuTLS writes with this priority.
std::map<int, Bytes> hello_extensions(const std::string &priority)
{
    std::map<int, Bytes> exts;
    gnutls_session_t s;
    gnutls_certificate_credentials_t cred;
    if (gnutls_init(&s, GNUTLS_CLIENT | GNUTLS_NONBLOCK) < 0)
        return exts;
    gnutls_certificate_allocate_credentials(&cred);
    gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cred);
    Bytes out;
    const int pr = gnutls_priority_set_direct(s, priority.c_str(), nullptr);
    EXPECT_EQ(pr, 0) << priority;
    // GnuTLS keeps this pointer, so out must outlive the session; the session is released below
    // while out is still in scope.
    gnutls_transport_set_ptr(s, &out);
    gnutls_transport_set_push_function(s, capture_push);
    gnutls_transport_set_pull_function(s, nothing_to_read);
    // With a priority string that GnuTLS refuses no hello is sent. The buffer stays empty, and the
    // length check further down returns an empty map.
    if (pr == 0) {
        EXPECT_EQ(gnutls_handshake(s), GNUTLS_E_AGAIN);
    }
    gnutls_deinit(s);
    // The session refers to the credentials without owning them, so they go after it.
    gnutls_certificate_free_credentials(cred);
    // Record header, handshake header, version, random, session id,
    // suites, compression, then the extensions.
    size_t i = 5 + 4 + 2 + 32;
    // Reads a 16-bit number with the high byte first, as TLS writes its lengths and types.
    auto u16 = [&](size_t at) { return (size_t)(out[at] << 8 | out[at + 1]); };
    // The fixed fields add up to 43 bytes, so index 43 holds the session id length and at least 44
    // bytes are needed to read it.
    if (out.size() < i + 1)
        return exts;
    // Each step skips a length field and what it counts. With a 32-byte session id, i goes from 43
    // to 43 + 1 + 32 = 76, where the length of the suites begins.
    i += 1 + out[i];
    i += 2 + u16(i);
    i += 1 + out[i];
    const size_t end = i + 2 + u16(i);
    // Each extension starts with two bytes of type and two of length. The loop stops at the
    // announced end of the block or at the end of the captured bytes, whichever comes first.
    for (i += 2; i + 4 <= end && i + 4 <= out.size();) {
        const int type = (int)u16(i);
        const size_t len = u16(i + 2);
        exts[type] = Bytes(out.begin() + (long)i + 4, out.begin() + (long)(i + 4 + len));
        i += 4 + len;
    }
    return exts;
}

// Reads the list shared by the group and scheme extensions: two bytes of list length, then 16-bit
// values. The bytes 00 02 00 1d give the single value 29.
std::vector<uint16_t> code_points(const Bytes &ext)
{
    std::vector<uint16_t> v;
    for (size_t i = 2; i + 1 < ext.size(); i += 2)
        v.push_back((uint16_t)(ext[i] << 8 | ext[i + 1]));
    return v;
}

TEST(GnutlsCodePoints, GroupsItHas)
{
    const struct {
        const char *gnutls, *ours;
    } rows[] = {
        {"GROUP-SECP256R1", "secp256r1"}, {"GROUP-SECP384R1", "secp384r1"},
        {"GROUP-SECP521R1", "secp521r1"}, {"GROUP-X25519", "x25519"},
        {"GROUP-X448", "x448"},           {"GROUP-FFDHE2048", "ffdhe2048"},
        {"GROUP-FFDHE3072", "ffdhe3072"}, {"GROUP-FFDHE4096", "ffdhe4096"},
        {"GROUP-FFDHE6144", "ffdhe6144"}, {"GROUP-FFDHE8192", "ffdhe8192"},
    };
    cfgtest::Pair p(TLS_method());
    ASSERT_NE(p.ctx, nullptr);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.gnutls);
        // The priority first takes all groups away and then adds one, so the hello must carry
        // exactly one code point, which belongs to the name in this row.
        const auto exts = hello_extensions(std::string("NORMAL:-GROUP-ALL:+") + r.gnutls);
        // 10 is the supported_groups extension. A missing one ends the whole test, since at()
        // would have nothing to return.
        ASSERT_EQ(exts.count(10), 1u) << "no supported_groups extension";
        const std::vector<uint16_t> sent = code_points(exts.at(10));
        ASSERT_EQ(sent.size(), 1u);
        // One context serves all rows because each accepted list replaces the previous one.
        ASSERT_EQ(SSL_CTX_set1_groups_list(p.ctx, r.ours), 1);
        ASSERT_EQ(p.ctx->ext.groups_len, 1u);
        EXPECT_EQ(p.ctx->ext.groups[0], sent[0]);
    }
}

TEST(GnutlsCodePoints, SignatureSchemesItHas)
{
    const struct {
        const char *gnutls, *ours;
    } rows[] = {
        {"SIGN-RSA-SHA256", "rsa_pkcs1_sha256"},
        {"SIGN-RSA-SHA384", "rsa_pkcs1_sha384"},
        {"SIGN-RSA-SHA512", "rsa_pkcs1_sha512"},
        {"SIGN-RSA-SHA1", "rsa_pkcs1_sha1"},
        {"SIGN-RSA-PSS-RSAE-SHA256", "rsa_pss_rsae_sha256"},
        {"SIGN-RSA-PSS-RSAE-SHA384", "rsa_pss_rsae_sha384"},
        {"SIGN-RSA-PSS-RSAE-SHA512", "rsa_pss_rsae_sha512"},
        {"SIGN-RSA-PSS-SHA256", "rsa_pss_pss_sha256"},
        {"SIGN-RSA-PSS-SHA384", "rsa_pss_pss_sha384"},
        {"SIGN-RSA-PSS-SHA512", "rsa_pss_pss_sha512"},
        {"SIGN-ECDSA-SECP256R1-SHA256", "ecdsa_secp256r1_sha256"},
        {"SIGN-ECDSA-SECP384R1-SHA384", "ecdsa_secp384r1_sha384"},
        {"SIGN-ECDSA-SECP521R1-SHA512", "ecdsa_secp521r1_sha512"},
        {"SIGN-ECDSA-SHA1", "ecdsa_sha1"},
        {"SIGN-EDDSA-ED25519", "ed25519"},
        {"SIGN-EDDSA-ED448", "ed448"},
        {"SIGN-DSA-SHA1", "dsa_sha1"},
    };
    const TLS_SIGALG_RECORD *builtin = tls1_builtin_sigalgs();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.gnutls);
        const auto exts = hello_extensions(std::string("NORMAL:-SIGN-ALL:+") + r.gnutls);
        // 13 is the signature_algorithms extension. If it is absent, the row is reported as failed
        // and the loop moves on, so the remaining schemes are still compared.
        if (exts.count(13) == 0) {
            ADD_FAILURE() << "no signature_algorithms extension";
            continue;
        }
        const std::vector<uint16_t> sent = code_points(exts.at(13));
        ASSERT_EQ(sent.size(), 1u);
        // The built-in table is searched by name, not by code point. Otherwise a wrong number in
        // the table would show up only as a row that cannot be found.
        const TLS_SIGALG_RECORD *row = nullptr;
        for (size_t i = 0; i < kBuiltinSigalgs; i++)
            if (strcmp(builtin[i].name, r.ours) == 0)
                row = &builtin[i];
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->sigalg, sent[0]);
    }
}

}  // namespace
