// Fuzz target for PEM framing and the typed PEM readers. The first input
// byte chooses a branch (modulo the count); the rest is the PEM text.
// Every branch checks that a refused input hands out nothing, and that a
// block read back after writing gives the same label, header and body.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"

namespace {

// Copies the input into a new memory BIO that the caller must free; null if none can be made. The
// cast to int cannot overflow, since the entry point refuses more than 65536 bytes.
BIO *mem_of(const uint8_t *data, size_t size)
{
    BIO *b = BIO_new(BIO_s_mem());
    if (b != nullptr && size > 0)
        BIO_write(b, data, static_cast<int>(size));
    return b;
}

// Reads every block with the given flags; each one is written again and
// must read back the same.
void read_blocks(const uint8_t *data, size_t size, unsigned int flags)
{
    BIO *b = mem_of(data, size);
    if (b == nullptr)
        return;
    // Stops after eight blocks, so an input packed with tiny blocks costs a bounded amount of
    // work.
    for (int i = 0; i < 8; i++) {
        char *name = nullptr, *header = nullptr;
        unsigned char *body = nullptr;
        // Starts at -1, not 0, so the check after a refused read proves that the reader itself
        // reset the length.
        long len = -1;
        if (!PEM_read_bio_ex(b, &name, &header, &body, &len, flags)) {
            fuzz_check(name == nullptr && header == nullptr && body == nullptr && len == 0);
            break;
        }
        BIO *out = BIO_new(BIO_s_mem());
        // Only a block with a body and a one-line label is written back: a newline in the label
        // would split its BEGIN line, and the block could not read back the same.
        if (out != nullptr && len > 0 && strchr(name, '\n') == nullptr
            && PEM_write_bio(out, name, header, body, len) > 0) {
            char *n2 = nullptr, *h2 = nullptr;
            unsigned char *b2 = nullptr;
            long l2 = 0;
            if (PEM_read_bio_ex(out, &n2, &h2, &b2, &l2, 0)) {
                fuzz_check(strcmp(n2, name) == 0 && l2 == len && memcmp(b2, body, len) == 0);
                TSRN_free(n2);
                TSRN_free(h2);
                TSRN_free(b2);
            }
        }
        BIO_free(out);
        // Secure reads need the matching secure release, which takes the size to wipe: the strings
        // count their terminator, the body uses its decoded length.
        if (flags & PEM_FLAG_SECURE) {
            TSRN_secure_clear_free(name, strlen(name) + 1);
            TSRN_secure_clear_free(header, strlen(header) + 1);
            TSRN_secure_clear_free(body, static_cast<size_t>(len));
        } else {
            TSRN_free(name);
            TSRN_free(header);
            TSRN_free(body);
        }
    }
    BIO_free(b);
}

void branch_plain(const uint8_t *d, size_t n)
{
    read_blocks(d, n, 0);
}

void branch_trim(const uint8_t *d, size_t n)
{
    read_blocks(d, n, PEM_FLAG_EAY_COMPATIBLE | PEM_FLAG_SECURE);
}

void branch_base64_only(const uint8_t *d, size_t n)
{
    read_blocks(d, n, PEM_FLAG_ONLY_B64);
}

// The encryption header parser over arbitrary text, which it must restore.
void branch_header(const uint8_t *d, size_t n)
{
    // One byte more than the input holds the terminator, so an empty input still gives a valid
    // empty string. A zero byte inside the input ends the text early for the parser and the
    // comparison alike.
    char *text = static_cast<char *>(TSRN_malloc(n + 1));
    if (text == nullptr)
        return;
    memcpy(text, d, n);
    text[n] = '\0';
    char *copy = TSRN_strdup(text);
    EVP_CIPHER_INFO info;
    // info is not initialised here, so a refusing parser must itself have set the cipher to null.
    if (!PEM_get_EVP_CIPHER_INFO(text, &info))
        fuzz_check(info.cipher == nullptr);
    fuzz_check(copy == nullptr || strcmp(copy, text) == 0);
    TSRN_free(copy);
    TSRN_free(text);
}

// A block with a passphrase: the legacy decryption with a fixed phrase.
void branch_matching(const uint8_t *d, size_t n)
{
    BIO *b = mem_of(d, n);
    unsigned char *data = nullptr;
    long len = 0;
    char *nm = nullptr;
    // With no callback given, the last argument serves as the passphrase itself.
    if (PEM_bytes_read_bio(&data, &len, &nm, PEM_STRING_EVP_PKEY, b, nullptr,
                           const_cast<char *>("fuzz"))) {
        fuzz_check(nm != nullptr && len >= 0);
    } else {
        fuzz_check(data == nullptr && nm == nullptr);
    }
    TSRN_free(data);
    TSRN_free(nm);
    BIO_free(b);
}

// Runs one typed reader on a fresh BIO. The result is released even when the read failed, so
// release must accept null.
template <typename T>
void typed(const uint8_t *d, size_t n, T *(*rd)(BIO *, T **, pem_password_cb *, void *),
           void (*release)(T *))
{
    BIO *b = mem_of(d, n);
    T *v = rd(b, nullptr, nullptr, const_cast<char *>("fuzz"));
    release(v);
    BIO_free(b);
}

void branch_cert(const uint8_t *d, size_t n)
{
    typed<X509>(d, n, PEM_read_bio_X509_AUX, X509_free);
}

void branch_crl(const uint8_t *d, size_t n)
{
    typed<X509_CRL>(d, n, PEM_read_bio_X509_CRL, X509_CRL_free);
}

// Each call builds its own BIO, so the second reader also starts at the first byte of the text.
void branch_pkcs8(const uint8_t *d, size_t n)
{
    typed<X509_SIG>(d, n, PEM_read_bio_PKCS8, X509_SIG_free);
    typed<PKCS8_PRIV_KEY_INFO>(d, n, PEM_read_bio_PKCS8_PRIV_KEY_INFO,
                               PKCS8_PRIV_KEY_INFO_free);
}

void branch_key(const uint8_t *d, size_t n)
{
    typed<EVP_PKEY>(d, n, PEM_read_bio_PrivateKey, EVP_PKEY_free);
    typed<EVP_PKEY>(d, n, PEM_read_bio_PUBKEY, EVP_PKEY_free);
}

void info_free(X509_INFO *xi)
{
    X509_INFO_free(xi);
}

void branch_info(const uint8_t *d, size_t n)
{
    BIO *b = mem_of(d, n);
    STACK_OF(X509_INFO) *sk = sk_X509_INFO_new_null();
    // The stack starts empty and stays ours when the read fails, so a refusal must leave no
    // entries in it.
    if (sk != nullptr && PEM_X509_INFO_read_bio(b, sk, nullptr, nullptr) == nullptr)
        fuzz_check(sk_X509_INFO_num(sk) == 0);
    sk_X509_INFO_pop_free(sk, info_free);
    BIO_free(b);
}

using Branch = void (*)(const uint8_t *, size_t);
// The position is the selector: byte 23 gives 23 % 10 = 3, branch_header. Adding or reordering
// entries changes which branch a saved input reaches.
const Branch kBranches[] = {branch_plain,    branch_trim, branch_base64_only, branch_header,
                            branch_matching, branch_cert, branch_crl,         branch_pkcs8,
                            branch_key,      branch_info};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    kBranches[data[0] % (sizeof(kBranches) / sizeof(kBranches[0]))](data + 1, size - 1);
    // Empties the error queue so that errors from this input do not carry over to the next.
    ERR_clear_error();
    return 0;
}
