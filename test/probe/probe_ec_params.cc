// Elliptic-curve domain parameter files listed in a list file: each file is
// decoded and checked (plainly, restricted to named groups, and through the
// generic key path). The corpus kind says what to expect: "valid" and
// "noncanon" files load and pass, "invalid" files fail to load or fail the
// checks; "valid" files also re-encode to their own bytes.
//
// Usage: probe_ec_params valid|noncanon|invalid <listfile>
#include <cstring>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "testutil.h"

namespace {

// Runs the same parameter checks over each file of a list, with one expected outcome for the whole
// run. setup_tests must first set corpus_kind and expect_check and fill the files array, because
// the tests receive only an index and read the rest from these globals. The three check tests
// share check_params_file and differ in its two flags, while test_reencode compares the encoder's
// output with the file itself. cleanup_tests releases the list.
constexpr int kSelParams = 4;  // domain parameters
// Room for 510 characters, the line end and the terminating zero.
constexpr int kLineMax = 512;
constexpr size_t kReadChunk = 4096;

const char *const kinds[] = {"valid", "noncanon", "invalid"};
// An index into kinds; -1 means that the argument matched none of them.
int corpus_kind = -1;
int expect_check = 0;
// Owned strings: the first n_files slots are filled, out of cap_files allocated.
char **files = nullptr;
size_t n_files = 0;
size_t cap_files = 0;

// Capacity grows 64, 128, 256 and so on. The count rises only after the copy succeeded, so
// cleanup_tests never meets an unfilled slot.
int add_file(const char *line)
{
    if (n_files == cap_files) {
        const size_t cap = cap_files == 0 ? 64 : cap_files * 2;
        // Kept in a separate pointer, because a failed realloc leaves the old array allocated and
        // cleanup_tests still has to free it.
        auto **grown = static_cast<char **>(TSRN_realloc(files, cap * sizeof(*files)));
        if (grown == nullptr)
            return 0;
        files = grown;
        cap_files = cap;
    }
    if ((files[n_files] = TSRN_strdup(line)) == nullptr)
        return 0;
    n_files++;
    return 1;
}

// A line that fills the buffer without its line end is refused: split in
// two it would name two files that were never listed.
int read_file_list(const char *path)
{
    BIO *in = BIO_new_file(path, "r");
    if (in == nullptr)
        return 0;
    char line[kLineMax];
    int ok = 1, n;
    while (ok && (n = BIO_gets(in, line, sizeof(line))) > 0) {
        size_t len = static_cast<size_t>(n);
        if (len == sizeof(line) - 1 && line[len - 1] != '\n') {
            // Complete only when the file ends right here.
            char rest[2];
            if (BIO_gets(in, rest, sizeof(rest)) > 0) {
                ok = 0;
                break;
            }
        }
        // Strips either style of line end, so "a.pem\r\n" becomes "a.pem"; a blank line shrinks to
        // length 0 and is skipped.
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
            line[--len] = '\0';
        if (len > 0)
            ok = add_file(line);
    }
    BIO_free(in);
    // An empty list counts as a failure, otherwise a run without a single test could pass.
    return ok && n_files > 0;
}

// The decoder's return value is not used: a null result is how callers learn that loading failed.
// The caller frees the object.
EVP_PKEY *load_params(const char *file, bool ec_only)
{
    EVP_PKEY *pkey = nullptr;
    BIO *in = BIO_new_file(file, "rb");
    TSRN_DECODER_CTX *dctx = nullptr;
    if (in != nullptr
        && (dctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, "PEM", nullptr, nullptr, kSelParams,
                                                 nullptr, nullptr))
               != nullptr)
        TSRN_DECODER_from_bio(dctx, in);
    TSRN_DECODER_CTX_free(dctx);
    BIO_free(in);
    // SM2 is a key type of its own beside EC, so both names are accepted here.
    if (pkey != nullptr && ec_only && !EVP_PKEY_is_a(pkey, "EC") && !EVP_PKEY_is_a(pkey, "SM2")) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
    }
    return pkey;
}

int check_params_file(int i, bool ec_only, bool named)
{
    EVP_PKEY *pkey = load_params(files[i], ec_only);
    // A file that does not load is a pass for the invalid corpus and a failure for the other two.
    if (pkey == nullptr)
        return TEST_int_eq(expect_check, 0);
    int ok = 0;
    EVP_PKEY_CTX *ctx = nullptr;
    if (!named || TEST_true(EVP_PKEY_set_utf8_string_param(pkey, "group-check", "named"))) {
        // Reduced to exactly 0 or 1 to match expect_check, since the check may also return a
        // negative value.
        const int checked = (ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr)) != nullptr
                            && EVP_PKEY_param_check(ctx) > 0;
        ok = TEST_int_eq(checked, expect_check);
        if (!ok)
            TEST_info("%s", files[i]);
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

// The whole file, without its carriage returns.
int read_file(const char *file, unsigned char **out, size_t *out_len)
{
    BIO *in = BIO_new_file(file, "rb");
    if (in == nullptr)
        return 0;
    unsigned char *buf = nullptr;
    size_t len = 0;
    int n, ok = 1;
    // Each pass makes room for a full chunk behind the data. With full reads, a 5000-byte file
    // arrives as 4096, then 904, then 0 bytes, which ends the loop.
    do {
        auto *grown = static_cast<unsigned char *>(TSRN_realloc(buf, len + kReadChunk));
        if (grown == nullptr) {
            ok = 0;
            break;
        }
        buf = grown;
        n = BIO_read(in, buf + len, static_cast<int>(kReadChunk));
        if (n > 0)
            len += static_cast<size_t>(n);
    } while (n > 0);
    BIO_free(in);
    if (!ok) {
        TSRN_free(buf);
        return 0;
    }
    // Compacts in place; kept never overtakes j, so no unread byte is overwritten. Without this, a
    // file stored with CRLF line ends would differ from the encoder's output.
    size_t kept = 0;
    for (size_t j = 0; j < len; j++)
        if (buf[j] != '\r')
            buf[kept++] = buf[j];
    *out = buf;
    *out_len = kept;
    return 1;
}

int test_ecparam_check(int i)
{
    return check_params_file(i, true, false);
}

int test_ecparam_check_named(int i)
{
    return check_params_file(i, true, true);
}

// Unlike the two tests above, accepts whatever key type the decoder produces.
int test_pkeyparam_check(int i)
{
    return check_params_file(i, false, false);
}

int test_reencode(int i)
{
    EVP_PKEY *pkey = load_params(files[i], true);
    BIO *mem = nullptr;
    TSRN_ENCODER_CTX *ectx = nullptr;
    unsigned char *orig = nullptr;
    size_t orig_len = 0;
    char *data = nullptr;
    int ok = 0;
    if (TEST_ptr(pkey) && TEST_ptr(mem = BIO_new(BIO_s_mem()))
        && TEST_ptr(ectx = TSRN_ENCODER_CTX_new_for_pkey(pkey, kSelParams, "PEM", nullptr,
                                                         nullptr))
        && TEST_true(TSRN_ENCODER_to_bio(ectx, mem))
        && TEST_true(read_file(files[i], &orig, &orig_len))) {
        // data points into mem, so the comparison has to come before BIO_free.
        const long len = BIO_get_mem_data(mem, &data);
        ok = TEST_mem_eq(data, static_cast<size_t>(len), orig, orig_len);
        if (!ok)
            TEST_info("%s", files[i]);
    }
    TSRN_free(orig);
    TSRN_ENCODER_CTX_free(ectx);
    BIO_free(mem);
    EVP_PKEY_free(pkey);
    return ok;
}

}  // namespace

int setup_tests(void)
{
    if (!TEST_size_t_eq(static_cast<size_t>(test_get_argument_count()), 2)) {
        test_report_error("usage: probe_ec_params valid|noncanon|invalid <listfile>");
        return -1;
    }
    const char *kind = test_get_argument(0);
    for (int k = 0; k < 3; k++)
        if (strcmp(kind, kinds[k]) == 0)
            corpus_kind = k;
    if (corpus_kind < 0) {
        test_report_error("unknown corpus \"%s\"", kind);
        return -1;
    }
    // 1 for valid and noncanon, 0 for invalid, which is index 2 in kinds.
    expect_check = corpus_kind != 2;
    const char *list = test_get_argument(1);
    if (!read_file_list(list)) {
        test_report_error("cannot read corpus list %s", list);
        return -1;
    }
    const int n = static_cast<int>(n_files);
    ADD_ALL_TESTS(test_ecparam_check, n);
    ADD_ALL_TESTS(test_ecparam_check_named, n);
    ADD_ALL_TESTS(test_pkeyparam_check, n);
    // Only valid files promise to reproduce their own bytes; noncanon files load but are not held
    // to that.
    if (corpus_kind == 0)
        ADD_ALL_TESTS(test_reencode, n);
    return 1;
}

// Also fits a list that was only partly read, since n_files counts just the stored strings.
void cleanup_tests(void)
{
    for (size_t i = 0; i < n_files; i++)
        TSRN_free(files[i]);
    TSRN_free(files);
    files = nullptr;
    n_files = cap_files = 0;
}
