// A library context with the test codec provider, and error-queue helpers.
#ifndef TESSARN_TEST_CODEC_TEST_UTIL_H
#define TESSARN_TEST_CODEC_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_provider.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        libctx_ = TSRN_LIB_CTX_new();
        ASSERT_NE(libctx_, nullptr);
        ASSERT_NE(prov_ = codec_provider_load(libctx_, 0), nullptr);
        ERR_clear_error();
    }
    void TearDown() override
    {
        TSRN_PROVIDER_unload(prov_);
        TSRN_PROVIDER_unload(extra_);
        TSRN_LIB_CTX_free(libctx_);
        ERR_clear_error();
    }
    void load_extra()
    {
        ASSERT_NE(extra_ = codec_provider_load(libctx_, 1), nullptr);
    }

    TSRN_LIB_CTX *libctx_ = nullptr;
    TSRN_PROVIDER *prov_ = nullptr;
    TSRN_PROVIDER *extra_ = nullptr;
};

// The key object of the test codec provider, as DER and as PEM.
inline const std::vector<unsigned char> kDer = {0x30, 0x03, 0x01, 0x02, 0x03};
inline constexpr char kPem[] = "-----BEGIN TESTKEY-----\nMAMBAgM=\n-----END TESTKEY-----\n";

// Library, reason and data text of the newest error ("" data when none).
struct LastError {
    int lib = 0, reason = 0;
    std::string data;
};

inline LastError last_error()
{
    const char *data = nullptr;
    int flags = 0;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    LastError r;
    r.lib = ERR_GET_LIB(e);
    r.reason = ERR_GET_REASON(e);
    r.data = data != nullptr ? data : "";
    return r;
}

#endif
