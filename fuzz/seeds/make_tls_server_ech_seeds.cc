// Writes the ECH seeds of tls_server_fuzz into the folder given: our
// client's first flight (a ClientHello record) with an encrypted ClientHello
// sealed to the fixed key of the fuzz target, with a random config_id, and
// with GREASE ECH only. Built by hand against a default build tree, from
// the repository root:
//   g++ -std=c++20 -Iinclude -Ibuild/generated -Issl -Ifuzz \
//       fuzz/seeds/make_tls_server_ech_seeds.cc build/libtesslink.a build/libtesscore.a \
//       -lpthread -o /tmp/make_tls_server_ech_seeds
//   /tmp/make_tls_server_ech_seeds fuzz/corpus/tls_server_fuzz
#include <cstdio>
#include <string>

#include "tessarn/ssl.h"
#include "tls_server_ech_key.h"

namespace {

bool write_flight(const std::string &path, TSRN_ECHSTORE *es, uint64_t options)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    if (ssl == nullptr || in == nullptr || out == nullptr)
        return false;
    SSL_set_bio(ssl, in, out);
    SSL_set_options(ssl, options);
    SSL_set_tlsext_host_name(ssl, "inner.example");
    if (es != nullptr && SSL_set1_echstore(ssl, es) != 1)
        return false;
    (void)SSL_connect(ssl);
    char *data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    FILE *f = fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && n > 0 && fwrite(data, 1, (size_t)n, f) == (size_t)n;
    if (f != nullptr)
        fclose(f);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    TSRN_ECHSTORE *es = tls_server_ech_store(false);
    const bool ok = es != nullptr && write_flight(dir + "/ech_sealed", es, 0)
                    && write_flight(dir + "/ech_random_config_id", es, SSL_OP_ECH_RANDOM_CONFIG_ID)
                    && write_flight(dir + "/ech_grease", nullptr, SSL_OP_ECH_SEND_GREASE);
    TSRN_ECHSTORE_free(es);
    return ok ? 0 : 1;
}
