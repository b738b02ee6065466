// Helpers of the TLS and DTLS tests: a server and a client in one process,
// connected through memory BIOs (memory-packet BIOs for DTLS), and a driver
// that runs both sides of a handshake in turns. Every helper reports its
// failures through the checks of testutil.h and returns 0; none stops the
// program.
#pragma once

#include "tessarn/bio.h"
#include "tessarn/ssl.h"

// Makes (or takes from a non-NULL slot) the server and client contexts.
// sctx or cctx may be NULL to skip that side. min/max versions above 0 are
// set on each context; with certfile and privkeyfile the server context
// gets that certificate and key. On failure the contexts this call made are
// freed and a context given in a slot is left as it was.
int create_ssl_ctx_pair(TSRN_LIB_CTX *libctx, const SSL_METHOD *sm, const SSL_METHOD *cm,
                        int min_proto_version, int max_proto_version, SSL_CTX **sctx,
                        SSL_CTX **cctx, const char *certfile, const char *privkeyfile);

// Makes (or takes from the slots) the two connection objects and joins them
// through one BIO per direction: memory BIOs, or memory-packet BIOs when the
// client is DTLS. A filter BIO (either may be NULL; the call owns them) is
// pushed in front of its direction. On failure both objects, the direction
// BIOs and the filters are freed once each and both slots are cleared.
int create_ssl_objects(SSL_CTX *serverctx, SSL_CTX *clientctx, SSL **sssl, SSL **cssl,
                       BIO *s_to_c_fbio, BIO *c_to_s_fbio);

// Runs SSL_connect and SSL_accept in turns until both have finished (1), a
// side fails with the error `want` (not SSL_ERROR_NONE), both sides fail, or
// no progress is made (0). `read` lets a finished DTLS side read so that
// its peer's retransmissions are answered; `listen` starts a DTLS server
// with DTLSv1_listen. The numbers of handshake calls made on each side are
// stored where asked.
int create_bare_ssl_connection_ex(SSL *serverssl, SSL *clientssl, int want, int read, int listen,
                                  int *cm_count, int *sm_count);
int create_bare_ssl_connection(SSL *serverssl, SSL *clientssl, int want, int read, int listen);

// A complete handshake after which the client finds no application data.
int create_ssl_connection(SSL *serverssl, SSL *clientssl, int want);

// Shuts down the client, then the server, and frees both.
void shutdown_ssl_pair(SSL *serverssl, SSL *clientssl);
