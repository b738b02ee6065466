/* Prints, for each DER certificate named on the command line, what GnuTLS
 * reads from it: the fingerprints, the SHA-1 of the subjectPublicKey bits,
 * the raw issuer and subject DN bytes and the
 * extension list (OID and critical flag, in certificate order). The corpus
 * tests compare the library against these lines. */
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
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

/* The header of the DER element at p (within end): sets *len to its content
 * length and returns the content's start, or NULL. */
static const unsigned char *der_header(const unsigned char *p, const unsigned char *end,
                                       size_t *len)
{
    if (end - p < 2)
        return NULL;
    p++;
    size_t n = *p++;
    if (n & 0x80) {
        int k = (int)(n & 0x7f);
        if (k == 0 || k > 4 || end - p < k)
            return NULL;
        for (n = 0; k > 0; k--)
            n = (n << 8) | *p++;
    }
    if ((size_t)(end - p) < n)
        return NULL;
    *len = n;
    return p;
}

/* SHA-1 over the subjectPublicKey bits (the BIT STRING's content without
 * its unused-bits octet), from the SubjectPublicKeyInfo GnuTLS exports. */
static int keybits_sha1(gnutls_x509_crt_t crt, unsigned char out[20])
{
    gnutls_pubkey_t pk;
    static unsigned char spki[1 << 16];
    size_t n = sizeof(spki);
    if (gnutls_pubkey_init(&pk) < 0)
        return 0;
    int ok = gnutls_pubkey_import_x509(pk, crt, 0) == 0
             && gnutls_pubkey_export(pk, GNUTLS_X509_FMT_DER, spki, &n) == 0;
    gnutls_pubkey_deinit(pk);
    if (!ok)
        return 0;
    const unsigned char *end = spki + n;
    size_t len;
    const unsigned char *p = der_header(spki, end, &len); /* SubjectPublicKeyInfo */
    if (p == NULL)
        return 0;
    const unsigned char *alg = der_header(p, end, &len); /* AlgorithmIdentifier */
    if (alg == NULL)
        return 0;
    p = der_header(alg + len, end, &len); /* BIT STRING */
    if (p == NULL || len < 1)
        return 0;
    return gnutls_hash_fast(GNUTLS_DIG_SHA1, p + 1, len - 1, out) == 0;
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
    if (keybits_sha1(crt, md))
        printf("keybits_sha1 "), hex(md, 20), printf("\n");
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
