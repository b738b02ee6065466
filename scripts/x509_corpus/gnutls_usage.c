/* Prints, for each DER certificate named on the command line (as
 * "label=path"), what GnuTLS reads from its usage extensions: the key usage
 * bits (or "none"), the cA value of basic constraints (or "none") and the
 * extended key usage OIDs in certificate order. The extension cache tests
 * compare the library's cached bits against these lines. */
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int load(const char *path, gnutls_datum_t *d)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        return -1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    d->data = malloc((size_t)n);
    d->size = (unsigned)n;
    size_t got = fread(d->data, 1, (size_t)n, f);
    fclose(f);
    return got == (size_t)n ? 0 : -1;
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        char *eq = strchr(argv[i], '=');
        if (eq == NULL)
            return 1;
        *eq = 0;
        gnutls_datum_t d;
        gnutls_x509_crt_t crt;
        if (load(eq + 1, &d) != 0 || gnutls_x509_crt_init(&crt) < 0
            || gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) < 0) {
            fprintf(stderr, "cannot read %s\n", eq + 1);
            return 1;
        }
        printf("cert %s\n", argv[i]);
        unsigned int ku = 0, crit = 0;
        if (gnutls_x509_crt_get_key_usage(crt, &ku, &crit) >= 0)
            printf("ku %u\n", ku);
        else
            printf("ku none\n");
        unsigned int ca = 0;
        int pathlen = 0;
        if (gnutls_x509_crt_get_basic_constraints(crt, &crit, &ca, &pathlen) >= 0)
            printf("ca %d\n", ca ? 1 : 0);
        else
            printf("ca none\n");
        for (unsigned idx = 0;; idx++) {
            char oid[128];
            size_t size = sizeof(oid);
            if (gnutls_x509_crt_get_key_purpose_oid(crt, idx, oid, &size, &crit) < 0)
                break;
            printf("eku %s\n", oid);
        }
        printf("end\n");
        gnutls_x509_crt_deinit(crt);
        free(d.data);
    }
    return 0;
}
