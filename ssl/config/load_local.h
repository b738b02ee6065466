// Loading: the slot updates behind the loaders and the server-information
// extension callbacks.
#pragma once

#include "config_local.h"

// A file opened for reading ("passed a null parameter", "BUF lib" or
// "system lib" when it cannot be).
BIO *ssl_open_input_file(const char *file);
int ssl_set_cert(CERT *c, X509 *x, SSL_CTX *ctx);
int ssl_set_pkey(CERT *c, EVP_PKEY *pkey, SSL_CTX *ctx);

// Server-information blocks (serverinfo.cc).
constexpr uint32_t kServerinfoV1Context = 0x000001D0;
int serverinfo_add_cb(SSL *s, unsigned int ext_type, unsigned int context,
                      const unsigned char **out, size_t *outlen, X509 *x, size_t chainidx,
                      int *al, void *add_arg);
int serverinfo_v1_add_cb(SSL *s, unsigned int ext_type, const unsigned char **out,
                         size_t *outlen, int *al, void *arg);
int serverinfo_parse_cb(SSL *s, unsigned int ext_type, unsigned int context,
                        const unsigned char *in, size_t inlen, X509 *x, size_t chainidx, int *al,
                        void *parse_arg);
int serverinfo_v1_parse_cb(SSL *s, unsigned int ext_type, const unsigned char *in, size_t inlen,
                           int *al, void *arg);
// The PEM server-information blocks read from a BIO (the file loader's body).
int ssl_ctx_use_serverinfo_bio(SSL_CTX *ctx, BIO *bin);
int ssl_get_server_cert_serverinfo(SSL_CONNECTION *sc, const unsigned char **serverinfo,
                                   size_t *serverinfo_length);
