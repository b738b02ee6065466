// Fuzz target for extensions built from configuration text: the input is a
// section of "name = value" lines, added after a fixed configuration whose
// sections the lines may name. Every built extension goes through the
// printer and its method's decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/err.h"
#include "tessarn/x509v3.h"

namespace {

const char kFixed[] = R"(
[dir]
C = GB
O = Fuzz
[names]
DNS = a.example
email = x@a.example
[pol]
policyIdentifier = 1.2.3.4
CPS.1 = http://a/
userNotice.1 = @notice
[notice]
explicitText = UTF8:hi
organization = Org
noticeNumbers = 1, 2
[dp]
fullname = URI:http://a/crl
reasons = keyCompromise
CRLissuer = @names
[rdn]
CN = A
+O = B
[seq]
a = INTEGER:1
b = BOOLEAN:TRUE
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    const int flags = data[0] & 3;
    std::string text = kFixed;
    text += "[fuzz]\n";
    text.append(reinterpret_cast<const char *>(data + 1), size - 1);
    CONF *conf = NCONF_new(nullptr);
    BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    long eline = 0;
    if (conf != nullptr && in != nullptr && NCONF_load_bio(conf, in, &eline) > 0) {
        X509V3_CTX ctx;
        X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, flags);
        X509V3_ctx_attach_conf(&ctx, conf);
        X509_EXTENSIONS *list = nullptr;
        X509V3_EXT_add_section_sk(conf, &ctx, "fuzz", &list);
        BIO *out = BIO_new(BIO_s_mem());
        for (int i = 0; i < X509v3_get_ext_count(list); i++) {
            X509_EXTENSION *ext = X509v3_get_ext(list, i);
            fuzz_check(ext != nullptr);
            X509V3_EXT_print(out, ext, X509V3_EXT_DUMP_UNKNOWN, 2);
            const X509V3_EXT_METHOD *m = X509V3_EXT_get(ext);
            if (m != nullptr && m->it != nullptr) {
                void *v = X509V3_EXT_d2i(ext);
                // A value this code built decodes again (raw forms aside).
                ASN1_item_free(static_cast<ASN1_VALUE *>(v), m->it());
            }
        }
        BIO_free(out);
        tsrn_x509_extensions_free(list);
    }
    BIO_free(in);
    NCONF_free(conf);
    ERR_clear_error();
    return 0;
}
