// The TLS 1.3 schedule runs on the library's own HMAC core when the context's
// KDF, HMAC and digest are the built-in default provider's, and through the
// provider's KDF and MAC otherwise. A provider "relay" serves the default
// provider's algorithms under another identity: a connection on it must take
// the provider path, and every secret, key, IV, Finished value and exporter
// output of one full schedule must equal those of the direct path (which the
// RFC 8448 and ACVP tests pin to the published values).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hs_fixtures.h"
#include "tessarn/provider.h"

extern "C" int tsrn_default_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                                          const TSRN_DISPATCH_ENTRY **out, void **provctx);

namespace {

using PathBytes = std::vector<unsigned char>;

int relay_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                        const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    return tsrn_default_provider_init(handle, in, out, provctx);
}

// Every output of one schedule, in order; empty when a step failed.
std::vector<PathBytes> run_schedule(hs_test::Conn &c, bool with_psk)
{
    SSL_CONNECTION *s = c.sc;
    if (s == nullptr || c.prepare() != 1)
        return {};
    // One message in the DTLS form (a 12-byte header), hashed as it stands
    // by TLS.
    const unsigned char msgs[] = {1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 9, 8};
    if (!ssl3_init_finished_mac(s) || !ssl3_finish_mac(s, msgs, sizeof(msgs))
        || !ssl3_digest_cached_records(s, 1))
        return {};
    tsrn_hs_keys &h = s->s3.hs;
    const EVP_MD *md = ssl_handshake_digest(s);
    const size_t n = (size_t)EVP_MD_get_size(md);
    const PathBytes psk(n, 0x5a), dhe(56, 0x42), hash(n, 0x11);
    const SSL3_ENC_METHOD *enc = s->ssl.method->enc;
    std::vector<PathBytes> out;
    auto keep = [&](const unsigned char *p, size_t len) { out.emplace_back(p, p + len); };
    auto traffic = [&](const unsigned char *in, const char *label, unsigned char *secret) {
        unsigned char key[EVP_MAX_KEY_LENGTH], ivb[EVP_MAX_IV_LENGTH], sn[EVP_MAX_KEY_LENGTH];
        unsigned char *iv = ivb;
        size_t kl = 0, il = 0, tl = 0;
        if (!derive_secret_key_and_iv(s, md, h.new_sym_enc, h.new_mac_pkey_type, h.new_hash, in,
                                      hash.data(), reinterpret_cast<const unsigned char *>(label),
                                      strlen(label), secret, sn, key, &kl, &iv, &il, &tl))
            return false;
        keep(secret, n);
        keep(key, kl);
        keep(iv, il);
        if (SSL_is_dtls(reinterpret_cast<SSL *>(s)))
            keep(sn, kl);
        return true;
    };
    unsigned char chs[TSRN_HS_SECRET_MAX], shs[TSRN_HS_SECRET_MAX], sec[TSRN_HS_SECRET_MAX];
    unsigned char fin[TSRN_MAX_HANDSHAKE_HASH];
    size_t ml = 0;
    bool ok = tls13_generate_secret(s, md, nullptr, with_psk ? psk.data() : nullptr,
                                    with_psk ? n : 0, h.early_secret);
    ok = ok && tls13_derive_handshake_secret(s, dhe.data(), dhe.size());
    if (ok) {
        keep(h.early_secret, n);
        keep(h.handshake_secret, n);
    }
    ok = ok && traffic(h.handshake_secret, "c hs traffic", chs)
         && tls13_derive_finished_key(s, md, chs, h.client_finished_secret, n)
         && traffic(h.handshake_secret, "s hs traffic", shs)
         && tls13_derive_finished_key(s, md, shs, h.server_finished_secret, n)
         && tls13_generate_master_secret(s, h.master_secret, h.handshake_secret, n, &ml);
    if (ok) {
        keep(h.client_finished_secret, n);
        keep(h.server_finished_secret, n);
        keep(h.master_secret, ml);
    }
    ok = ok
         && tls13_final_finish_mac(s, enc->server_finished_label, enc->server_finished_label_len, fin) == n;
    if (ok)
        keep(fin, n);
    ok = ok && traffic(h.master_secret, "c ap traffic", h.client_app_traffic_secret)
         && traffic(h.master_secret, "s ap traffic", sec)
         && tls13_final_finish_mac(s, enc->client_finished_label, enc->client_finished_label_len, fin) == n;
    if (ok)
        keep(fin, n);
    static const unsigned char kRes[] = "res master", kExp[] = "exp master";
    ok = ok && tls13_hkdf_expand(s, md, h.master_secret, kRes, 10, hash.data(), n, h.resumption_master_secret, n, 1)
         && tls13_hkdf_expand(s, md, h.master_secret, kExp, 10, hash.data(), n, h.exporter_master_secret, n, 1);
    if (!ok)
        return {};
    keep(h.resumption_master_secret, n);
    keep(h.exporter_master_secret, n);
    h.exporter_ready = 1;
    // An exporter output of several hash blocks, with and without a context.
    unsigned char exp[200];
    static const unsigned char kContext[] = {1, 2, 3};
    for (int use_context = 0; use_context < 2; use_context++) {
        if (!tls13_export_material(s, exp, sizeof(exp), "EXPORTER-paths", 14, kContext,
                                   sizeof(kContext), use_context))
            return {};
        keep(exp, sizeof(exp));
    }
    return out;
}

struct PathCase {
    const char *name;
    bool dtls;
    const char *suite;
    bool psk;
};

TEST(Tls13Paths, ProviderPathMatchesDirectPathAndIsHonoured)
{
    TSRN_LIB_CTX *lib = TSRN_LIB_CTX_new();
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(lib, "relay", relay_provider_init), 1);
    TSRN_PROVIDER *relay = TSRN_PROVIDER_load(lib, "relay");
    ASSERT_NE(relay, nullptr);
    const PathCase cases[] = {
        {"SHA-256", false, "TLS_AES_128_GCM_SHA256", false},
        {"SHA-384", false, "TLS_AES_256_GCM_SHA384", false},
        {"SHA-256 with a PSK", false, "TLS_CHACHA20_POLY1305_SHA256", true},
        {"SHA-384 with a PSK", false, "TLS_AES_256_GCM_SHA384", true},
        {"DTLS 1.3 SHA-256", true, "TLS_AES_128_GCM_SHA256", false},
    };
    for (const PathCase &pc : cases) {
        SCOPED_TRACE(pc.name);
        const SSL_METHOD *method = pc.dtls ? dtls13_method() : TLS_method();
        hs_test::Conn direct(method, true, pc.suite), via(method, true, pc.suite, lib);
        ASSERT_NE(direct.sc, nullptr);
        ASSERT_NE(via.sc, nullptr);
        const std::vector<PathBytes> a = run_schedule(direct, pc.psk), b = run_schedule(via, pc.psk);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b);
        // The default context ran the direct core; the relay's KDF and MAC
        // were honoured.
        EXPECT_NE(direct.sc->s3.hs.direct, nullptr);
        EXPECT_EQ(via.sc->s3.hs.direct, nullptr);
    }
    TSRN_PROVIDER_unload(relay);
    TSRN_LIB_CTX_free(lib);
}

}  // namespace
