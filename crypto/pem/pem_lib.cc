// PEM blocks: finding the next block in a BIO, checking its label, the
// RFC 1421 encryption header and its MD5-derived key, and writing blocks.
#include <cstdio>
#include <cstring>

#include "crypto/evp_pkey.h"
#include "internal/ctype.h"
#include "pem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "tessarn/evp_encode.h"
#include "tessarn/pem.h"
#include "tessarn/rand.h"

namespace {

// BIO_gets is given 255 bytes and so returns at most 254 characters. With the newline and NUL that
// sanitize_line appends, that fills 256 exactly.
constexpr int kLineSize = 256;
constexpr int kWriteStage = 8192;
// Input is encoded 5120 bytes at a time into a stage of 8192. With up to 47 bytes held over by the
// encoder, one step makes at most 107 lines of 65 characters, or 6955, plus a NUL.
constexpr int kWriteChunk = 5120;
constexpr char kBegin[] = "-----BEGIN ";
constexpr char kEnd[] = "-----END ";
constexpr char kTail[] = "-----\n";
// The lengths leave out the terminating NUL, giving 11, 9 and 6; kTailLen includes the newline
// that sanitize_line puts at the end of a line.
constexpr size_t kBeginLen = sizeof(kBegin) - 1;
constexpr size_t kEndLen = sizeof(kEnd) - 1;
constexpr size_t kTailLen = sizeof(kTail) - 1;

void *pem_malloc(size_t n, unsigned int flags)
{
    return (flags & PEM_FLAG_SECURE) ? TSRN_secure_malloc(n) : TSRN_malloc(n);
}

// flags must be the ones the block was allocated with, since the secure heap has its own free. n
// is used only on that path, to wipe the block.
void pem_free(void *p, unsigned int flags, size_t n)
{
    if (flags & PEM_FLAG_SECURE)
        TSRN_secure_clear_free(p, n);
    else
        TSRN_free(p);
}

// Normalises one line in place (see PEM_read_bio_ex's flags); returns the
// kept length plus the appended "\n".
int sanitize_line(char *line, int len, unsigned int flags, int first_call)
{
    if (first_call && len > 3 && memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
        memmove(line, line + 3, static_cast<size_t>(len - 3));
        len -= 3;
    }
    if (flags & PEM_FLAG_EAY_COMPATIBLE) {
        // Trailing blanks, line ends and the NUL go, and so do trailing bytes of 0x80 and above,
        // which are negative as signed char. A blank line ends with len at -1, and the increment
        // brings it back to 0.
        while (len >= 0 && static_cast<signed char>(line[len]) <= ' ')
            --len;
        ++len;
        // A control byte inside the line (a NUL would cut a header handed
        // out as text) becomes a space, as in the default mode.
        for (int i = 0; i < len; ++i)
            if (tsrn_iscntrl(line[i]))
                line[i] = ' ';
    } else if (flags & PEM_FLAG_ONLY_B64) {
        // Keeps the leading run of base64 characters and cuts the line at the first other one.
        int i = 0;
        for (; i < len; ++i) {
            if (!tsrn_isbase64(line[i]) || line[i] == '\n' || line[i] == '\r')
                break;
        }
        len = i;
    } else {
        int i = 0;
        for (; i < len; ++i) {
            if (line[i] == '\n' || line[i] == '\r')
                break;
            if (tsrn_iscntrl(line[i]))
                line[i] = ' ';
        }
        len = i;
    }
    // Each mode ends here, so a line that was emptied is exactly "\n" with length 1, the form
    // get_header_and_data looks for.
    line[len++] = '\n';
    line[len] = '\0';
    return len;
}

// Finds the begin line; the label goes to *name.
int get_name(BIO *bp, char **name, unsigned int flags)
{
    char *line = static_cast<char *>(pem_malloc(kLineSize, flags));
    if (line == nullptr)
        return 0;
    int ret = 0;
    int first = 1;
    for (;;) {
        int len = BIO_gets(bp, line, kLineSize - 1);
        if (len <= 0) {
            ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
            break;
        }
        // The base64-only mode would cut the begin line at its first dash, so that flag is masked
        // out for this search.
        len = sanitize_line(line, len, flags & ~PEM_FLAG_ONLY_B64, first);
        first = 0;
        if (strncmp(line, kBegin, kBeginLen) == 0 && len >= 6
            && memcmp(line + len - kTailLen, kTail, kTailLen) == 0) {
            // Keeps the unsigned subtraction below from wrapping.
            if (static_cast<size_t>(len) < kBeginLen + kTailLen)
                continue;
            // For "-----BEGIN CERTIFICATE-----" with its newline, len is 28, and 28 - 11 - 6
            // leaves the 11 characters of the label.
            size_t n = static_cast<size_t>(len) - kBeginLen - kTailLen;
            *name = static_cast<char *>(pem_malloc(n + 1, flags));
            if (*name == nullptr)
                break;
            memcpy(*name, line + kBeginLen, n);
            (*name)[n] = '\0';
            ret = 1;
            break;
        }
    }
    pem_free(line, flags, kLineSize);
    return ret;
}

// Collects header lines and body lines into two staging BIOs.
int get_header_and_data(BIO *bp, BIO **header, BIO **data, const char *name, unsigned int flags)
{
    char *line = static_cast<char *>(pem_malloc(kLineSize, flags));
    if (line == nullptr)
        return 0;
    // Whether a header exists is not known at the first line, so lines go to *header until a blank
    // line switches to *data.
    BIO *tmp = *header;
    enum { kNoHeader, kInHeader, kPostHeader } state = kNoHeader;
    int prev_partial = 0;
    int saw_short = 0;
    size_t namelen = strlen(name);
    int ret = 0;
    for (;;) {
        int len = BIO_gets(bp, line, kLineSize - 1);
        if (len <= 0) {
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
            break;
        }
        // A full read of 254 characters without a newline is only part of a longer line. Its
        // newline may then arrive as a read of its own and must not count as a blank line.
        int partial = len == kLineSize - 2 && line[kLineSize - 3] != '\n';
        // A colon is not a base64 character, so its appearance before any blank line marks header
        // text.
        if (state == kNoHeader && memchr(line, ':', static_cast<size_t>(len)) != nullptr)
            state = kInHeader;
        unsigned int lflags = flags;
        // Header fields and the end line contain characters outside base64 and would be cut short
        // by that mode.
        if (state == kInHeader || strncmp(line, kEnd, kEndLen) == 0)
            lflags &= ~PEM_FLAG_ONLY_B64;
        len = sanitize_line(line, len, lflags, 0);

        if (line[0] == '\n') {
            if (prev_partial) {
                prev_partial = partial;
                continue;
            }
            // The first blank line ends the header; a second one is malformed.
            if (state == kPostHeader) {
                ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
                break;
            }
            state = kPostHeader;
            tmp = *data;
            prev_partial = partial;
            continue;
        }
        prev_partial = partial;

        if (strncmp(line, kEnd, kEndLen) == 0) {
            // The end line must match the begin label in full, with nothing after the tail: for
            // CERTIFICATE the length has to be 9 + 11 + 6 = 26.
            if (static_cast<size_t>(len) != kEndLen + namelen + kTailLen
                || strncmp(line + kEndLen, name, namelen) != 0
                || strncmp(line + kEndLen + namelen, kTail, kTailLen) != 0) {
                ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
                break;
            }
            // With no blank line seen, the whole body was collected in *header. Swapping the two
            // BIOs hands the caller an empty header and the body in *data, and both are still
            // freed once.
            if (state == kNoHeader) {
                BIO *t = *header;
                *header = *data;
                *data = t;
            }
            ret = 1;
            break;
        }
        // Set by a short body line, which may only be the last one, so anything but the end line
        // after it is an error.
        if (saw_short) {
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_END_LINE);
            break;
        }
        if (BIO_write(tmp, line, len) != len)
            break;
        if (state == kPostHeader) {
            // 65 is 64 base64 characters and the newline. The limit holds only after a blank line;
            // a body without one may have lines of other lengths.
            if (len > 65)
                break;
            if (len < 65)
                saw_short = 1;
        }
    }
    pem_free(line, flags, kLineSize);
    return ret;
}

// Derives the legacy PEM key: MD5 over passphrase and the first 8 IV bytes.
int derive_key(const EVP_CIPHER *cipher, const unsigned char *iv, const char *pass, int klen,
               unsigned char *key)
{
    // The IV doubles as the salt and the iteration count is 1. The null last argument means no IV
    // is derived, as the one in the header is used.
    return EVP_PasswordToKey(cipher, EVP_md5(), iv, reinterpret_cast<const unsigned char *>(pass),
                             klen, 1, key, nullptr)
           > 0;
}

int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads num bytes as 2 * num hex digits, high half first: "A3" sets 0xA0 and then ORs in 3. *fromp
// moves on only when all digits were good.
int load_iv(char **fromp, unsigned char *to, int num)
{
    char *from = *fromp;
    if (num < 0 || num > EVP_MAX_IV_LENGTH)
        return 0;
    // The digits are ORed in, so the target has to start at zero.
    memset(to, 0, static_cast<size_t>(num));
    for (int i = 0; i < num * 2; ++i) {
        // A NUL is not a hex digit, so a header that ends early stops the loop with an error
        // before anything past its end is read.
        int v = hex_value(static_cast<unsigned char>(*from));
        if (v < 0) {
            ERR_raise(ERR_LIB_PEM, PEM_R_BAD_IV_CHARS);
            return 0;
        }
        ++from;
        to[i / 2] |= static_cast<unsigned char>(v << ((i & 1) ? 0 : 4));
    }
    *fromp = from;
    return 1;
}

// Line ends are not skipped, so a header field cannot run on into the next line.
char *skip_blanks(char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Label prefix length: the text before " <suffix>" at the end of label.
int label_prefix_length(const char *label, const char *suffix)
{
    size_t ll = strlen(label), sl = strlen(suffix);
    // The prefix must be non-empty and separated by a space. "RSA PRIVATE KEY" with suffix
    // "PRIVATE KEY" gives 15 - 11 - 1 = 3, while the suffix on its own gives 0.
    if (ll <= sl + 1 || strcmp(label + ll - sl, suffix) != 0 || label[ll - sl - 1] != ' ')
        return 0;
    return static_cast<int>(ll - sl - 1);
}

struct LabelPair {
    const char *found;
    const char *expected;
};

// Each pair works in one direction only: a plain certificate satisfies a reader expecting a
// trusted one, but not the reverse.
constexpr LabelPair kLabelAlternatives[] = {
    {PEM_STRING_DHXPARAMS, PEM_STRING_DHPARAMS},
    {PEM_STRING_X509_OLD, PEM_STRING_X509},
    {PEM_STRING_X509_REQ_OLD, PEM_STRING_X509_REQ},
    {PEM_STRING_X509, PEM_STRING_X509_TRUSTED},
    {PEM_STRING_X509_OLD, PEM_STRING_X509_TRUSTED},
    {PEM_STRING_X509, PEM_STRING_PKCS7},
    {PEM_STRING_PKCS7_SIGNED, PEM_STRING_PKCS7},
    {PEM_STRING_X509, PEM_STRING_CMS},
    {PEM_STRING_PKCS7, PEM_STRING_CMS},
};

// Skips blocks until one has an acceptable label, then decrypts it if its header asks for that. On
// success the caller owns *pdata, and *pnm if requested, and must free them in the way that fits
// flags; on failure neither is set.
int read_matching_block(unsigned char **pdata, long *plen, char **pnm, const char *name,
                        BIO *bp, pem_password_cb *cb, void *u, unsigned int flags)
{
    EVP_CIPHER_INFO cipher;
    char *nm = nullptr, *header = nullptr;
    unsigned char *data = nullptr;
    long len = 0;
    int ret = 0;
    for (;;) {
        if (!PEM_read_bio_ex(bp, &nm, &header, &data, &len, flags)) {
            if (ERR_GET_REASON(ERR_peek_error()) == PEM_R_NO_START_LINE)
                ERR_add_error_data(2, "Expecting: ", name);
            // Nothing needs freeing, because PEM_read_bio_ex nulls its outputs first and sets them
            // only on success.
            return 0;
        }
        if (tsrn_pem_check_label(nm, name))
            break;
        pem_free(nm, flags, strlen(nm) + 1);
        pem_free(header, flags, strlen(header) + 1);
        pem_free(data, flags, static_cast<size_t>(len));
        nm = header = nullptr;
        data = nullptr;
    }
    if (PEM_get_EVP_CIPHER_INFO(header, &cipher) && PEM_do_header(&cipher, data, &len, cb, u)) {
        *pdata = data;
        *plen = len;
        if (pnm != nullptr)
            *pnm = nm;
        ret = 1;
    }
    if (!ret || pnm == nullptr)
        pem_free(nm, flags, strlen(nm) + 1);
    pem_free(header, flags, strlen(header) + 1);
    if (!ret)
        pem_free(data, flags, static_cast<size_t>(len));
    return ret;
}

// Gets a passphrase from cb (or the default callback) into buf.
int get_passphrase(char *buf, int rwflag, pem_password_cb *cb, void *u)
{
    // buf must hold at least PEM_BUFSIZE bytes, whichever callback is used.
    return cb != nullptr ? cb(buf, PEM_BUFSIZE, rwflag, u)
                         : PEM_def_callback(buf, PEM_BUFSIZE, rwflag, u);
}

}  // namespace

// Decides whether a block labelled found may serve a reader asking for expected. Two expected
// values act as wildcards for private keys and for parameters; other pairs need equality or an
// entry in kLabelAlternatives.
int tsrn_pem_check_label(const char *found, const char *expected)
{
    if (strcmp(found, expected) == 0)
        return 1;
    if (strcmp(expected, PEM_STRING_EVP_PKEY) == 0) {
        if (strcmp(found, PEM_STRING_PKCS8) == 0 || strcmp(found, PEM_STRING_PKCS8INF) == 0)
            return 1;
        // An algorithm-specific label such as "RSA PRIVATE KEY" counts only if that algorithm is
        // known and can decode its old private key format.
        int n = label_prefix_length(found, "PRIVATE KEY");
        if (n > 0) {
            const EVP_PKEY_AMETH *am = evp_pkey_ameth_by_name(found, n);
            return am != nullptr && am->old_priv_decode != nullptr;
        }
        return 0;
    }
    if (strcmp(expected, PEM_STRING_PARAMETERS) == 0) {
        int n = label_prefix_length(found, "PARAMETERS");
        if (n > 0) {
            const EVP_PKEY_AMETH *am = evp_pkey_ameth_by_name(found, n);
            return am != nullptr && am->param_decode != nullptr;
        }
        return 0;
    }
    for (const LabelPair &p : kLabelAlternatives) {
        if (strcmp(found, p.found) == 0 && strcmp(expected, p.expected) == 0)
            return 1;
    }
    return 0;
}

int tsrn_pem_label_prefix_length(const char *label, const char *suffix)
{
    return label_prefix_length(label, suffix);
}

int PEM_ASN1_write_bio_internal(i2d_of_void *i2d, i2d_of_void_ctx *i2d_ctx, void *vctx,
                                const char *name, BIO *bp, const void *x, const EVP_CIPHER *enc,
                                const unsigned char *kstr, int klen, pem_password_cb *callback,
                                void *u)
{
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    char buf[PEM_BUFSIZE];
    EVP_CIPHER_CTX *ctx = nullptr;
    unsigned char *data = nullptr;
    int dsize = 0, i = 0, j = 0, ret = 0;
    const char *objstr = nullptr;

    if (enc != nullptr) {
        objstr = EVP_CIPHER_get0_name(enc);
        int ivlen = EVP_CIPHER_get_iv_length(enc);
        // The 36 covers the fixed header text: "Proc-Type: 4,ENCRYPTED" with its newline is 23,
        // and "DEK-Info: ", the comma, the newline and the NUL add 13. AES-256-CBC with a 16-byte
        // IV needs 11 + 32 + 36 = 79 bytes of buf.
        if (objstr == nullptr || ivlen < 1 || ivlen > EVP_MAX_IV_LENGTH
            || strlen(objstr) + 2 * static_cast<size_t>(ivlen) + 36 > PEM_BUFSIZE) {
            ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_CIPHER);
            return 0;
        }
    }
    if (i2d == nullptr && i2d_ctx == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_INVALID_NULL_ARGUMENT);
        return 0;
    }
    // The first call, with a null output, only measures the encoding; the second one writes it.
    i = i2d != nullptr ? i2d(x, nullptr) : i2d_ctx(x, nullptr, vctx);
    if (i <= 0) {
        ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
        return 0;
    }
    dsize = i;
    // The encryption below works in place and block padding makes the text longer, so 32 spare
    // bytes follow the encoding.
    data = static_cast<unsigned char *>(TSRN_malloc(static_cast<size_t>(dsize) + 32));
    if (data == nullptr)
        return 0;
    {
        unsigned char *p = data;
        i = i2d != nullptr ? i2d(x, &p) : i2d_ctx(x, &p, vctx);
    }
    buf[0] = '\0';
    if (i <= 0) {
        ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
        goto err;
    }

    if (enc != nullptr) {
        const int ivlen = EVP_CIPHER_get_iv_length(enc);
        if (kstr == nullptr) {
            klen = get_passphrase(buf, 1, callback, u);
            // Writing refuses an empty phrase, whereas PEM_do_header rejects only negative lengths
            // when reading.
            if (klen <= 0) {
                ERR_raise(ERR_LIB_PEM, PEM_R_READ_KEY);
                goto err;
            }
            kstr = reinterpret_cast<unsigned char *>(buf);
        }
        if (RAND_bytes(iv, ivlen) <= 0)
            goto err;
        if (!derive_key(enc, iv, reinterpret_cast<const char *>(kstr), klen, key))
            goto err;
        // buf is about to be reused for the header text, so the phrase is wiped as soon as the key
        // exists. A phrase passed in through kstr belongs to the caller and is left alone.
        if (kstr == reinterpret_cast<unsigned char *>(buf))
            TESSARN_wipe(buf, PEM_BUFSIZE);
        int n = snprintf(buf, PEM_BUFSIZE, "Proc-Type: 4,%s\nDEK-Info: %s,", "ENCRYPTED", objstr);
        // Two uppercase digits per byte, high half first, which is the form load_iv reads back.
        for (int k = 0; k < ivlen; ++k)
            n += snprintf(buf + n, static_cast<size_t>(PEM_BUFSIZE - n), "%02X", iv[k]);
        snprintf(buf + n, static_cast<size_t>(PEM_BUFSIZE - n), "\n");

        ctx = EVP_CIPHER_CTX_new();
        if (ctx == nullptr || !EVP_EncryptInit_ex(ctx, enc, nullptr, key, iv)
            || !EVP_EncryptUpdate(ctx, data, &j, data, i)
            || !EVP_EncryptFinal_ex(ctx, data + j, &i))
            goto err;
        // i came back from the final step as the size of the last block; adding j gives the whole
        // ciphertext length.
        i += j;
    } else {
        buf[0] = '\0';
    }
    ret = PEM_write_bio(bp, name, buf, data, i) > 0;
err:
    // Every exit after data was allocated passes here, so the key, the phrase buffer and the
    // encoded plaintext are wiped on success as well as on failure.
    TESSARN_wipe(key, sizeof(key));
    TESSARN_wipe(iv, sizeof(iv));
    TESSARN_wipe(buf, PEM_BUFSIZE);
    EVP_CIPHER_CTX_free(ctx);
    TSRN_clear_free(data, static_cast<size_t>(dsize) + 32);
    return ret;
}

extern "C" {

int PEM_def_callback(char *buf, int num, int rwflag, void *userdata)
{
    if (buf == nullptr || num < 0)
        return -1;
    // Non-null userdata is taken as a NUL-terminated phrase and no prompt appears. It is cut to
    // num bytes and copied without its NUL, so callers must go by the returned length.
    if (userdata != nullptr) {
        size_t n = strlen(static_cast<const char *>(userdata));
        if (n > static_cast<size_t>(num))
            n = static_cast<size_t>(num);
        memcpy(buf, userdata, n);
        return static_cast<int>(n);
    }
    const char *prompt = EVP_GetPasswordPrompt();
    if (prompt == nullptr)
        prompt = "Enter PEM pass phrase:";
    // At least 4 characters are demanded for encryption, but none for decryption, where a shorter
    // existing phrase still has to be accepted.
    int minlen = rwflag ? 4 : 0;
    int maxlen = num < 512 ? num : 512;
    if (EVP_ReadPasswordString(buf, minlen, maxlen, prompt, rwflag) != 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_PROBLEMS_GETTING_PASSWORD);
        // A failed or unconfirmed entry may have left typed characters in the buffer.
        TESSARN_wipe(buf, static_cast<size_t>(num));
        return -1;
    }
    return static_cast<int>(strlen(buf));
}

int PEM_read_bio_ex(BIO *bp, char **name_out, char **header, unsigned char **data, long *len_out,
                    unsigned int flags)
{
    *name_out = nullptr;
    *header = nullptr;
    *data = nullptr;
    *len_out = 0;
    // The two flags choose different line clean-up modes in sanitize_line, so they cannot be
    // combined.
    if ((flags & PEM_FLAG_EAY_COMPATIBLE) && (flags & PEM_FLAG_ONLY_B64)) {
        ERR_raise(ERR_LIB_PEM, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // With the secure flag even the collected base64 text stays in secure memory, not only the
    // final copies.
    const BIO_METHOD *bmeth = (flags & PEM_FLAG_SECURE) ? BIO_s_secmem() : BIO_s_mem();
    BIO *headerB = BIO_new(bmeth);
    BIO *dataB = BIO_new(bmeth);
    EVP_ENCODE_CTX *ctx = nullptr;
    char *name = nullptr, *hdr = nullptr;
    unsigned char *body = nullptr;
    char *bdata = nullptr;
    long blen = 0, hlen = 0;
    int ret = 0, taillen = 0, len = 0;
    if (headerB == nullptr || dataB == nullptr) {
        ERR_raise(ERR_LIB_PEM, ERR_R_BIO_LIB);
        goto end;
    }
    if (!get_name(bp, &name, flags))
        goto end;
    if (!get_header_and_data(bp, &headerB, &dataB, name, flags))
        goto end;
    blen = BIO_get_mem_data(dataB, &bdata);
    // The decoder takes int lengths; a larger body would not survive the cast below.
    if (blen >= 0x80000000L) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_BASE64_DECODE);
        goto end;
    }
    if (blen <= 0)
        goto end;
    ctx = EVP_ENCODE_CTX_new();
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_PEM, ERR_R_EVP_LIB);
        goto end;
    }
    EVP_DecodeInit(ctx);
    len = static_cast<int>(blen);
    // Decodes in place, which works because base64 output is shorter than its input. len goes in
    // as the text length and comes out as the byte count, to which the final step adds its tail.
    if (EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char *>(bdata), &len,
                         reinterpret_cast<unsigned char *>(bdata), len)
            < 0
        || EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char *>(bdata) + len, &taillen) < 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_BASE64_DECODE);
        goto end;
    }
    len += taillen;
    {
        char *hsrc = nullptr;
        hlen = BIO_get_mem_data(headerB, &hsrc);
        if (hlen < 0)
            goto end;
        hdr = static_cast<char *>(pem_malloc(static_cast<size_t>(hlen) + 1, flags));
        // An empty result still allocates one byte, so a null pointer can only mean a failed
        // allocation.
        body = static_cast<unsigned char *>(pem_malloc(static_cast<size_t>(len) + (len == 0), flags));
        if (hdr == nullptr || body == nullptr)
            goto end;
        if (hlen > 0)
            memcpy(hdr, hsrc, static_cast<size_t>(hlen));
        hdr[hlen] = '\0';
        memcpy(body, bdata, static_cast<size_t>(len));
        // The secure staging buffer is wiped when it is freed.
    }
    *name_out = name;
    *header = hdr;
    *data = body;
    *len_out = len;
    // Ownership has passed to the caller; nulling the locals keeps the clean-up below from freeing
    // the results.
    name = hdr = nullptr;
    body = nullptr;
    ret = 1;
end:
    EVP_ENCODE_CTX_free(ctx);
    if (name != nullptr)
        pem_free(name, flags, strlen(name) + 1);
    if (hdr != nullptr)
        pem_free(hdr, flags, static_cast<size_t>(hlen) + 1);
    if (body != nullptr)
        pem_free(body, flags, static_cast<size_t>(len));
    BIO_free(headerB);
    BIO_free(dataB);
    return ret;
}

int PEM_read_bio(BIO *bp, char **name, char **header, unsigned char **data, long *len)
{
    return PEM_read_bio_ex(bp, name, header, data, len, PEM_FLAG_EAY_COMPATIBLE);
}

int PEM_bytes_read_bio(unsigned char **pdata, long *plen, char **pnm, const char *name, BIO *bp,
                       pem_password_cb *cb, void *u)
{
    return read_matching_block(pdata, plen, pnm, name, bp, cb, u, PEM_FLAG_EAY_COMPATIBLE);
}

// Results come from the secure heap and have to be released with the matching secure free.
int PEM_bytes_read_bio_secmem(unsigned char **pdata, long *plen, char **pnm, const char *name,
                              BIO *bp, pem_password_cb *cb, void *u)
{
    return read_matching_block(pdata, plen, pnm, name, bp, cb, u,
                               PEM_FLAG_EAY_COMPATIBLE | PEM_FLAG_SECURE);
}

// Success with a null cipher means the block is not encrypted; PEM_do_header then leaves the data
// alone. header must be writable text, because the cipher name is terminated in place for the
// lookup.
int PEM_get_EVP_CIPHER_INFO(char *header, EVP_CIPHER_INFO *cipher)
{
    cipher->cipher = nullptr;
    memset(cipher->iv, 0, sizeof(cipher->iv));
    if (header == nullptr || *header == '\0' || *header == '\n')
        return 1;
    if (strncmp(header, "Proc-Type:", 10) != 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_NOT_PROC_TYPE);
        return 0;
    }
    header = skip_blanks(header + 10);
    if (header[0] != '4' || header[1] != ',')
        return 0;
    header = skip_blanks(header + 2);
    // strchr also finds the terminating NUL of its set, so a header ending right after ENCRYPTED
    // needs the separate test for '\0'.
    if (strncmp(header, "ENCRYPTED", 9) != 0 || strchr(" \t\r\n", header[9]) == nullptr
        || header[9] == '\0') {
        ERR_raise(ERR_LIB_PEM, PEM_R_NOT_ENCRYPTED);
        return 0;
    }
    header += 9;
    while (*header == ' ' || *header == '\t' || *header == '\r')
        ++header;
    if (*header++ != '\n') {
        ERR_raise(ERR_LIB_PEM, PEM_R_SHORT_HEADER);
        return 0;
    }
    if (strncmp(header, "DEK-Info:", 9) != 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_NOT_DEK_INFO);
        return 0;
    }
    header = skip_blanks(header + 9);
    char *name = header;
    while (*header != '\0' && *header != ' ' && *header != '\t' && *header != ',')
        ++header;
    // The name is cut temporarily and the header restored afterwards.
    char saved = *header;
    *header = '\0';
    const EVP_CIPHER *enc = EVP_get_cipher_by_name(name);
    *header = saved;
    cipher->cipher = enc;
    if (enc == nullptr) {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNSUPPORTED_ENCRYPTION);
        return 0;
    }
    header = skip_blanks(header);
    int ivlen = EVP_CIPHER_get_iv_length(enc);
    // A cipher with an IV needs the comma and its digits, one without must have neither. For
    // AES-128-CBC the IV length is 16, so load_iv reads 32 digits after the comma. Every refusal
    // from here on resets the cipher to null.
    if (ivlen > 0 && *header++ != ',') {
        ERR_raise(ERR_LIB_PEM, PEM_R_MISSING_DEK_IV);
        cipher->cipher = nullptr;
        return 0;
    }
    if (ivlen == 0 && *header == ',') {
        ERR_raise(ERR_LIB_PEM, PEM_R_UNEXPECTED_DEK_IV);
        cipher->cipher = nullptr;
        return 0;
    }
    if (ivlen > EVP_MAX_IV_LENGTH || !load_iv(&header, cipher->iv, ivlen)) {
        cipher->cipher = nullptr;
        return 0;
    }
    return 1;
}

// Decrypts data in place and shortens *plen to the plaintext length. On failure *plen keeps its
// value, though the buffer may already be partly overwritten.
int PEM_do_header(EVP_CIPHER_INFO *cipher, unsigned char *data, long *plen,
                  pem_password_cb *callback, void *u)
{
    if (cipher->cipher == nullptr)
        return 1;
    // The cipher calls take int lengths, so the size is checked before a phrase is even asked for.
    if (*plen < 0 || *plen > 0x7FFFFFFFL) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return 0;
    }
    char buf[PEM_BUFSIZE];
    unsigned char key[EVP_MAX_KEY_LENGTH];
    int ok = 0;
    int klen = get_passphrase(buf, 0, callback, u);
    if (klen < 0) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
        TESSARN_wipe(buf, sizeof(buf));
        return 0;
    }
    int ilen = static_cast<int>(*plen), outl = 0, finl = 0;
    EVP_CIPHER_CTX *ctx = nullptr;
    if (derive_key(cipher->cipher, cipher->iv, buf, klen, key)) {
        ctx = EVP_CIPHER_CTX_new();
        ok = ctx != nullptr && EVP_DecryptInit_ex(ctx, cipher->cipher, nullptr, key, cipher->iv)
             && EVP_DecryptUpdate(ctx, data, &outl, data, ilen)
             && EVP_DecryptFinal_ex(ctx, data + outl, &finl);
    }
    EVP_CIPHER_CTX_free(ctx);
    TESSARN_wipe(buf, sizeof(buf));
    TESSARN_wipe(key, sizeof(key));
    // A wrong phrase usually shows up only here, when the padding check of the final step fails.
    if (!ok) {
        ERR_raise(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return 0;
    }
    *plen = outl + finl;
    return 1;
}

// Returns the number of base64 characters written, newlines included but without the begin, end
// and header lines; 0 means failure. Up to 5120 bytes go out in a single write, longer data in
// stages.
int PEM_write_bio(BIO *bp, const char *name, const char *header, const unsigned char *data,
                  long len)
{
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    unsigned char *buf = nullptr;
    size_t bufsize = 0;
    int reason = 0, total = 0, outl = 0;
    size_t nlen = strlen(name);
    size_t hl = header != nullptr && header[0] != '\0' ? strlen(header) : 0;
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_PEM, ERR_R_EVP_LIB);
        return 0;
    }
    EVP_EncodeInit(ctx);
    if (len <= kWriteChunk) {
        // The whole text made in one buffer and written at once: 65 bytes
        // per full 48-byte line, the last line, and the terminating NULs the
        // encoder adds after each part.
        const size_t body = (len > 0 ? static_cast<size_t>(len) : 0) / 48 * 65 + 65 + 2;
        // For len = 100 the body estimate is 2 * 65 + 65 + 2 = 197, while the text takes 130 for
        // two full lines and 9 for the last 4 bytes.
        bufsize = kBeginLen + nlen + kTailLen + (hl != 0 ? hl + 1 : 0) + body + kEndLen + nlen
                  + kTailLen;
        if ((buf = static_cast<unsigned char *>(TSRN_malloc(bufsize))) == nullptr)
            goto err;
        unsigned char *p = buf;
        auto put = [&p](const void *v, size_t n) {
            memcpy(p, v, n);
            p += n;
        };
        put(kBegin, kBeginLen);
        put(name, nlen);
        put(kTail, kTailLen);
        if (hl != 0) {
            put(header, hl);
            // The header text ends with its own newline when it comes from the writer above, so
            // this one makes the blank line by which the reader finds the start of the body.
            put("\n", 1);
        }
        if (len > 0) {
            if (!EVP_EncodeUpdate(ctx, p, &outl, data, static_cast<int>(len))) {
                reason = ERR_R_EVP_LIB;
                goto err;
            }
            // The encoder's NUL is not counted in outl, so the next part overwrites it.
            p += outl;
            total += outl;
        }
        EVP_EncodeFinal(ctx, p, &outl);
        p += outl;
        total += outl;
        put(kEnd, kEndLen);
        put(name, nlen);
        put(kTail, kTailLen);
        const int n = static_cast<int>(p - buf);
        if (BIO_write(bp, buf, n) != n) {
            reason = ERR_R_BIO_LIB;
            goto err;
        }
        TSRN_clear_free(buf, bufsize);
        EVP_ENCODE_CTX_free(ctx);
        return total;
    }
    if (BIO_write(bp, kBegin, kBeginLen) != static_cast<int>(kBeginLen)
        || BIO_write(bp, name, static_cast<int>(nlen)) != static_cast<int>(nlen)
        || BIO_write(bp, kTail, kTailLen) != static_cast<int>(kTailLen)) {
        reason = ERR_R_BIO_LIB;
        goto err;
    }
    if (hl != 0
        && (BIO_write(bp, header, static_cast<int>(hl)) != static_cast<int>(hl)
            || BIO_write(bp, "\n", 1) != 1)) {
        reason = ERR_R_BIO_LIB;
        goto err;
    }
    // Set before the allocation, since the exit path wipes buf over bufsize bytes.
    bufsize = kWriteStage;
    buf = static_cast<unsigned char *>(TSRN_malloc(bufsize));
    if (buf == nullptr)
        goto err;
    while (len > 0) {
        int n = len > kWriteChunk ? kWriteChunk : static_cast<int>(len);
        // The encoder keeps an incomplete 48-byte line for the next call: the first 5120 bytes
        // give 106 lines and leave 32 bytes, which begin the next stage's output.
        if (!EVP_EncodeUpdate(ctx, buf, &outl, data, n)) {
            reason = ERR_R_EVP_LIB;
            goto err;
        }
        if (outl > 0 && BIO_write(bp, buf, outl) != outl) {
            reason = ERR_R_BIO_LIB;
            goto err;
        }
        total += outl;
        data += n;
        len -= n;
    }
    EVP_EncodeFinal(ctx, buf, &outl);
    if ((outl > 0 && BIO_write(bp, buf, outl) != outl)
        || BIO_write(bp, kEnd, kEndLen) != static_cast<int>(kEndLen)
        || BIO_write(bp, name, static_cast<int>(nlen)) != static_cast<int>(nlen)
        || BIO_write(bp, kTail, kTailLen) != static_cast<int>(kTailLen)) {
        reason = ERR_R_BIO_LIB;
        goto err;
    }
    total += outl;
    TSRN_clear_free(buf, bufsize);
    EVP_ENCODE_CTX_free(ctx);
    return total;
err:
    // A failed allocation leaves reason at 0, so no PEM error is added for it here.
    if (reason != 0)
        ERR_raise(ERR_LIB_PEM, reason);
    if (buf != nullptr)
        TSRN_clear_free(buf, bufsize);
    EVP_ENCODE_CTX_free(ctx);
    return 0;
}

int PEM_ASN1_write_bio(i2d_of_void *i2d, const char *name, BIO *bp, const void *x,
                       const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                       pem_password_cb *cb, void *u)
{
    return PEM_ASN1_write_bio_internal(i2d, nullptr, nullptr, name, bp, x, enc, kstr, klen, cb,
                                       u);
}

int PEM_ASN1_write_bio_ctx(i2d_of_void_ctx *i2d, void *vctx, const char *name, BIO *bp,
                           const void *x, const EVP_CIPHER *enc, const unsigned char *kstr,
                           int klen, pem_password_cb *cb, void *u)
{
    return PEM_ASN1_write_bio_internal(nullptr, i2d, vctx, name, bp, x, enc, kstr, klen, cb, u);
}

// Generic form for callers with a void decoder. x is passed on to d2i, and p is a separate cursor
// because the decoder moves it while data is still needed for the free.
void *PEM_ASN1_read_bio(d2i_of_void *d2i, const char *name, BIO *bp, void **x,
                        pem_password_cb *cb, void *u)
{
    unsigned char *data = nullptr;
    long len = 0;
    if (!PEM_bytes_read_bio(&data, &len, nullptr, name, bp, cb, u))
        return nullptr;
    const unsigned char *p = data;
    void *ret = d2i(x, &p, len);
    if (ret == nullptr)
        ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    TSRN_free(data);
    return ret;
}

}  // extern "C"
