// Helpers of the post-quantum provider tests: hex, vector files, keys made
// through the high-level API, a provider context with configuration values
// for calling a key manager's entries directly.
#ifndef TESSARN_TEST_PROVIDERS_PQ_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_PQ_TEST_UTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../../../../providers/prov_ctx.h"
#include "../keymgmt_test_util.h"
#include "crypto/evp_pkey.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

namespace pqtest {

using kmtest::Bytes;
using kmtest::Params;
using kmtest::ParamsPtr;

inline Bytes hex(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)std::stoul(s.substr(2 * i, 2), nullptr, 16);
    return out;
}

inline nlohmann::json load_json(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR) + "/" + rel);
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// A key of the named type from an array, or null.
inline Pkey fromdata(TSRN_LIB_CTX *libctx, const char *type, int selection,
                     const TSRN_PARAM *params)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_name(libctx, type, nullptr));
    EVP_PKEY *pkey = nullptr;
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pkey, selection, const_cast<TSRN_PARAM *>(params)) != 1)
        return nullptr;
    return Pkey(pkey);
}

inline Pkey keygen(TSRN_LIB_CTX *libctx, const char *type, const TSRN_PARAM *params = nullptr)
{
    Ctx ctx(EVP_PKEY_CTX_new_from_name(libctx, type, nullptr));
    EVP_PKEY *pkey = nullptr;
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        (params != nullptr && EVP_PKEY_CTX_set_params(ctx.get(), params) != 1) ||
        EVP_PKEY_generate(ctx.get(), &pkey) != 1)
        return nullptr;
    return Pkey(pkey);
}

// An octet-string parameter of a key, or empty.
inline Bytes octets(const EVP_PKEY *pkey, const char *name)
{
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(pkey, name, nullptr, 0, &len) != 1)
        return {};
    Bytes out(len);
    if (EVP_PKEY_get_octet_string_param(pkey, name, out.data(), out.size(), &len) != 1)
        return {};
    out.resize(len);
    return out;
}

// Empties the error queue; whether it held a provider error with reason.
inline bool queue_has(int reason)
{
    bool found = false;
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        if (ERR_GET_LIB(e) == ERR_LIB_PROV && ERR_GET_REASON(e) == reason)
            found = true;
    return found;
}

// Configuration values answered to the provider through a stand-in core.
class ConfigProvCtx {
  public:
    explicit ConfigProvCtx(TSRN_LIB_CTX *libctx)
    {
        ctx_.handle = reinterpret_cast<const TSRN_CORE_HANDLE *>(this);
        ctx_.libctx = reinterpret_cast<TSRN_CORE_LIBCTX *>(libctx);
        ctx_.core_get_params = &ConfigProvCtx::get_params;
    }
    std::map<std::string, std::string> values;
    void *provctx() { return &ctx_; }

  private:
    static int get_params(const TSRN_CORE_HANDLE *h, TSRN_PARAM params[])
    {
        const auto *self = reinterpret_cast<const ConfigProvCtx *>(h);
        for (TSRN_PARAM *p = params; p->key != nullptr; p++) {
            auto it = self->values.find(p->key);
            if (it != self->values.end())
                TSRN_PARAM_set_utf8_ptr(p, it->second.c_str());
        }
        return 1;
    }
    TsrnProvCtx ctx_{};
};

// One entry of a dispatch table.
template <typename Fn> Fn *entry(const TSRN_DISPATCH_ENTRY *table, int id)
{
    for (; table->function_id != 0; table++)
        if (table->function_id == id)
            return reinterpret_cast<Fn *>(table->function);
    return nullptr;
}

// The dispatch table of the default provider's row for name.
inline const TSRN_DISPATCH_ENTRY *dispatch_of(TSRN_PROVIDER *prov, int op, const char *name)
{
    int no_store = 0;
    const TSRN_ALGORITHM_ROW *rows = TSRN_PROVIDER_query_operation(prov, op, &no_store);
    for (const TSRN_ALGORITHM_ROW *r = rows; r != nullptr && r->algorithm_names != nullptr; r++) {
        std::string names = std::string(":") + r->algorithm_names + ":";
        if (names.find(std::string(":") + name + ":") != std::string::npos)
            return r->implementation;
    }
    ADD_FAILURE() << "no row for " << name;
    return nullptr;
}

}  // namespace pqtest

#endif
