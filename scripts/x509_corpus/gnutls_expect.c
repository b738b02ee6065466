/* Prints, for each DER certificate named on the command line, what GnuTLS
 * reads from it: the fingerprints, the raw issuer and subject DN bytes and
 * the extension list (OID and critical flag, in certificate order). The
 * corpus tests compare the library against these lines. */
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void hex(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        printf("%02x", p[i]);
}

static int one(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        return 1;
    static unsigned char buf[1 << 20];
    size_t n = fread(buf, 1, sizeof(buf), f);
    fclose(f);
    gnutls_datum_t der = {buf, (unsigned)n};
    gnutls_x509_crt_t crt;
    if (gnutls_x509_crt_init(&crt) < 0 || gnutls_x509_crt_import(crt, &der, GNUTLS_X509_FMT_DER) < 0) {
        fprintf(stderr, "%s: GnuTLS cannot read it\n", path);
        return 1;
    }
    const char *base = strrchr(path, '/');
    printf("cert %s\n", base ? base + 1 : path);
    unsigned char md[64];
    size_t mdlen = sizeof(md);
    gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA1, md, &mdlen);
    printf("sha1 "), hex(md, mdlen), printf("\n");
    mdlen = sizeof(md);
    gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA256, md, &mdlen);
    printf("sha256 "), hex(md, mdlen), printf("\n");
    printf("version %d\n", gnutls_x509_crt_get_version(crt));
    gnutls_datum_t dn;
    gnutls_x509_crt_get_raw_issuer_dn(crt, &dn);
    printf("issuer "), hex(dn.data, dn.size), printf("\n");
    gnutls_free(dn.data);
    gnutls_x509_crt_get_raw_dn(crt, &dn);
    printf("subject "), hex(dn.data, dn.size), printf("\n");
    gnutls_free(dn.data);
    for (unsigned i = 0;; i++) {
        char oid[128];
        size_t oidlen = sizeof(oid);
        unsigned crit = 0;
        if (gnutls_x509_crt_get_extension_info(crt, i, oid, &oidlen, &crit) < 0)
            break;
        printf("ext %s %u\n", oid, crit);
    }
    printf("end\n");
    gnutls_x509_crt_deinit(crt);
    return 0;
}

int main(int argc, char **argv)
{
    int rc = 0;
    for (int i = 1; i < argc; i++)
        rc |= one(argv[i]);
    return rc;
}
