// Certificate extensions from configuration text: building a ten-line leaf
// section (key identifiers, alternative names, policies with a notice,
// distribution point and the usual constraints) into an extension list, and
// printing the ten extensions. Extensions are built once per certificate,
// so this only reports the cost; there is no peer with the same text forms.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"

namespace {

// Times turning the [leaf] section into an extension list and, separately, printing such a list.
// Each benchmark makes its own Fixture before the timed loop, so parsing the text and decoding the
// two certificates are not measured. Every build returns a new list that the caller frees. Both
// benchmarks expect ten extensions, one per line of [leaf], so adding or removing a line there
// means changing both counts.
const char kConf[] = R"(
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
subjectAltName = DNS.1:www.example.com, DNS.2:example.com, IP:192.0.2.1, email:ops@example.com
certificatePolicies = @pol
crlDistributionPoints = URI:http://crl.example.com/ca.crl
tlsfeature = status_request
nsComment = "A bench certificate"

[pol]
policyIdentifier = 2.23.140.1.2.2
CPS.1 = https://example.com/cps
userNotice.1 = @notice

[notice]
explicitText = UTF8:Relying parties see the CPS
organization = Example
noticeNumbers = 1, 2
)";

X509 *load(const char *name)
{
    std::ifstream f(std::string(TESSARN_BENCH_VECTORS_DIR "/x509/ext/") + name, std::ios::binary);
    // The extra parentheses keep this a variable; without them it would parse as a function
    // declaration.
    const std::vector<unsigned char> der((std::istreambuf_iterator<char>(f)),
                                         std::istreambuf_iterator<char>());
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// Owns all three pointers and frees them in the destructor, so it must not be copied.
struct Fixture {
    CONF *conf = NCONF_new(nullptr);
    X509 *issuer = load("sub.der");
    X509 *subject = load("leaf.der");
    Fixture()
    {
        BIO *in = BIO_new_mem_buf(kConf, -1);
        long eline = 0;
        NCONF_load_bio(conf, in, &eline);
        BIO_free(in);
    }
    ~Fixture()
    {
        NCONF_free(conf);
        X509_free(issuer);
        X509_free(subject);
    }
    X509_EXTENSIONS *build()
    {
        X509V3_CTX ctx;
        // The key identifiers come from here: "hash" is computed from the subject's key, "keyid,
        // issuer" from the issuer certificate.
        X509V3_ctx_setup(&ctx, issuer, subject, nullptr, nullptr, 0);
        // Lets values such as @pol, and @notice within it, find their sections.
        X509V3_ctx_attach_conf(&ctx, conf);
        X509_EXTENSIONS *list = nullptr;
        if (!X509V3_EXT_add_section_sk(conf, &ctx, "leaf", &list))
            return nullptr;
        return list;
    }
};

void BM_BuildLeafSection(benchmark::State &state)
{
    Fixture f;
    for (auto _ : state) {
        X509_EXTENSIONS *list = f.build();
        if (X509v3_get_ext_count(list) != 10) {
            state.SkipWithError("the section did not build ten extensions");
            break;
        }
        // Freed inside the loop, so the reported time covers building and releasing the list.
        tsrn_x509_extensions_free(list);
    }
}
BENCHMARK(BM_BuildLeafSection);

void BM_PrintLeafSection(benchmark::State &state)
{
    Fixture f;
    X509_EXTENSIONS *list = f.build();
    if (X509v3_get_ext_count(list) != 10) {
        state.SkipWithError("the section did not build ten extensions");
        return;
    }
    BIO *out = BIO_new(BIO_s_mem());
    for (auto _ : state) {
        // The reset after each print empties the memory BIO, which would otherwise grow with every
        // iteration.
        X509V3_extensions_print(out, "X509v3 extensions", list, 0, 8);
        (void)BIO_reset(out);
    }
    BIO_free(out);
    tsrn_x509_extensions_free(list);
}
BENCHMARK(BM_PrintLeafSection);

}  // namespace

BENCHMARK_MAIN();
