// Fuzz driver for X.509 extensions built from configuration text: the input
// (its first 8192 bytes) is loaded as a configuration and the extensions of
// its section "default" are added to an empty certificate, once with the
// certificate as issuer and subject and once with neither.
//
// The configuration loader follows ".include" directives, which would let an
// input open any file or device (a FIFO would hang the driver); inputs
// holding that text are discarded before loading. A backslash at a line end
// joins the next line to it, so the text is searched with those joins made.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/err.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509v3.h"

namespace {

constexpr size_t kMaxConfText = 8192;

bool mentions_include(const uint8_t *data, size_t size)
{
    std::string joined;
    joined.reserve(size);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\\') {
            size_t j = i + 1;
            while (j < size && (data[j] == '\r' || data[j] == '\n'))
                j++;
            if (j > i + 1) {
                i = j - 1;
                continue;
            }
        }
        joined.push_back(static_cast<char>(data[i]));
    }
    return joined.find(".include") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t n = std::min(size, kMaxConfText);
    if (mentions_include(data, n))
        return 0;
    BIO *in = BIO_new(BIO_s_mem());
    CONF *conf = nullptr;
    X509 *cert = nullptr;
    if (in != nullptr && BIO_write(in, data, static_cast<int>(n)) == static_cast<int>(n)) {
        conf = NCONF_new(nullptr);
        if (conf != nullptr && NCONF_load_bio(conf, in, nullptr) > 0) {
            X509V3_CTX ctx;
            X509 *first = X509_new();
            if (first != nullptr) {
                X509V3_ctx_setup(&ctx, first, first, nullptr, nullptr, 0);
                X509V3_ctx_attach_conf(&ctx, conf);
                X509V3_EXT_add_section_cert(conf, &ctx, "default", first);
                X509_free(first);
            }
            cert = X509_new();
            if (cert != nullptr) {
                X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
                X509V3_ctx_attach_conf(&ctx, conf);
                X509V3_EXT_add_section_cert(conf, &ctx, "default", cert);
            }
        }
    }
    X509_free(cert);
    NCONF_free(conf);
    BIO_free(in);
    ERR_clear_error();
    return 0;
}
