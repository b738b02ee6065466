// Key-operation contexts: construction by name or key, duplication, the
// control conventions, parameter routing and setters; key and parameter
// generation with templates and progress callbacks; the key checks.
#include "pkey_test_util.h"

namespace {

TEST_F(PkeyTest, ContextByNameAliasAndKey)
{
    // props('a') selects the first fixture instance. The context is made under an alias but must
    // still answer to the main name, and it holds no key because it came from a name.
    EVP_PKEY_CTX *c1 = EVP_PKEY_CTX_new_from_name(lib, "fakekey-alias", props('a'));
    ASSERT_NE(c1, nullptr);
    EXPECT_TRUE(EVP_PKEY_CTX_is_a(c1, "FAKE-KEY"));
    EXPECT_EQ(EVP_PKEY_CTX_get0_pkey(c1), nullptr);
    EVP_PKEY_CTX_free(c1);

    // "dh" resolves through the alias table to the default provider's "DH".
    EVP_PKEY_CTX *dh = EVP_PKEY_CTX_new_from_name(lib, "dh", nullptr);
    ASSERT_NE(dh, nullptr);
    EXPECT_TRUE(EVP_PKEY_CTX_is_a(dh, "DH"));
    EVP_PKEY_CTX_free(dh);
    EXPECT_EQ(EVP_PKEY_CTX_new_from_name(lib, nullptr, nullptr), nullptr);
    EXPECT_EVP_ERROR(EVP_R_UNSUPPORTED_ALGORITHM);
    // The address 1 points to no object, so the call has to return null without reading through
    // it.
    EXPECT_EQ(EVP_PKEY_CTX_new_by_nid(EVP_PKEY_RSA, reinterpret_cast<void *>(1)), nullptr);

    EVP_PKEY *k = make_key('b', priv_bytes(1), "g");
    // No property query is given, so the key decides: k lives in instance b, and the context must
    // use that provider's key manager. get0 adds no reference, which is why k is freed just once,
    // after the context.
    EVP_PKEY_CTX *c2 = EVP_PKEY_CTX_new_from_pkey(lib, k, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_get0_pkey(c2), k);
    EXPECT_EQ(EVP_KEYMGMT_get0_provider(c2->keymgmt), prov_b);
    EVP_PKEY_CTX_free(c2);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, ControlConventions)
{
    // The return values keep two cases apart: -2 means the command is not supported here, which
    // includes a null context, while -1 further down means the context is in the wrong state or
    // running another kind of operation.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(nullptr, -1, -1, 1, 0, nullptr), -2);
    EXPECT_EVP_ERROR(EVP_R_COMMAND_NOT_SUPPORTED);

    EVP_PKEY *k = make_key('a', priv_bytes(2), "g");
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(lib, k, nullptr);
    // No operation yet.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_MD, 0, nullptr), -1);
    EXPECT_EVP_ERROR(EVP_R_NO_OPERATION_SET);
    // Reading parameters also needs an operation. The error data prints the current one, which is
    // still 0x0, so this check has to come before derive_init.
    EXPECT_EQ(EVP_PKEY_CTX_get_params(ctx, nullptr), 0);
    EXPECT_EVP_ERROR(EVP_R_PROVIDER_GET_CTX_PARAMS_NOT_SUPPORTED);
    EXPECT_EQ(last_error_data(), "EVP_PKEY_OP=0x0");

    // From here to the sign_init below the context is set up for derivation, and the expected
    // results depend on that.
    ASSERT_EQ(EVP_PKEY_derive_init(ctx), 1);
    // A signature control on a derive context.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD, 0, nullptr), -1);
    EXPECT_EVP_ERROR(EVP_R_INVALID_OPERATION);
    // A control the key-operation layer does not translate.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4242, 0, nullptr), -2);
    // A negative mode is refused with 0 and an invalid value error. Mode 1 is passed on, and the
    // log shows it reaching the provider of instance a as the parameter "mode".
    EXPECT_EQ(EVP_PKEY_CTX_set_hkdf_mode(ctx, -1), 0);
    EXPECT_EVP_ERROR(EVP_R_INVALID_VALUE);
    EXPECT_EQ(EVP_PKEY_CTX_set_hkdf_mode(ctx, 1), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:op_set_ctx_params:mode"));
    unsigned char salt[4] = {1, 2, 3, 4};
    // The salt length is a signed int, so a negative one has to be caught as an invalid length;
    // the salt buffer itself is valid.
    EXPECT_EQ(EVP_PKEY_CTX_set_hkdf_salt(ctx, salt, -1), 0);
    EXPECT_EVP_ERROR(EVP_R_INVALID_LENGTH);
    EXPECT_EQ(EVP_PKEY_CTX_set_dh_pad(ctx, 1), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:op_set_ctx_params:pad"));
    // The typed setter answers -2 on a derive context, whereas the raw control above, given the
    // signature type as its operation mask, answers -1 for the same mismatch.
    EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, nullptr), -2);
    EXPECT_EVP_ERROR(EVP_R_COMMAND_NOT_SUPPORTED);

    // Starting a signature on the same context replaces the derivation. The padding and HKDF
    // setters that succeeded above must now return -2.
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_dh_pad(ctx, 1), -2);
    EXPECT_EVP_ERROR(EVP_R_COMMAND_NOT_SUPPORTED);
    EXPECT_EQ(EVP_PKEY_CTX_set_hkdf_mode(ctx, 1), -2);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, DistinguishingIdentifierIsReplayedAndApplied)
{
    EVP_PKEY *k = make_key('a', priv_bytes(3), "g");
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(lib, k, nullptr);
    // No operation is active yet, so the identifier is only stored in the context. The count of 0
    // shows that nothing reached the provider, and sign_init then delivers it.
    ASSERT_EQ(EVP_PKEY_CTX_set1_dist_id(ctx, "alice", 5), 1);
    EXPECT_EQ(count_events("a:sig_set_ctx_params"), 0u);
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:sig_set_ctx_params:distid=alice"));
    // Set again on an active operation: applied at once.
    EXPECT_EQ(EVP_PKEY_CTX_set1_dist_id(ctx, "bob", 3), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:sig_set_ctx_params:distid=bob"));
    // A duplicate keeps the identifier and the operation.
    EVP_PKEY_CTX *dup = EVP_PKEY_CTX_dup(ctx);
    ASSERT_NE(dup, nullptr);
    // The cached length is 3, for "bob", and not 5, for "alice": the second call replaced the
    // stored identifier, and the duplicate took over the latest one.
    EXPECT_EQ(dup->cached_len, 3u);
    EXPECT_EQ(EVP_PKEY_CTX_get_operation(dup), EVP_PKEY_OP_SIGN);
    const EVP_MD *md = nullptr;
    ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_get_signature_md(ctx, &md), 1);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_MD_get_type(md), 672);  // SHA-256
    EXPECT_EQ(EVP_PKEY_CTX_set1_dist_id(nullptr, "x", 1), -2);
    EVP_PKEY_CTX_free(dup);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(k);
}

// Checks the progress values from inside the callback, the point at which they are current. Index
// -1 asks how many values there are, here 2, and indexes 0 and 1 read them. Returning 0 on the
// first call makes the generation fail.
int stop_after_first(EVP_PKEY_CTX *ctx)
{
    EXPECT_EQ(EVP_PKEY_CTX_get_keygen_info(ctx, -1), 2);
    EXPECT_EQ(EVP_PKEY_CTX_get_keygen_info(ctx, 0), 10);
    EXPECT_EQ(EVP_PKEY_CTX_get_keygen_info(ctx, 1), 0);
    return 0;
}

// The counter travels as the context's application data, since the callback receives nothing but
// the context. Returning 1 lets the generation go on.
int count_progress(EVP_PKEY_CTX *ctx)
{
    (*static_cast<int *>(EVP_PKEY_CTX_get_app_data(ctx)))++;
    return 1;
}

TEST_F(PkeyTest, GenerationWithParametersTemplateAndProgress)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", props('a'));
    // The order matters: init opens the provider's generation, the group name is then set on it,
    // and generate uses what was set. The log entry shows that the group is passed on at once,
    // before generate runs.
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    EXPECT_EQ(evp_pkey_ctx_state(ctx), EVP_PKEY_STATE_PROVIDER);
    ASSERT_EQ(EVP_PKEY_CTX_set_group_name(ctx, "gen-group"), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:gen_set_params:group"));
    // The context keeps only the address of this counter, so it must stay alive as long as
    // count_progress can be called.
    int calls = 0;
    EVP_PKEY_CTX_set_app_data(ctx, &calls);
    EVP_PKEY_CTX_set_cb(ctx, count_progress);
    EVP_PKEY *k = nullptr;
    ASSERT_EQ(EVP_PKEY_generate(ctx, &k), 1);
    EXPECT_EQ(calls, 3);
    // A type that only a provider knows has no numeric id, so the result is -1. The type has to be
    // tested by name.
    EXPECT_EQ(EVP_PKEY_get_id(k), -1);
    char name[16];
    EXPECT_EQ(EVP_PKEY_get_group_name(k, name, sizeof(name), nullptr), 1);
    EXPECT_STREQ(name, "gen-group");
    EXPECT_EQ(EVP_PKEY_CTX_dup(ctx), nullptr);  // generation cannot be duplicated

    // A callback that says stop aborts generation; the key made by the
    // call is freed.
    EVP_PKEY_CTX_set_cb(ctx, stop_after_first);
    // k2 starts as null, so the call must make the key object itself, and it must leave k2 null
    // when the callback stops it.
    EVP_PKEY *k2 = nullptr;
    EXPECT_EQ(EVP_PKEY_generate(ctx, &k2), 0);
    EXPECT_EQ(k2, nullptr);
    EXPECT_EVP_ERROR(EVP_R_PROVIDER_KEYMGMT_FAILURE);
    EXPECT_EQ(last_error_data(), "FAKE-KEY key generation:fake key");

    // The context was initialised for key generation, so parameter generation is refused with -1,
    // as is a null result pointer. The stopped generation above returned 0 instead.
    EXPECT_EQ(EVP_PKEY_paramgen(ctx, &k2), -1);
    EXPECT_EVP_ERROR(EVP_R_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(EVP_PKEY_generate(ctx, nullptr), -1);
    EVP_PKEY_CTX_free(ctx);

    // The generated key is the template of a parameter generation on the
    // other instance: it is transferred there first.
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(lib, k, nullptr);
    EVP_KEYMGMT *kb = keymgmt_of('b');
    // Replaces the context's key manager by hand. The reference held by the context is dropped and
    // a new one is taken for kb, because EVP_PKEY_CTX_free will release whatever is stored there.
    // The test's own reference to kb is released separately below.
    EVP_KEYMGMT_free(pctx->keymgmt);
    EVP_KEYMGMT_up_ref(kb);
    pctx->keymgmt = kb;
    ASSERT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
    EVP_PKEY *params = nullptr;
    ASSERT_EQ(EVP_PKEY_paramgen(pctx, &params), 1);
    // k was generated in instance a, so b first has to import its private, public and group parts.
    // The template then carries "gen-group", the name set on the first context, and the new
    // parameters belong to b.
    EXPECT_TRUE(fake_pkey_log().has("b:gen_set_template:gen-group"));
    EXPECT_TRUE(fake_pkey_log().has("b:import:priv,pub,group"));
    EXPECT_EQ(EVP_PKEY_get_group_name(params, name, sizeof(name), nullptr), 1);
    EXPECT_EQ(EVP_KEYMGMT_get0_provider(params->keymgmt), prov_b);
    EVP_KEYMGMT_free(kb);
    EVP_PKEY_free(params);
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_free(k);

    EXPECT_EQ(EVP_PKEY_keygen_init(nullptr), -2);
    EXPECT_EVP_ERROR(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
}

TEST_F(PkeyTest, QuickKeygen)
{
    // Every type but RSA, RSA-PSS and EC takes no further argument.
    EVP_PKEY *k = EVP_PKEY_Q_keygen(lib, props('b'), "FAKE-KEY");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_get0_provider(k), prov_b);
    EVP_PKEY_free(k);
    // "EC" without a group name fails before any fetch.
    EXPECT_EQ(EVP_PKEY_Q_keygen(lib, nullptr, "EC", static_cast<char *>(nullptr)), nullptr);
    EXPECT_EVP_ERROR(ERR_R_PASSED_NULL_PARAMETER);
    // Lower-case "rsa" reads a bit count, which reaches the default
    // provider's key manager.
    k = EVP_PKEY_Q_keygen(lib, nullptr, "rsa", static_cast<size_t>(1024));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(k), 1024);
    EVP_PKEY_free(k);
    // RSA-PSS reads its bit count as RSA does (it was ignored for 2048).
    k = EVP_PKEY_Q_keygen(lib, nullptr, "RSA-PSS", static_cast<size_t>(1536));
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(EVP_PKEY_is_a(k, "RSA-PSS"));
    EXPECT_EQ(EVP_PKEY_get_bits(k), 1536);
    EVP_PKEY_free(k);
    EXPECT_EQ(EVP_PKEY_Q_keygen(lib, nullptr, nullptr), nullptr);
}

TEST_F(PkeyTest, KeyChecks)
{
    // Both keys have only a public part, and they differ in one byte: the bad key starts with 0xFF
    // instead of 0x01. That byte is what the fixture's validation refuses.
    EVP_PKEY *good = make_key('a', {}, "g", Bytes(32, 0x01));
    Bytes badpub(32, 0x01);
    badpub[0] = 0xFF;
    EVP_PKEY *bad = make_key('a', {}, "g", badpub);
    ASSERT_NE(good, nullptr);
    ASSERT_NE(bad, nullptr);
    EVP_PKEY_CTX *cg = EVP_PKEY_CTX_new_from_pkey(lib, good, nullptr);
    EVP_PKEY_CTX *cb = EVP_PKEY_CTX_new_from_pkey(lib, bad, nullptr);
    EXPECT_EQ(EVP_PKEY_public_check(cg), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:validate:2/0"));
    EXPECT_EQ(EVP_PKEY_public_check(cb), 0);
    EXPECT_EQ(EVP_PKEY_param_check_quick(cg), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:validate:132/1"));
    EXPECT_EQ(EVP_PKEY_param_check(cg), 1);
    // A context made from a name has no key to check. The result is 0 with its own reason, so a
    // caller must read the error queue to tell it from a key that failed its check.
    EVP_PKEY_CTX *nokey = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", props('a'));
    EXPECT_EQ(EVP_PKEY_param_check(nokey), 0);
    EXPECT_EVP_ERROR(EVP_R_NO_KEY_SET);
    EVP_PKEY_CTX_free(nokey);
    EVP_PKEY_CTX_free(cg);
    EVP_PKEY_CTX_free(cb);
    EVP_PKEY_free(good);
    EVP_PKEY_free(bad);
}

TEST_F(PkeyTest, RawKeysThroughImport)
{
    Bytes priv = priv_bytes(9);
    EVP_PKEY *k = EVP_PKEY_new_raw_private(lib, "FAKE-KEY", props('a'), priv.data(), priv.size());
    ASSERT_NE(k, nullptr);
    // The import carries the private part alone, yet the public key can be read afterwards: it
    // must equal pub_of(priv), the value the fixture derives from the private bytes.
    EXPECT_TRUE(fake_pkey_log().has("a:import:priv"));
    unsigned char *enc = nullptr;
    // The call allocates the encoding and returns its length, 32, so the test has to free the
    // buffer.
    ASSERT_EQ(EVP_PKEY_get_encoded_public_key(k, &enc), 32u);
    EXPECT_EQ(Bytes(enc, enc + 32), pub_of(priv));
    TSRN_free(enc);
    EVP_PKEY_free(k);
    // 40 bytes is longer than the fixture's 32-byte public key. The import fails and no key object
    // is returned.
    Bytes toolong(40, 1);
    EXPECT_EQ(EVP_PKEY_new_raw_public(lib, "FAKE-KEY", props('a'), toolong.data(),
                                      toolong.size()),
              nullptr);
    EXPECT_EVP_ERROR(EVP_R_KEY_SETUP_FAILED);
}

TEST_F(PkeyTest, DuplicateFreshContextTransfersLegacyKeyOrKeepsProviderKey)
{
    EVP_PKEY *k = make_key('a', priv_bytes(10), "g");
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(lib, k, nullptr);
    // No operation has been started, so the duplicate just shares the key manager and the key.
    // Both contexts and the test hold their own references, hence the three separate frees.
    EVP_PKEY_CTX *dup = EVP_PKEY_CTX_dup(ctx);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->keymgmt, ctx->keymgmt);
    EXPECT_EQ(EVP_PKEY_CTX_get0_pkey(dup), k);
    EVP_PKEY_CTX_free(dup);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(k);
}

}  // namespace
