// The certificate set: per-connection copies, slots and lookups, chains set,
// added and built, peer verification on certtool chains, and CA-name lists
// from files, directories and stores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "config_fixtures.h"
#include "internal/obj_nids.h"
#include "temp_path.h"
#include "tessarn/x509_cert.h"

namespace {

using cfgtest::load_cert;
using cfgtest::load_key;
using cfgtest::Pair;

// Loads the RSA material that most tests of the certificate set share. The four pointers belong to
// this struct and are freed at the end of the test, so a test that hands one to another owner must
// add a reference first. A file that cannot be read leaves a null pointer, which is why a test
// asserts ok() before it uses them.
struct CertFiles {
    X509 *root = load_cert("root-ca.pem");
    X509 *inter = load_cert("int-ca.pem");
    X509 *leaf = load_cert("rsa-leaf.pem");
    EVP_PKEY *key = load_key("rsa-leaf.key");
    ~CertFiles()
    {
        X509_free(root);
        X509_free(inter);
        X509_free(leaf);
        EVP_PKEY_free(key);
    }
    bool ok() const { return root && inter && leaf && key; }
};

// Puts the leaf and its key into the RSA slot of a set.
void fill_rsa_slot(CERT *c, X509 *x, EVP_PKEY *k)
{
    // The slot needs references of its own, because CertFiles still frees its pointers when the
    // test ends. A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(X509_up_ref(x));
    ASSERT_TRUE(EVP_PKEY_up_ref(k));
    c->pkeys[SSL_PKEY_RSA].x509 = x;
    c->pkeys[SSL_PKEY_RSA].privatekey = k;
    // Makes the RSA slot the current one. Chain calls on the context act on the slot that key
    // points to, so a test fills the slot before it adds or builds a chain.
    c->key = &c->pkeys[SSL_PKEY_RSA];
}

// Fills one slot, a one-element chain and a scheme list, duplicates the set, and tells shared from
// copied by comparing pointers: equal for the certificate, different for the chain stack and the
// scheme array.
TEST(CertSet, DuplicateSharesCertificatesAndCopiesLists)
{
    CertFiles f;
    ASSERT_TRUE(f.ok());
    Pair p(TLS_method());
    CERT *c = p.ctx->cert;
    fill_rsa_slot(c, f.leaf, f.key);
    // Lands in the RSA slot, the current one since fill_rsa_slot. The add1 form leaves f.inter
    // with the test, so no extra reference is taken here.
    ASSERT_EQ(SSL_CTX_add1_chain_cert(p.ctx, f.inter), 1);
    ASSERT_EQ(SSL_CTX_set1_sigalgs_list(p.ctx, "ed25519:rsa_pss_rsae_sha256"), 1);
    c->sec_level = 3;
    CERT *d = ssl_cert_dup(c);
    ASSERT_NE(d, nullptr);
    // The checks use index 0 while the slot was filled through SSL_PKEY_RSA, so they rely on that
    // constant being 0.
    EXPECT_EQ(d->pkeys[0].x509, f.leaf) << "the same certificate, with a new reference";
    EXPECT_NE(d->pkeys[0].chain, c->pkeys[0].chain);
    EXPECT_EQ(TESSARN_sk_num(d->pkeys[0].chain), 1);
    // The current-slot pointer points into the set's own array. Copied as it stands it would still
    // aim at the slots of c, so the duplicate has to aim it at the same index of its own array.
    EXPECT_EQ(d->key, &d->pkeys[0]);
    EXPECT_EQ(d->sec_level, 3);
    ASSERT_EQ(d->conf_sigalgslen, 2u);
    EXPECT_NE(d->conf_sigalgs, c->conf_sigalgs);
    // 0x0807 is the code point of ed25519, the first name in the list set above, so the order of
    // the list survives the copy.
    EXPECT_EQ(d->conf_sigalgs[0], 0x0807);
    // The copy is released first, so the check after it sees whether the original still holds its
    // certificate. The context goes on using c until p is destroyed.
    ssl_cert_free(d);
    EXPECT_EQ(c->pkeys[0].x509, f.leaf) << "the original keeps its slot";
}

TEST(CertSet, KeyTypeLookups)
{
    CertFiles f;
    ASSERT_TRUE(f.ok());
    Pair p(TLS_method());
    // 99 matches no slot expected below, so a lookup that succeeds without writing the index is
    // noticed.
    size_t idx = 99;
    EVP_PKEY *ec = load_key("p256-leaf.key");
    EVP_PKEY *ed = load_key("ed25519-leaf.key");
    EVP_PKEY *pss = load_key("rsapss-leaf.key");
    ASSERT_NE(ssl_cert_lookup_by_pkey(f.key, &idx, p.ctx), nullptr);
    EXPECT_EQ(idx, (size_t)SSL_PKEY_RSA);
    ASSERT_NE(ssl_cert_lookup_by_pkey(ec, &idx, p.ctx), nullptr);
    EXPECT_EQ(idx, (size_t)SSL_PKEY_ECC);
    ASSERT_NE(ssl_cert_lookup_by_pkey(ed, &idx, p.ctx), nullptr);
    EXPECT_EQ(idx, (size_t)SSL_PKEY_ED25519);
    // An RSA-PSS key has a slot of its own and must not be reported as plain RSA.
    ASSERT_NE(ssl_cert_lookup_by_pkey(pss, &idx, p.ctx), nullptr);
    EXPECT_EQ(idx, (size_t)SSL_PKEY_RSA_PSS_SIGN);
    ASSERT_NE(ssl_cert_lookup_by_nid(NID_ED448, &idx, p.ctx), nullptr);
    EXPECT_EQ(idx, (size_t)SSL_PKEY_ED448);
    // The built-in slots take indexes 0 to 8 and provider slots follow from 9. With two provider
    // entries the last valid index would be 10, and 9 + 2 = 11 the first one past the end, which
    // must give null.
    EXPECT_EQ(ssl_cert_lookup_by_idx(9 + p.ctx->sigalg_cert_info_len, p.ctx), nullptr);
    EXPECT_EQ(ssl_cert_slot_disabled(p.ctx, 9), 0) << "provider slots are never disabled";
    EVP_PKEY_free(ec);
    EVP_PKEY_free(ed);
    EVP_PKEY_free(pss);
}

TEST(CertSet, CurrentSlotSelection)
{
    CertFiles f;
    ASSERT_TRUE(f.ok());
    Pair p(TLS_method());
    CERT *c = p.ctx->cert;
    // A new context has no certificate, so a search for the first usable slot finds nothing and
    // reports 0.
    EXPECT_EQ(ssl_cert_set_current(c, SSL_CERT_SET_FIRST), 0) << "no slot with certificate and key";
    fill_rsa_slot(c, f.leaf, f.key);
    // Moves the current slot away from the filled one. Otherwise the check on c->key would pass
    // even if the call changed nothing.
    c->key = &c->pkeys[SSL_PKEY_ECC];
    EXPECT_EQ(ssl_cert_set_current(c, SSL_CERT_SET_FIRST), 1);
    EXPECT_EQ(c->key, &c->pkeys[SSL_PKEY_RSA]);
    // RSA is the only filled slot and already the current one, so there is no next slot to move
    // to.
    EXPECT_EQ(ssl_cert_set_current(c, SSL_CERT_SET_NEXT), 0);
    // 3 is neither the first nor the next operation and is refused.
    EXPECT_EQ(ssl_cert_set_current(c, 3), 0);
    c->key = &c->pkeys[SSL_PKEY_ECC];
    X509 *copy = load_cert("rsa-leaf.pem");  // equal, not the same object
    // The match is by certificate content, so a second load of the same file selects the slot
    // although the pointers differ.
    EXPECT_EQ(ssl_cert_select_current(c, copy), 1);
    EXPECT_EQ(c->key, &c->pkeys[SSL_PKEY_RSA]);
    EXPECT_EQ(ssl_cert_select_current(c, f.root), 0);
    // Selecting only compares, so the copy still belongs to the test.
    X509_free(copy);
}

// Takes one slot through the ways of building its chain. The steps depend on each other: the store
// gains the root first, the intermediate arrives later as the slot's chain, and each successful
// build replaces that chain, which the next build then reads.
TEST(CertChain, BuildTrustedUntrustedIgnoredAndRootless)
{
    CertFiles f;
    ASSERT_TRUE(f.ok());
    Pair p(TLS_method());
    fill_rsa_slot(p.ctx->cert, f.leaf, f.key);
    ERR_clear_error();
    // The intermediate is nowhere yet: unverifiable.
    ASSERT_TRUE(X509_STORE_add_cert(p.ctx->cert_store, f.root));
    // The store holds the root, but the leaf was issued by the intermediate, so without it no path
    // from leaf to root can be formed.
    EXPECT_EQ(SSL_CTX_build_cert_chain(p.ctx, 0), 0);
    int reason = 0;
    const std::string text = cfgtest::take_error_text(&reason);
    EXPECT_EQ(reason, ERR_GET_REASON(SSL_R_CERTIFICATE_VERIFY_FAILED));
    // rfind with position 0 is a test for a prefix; what follows the colon is left open.
    EXPECT_EQ(text.rfind("Verify error:", 0), 0u) << text;
    // 2 tells the caller that a chain was built although verification failed; 1 is kept for a
    // verified one.
    EXPECT_EQ(SSL_CTX_build_cert_chain(p.ctx, SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR), 2);
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_DATA);  // the clear flag empties the queue
    EXPECT_EQ(SSL_CTX_build_cert_chain(p.ctx, SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR
                                                  | SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR),
              2);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // With the intermediate as untrusted chain: the whole path, root last.
    TESSARN_STACK *chain = TESSARN_sk_new_null();
    // The set0 call below takes over the stack together with its elements, while CertFiles still
    // frees its own pointer, so the element needs a second reference.
    ASSERT_TRUE(X509_up_ref(f.inter));
    TESSARN_sk_push(chain, f.inter);
    ASSERT_EQ(SSL_CTX_set0_chain(p.ctx, chain), 1);
    // The untrusted flag lets the build use the slot's present chain as helper certificates. That
    // supplies the link missing before: leaf, intermediate, then the root from the store.
    ASSERT_EQ(SSL_CTX_build_cert_chain(p.ctx, SSL_BUILD_CHAIN_FLAG_UNTRUSTED), 1);
    TESSARN_STACK *built = nullptr;
    SSL_CTX_get0_chain_certs(p.ctx, &built);
    // The stored chain leaves out the leaf, which the slot holds already. Two entries remain: the
    // intermediate at index 0 and the root at index 1.
    ASSERT_EQ(TESSARN_sk_num(built), 2);
    EXPECT_EQ(X509_cmp(static_cast<X509 *>(TESSARN_sk_value(built, 0)), f.inter), 0);
    EXPECT_EQ(X509_cmp(static_cast<X509 *>(TESSARN_sk_value(built, 1)), f.root), 0);
    // This build starts from the chain stored by the previous one, intermediate and root, and so
    // also shows that a root already in the list is taken out.
    ASSERT_EQ(SSL_CTX_build_cert_chain(p.ctx, SSL_BUILD_CHAIN_FLAG_UNTRUSTED
                                                  | SSL_BUILD_CHAIN_FLAG_NO_ROOT),
              1);
    // The list is borrowed from the slot and the rebuild has replaced it, so the pointer must be
    // fetched again.
    SSL_CTX_get0_chain_certs(p.ctx, &built);
    ASSERT_EQ(TESSARN_sk_num(built), 1) << "the self-signed root is dropped";
    // No certificate in the current slot.
    p.ctx->cert->key = &p.ctx->cert->pkeys[SSL_PKEY_ECC];
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_build_cert_chain(p.ctx, 0), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_NO_CERTIFICATE_SET)));
}

TEST(CertChain, ChainChangesPassTheKeyCheck)
{
    CertFiles f;
    ASSERT_TRUE(f.ok());
    Pair p(TLS_method());
    SSL_CTX_set_security_level(p.ctx, 4);  // 192 bits: the P-256 intermediate is too weak
    ERR_clear_error();
    // The key check comes before the change: the refused call leaves the chain pointer null
    // instead of an empty list. No certificate is set in the slot, and a chain can be added all
    // the same.
    EXPECT_EQ(SSL_CTX_add1_chain_cert(p.ctx, f.inter), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_CA_KEY_TOO_SMALL)));
    EXPECT_EQ(p.ctx->cert->key->chain, nullptr);
    SSL_CTX_set_security_level(p.ctx, 2);
    EXPECT_EQ(SSL_CTX_add1_chain_cert(p.ctx, f.inter), 1);
    EXPECT_EQ(SSL_CTX_set1_chain(p.ctx, nullptr), 1) << "a null list removes the chain";
    EXPECT_EQ(p.ctx->cert->key->chain, nullptr);
}

// Verifies the same peer list three times, changing one thing each time, so that each expected
// error has a single cause. The store holds only the root; the intermediate has to come from the
// peer.
TEST(PeerVerify, CerttoolChainsThroughTheVerifyStore)
{
    CertFiles f;
    ASSERT_TRUE(f.ok());
    Pair p(TLS_client_method());
    X509_STORE *vs = X509_STORE_new();
    ASSERT_TRUE(X509_STORE_add_cert(vs, f.root));
    ASSERT_EQ(SSL_ctrl(p.ssl, SSL_CTRL_SET_VERIFY_CERT_STORE, 0, vs), 1);  // taken over
    TESSARN_STACK *peer = TESSARN_sk_new_null();
    // The stack only borrows these certificates. That is why it is released below with the plain
    // free, which leaves the elements alone. The certificate to verify comes first, and the rest
    // serve as helpers.
    TESSARN_sk_push(peer, f.leaf);
    TESSARN_sk_push(peer, f.inter);
    EXPECT_EQ(ssl_verify_cert_chain(p.sc(), peer), 1);
    EXPECT_EQ(p.sc()->verify_result, 0);
    // Leaf, intermediate and root: the verified chain includes the trust anchor, which the peer
    // did not send.
    EXPECT_EQ(TESSARN_sk_num(p.sc()->verified_chain), 3);
    // Expired leaf.
    X509 *expired = load_cert("expired-leaf.pem");
    ASSERT_NE(expired, nullptr);
    TESSARN_sk_set(peer, 0, expired);
    EXPECT_EQ(ssl_verify_cert_chain(p.sc(), peer), 0);
    EXPECT_EQ(p.sc()->verify_result, X509_V_ERR_CERT_HAS_EXPIRED);
    // Without the intermediate.
    TESSARN_sk_set(peer, 0, f.leaf);
    // Drops the intermediate from the end of the list. The good leaf was put back just before, so
    // that the expiry error cannot hide the missing issuer.
    TESSARN_sk_pop(peer);
    EXPECT_EQ(ssl_verify_cert_chain(p.sc(), peer), 0);
    EXPECT_EQ(p.sc()->verify_result, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    // Both a list and a raw key, neither, or an empty list.
    EXPECT_EQ(ssl_verify_internal(p.sc(), peer, f.key), 0);
    EXPECT_EQ(ssl_verify_internal(p.sc(), nullptr, nullptr), 0);
    TESSARN_STACK *empty = TESSARN_sk_new_null();
    EXPECT_EQ(ssl_verify_internal(p.sc(), empty, nullptr), 0);
    EXPECT_EQ(ssl_verify_internal(p.sc(), empty, f.key), 0);
    TESSARN_sk_free(empty);
    TESSARN_sk_free(peer);
    X509_free(expired);
}

size_t count_names(const TESSARN_STACK *sk) { return (size_t)TESSARN_sk_num(sk); }

// Frees the names along with the stack, for lists that stay with the test. A list handed to a
// context or connection must not come through here, since its new owner frees it.
void free_names(TESSARN_STACK *sk)
{
    TESSARN_sk_pop_free(sk, reinterpret_cast<TESSARN_sk_freefunc>(X509_NAME_free));
}

TEST(CaNames, FromFileDirectoryAndStore)
{
    TESSARN_STACK *names = TESSARN_sk_new_null();
    ASSERT_EQ(SSL_add_file_cert_subjects_to_stack(names, cfgtest::cert_path("rsa-chain.pem").c_str()), 1);
    EXPECT_EQ(count_names(names), 2u);
    // The intermediate's subject came in with the chain file already. Finding nothing new to add
    // is still a success.
    ASSERT_EQ(SSL_add_file_cert_subjects_to_stack(names, cfgtest::cert_path("int-ca.pem").c_str()), 1);
    EXPECT_EQ(count_names(names), 2u) << "a name already listed is not added again";
    EXPECT_EQ(SSL_add_file_cert_subjects_to_stack(names, "certs/no-such-file.pem"), 0);
    ERR_clear_error();
    EXPECT_EQ(SSL_add_file_cert_subjects_to_stack(names, nullptr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
    free_names(names);

    // A directory holding two roots with the same subject, and a sub-folder.
    std::string tmpl = temp_template("cadir");
    // mkdtemp replaces the end of the template in place, so the real name can only be copied from
    // tmpl after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string dir = tmpl;
    for (const char *f : {"root-ca.pem", "root-ca-2.pem"}) {
        const std::string src = cfgtest::cert_path(f), dst = dir + "/" + f;
        // A relative link target would be resolved from the new directory, not from the working
        // directory that cert_path counts on, so the link needs the absolute path.
        char *abs = realpath(src.c_str(), nullptr);
        ASSERT_NE(abs, nullptr);
        const int r = symlink(abs, dst.c_str());
        // Freed before the assertion, which may leave the test.
        free(abs);
        ASSERT_EQ(r, 0);
    }
    // An entry that is not a certificate file must be passed over without failing the whole
    // directory.
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    names = TESSARN_sk_new_null();
    EXPECT_EQ(SSL_add_dir_cert_subjects_to_stack(names, dir.c_str()), 1);
    EXPECT_EQ(count_names(names), 1u) << "the same subject twice is added once";
    free_names(names);
    names = TESSARN_sk_new_null();
    EXPECT_EQ(SSL_add_dir_cert_subjects_to_stack(names, (dir + "/missing").c_str()), 0);
    ERR_clear_error();
    EXPECT_EQ(SSL_add_store_cert_subjects_to_stack(names, cfgtest::cert_path("rsa-chain.pem").c_str()), 1);
    EXPECT_EQ(count_names(names), 2u);
    free_names(names);
    // rmdir removes only empty directories, so the links go first, then the sub-folder, then the
    // directory itself.
    for (const char *f : {"root-ca.pem", "root-ca-2.pem"})
        unlink((dir + "/" + f).c_str());
    rmdir((dir + "/sub").c_str());
    rmdir(dir.c_str());
}

TEST(CaNames, ConnectionListOrElseTheContexts)
{
    Pair p(TLS_server_method());
    TESSARN_STACK *names = TESSARN_sk_new_null();
    ASSERT_EQ(SSL_add_file_cert_subjects_to_stack(names, cfgtest::cert_path("root-ca.pem").c_str()), 1);
    // The context takes over the list, so the test does not free it. The pointer comparison shows
    // that a connection without a list hands out this very object.
    SSL_CTX_set_ca_names(p.ctx, names);
    EXPECT_EQ(SSL_get_ca_names(p.ssl), names);
    // An empty list is still a list: once set on the connection it hides the context's names
    // instead of falling back to them.
    TESSARN_STACK *own = TESSARN_sk_new_null();
    SSL_set_ca_names(p.ssl, own);
    EXPECT_EQ(SSL_get_ca_names(p.ssl), own);
    EXPECT_EQ(SSL_get_client_ca_names(p.ssl), p.ctx->client_ca_names) << "server: the context's";
}

}  // namespace
