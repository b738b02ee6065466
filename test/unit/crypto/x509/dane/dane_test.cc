// DANE in verification: the TLSA records danetool made for the checks
// certificates (test/vectors/dane, scripts/dane/regenerate.sh) match the
// certificate they were made for and stop matching when one byte changes;
// then one table for ordinals, the PKIX and DANE usages gating chain
// building, records carrying a certificate or a bare trust-anchor key,
// identity checks, malformed records and the raw-public-key path. Every
// expected verdict, error code and depth follows the verification rules,
// not a previous run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"
#include "tessarn/x509err.h"
#include "crypto/dane.h"
#include "../../../../../crypto/x509/x509_vfy_local.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int64_t kCheckTime = 1780272000;  // 2026-06-01T00:00:00Z

Bytes read_file(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    EXPECT_TRUE(f.good()) << rel;
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The certificates by short name.
const std::map<std::string, std::string> kFiles = {
    {"leaf", "x509_verify/checks/leaf.der"},
    {"int", "x509_verify/checks/int.der"},
    {"int_expired", "x509_verify/checks/int_expired.der"},
    {"root", "x509_verify/checks/root.der"},
    {"ec_leaf", "x509_verify/checks/ec_leaf.der"},
    {"ec_int", "x509_verify/checks/ec_int.der"},
    {"expired", "dane/selfsigned_expired.der"},
};

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};

X509 *cert(const std::string &name)
{
    static std::map<std::string, std::unique_ptr<X509, X509Free>> cache;
    auto &slot = cache[name];
    if (!slot) {
        const Bytes der = read_file(kFiles.at(name));
        const unsigned char *p = der.data();
        slot.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        EXPECT_NE(slot, nullptr) << name;
    }
    return slot.get();
}

struct Tlsa {
    int usage, selector, mtype;
    Bytes data;
};

Bytes from_hex(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// danetool's records: (certificate name, usage, selector, mtype) -> data.
struct DanetoolRecord {
    std::string name;
    Tlsa rec;
};
const std::vector<DanetoolRecord> &danetool_records()
{
    static const std::vector<DanetoolRecord> records = [] {
        std::vector<DanetoolRecord> out;
        std::ifstream f(TESSARN_TEST_VECTORS_DIR "/dane/tlsa.txt");
        std::string line;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream s(line);
            std::string file, hex;
            int u, sel, m;
            s >> file >> u >> sel >> m >> hex;
            std::string name;
            for (const auto &[n, path] : kFiles)
                if (path == file)
                    name = n;
            out.push_back({name, {u, sel, m, from_hex(hex)}});
        }
        return out;
    }();
    return records;
}

Tlsa rr(const std::string &name, int usage, int selector, int mtype)
{
    for (const DanetoolRecord &r : danetool_records())
        if (r.name == name && r.rec.usage == usage && r.rec.selector == selector
            && r.rec.mtype == mtype)
            return r.rec;
    ADD_FAILURE() << "no danetool record " << name << " " << usage << selector << mtype;
    return {};
}

// Full-data records: the certificate itself or certtool's SPKI of it.
Tlsa full(int usage, int selector, const std::string &name)
{
    const std::string base = kFiles.at(name);
    const std::string file = base.substr(base.rfind('/') + 1);
    return {usage, selector, 0,
            read_file(selector == 0 ? base : "dane/" + file.substr(0, file.size() - 4) + ".spki.der")};
}

Tlsa flip(Tlsa t)
{
    t.data[t.data.size() / 2] ^= 0x01;
    return t;
}

// One verification run and what it left behind.
struct Outcome {
    int ret = 0;
    int error = 0;
    int depth = 0;
    int match_depth = -1;
    int pkix_depth = -1;
    int bare = 0;
    int chain_len = 0;
    int ok_calls = 0;
    int store_lookups = 0;
    unsigned long err_reason = 0;
    bool matched_cert_ok = true;  // the matched certificate is the chain's at that depth
};

int g_ok_calls = 0;
int g_lookups = 0;

int count_ok(int ok, X509_STORE_CTX *)
{
    if (ok)
        ++g_ok_calls;
    return ok;
}

int counting_lookup(X509 **issuer, X509_STORE_CTX *ctx, X509 *x)
{
    ++g_lookups;
    return X509_STORE_CTX_find_issuer(issuer, ctx, x);
}

struct Scene {
    std::string leaf;  // "raw:<name>": that certificate's public key as a raw key
    std::vector<std::string> untrusted;
    std::vector<std::string> store;
    std::vector<Tlsa> records;
    bool dane = true;
    unsigned long dane_flags = 0;
    const char *host = nullptr;
    int sha256_ordinal = 1;
};

Outcome run(const Scene &s)
{
    ERR_clear_error();
    g_ok_calls = 0;
    g_lookups = 0;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  X509_STORE_free);
    for (const std::string &n : s.store)
        EXPECT_EQ(X509_STORE_add_cert(store.get(), cert(n)), 1);
    // The peer's chain without its leaf, possibly empty, as the TLS
    // library hands it over.
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    for (const std::string &n : s.untrusted)
        sk_X509_push(untrusted, cert(n));
    std::unique_ptr<SSL_DANE, decltype(&tsrn_dane_free)> dane(tsrn_dane_new(), tsrn_dane_free);
    EXPECT_EQ(tsrn_dane_set_mtype(dane.get(), 1, EVP_sha256(), static_cast<uint8_t>(s.sha256_ordinal)), 1);
    tsrn_dane_set_flags(dane.get(), s.dane_flags);
    for (const Tlsa &t : s.records)
        EXPECT_EQ(tsrn_dane_tlsa_add(dane.get(), static_cast<uint8_t>(t.usage),
                                     static_cast<uint8_t>(t.selector), static_cast<uint8_t>(t.mtype),
                                     t.data.data(), t.data.size()),
                  1);

    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    const bool raw = s.leaf.rfind("raw:", 0) == 0;
    if (raw) {
        EXPECT_EQ(X509_STORE_CTX_init_raw_key(ctx.get(), store.get(),
                                              X509_get0_pubkey(cert(s.leaf.substr(4)))),
                  1);
    } else {
        EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), cert(s.leaf), untrusted), 1);
    }
    X509_STORE_CTX_set_verify_cb(ctx.get(), count_ok);
    X509_STORE_CTX_set_get_issuer(ctx.get(), counting_lookup);
    X509_VERIFY_PARAM *vpm = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_time(vpm, static_cast<time_t>(kCheckTime));
    if (s.host != nullptr) {
        EXPECT_EQ(X509_VERIFY_PARAM_set1_host(vpm, s.host, 0), 1);
    }
    if (s.dane)
        X509_STORE_CTX_set0_dane(ctx.get(), dane.get());

    Outcome o;
    o.ret = X509_verify_cert(ctx.get());
    o.error = X509_STORE_CTX_get_error(ctx.get());
    o.depth = X509_STORE_CTX_get_error_depth(ctx.get());
    o.match_depth = dane->mdpth;
    o.pkix_depth = dane->pdpth;
    o.bare = ctx->anchor_is_bare_key;
    o.chain_len = sk_X509_num(ctx->chain);
    o.ok_calls = g_ok_calls;
    o.store_lookups = g_lookups;
    o.err_reason = static_cast<unsigned long>(ERR_GET_REASON(ERR_peek_last_error()));
    if (!raw && dane->mdpth >= 0 && !o.bare)
        o.matched_cert_ok = dane->mcert == sk_X509_value(ctx->chain, dane->mdpth)
                            && dane->mtlsa != nullptr;
    sk_X509_free(untrusted);
    ERR_clear_error();
    return o;
}

// ---- danetool's records ----

// Where each certificate sits when its records are tried, and what a
// matching and a changed record give. The leaves are verified with their
// intermediate offered and the root in the store; a CA's records are tried
// on it in the peer's chain (the peer sends the root too for DANE-TA on the
// root), except PKIX-TA on the root, which pins the store's copy.
struct DanetoolExpect {
    std::string name;
    int usage;
    Scene setup;
    int match_depth;      // verified, with the match recorded at this depth
    int nomatch_depth;    // changed record: rejected with 65 at this depth
};

TEST(DaneDanetool, RecordsMatchTheirCertificateAndNotAChangedByte)
{
    const std::vector<DanetoolExpect> table = {
        // DANE-EE: the leaf alone decides.
        {"leaf", 3, {"leaf", {"int"}, {"root"}, {}}, 0, 0},
        {"ec_leaf", 3, {"ec_leaf", {"ec_int"}, {"root"}, {}}, 0, 0},
        {"expired", 3, {"expired", {}, {}, {}}, 0, 0},
        // PKIX-EE: the pin and a store-anchored chain; an end-entity record
        // that does not match, with no trust-anchor record, ends at the leaf.
        {"leaf", 1, {"leaf", {"int"}, {"root"}, {}}, 0, 0},
        {"ec_leaf", 1, {"ec_leaf", {"ec_int"}, {"root"}, {}}, 0, 0},
        // DANE-TA on the peer's intermediate or root: the store is never
        // searched, so a changed record leaves the peer's chain untrusted.
        {"int", 2, {"leaf", {"int"}, {"root"}, {}}, 1, 1},
        {"ec_int", 2, {"ec_leaf", {"ec_int"}, {"root"}, {}}, 1, 1},
        {"root", 2, {"leaf", {"int", "root"}, {"root"}, {}}, 2, 2},
        // PKIX-TA on the peer's intermediate or on the store's root.
        {"int", 0, {"leaf", {"int"}, {"root"}, {}}, 1, 2},
        {"ec_int", 0, {"ec_leaf", {"ec_int"}, {"root"}, {}}, 1, 2},
        {"root", 0, {"leaf", {"int"}, {"root"}, {}}, 2, 2},
    };
    for (const DanetoolExpect &e : table) {
        for (int selector : {0, 1}) {
            for (int mtype : {1, 2}) {
                SCOPED_TRACE(e.name + " " + std::to_string(e.usage) + " "
                             + std::to_string(selector) + " " + std::to_string(mtype));
                Scene s = e.setup;
                s.records = {rr(e.name, e.usage, selector, mtype)};
                Outcome o = run(s);
                EXPECT_EQ(o.ret, 1);
                EXPECT_EQ(o.error, X509_V_OK);
                EXPECT_EQ(o.match_depth, e.match_depth);
                EXPECT_TRUE(o.matched_cert_ok);

                s.records = {flip(rr(e.name, e.usage, selector, mtype))};
                o = run(s);
                EXPECT_EQ(o.ret, 0);
                EXPECT_EQ(o.error, X509_V_ERR_DANE_NO_MATCH);
                EXPECT_EQ(o.depth, e.nomatch_depth);
                EXPECT_EQ(o.match_depth, -1);
            }
        }
    }
    // The self-signed certificate's PKIX-EE records match too, but PKIX
    // cannot anchor it: 18 for a chain of one.
    for (int selector : {0, 1}) {
        Outcome o = run({"expired", {}, {}, {rr("expired", 1, selector, 1)}});
        EXPECT_EQ(o.ret, 0);
        EXPECT_EQ(o.error, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
        EXPECT_EQ(o.match_depth, 0);
    }
}

// ---- The rules, one table ----

struct Case {
    const char *what;
    Scene setup;
    int ret;
    int error;
    int depth;        // error depth when error is not 0
    int match_depth;  // -1 none
    int chain_len;    // 0: not checked (raw keys have no chain)
    int bare;
    int ok_calls;            // -1: not checked
    int store_lookups;       // -1: not checked
    unsigned long err_reason;  // 0: not checked
};

TEST(DaneRules, VerdictsCodesAndMatchState)
{
    const Tlsa ee256 = rr("leaf", 3, 1, 1);
    const Tlsa ee512 = rr("leaf", 3, 1, 2);
    Tlsa short256 = ee256;
    short256.data.pop_back();
    Tlsa selector2 = ee256;
    selector2.selector = 2;
    Tlsa unknown_mtype = full(3, 1, "leaf");
    unknown_mtype.mtype = 9;

    const std::vector<Case> table = {
        // DANE-EE: no chain building, times or signatures; one success call.
        {"DANE-EE, expired self-signed leaf", {"expired", {}, {}, {rr("expired", 3, 1, 1)}},
         1, 0, 0, 0, 1, 0, 1, 0, 0},
        {"DANE-EE, full certificate", {"leaf", {}, {}, {full(3, 0, "leaf")}}, 1, 0, 0, 0, 1, 0, 1, 0, 0},
        {"DANE-EE, full SPKI", {"leaf", {}, {}, {full(3, 1, "leaf")}}, 1, 0, 0, 0, 1, 0, 1, 0, 0},
        {"DANE-EE, matching type without digest compares whole", {"leaf", {}, {}, {unknown_mtype}},
         1, 0, 0, 0, 1, 0, 1, 0, 0},
        // Ordinals: only the most preferred digest of a usage and selector.
        {"SHA-512 preferred, changed: matching SHA-256 ignored",
         {"leaf", {"int"}, {"root"}, {ee256, flip(ee512)}}, 0, 65, 0, -1, 1, 0, 0, 0, 0},
        {"SHA-256 raised above SHA-512: it decides",
         {"leaf", {"int"}, {"root"}, {ee256, flip(ee512)}, true, 0, nullptr, 3},
         1, 0, 0, 0, 1, 0, 1, 0, 0},
        {"SHA-256 raised, changed: matching SHA-512 ignored",
         {"leaf", {"int"}, {"root"}, {flip(ee256), ee512}, true, 0, nullptr, 3},
         0, 65, 0, -1, 1, 0, 0, 0, 0},
        {"full data is compared below a digest", {"leaf", {}, {}, {flip(ee512), full(3, 1, "leaf")}},
         1, 0, 0, 0, 1, 0, 1, 0, 0},
        // PKIX usages only add a pin to ordinary validation.
        {"PKIX-EE match, no anchor in the store", {"leaf", {"int"}, {}, {rr("leaf", 1, 1, 1)}},
         0, 20, 1, 0, 2, 0, -1, -1, 0},
        {"PKIX-EE match and a store anchor", {"leaf", {"int"}, {"root"}, {rr("leaf", 1, 1, 1)}},
         1, 0, 0, 0, 3, 0, -1, -1, 0},
        {"PKIX-TA pin on the root, store anchor", {"leaf", {"int"}, {"root"}, {rr("root", 0, 0, 2)}},
         1, 0, 0, 2, 3, 0, -1, -1, 0},
        // DANE-only record sets never consult the store.
        {"DANE-TA mismatch, root in the store unused",
         {"leaf", {"int"}, {"root"}, {flip(rr("int", 2, 1, 1))}}, 0, 65, 1, -1, 2, 0, 0, 0, 0},
        {"DANE-TA match, store unused", {"leaf", {"int"}, {"root"}, {rr("int", 2, 1, 1)}},
         1, 0, 0, 1, 2, 0, -1, 0, 0},
        {"DANE-TA never names a store certificate",
         {"leaf", {"int"}, {"root"}, {rr("root", 2, 1, 1), flip(rr("leaf", 1, 1, 1))}},
         0, 65, 2, -1, 3, 0, -1, -1, 0},
        {"DANE-EE mismatch falls to a DANE-TA match",
         {"leaf", {"int"}, {}, {flip(ee256), rr("int", 2, 0, 1)}}, 1, 0, 0, 1, 2, 0, -1, 0, 0},
        // Trust anchors carried by the records.
        {"DANE-TA certificate from the record completes the chain",
         {"leaf", {}, {}, {full(2, 0, "int")}}, 1, 0, 0, 1, 2, 0, -1, 0, 0},
        {"bare trust-anchor key signed the top certificate",
         {"leaf", {"int"}, {}, {full(2, 1, "root")}}, 1, 0, 0, 1, 2, 1, -1, 0, 0},
        {"bare key: the top certificate's times are still checked",
         {"leaf", {"int_expired"}, {}, {full(2, 1, "root")}}, 0, 10, 1, 1, 2, 1, -1, 0, 0},
        {"bare key that signed nothing here", {"leaf", {"int"}, {}, {full(2, 1, "ec_int")}},
         0, 65, 1, -1, 2, 0, -1, 0, 0},
        // Identity checks after a DANE-EE match, and the flag that skips them.
        {"DANE-EE, host name mismatch", {"leaf", {}, {}, {ee256}, true, 0, "other.example.net"},
         0, 62, 0, 0, 1, 0, 0, 0, 0},
        {"DANE-EE, identity checks skipped",
         {"leaf", {}, {}, {ee256}, true, kDaneFlagNoIdentityChecks, "other.example.net"},
         1, 0, 0, 0, 1, 0, 1, 0, 0},
        // Malformed records: ignored when they cannot match, refused when
        // their selector is unknown.
        {"digest one byte short is ignored", {"leaf", {"int"}, {"root"}, {short256}},
         0, 65, 0, -1, 1, 0, 0, 0, 0},
        {"unknown selector", {"leaf", {}, {}, {selector2}}, -1, 17, 0, -1, 1, 0, 0, 0,
         X509_R_BAD_SELECTOR},
        // Raw public keys: DANE-EE records of the key alone.
        {"raw key, DANE-EE SHA-256", {"raw:leaf", {}, {}, {ee256}}, 1, 0, 0, 0, 0, 0, 1, 0, 0},
        {"raw key, no ordinals: a changed SHA-512 does not hide SHA-256",
         {"raw:leaf", {}, {}, {flip(ee512), ee256}}, 1, 0, 0, 0, 0, 0, 1, 0, 0},
        {"raw key, full SPKI", {"raw:leaf", {}, {}, {full(3, 1, "leaf")}}, 1, 0, 0, 0, 0, 0, 1, 0, 0},
        {"raw key, another key's record", {"raw:leaf", {}, {}, {rr("ec_leaf", 3, 1, 1)}},
         0, 65, 0, -1, 0, 0, 0, 0, 0},
        {"raw key, certificate selector never applies", {"raw:leaf", {}, {}, {rr("leaf", 3, 0, 1)}},
         0, 65, 0, -1, 0, 0, 0, 0, 0},
        {"raw key, trust-anchor records never apply", {"raw:leaf", {}, {}, {rr("int", 2, 1, 1)}},
         0, 65, 0, -1, 0, 0, 0, 0, 0},
        {"raw key without DANE", {"raw:leaf", {}, {}, {ee256}, false}, 0, 95, 0, -1, 0, 0, 0, 0, 0},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        const Outcome o = run(c.setup);
        EXPECT_EQ(o.ret, c.ret);
        EXPECT_EQ(o.error, c.error);
        if (c.error != 0) {
            EXPECT_EQ(o.depth, c.depth);
        }
        EXPECT_EQ(o.match_depth, c.match_depth);
        if (c.chain_len != 0) {
            EXPECT_EQ(o.chain_len, c.chain_len);
        }
        EXPECT_EQ(o.bare, c.bare);
        if (c.ok_calls >= 0) {
            EXPECT_EQ(o.ok_calls, c.ok_calls);
        }
        if (c.store_lookups >= 0) {
            EXPECT_EQ(o.store_lookups, c.store_lookups);
        }
        if (c.err_reason != 0) {
            EXPECT_EQ(o.err_reason, c.err_reason);
        }
        EXPECT_TRUE(o.matched_cert_ok);
    }
}

// ---- The record ----

TEST(DaneRecord, RefusesWhatCannotBeKept)
{
    std::unique_ptr<SSL_DANE, decltype(&tsrn_dane_free)> dane(tsrn_dane_new(), tsrn_dane_free);
    const Bytes spki = full(2, 1, "root").data;
    const Bytes der = full(2, 0, "int").data;
    Bytes spki_trailing = spki;
    spki_trailing.push_back(0);
    const Bytes junk(32, 0x5a);
    struct Refused {
        const char *what;
        int usage, selector, mtype;
        const Bytes *data;
        size_t len;
    } refused[] = {
        {"unknown usage", 4, 1, 1, &junk, junk.size()},
        {"no data", 3, 1, 1, &junk, 0},
        {"DANE-TA certificate that does not decode", 2, 0, 0, &junk, junk.size()},
        {"DANE-TA key that does not decode", 2, 1, 0, &junk, junk.size()},
        {"DANE-TA key with a trailing byte", 2, 1, 0, &spki_trailing, spki_trailing.size()},
        {"DANE-TA certificate cut short", 2, 0, 0, &der, der.size() - 1},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(tsrn_dane_tlsa_add(dane.get(), static_cast<uint8_t>(r.usage),
                                     static_cast<uint8_t>(r.selector), static_cast<uint8_t>(r.mtype),
                                     r.data->data(), r.len),
                  0);
    }
    EXPECT_EQ(tsrn_dane_tlsa_add(dane.get(), 3, 1, 1, nullptr, 32), 0);
    EXPECT_EQ(sk_danetls_record_num(dane->trecs), 0);
    EXPECT_EQ(dane->umask, 0u);
    EXPECT_EQ(sk_X509_num(dane->certs), 0);
    EXPECT_EQ(tsrn_dane_set_mtype(dane.get(), 0, EVP_sha256(), 5), 0);

    // Accepted records keep usages, selectors and preferred digests
    // together, highest first; whole DANE-TA data is decoded once.
    const Tlsa kept[] = {rr("leaf", 3, 1, 1), rr("int", 2, 0, 1), full(2, 1, "root"),
                         rr("leaf", 3, 1, 2), full(2, 0, "int"), rr("leaf", 3, 0, 1),
                         rr("leaf", 1, 1, 1)};
    for (const Tlsa &t : kept)
        EXPECT_EQ(tsrn_dane_tlsa_add(dane.get(), static_cast<uint8_t>(t.usage),
                                     static_cast<uint8_t>(t.selector), static_cast<uint8_t>(t.mtype),
                                     t.data.data(), t.data.size()),
                  1);
    std::vector<std::string> order;
    for (int i = 0; i < sk_danetls_record_num(dane->trecs); i++) {
        const danetls_record *r = sk_danetls_record_value(dane->trecs, i);
        order.push_back(std::to_string(r->usage) + std::to_string(r->selector)
                        + std::to_string(r->mtype) + (r->spki != nullptr ? "k" : ""));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"312", "311", "301", "210k", "201", "200", "111"}));
    EXPECT_EQ(dane->umask, 0xEu);
    ASSERT_EQ(sk_X509_num(dane->certs), 1);
    EXPECT_EQ(X509_cmp(sk_X509_value(dane->certs, 0), cert("int")), 0);
}

}  // namespace
