// Keys and certificates read from PEM texts that test programs keep in
// their source as arrays of lines.
#include <climits>

#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "testutil.h"

namespace {

// Joins the lines into one text, wraps it in a memory BIO and passes that to a reader callback.
// The two public functions differ only in the callback and result type, and null stands for a
// failed join, BIO or read alike.
template <typename T, typename Read>
T *from_strings(const char *const *lines, Read read)
{
    size_t len = 0;
    char *text = test_join_lines(lines, &len);
    if (text == nullptr)
        return nullptr;
    // The length goes in as an int, so a longer text is refused rather than narrowed by the cast.
    BIO *in = len <= INT_MAX ? BIO_new_mem_buf(text, static_cast<int>(len)) : nullptr;
    if (in == nullptr) {
        TSRN_free(text);
        return nullptr;
    }
    // Whatever is queued after the read then comes from the read, not from earlier calls.
    ERR_clear_error();
    T *obj = read(in);
    BIO_free(in);
    TSRN_free(text);
    return obj;
}

}  // namespace

EVP_PKEY *PKEY_from_strings(const char *const *lines)
{
    return from_strings<EVP_PKEY>(lines, [](BIO *in) {
        return PEM_read_bio_PrivateKey_ex(in, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

X509 *X509_from_strings(const char *const *lines)
{
    return from_strings<X509>(lines,
                              [](BIO *in) { return PEM_read_bio_X509(in, nullptr, nullptr, nullptr); });
}
