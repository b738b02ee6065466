// Signing and verification through the provider for the post-quantum
// signature tests: message signing with parameters, one-shot digest-sign,
// and the streamed message calls.
#ifndef TESSARN_TEST_PROVIDERS_SIGNATURE_PQ_SIG_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_SIGNATURE_PQ_SIG_TEST_UTIL_H

#include <map>
#include <utility>

#include "../../keymgmt/pq/pq_test_util.h"

namespace pqtest {

// Signs and verifies whole messages with a key in the fixture's library context. Both directions
// go through one helper that opens a signature operation with the parameters applied at init, so
// every call starts from a fresh context and no setting carries over to the next. Failures come
// back as values, an empty signature or a result other than 1, and the error queue stays filled
// until the test or the teardown clears it.
class PqSigTest : public DefaultProviderTest {
  protected:
    void TearDown() override
    {
        ERR_clear_error();
        DefaultProviderTest::TearDown();
    }
    Pkey import(const std::string &set, int selection, const char *name, const Bytes &v)
    {
        ParamsPtr p = Params().oct(name, v).build();
        return fromdata(libctx, set.c_str(), selection, p.get());
    }
    // A message-signing (or verifying) context with the parameters applied.
    Ctx msg_ctx(EVP_PKEY *pkey, bool sign, const Params &params)
    {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        ParamsPtr a = params.build();
        // A failed init yields a null context, which the callers below turn into their own failure
        // value instead of passing it on.
        if (ctx == nullptr ||
            evp_pkey_signature_init(ctx.get(), nullptr,
                                    sign ? EVP_PKEY_OP_SIGNMSG : EVP_PKEY_OP_VERIFYMSG,
                                    a.get()) != 1)
            return nullptr;
        return ctx;
    }
    Bytes sign(EVP_PKEY *pkey, const Bytes &msg, const Params &params = Params())
    {
        Ctx ctx = msg_ctx(pkey, true, params);
        size_t len = 0;
        // The first call, without a buffer, asks for the size; the second signs and may lower len,
        // hence the final resize.
        if (ctx == nullptr || EVP_PKEY_sign(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1)
            return {};
        Bytes sig(len);
        if (EVP_PKEY_sign(ctx.get(), sig.data(), &len, msg.data(), msg.size()) != 1)
            return {};
        sig.resize(len);
        return sig;
    }
    int verify(EVP_PKEY *pkey, const Bytes &sig, const Bytes &msg,
               const Params &params = Params())
    {
        Ctx ctx = msg_ctx(pkey, false, params);
        // A setup failure gets a value of its own, so a test expecting 0 for a refused signature
        // does not pass by accident.
        if (ctx == nullptr)
            return -100;
        return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size());
    }
    // The expected answers of a prompt/expectedResults pair, by (tgId, tcId).
    static std::map<std::pair<int, int>, bool> expected(const std::string &rel)
    {
        std::map<std::pair<int, int>, bool> out;
        auto j = load_json(rel);
        for (const auto &g : j["testGroups"])
            for (const auto &t : g["tests"])
                out[{g["tgId"].get<int>(), t["tcId"].get<int>()}] = t["testPassed"].get<bool>();
        return out;
    }
};

}  // namespace pqtest

#endif
