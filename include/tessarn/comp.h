/*
 * Compression methods and contexts, and the compression list entry that
 * the TLS library offers for negotiation. This build has no built-in
 * compression method: every library context's list is empty.
 */
#ifndef TESSARN_COMP_H
#define TESSARN_COMP_H

#include <tessarn/macros.h>
#include <tessarn/stack.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct comp_ctx_st COMP_CTX;
typedef struct comp_method_st COMP_METHOD;

struct comp_method_st {
    int type; /* NID; 0 = undefined */
    const char *name;
    int (*init)(COMP_CTX *ctx);
    void (*finish)(COMP_CTX *ctx);
    int (*compress)(COMP_CTX *ctx, unsigned char *out, unsigned int olen, unsigned char *in,
                    unsigned int ilen);
    int (*expand)(COMP_CTX *ctx, unsigned char *out, unsigned int olen, unsigned char *in,
                  unsigned int ilen);
};

struct comp_ctx_st {
    const COMP_METHOD *meth;
    unsigned int compress_in;
    unsigned int compress_out;
    unsigned int expand_in;
    unsigned int expand_out;
    void *data;
};

/* One entry of a context's compression list (TSRN_LIB_CTX_COMP_METHODS). */
typedef struct ssl_comp_st SSL_COMP;
struct ssl_comp_st {
    int id;
    const char *name;
    COMP_METHOD *method;
};
TSRN_DEFINE_STACK_OF(SSL_COMP)

TSRN_EXPORT COMP_CTX *COMP_CTX_new(COMP_METHOD *meth);
TSRN_EXPORT void COMP_CTX_free(COMP_CTX *ctx);
TSRN_EXPORT const COMP_METHOD *COMP_CTX_get_method(const COMP_CTX *ctx);
TSRN_EXPORT int COMP_get_type(const COMP_METHOD *meth);
TSRN_EXPORT const char *COMP_get_name(const COMP_METHOD *meth);
/* Output length, or -1 when the method cannot compress (expand). */
TSRN_EXPORT int COMP_compress_block(COMP_CTX *ctx, unsigned char *out, int olen, unsigned char *in,
                                    int ilen);
TSRN_EXPORT int COMP_expand_block(COMP_CTX *ctx, unsigned char *out, int olen, unsigned char *in,
                                  int ilen);

#ifdef __cplusplus
}
#endif
#endif
