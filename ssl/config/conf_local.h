// Configuration commands: the command context and the actions of the
// command table.
#pragma once

#include "config_local.h"

struct ssl_conf_ctx_st {
    uint32_t flags;
    char *prefix;
    size_t prefixlen;
    SSL_CTX *ctx;
    SSL *ssl;
    uint64_t *poptions;
    int *min_version;
    int *max_version;
    uint32_t *pcert_flags;
    int *pvfy_flags;
    char **cert_filename;  // per key slot, with flag 0x40
    size_t num_cert_filename;
    TESSARN_STACK *canames;
};

// The actions: positive on success, -2 for an unknown command, else 0.
int ssl_conf_action(SSL_CONF_CTX *cctx, int row, const char *value);
