// Fuzz target for distinguished names. A name that decodes must encode to
// exactly the bytes it was read from, duplicate and compare equal, hash,
// render through every printer, and after a change re-encode from its
// entries to DER that reads back as an equal name. A refused input leaves
// the caller's name and cursor alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace {

void render(const X509_NAME *n)
{
    char small[16];
    char *text = X509_NAME_oneline(n, nullptr, 0);
    if (text != nullptr) {
        // The caller's buffer holds a prefix of whole entries.
        if (X509_NAME_oneline(n, small, (int)sizeof(small)) != nullptr)
            fuzz_check(strncmp(text, small, strlen(small)) == 0);
        TSRN_free(text);
    }
    BIO *b = BIO_new(BIO_s_mem());
    if (b == nullptr)
        return;
    X509_NAME_print(b, n);
    for (unsigned long flags : {0UL, XN_FLAG_SEP_COMMA_PLUS | ASN1_STRFLGS_ESC_2253,
                                XN_FLAG_SEP_MULTILINE | XN_FLAG_FN_LN | ASN1_STRFLGS_DUMP_UNKNOWN})
        X509_NAME_print_ex(b, n, 2, flags);
    ASN1_item_print(b, reinterpret_cast<const ASN1_VALUE *>(n), 0, X509_NAME_it(), nullptr);
    BIO_free(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    X509_NAME *mine = X509_NAME_new();
    X509_NAME *held = mine;
    const unsigned char *p = data;
    X509_NAME *n = d2i_X509_NAME(mine != nullptr ? &held : nullptr, &p, (long)size);
    if (n == nullptr) {
        fuzz_check(p == data && held == mine);
        X509_NAME_free(mine);
        ERR_clear_error();
        return 0;
    }
    const size_t consumed = (size_t)(p - data);
    unsigned char *enc = nullptr;
    const int len = i2d_X509_NAME(n, &enc);
    fuzz_check(len > 0 && (size_t)len == consumed && memcmp(enc, data, consumed) == 0);
    TSRN_free(enc);

    X509_NAME *copy = X509_NAME_dup(n);
    if (copy != nullptr) {
        fuzz_check(X509_NAME_cmp(n, copy) == 0 && X509_NAME_cmp(copy, n) == 0);
        int ok1 = 0, ok2 = 0;
        const unsigned long h1 = X509_NAME_hash_ex(n, nullptr, nullptr, &ok1);
        const unsigned long h2 = X509_NAME_hash_ex(copy, nullptr, nullptr, &ok2);
        fuzz_check(!ok1 || !ok2 || h1 == h2);
        // Adding and removing an entry leaves the same entries but makes
        // the name encode afresh from them.
        X509_NAME_ENTRY *ne = X509_NAME_ENTRY_create_by_txt(
            nullptr, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char *>("x"), 1);
        if (ne != nullptr && X509_NAME_add_entry(copy, ne, -1, 0)) {
            X509_NAME_ENTRY_free(X509_NAME_remove_entry(copy, X509_NAME_count_entries(copy) - 1));
            unsigned char *fresh = nullptr;
            const int flen = i2d_X509_NAME(copy, &fresh);
            if (flen > 0) {
                const unsigned char *q = fresh;
                X509_NAME *back = d2i_X509_NAME(nullptr, &q, flen);
                fuzz_check(back != nullptr && q == fresh + flen);
                fuzz_check(back == nullptr || X509_NAME_cmp(back, n) == 0);
                X509_NAME_free(back);
            } else {
                fuzz_check(fuzz_allocations_may_fail());
            }
            TSRN_free(fresh);
        }
        X509_NAME_ENTRY_free(ne);
        X509_NAME_free(copy);
    }
    render(n);
    X509_NAME_free(n);
    ERR_clear_error();
    return 0;
}
