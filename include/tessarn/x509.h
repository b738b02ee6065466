/* Certificates: what exists so far. */
#ifndef TESSARN_X509_H
#define TESSARN_X509_H

#include <tessarn/macros.h>
#include <tessarn/x509err.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The default certificate area (the installation's configuration folder),
 * where the default configuration file lives; NULL when there is none. */
TSRN_EXPORT const char *X509_get_default_cert_area(void);

#ifdef __cplusplus
}
#endif

#endif
