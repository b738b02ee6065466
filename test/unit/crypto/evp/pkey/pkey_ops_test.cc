// Key exchange with the peer's public-key check, asymmetric encryption and
// (authenticated) key encapsulation over the fixture.
#include "pkey_test_util.h"

namespace {

// The result has the length of a, and b is indexed up to that length, so b must be at least as
// long; extra bytes in b are ignored.
Bytes xor_bytes(const Bytes &a, const Bytes &b)
{
    Bytes r(a.size());
    for (size_t i = 0; i < a.size(); i++)
        r[i] = a[i] ^ b[i];
    return r;
}

// One context runs through most of the test, so the order matters: kb must be set before deriving,
// and the later switch to signing ends the derive operation.
TEST_F(PkeyTest, DeriveWithPeerCheck)
{
    Bytes pa = priv_bytes(1), pb = priv_bytes(40);
    EVP_PKEY *ka = make_key('a', pa, "g");
    EVP_PKEY *kb = make_key('b', pb, "g");
    Bytes badpub(32, 3);
    // The changed first byte does not stop the import, since make_key still returns a key; it only
    // shows up when the peer is validated.
    badpub[0] = 0xFF;
    EVP_PKEY *bad = make_key('b', {}, "g", badpub);
    ASSERT_NE(bad, nullptr);

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(lib, ka, nullptr);
    ASSERT_EQ(EVP_PKEY_derive_init(ctx), 1);
    // The peer lives in the other instance: it is checked, then
    // transferred to the exchange's key manager.
    ASSERT_EQ(EVP_PKEY_derive_set_peer(ctx, kb), 1);
    // The log prefix shows that validation ran in instance b, where the peer lives, although the
    // exchange key belongs to instance a.
    EXPECT_TRUE(fake_pkey_log().has("b:validate:2/0"));
    EXPECT_EQ(EVP_PKEY_CTX_get0_peerkey(ctx), kb);
    size_t len = 0;
    // A null output buffer asks only for the length, which then sizes the secret.
    ASSERT_EQ(EVP_PKEY_derive(ctx, nullptr, &len), 1);
    EXPECT_EQ(len, 32u);
    Bytes secret(len);
    ASSERT_EQ(EVP_PKEY_derive(ctx, secret.data(), &len), 1);
    // The fake exchange XORs the two public keys, so the expected value can be computed here and
    // does not depend on which side derives.
    EXPECT_EQ(secret, xor_bytes(pub_of(pa), pub_of(pb)));

    // A peer that fails the check leaves the previous peer in place.
    EXPECT_EQ(EVP_PKEY_derive_set_peer(ctx, bad), -1);
    EXPECT_EQ(EVP_PKEY_CTX_get0_peerkey(ctx), kb);
    // Without the check it is taken.
    EXPECT_EQ(EVP_PKEY_derive_set_peer_ex(ctx, bad, 0), 1);

    // A buffer without a length pointer is refused, because the call has nowhere to read the room
    // or store the size.
    EXPECT_EQ(EVP_PKEY_derive(ctx, secret.data(), nullptr), -1);
    EXPECT_EVP_ERROR(ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_EQ(EVP_PKEY_derive_set_peer(nullptr, kb), -1);

    // Derive on a signing context.
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_derive(ctx, secret.data(), &len), -1);
    EXPECT_EVP_ERROR(EVP_R_OPERATION_NOT_INITIALIZED);
    // kb passed the check earlier, so this refusal comes from the context's operation. The result
    // is -2, whereas derive returns -1 in the same state.
    EXPECT_EQ(EVP_PKEY_derive_set_peer(ctx, kb), -2);
    EXPECT_EVP_ERROR(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);

    // A context made from a name: an empty key of the key manager is made.
    EVP_PKEY_CTX *named = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", props('a'));
    ASSERT_EQ(EVP_PKEY_derive_init(named), 1);
    ASSERT_NE(EVP_PKEY_CTX_get0_pkey(named), nullptr);
    // The duplicate is taken after the init and must carry the provider operation over, not just
    // the key manager's name.
    EVP_PKEY_CTX *dup = EVP_PKEY_CTX_dup(named);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(evp_pkey_ctx_state(dup), EVP_PKEY_STATE_PROVIDER);
    EVP_PKEY_CTX_free(dup);
    EVP_PKEY_CTX_free(named);
    EXPECT_EQ(EVP_PKEY_derive_init(nullptr), -2);

    EVP_PKEY_CTX_free(ctx);
    for (EVP_PKEY *p : {ka, kb, bad})
        EVP_PKEY_free(p);
}

// One key serves both directions, and each init call switches the same context over, which is why
// the opposite operation is refused after each init.
TEST_F(PkeyTest, EncryptAndDecrypt)
{
    Bytes priv = priv_bytes(7);
    EVP_PKEY *k = make_key('b', priv, "g");
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(lib, k, nullptr);
    const Bytes msg = {'s', 'e', 'c', 'r', 'e', 't'};
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_encrypt(ctx, nullptr, &len, msg.data(), msg.size()), 1);
    Bytes ct(len);
    ASSERT_EQ(EVP_PKEY_encrypt(ctx, ct.data(), &len, msg.data(), msg.size()), 1);
    const Bytes pub = pub_of(priv);
    // The fake cipher XORs the message with the start of the public key: six message bytes use
    // pub[0] to pub[5], so ct[0] is 's' ^ pub[0].
    EXPECT_EQ(ct, xor_bytes(msg, Bytes(pub.begin(), pub.begin() + 6)));
    // Room too small: the provider's failure is reported in this layer.
    size_t small = 2;
    // A separate length of 2 for a six-byte message provokes the failure and leaves len untouched.
    EXPECT_EQ(EVP_PKEY_encrypt(ctx, ct.data(), &small, msg.data(), msg.size()), 0);
    EXPECT_EVP_ERROR(EVP_R_PROVIDER_ASYM_CIPHER_FAILURE);
    // The error data names the algorithm, the failed operation and the description, in that order.
    EXPECT_EQ(last_error_data(), "FAKE-ASYM encrypt:fake cipher");
    // The wrong direction.
    EXPECT_EQ(EVP_PKEY_decrypt(ctx, ct.data(), &len, ct.data(), ct.size()), -1);
    EXPECT_EVP_ERROR(EVP_R_OPERATION_NOT_INITIALIZED);

    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
    Bytes pt(ct.size());
    // The length is read as the room available and written back as the size produced, so it is
    // reset before the call.
    len = pt.size();
    ASSERT_EQ(EVP_PKEY_decrypt(ctx, pt.data(), &len, ct.data(), ct.size()), 1);
    EXPECT_EQ(pt, msg);
    EXPECT_EQ(EVP_PKEY_encrypt(ctx, pt.data(), &len, ct.data(), ct.size()), -1);
    // A null context yields -2, while a context set up for the other direction yields -1 just
    // above.
    EXPECT_EQ(EVP_PKEY_encrypt(nullptr, pt.data(), &len, ct.data(), ct.size()), -2);

    // A context without a key.
    EVP_PKEY_CTX *nokey = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", props('a'));
    // Unlike derive_init, which makes an empty key for a context created by name, encrypt_init
    // requires a real key and fails.
    EXPECT_EQ(EVP_PKEY_encrypt_init(nokey), 0);
    EXPECT_EVP_ERROR(EVP_R_NO_KEY_SET);
    EVP_PKEY_CTX_free(nokey);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, EncapsulateDecapsulate)
{
    EVP_PKEY *recipient = make_key('a', priv_bytes(9), "g");
    EVP_PKEY *sender = make_key('b', priv_bytes(77), "g");
    struct Case {
        const char *label;
        // Null selects the plain init calls; otherwise this key is passed to the authenticated
        // ones on both sides.
        EVP_PKEY *auth;
    };
    // The sender lives in instance b and the recipient in a, so the authenticated round also
    // covers a key from another instance.
    for (const Case &c : {Case{"plain", nullptr}, Case{"authenticated", sender}}) {
        SCOPED_TRACE(c.label);
        EVP_PKEY_CTX *enc = EVP_PKEY_CTX_new_from_pkey(lib, recipient, nullptr);
        ASSERT_EQ(c.auth != nullptr ? EVP_PKEY_auth_encapsulate_init(enc, c.auth, nullptr)
                                    : EVP_PKEY_encapsulate_init(enc, nullptr),
                  1);
        size_t wlen = 0, slen = 0;
        // With both buffers null the call reports the two sizes, which are used to allocate the
        // outputs below.
        ASSERT_EQ(EVP_PKEY_encapsulate(enc, nullptr, &wlen, nullptr, &slen), 1);
        EXPECT_EQ(wlen, 16u);
        EXPECT_EQ(slen, 16u);
        Bytes wrapped(wlen), secret(slen);
        ASSERT_EQ(EVP_PKEY_encapsulate(enc, wrapped.data(), &wlen, secret.data(), &slen), 1);
        // Every length pointer is required.
        EXPECT_EQ(EVP_PKEY_encapsulate(enc, wrapped.data(), nullptr, secret.data(), &slen), 0);
        EXPECT_EVP_ERROR(ERR_R_PASSED_NULL_PARAMETER);
        EXPECT_EQ(EVP_PKEY_encapsulate(enc, wrapped.data(), &wlen, secret.data(), nullptr), 0);
        // Once a wrapped-key buffer is given, the secret buffer is required too; leaving it out is
        // not treated as a size query.
        EXPECT_EQ(EVP_PKEY_encapsulate(enc, wrapped.data(), &wlen, nullptr, &slen), 0);

        EVP_PKEY_CTX *dec = EVP_PKEY_CTX_new_from_pkey(lib, recipient, nullptr);
        ASSERT_EQ(c.auth != nullptr ? EVP_PKEY_auth_decapsulate_init(dec, c.auth, nullptr)
                                    : EVP_PKEY_decapsulate_init(dec, nullptr),
                  1);
        Bytes out(16);
        size_t olen = out.size();
        ASSERT_EQ(EVP_PKEY_decapsulate(dec, out.data(), &olen, wrapped.data(), wrapped.size()),
                  1);
        // Both sides must agree on the secret, which is compared with the encapsulated one rather
        // than with a fixed value.
        EXPECT_EQ(out, secret);
        EXPECT_EQ(EVP_PKEY_decapsulate(dec, out.data(), nullptr, wrapped.data(), wrapped.size()),
                  0);
        EXPECT_EVP_ERROR(ERR_R_PASSED_NULL_PARAMETER);
        // Emptying the queue first lets the peek below prove that a zero-length wrapped key fails
        // without recording an error.
        ERR_clear_error();
        EXPECT_EQ(EVP_PKEY_decapsulate(dec, out.data(), &olen, wrapped.data(), 0), 0);
        EXPECT_EQ(ERR_peek_error(), 0u);
        EXPECT_EQ(EVP_PKEY_encapsulate(dec, wrapped.data(), &wlen, secret.data(), &slen), -1);
        EXPECT_EVP_ERROR(EVP_R_OPERATION_NOT_INITIALIZED);
        EVP_PKEY_CTX_free(dec);
        EVP_PKEY_CTX_free(enc);
    }
    // The sender's key must be of the recipient's type.
    EVP_PKEY *legacy = EVP_PKEY_new();
    EVP_PKEY_set_type_by_nid(legacy, EVP_PKEY_EC);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(lib, recipient, nullptr);
    EXPECT_EQ(EVP_PKEY_auth_encapsulate_init(ctx, legacy, nullptr), 0);
    EXPECT_EVP_ERROR(EVP_R_DIFFERENT_KEY_TYPES);
    // A missing sender key is an error here and does not fall back to plain encapsulation.
    EXPECT_EQ(EVP_PKEY_auth_encapsulate_init(ctx, nullptr, nullptr), 0);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(legacy);
    EVP_PKEY_free(sender);
    EVP_PKEY_free(recipient);
}

}  // namespace
