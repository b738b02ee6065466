/*
 * The system root store (crypto/platform/sysroots.cc): the certificates the
 * system trusts, read from a PEM bundle or from a directory of PEM files.
 * The location is the distribution's bundle unless the library has been
 * told another one; the environment does not change it.
 */
#ifndef TESSARN_INTERNAL_SYSROOTS_H
#define TESSARN_INTERNAL_SYSROOTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrn_sysroots_st TSRN_SYSROOTS;
typedef struct tsrn_sysroot_cert_st TSRN_SYSROOT_CERT;

/* Sets the location later opens read (a PEM bundle or a directory); NULL
 * restores the default. 0 when the path is too long (nothing changes). */
int tsrn_sysroots_set_location(const char *path);
/* The location opens read now, copied into buf (size bytes); 0 when it does
 * not fit. */
int tsrn_sysroots_get_location(char *buf, size_t size);

/* Reads every certificate of the location ("CERTIFICATE", "X509
 * CERTIFICATE" and "TRUSTED CERTIFICATE" blocks; others are skipped). NULL
 * when the location cannot be read. */
TSRN_SYSROOTS *tsrn_sysroots_open(void);
void tsrn_sysroots_close(TSRN_SYSROOTS *store);
/* The next certificate after prev (NULL: from the start) whose DER subject
 * equals name byte for byte, or NULL. */
const TSRN_SYSROOT_CERT *tsrn_sysroots_find_by_subject(const TSRN_SYSROOTS *store,
                                                       const unsigned char *name,
                                                       size_t name_len,
                                                       const TSRN_SYSROOT_CERT *prev);
/* The certificate's DER encoding (owned by the store). */
const unsigned char *tsrn_sysroot_cert_der(const TSRN_SYSROOT_CERT *cert, size_t *len);

#ifdef __cplusplus
}
#endif
#endif
