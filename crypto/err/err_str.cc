// Error texts: the process-wide table from packed codes to texts, the
// built-in library names and shared reasons, the per-library loaders,
// dynamic library numbers for providers, and the printing of error lines.
#include <stdio.h>
#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/lhash.h"
#include "internal/err.h"
#include "internal/files.h"
#include "internal/str.h"
#include "err_local.h"

namespace {

// Keeps one process-wide hash table from packed error codes to texts and turns queued errors into
// printable lines. The table and its lock are created once through ensure_init; after that rows go
// in and out under the write lock and lookups take the read lock. Creating the table does not fill
// it: the built-in rows arrive with tsrn_err_load_builtin_strings, which the other loading paths
// call first. A reason is searched by its full code and then without its library bits, so one
// shared row serves many libraries. Printing fetches errors until the queue reports 0, formats
// each and passes the line to a callback.
struct LibName {
    unsigned int lib;
    const char *text;
};

// The row array and its count take their size from this list, so a new library needs only an entry
// here. Its number must not be 0: the packed key would be 0 too, and insert_rows_locked would stop
// there and skip the names after it.
constexpr LibName kLibNames[] = {
    {ERR_LIB_NONE, "unknown library"},
    {ERR_LIB_SYS, "system library"},
    {ERR_LIB_BN, "bignum routines"},
    {ERR_LIB_RSA, "rsa routines"},
    {ERR_LIB_DH, "Diffie-Hellman routines"},
    {ERR_LIB_EVP, "digital envelope routines"},
    {ERR_LIB_BUF, "memory buffer routines"},
    {ERR_LIB_OBJ, "object identifier routines"},
    {ERR_LIB_PEM, "PEM routines"},
    {ERR_LIB_DSA, "dsa routines"},
    {ERR_LIB_X509, "x509 certificate routines"},
    {ERR_LIB_ASN1, "asn1 encoding routines"},
    {ERR_LIB_CONF, "configuration file routines"},
    {ERR_LIB_CRYPTO, "common tesscore routines"},
    {ERR_LIB_EC, "elliptic curve routines"},
    {ERR_LIB_SSL, "SSL routines"},
    {ERR_LIB_BIO, "BIO routines"},
    {ERR_LIB_PKCS7, "PKCS7 routines"},
    {ERR_LIB_X509V3, "X509 V3 routines"},
    {ERR_LIB_PKCS12, "PKCS12 routines"},
    {ERR_LIB_RAND, "random number generator"},
    {ERR_LIB_DSO, "DSO support routines"},
    {ERR_LIB_ENGINE, "engine routines"},
    {ERR_LIB_OCSP, "OCSP routines"},
    {ERR_LIB_UI, "UI routines"},
    {ERR_LIB_ECDSA, "ECDSA routines"},
    {ERR_LIB_ECDH, "ECDH routines"},
    {ERR_LIB_TSRN_STORE, "STORE routines"},
    {ERR_LIB_FIPS, "FIPS routines"},
    {ERR_LIB_CMS, "CMS routines"},
    {ERR_LIB_TS, "time stamp routines"},
    {ERR_LIB_HMAC, "HMAC routines"},
    {ERR_LIB_CT, "CT routines"},
    {ERR_LIB_ASYNC, "ASYNC routines"},
    {ERR_LIB_KDF, "KDF routines"},
    {ERR_LIB_SM2, "SM2 routines"},
    {ERR_LIB_ESS, "ESS routines"},
    {ERR_LIB_CRMF, "CRMF routines"},
    {ERR_LIB_PROV, "Provider routines"},
    {ERR_LIB_CMP, "CMP routines"},
    {ERR_LIB_TSRN_ENCODER, "ENCODER routines"},
    {ERR_LIB_TSRN_DECODER, "DECODER routines"},
    {ERR_LIB_HTTP, "HTTP routines"},
    {ERR_LIB_PROP, "property routines"},
};
constexpr size_t kNumLibNames = sizeof(kLibNames) / sizeof(kLibNames[0]);

// Library-name rows: keys library << 23.  Built at first use from kLibNames.
ERR_STRING_DATA lib_name_rows[kNumLibNames + 1];

// Shared reasons: keys are the bare reasons, flags included.
const ERR_STRING_DATA kSharedReasons[] = {
    {ERR_R_SYS_LIB, "system lib"},
    {ERR_R_BN_LIB, "BN lib"},
    {ERR_R_RSA_LIB, "RSA lib"},
    {ERR_R_DH_LIB, "DH lib"},
    {ERR_R_EVP_LIB, "EVP lib"},
    {ERR_R_BUF_LIB, "BUF lib"},
    {ERR_R_OBJ_LIB, "OBJ lib"},
    {ERR_R_PEM_LIB, "PEM lib"},
    {ERR_R_DSA_LIB, "DSA lib"},
    {ERR_R_X509_LIB, "X509 lib"},
    {ERR_R_ASN1_LIB, "ASN1 lib"},
    {ERR_R_CRYPTO_LIB, "CRYPTO lib"},
    {ERR_R_EC_LIB, "EC lib"},
    {ERR_R_BIO_LIB, "BIO lib"},
    {ERR_R_PKCS7_LIB, "PKCS7 lib"},
    {ERR_R_X509V3_LIB, "X509V3 lib"},
    {ERR_R_ENGINE_LIB, "ENGINE lib"},
    {ERR_R_UI_LIB, "UI lib"},
    {ERR_R_ECDSA_LIB, "ECDSA lib"},
    {ERR_R_TSRN_STORE_LIB, "TSRN_STORE lib"},
    {ERR_R_TSRN_DECODER_LIB, "TSRN_DECODER lib"},
    {ERR_R_DSO_LIB, "DSO lib"},
    {ERR_R_FATAL, "fatal"},
    {ERR_R_MALLOC_FAILURE, "malloc failure"},
    {ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, "called a function you should not call"},
    {ERR_R_PASSED_NULL_PARAMETER, "passed a null parameter"},
    {ERR_R_INTERNAL_ERROR, "internal error"},
    {ERR_R_DISABLED, "called a function that was disabled at compile-time"},
    {ERR_R_INIT_FAIL, "init fail"},
    {ERR_R_PASSED_INVALID_ARGUMENT, "passed invalid argument"},
    {ERR_R_OPERATION_FAIL, "operation fail"},
    {ERR_R_INVALID_PROVIDER_FUNCTIONS, "invalid provider functions"},
    {ERR_R_INTERRUPTED_OR_CANCELLED, "interrupted or cancelled"},
    {ERR_R_NESTED_ASN1_ERROR, "nested asn1 error"},
    {ERR_R_MISSING_ASN1_EOS, "missing asn1 eos"},
    {ERR_R_UNSUPPORTED, "unsupported"},
    {ERR_R_FETCH_FAILED, "fetch failed"},
    {ERR_R_INVALID_PROPERTY_DEFINITION, "invalid property definition"},
    {ERR_R_UNABLE_TO_GET_READ_LOCK, "unable to get read lock"},
    {ERR_R_UNABLE_TO_GET_WRITE_LOCK, "unable to get write lock"},
    {0, nullptr},
};

// Generates the typed lh_ERR_STRING_DATA_* wrappers used below.
DEFINE_LHASH_OF(ERR_STRING_DATA);

// Makes strings_init run a single time. The once tells only that the routine ran, so strings_ok
// carries whether it succeeded; a failed setup is not tried again.
CRYPTO_ONCE strings_once = CRYPTO_ONCE_STATIC_INIT;
int strings_ok = 0;
// Guards strings_table and next_library. Null until strings_init has run, so ensure_init must
// succeed before it is taken.
CRYPTO_RWLOCK *strings_lock = nullptr;
LHASH_OF(ERR_STRING_DATA) *strings_table = nullptr;
// The next number to hand out; it only grows, and numbers are not returned to the pool.
int next_library = ERR_LIB_USER;

void strings_init()
{
    if (!TESSARN_init_crypto(TESSARN_INIT_BASE, nullptr))
        return;
    for (size_t i = 0; i < kNumLibNames; i++) {
        // Library 3 becomes 3 << 23 = 0x01800000. With the reason bits at 0, a name row cannot
        // collide with a reason row of the same library, whose reason is not 0.
        lib_name_rows[i].error = ERR_PACK(kLibNames[i].lib, 0, 0);
        lib_name_rows[i].string = kLibNames[i].text;
    }
    // The terminator that insert_rows_locked stops at.
    lib_name_rows[kNumLibNames] = {0, nullptr};
    strings_lock = CRYPTO_THREAD_lock_new();
    if (strings_lock == nullptr)
        return;
    strings_table = lh_ERR_STRING_DATA_new(tsrn_err_string_hash, tsrn_err_string_cmp);
    if (strings_table == nullptr) {
        // Undone so that a failed setup leaves neither global set.
        CRYPTO_THREAD_lock_free(strings_lock);
        strings_lock = nullptr;
        return;
    }
    // Set last, once both the lock and the table exist.
    strings_ok = 1;
}

// The gate for everything that touches the lock or the table. It guarantees that they exist, not
// that any text has been loaded.
bool ensure_init()
{
    return CRYPTO_THREAD_run_once(&strings_once, strings_init) && strings_ok;
}

// Inserts every row of a 0-terminated table; the caller holds the lock.
void insert_rows_locked(const ERR_STRING_DATA *rows)
{
    // The row with code 0 is not inserted, and rows placed after it would not be reached.
    for (; rows->error != 0; rows++)
        (void)lh_ERR_STRING_DATA_insert(strings_table, const_cast<ERR_STRING_DATA *>(rows));
}

// One lock section covers the whole table, so a concurrent lookup sees either none of this call's
// rows or all that went in. Returns false only when the lock cannot be taken, and then nothing was
// inserted.
bool insert_rows(const ERR_STRING_DATA *rows)
{
    if (!CRYPTO_THREAD_write_lock(strings_lock))
        return false;
    insert_rows_locked(rows);
    CRYPTO_THREAD_unlock(strings_lock);
    return true;
}

// Finds the row for exactly this code; a missing row and a failed lock both give null. The lock
// covers just the search and the row is used after it is released, so rows have to outlive their
// readers.
const ERR_STRING_DATA *lookup(unsigned long code)
{
    ERR_STRING_DATA d;
    // A probe row: hashing and comparing read only this field.
    d.error = code;
    d.string = nullptr;
    if (!CRYPTO_THREAD_read_lock(strings_lock))
        return nullptr;
    const ERR_STRING_DATA *p = lh_ERR_STRING_DATA_retrieve(strings_table, &d);
    CRYPTO_THREAD_unlock(strings_lock);
    return p;
}

// Library names sit under the library number with reason 0. The result is null until the built-in
// rows have been loaded, and callers must cope with that.
const char *library_text(unsigned long lib)
{
    if (!ensure_init())
        return nullptr;
    const ERR_STRING_DATA *p = lookup(ERR_PACK(lib, 0, 0));
    return p != nullptr ? p->string : nullptr;
}

// The C runtime's message for a system error number.
const char *system_text(int err, char *buf, size_t len)
{
    // Emptied first, so that a call that reports success but writes nothing is still recognised as
    // having no message.
    buf[0] = '\0';
    if (!tsrn_strerror_r(err, buf, len) || buf[0] == '\0')
        return nullptr;
    return buf;
}

// Eight upper-case hex digits for the 4 leading bytes of the thread id, in
// memory order.
const char *thread_id_text(char out[9])
{
    // Copied to bytes because the id's type depends on the platform. On a little-endian machine an
    // id whose low 32 bits are 0x12345678 prints as 78563412.
    CRYPTO_THREAD_ID tid = CRYPTO_THREAD_get_current_id();
    unsigned char bytes[sizeof(tid)];
    memcpy(bytes, &tid, sizeof(tid));
    // A thread id shorter than 4 bytes gives a shorter text; at most 8 digits and the terminator
    // fill out[9].
    size_t n = sizeof(tid) < 4 ? sizeof(tid) : 4;
    for (size_t i = 0; i < n; i++) {
        tsrn_byte_to_hex(out + 2 * i, bytes[i]);
    }
    out[2 * n] = '\0';
    return out;
}

}  // namespace

extern "C" {

uint32_t tsrn_err_string_hash(const ERR_STRING_DATA *a)
{
    unsigned long code = a->error;
    // For library 3, reason 100 the code is 0x01800064. XOR with 3 gives 0x01800067, whose
    // remainder by 19 is 9; 9 * 13 = 117 = 0x75, and the final XOR yields 0x01800012.
    uint32_t h = (uint32_t)code ^ (uint32_t)ERR_GET_LIB(code);
    return h ^ ((h % 19) * 13);
}

int tsrn_err_string_cmp(const ERR_STRING_DATA *a, const ERR_STRING_DATA *b)
{
    // Compares instead of subtracting, as the difference of two unsigned long codes need not fit
    // in an int.
    if (a->error == b->error)
        return 0;
    return a->error > b->error ? 1 : -1;
}

// Inserts the library names and then the shared reasons, each under its own lock section. It keeps
// no "done" mark, so every loading call passes the same rows in again.
int tsrn_err_load_builtin_strings(void)
{
    if (!ensure_init())
        return 0;
    if (!insert_rows(lib_name_rows) || !insert_rows(kSharedReasons))
        return 0;
    return 1;
}

// For rows that already carry their library number; they are not modified here.
int ERR_add_packed_strings(ERR_STRING_DATA *rows)
{
    return ERR_load_strings_const(rows);
}

// The built-in rows go in first, so a null argument is a valid way to load just those.
int ERR_load_strings_const(const ERR_STRING_DATA *rows)
{
    if (!tsrn_err_load_builtin_strings())
        return 0;
    if (rows != nullptr && !insert_rows(rows))
        return 0;
    return 1;
}

// Packs the library number into the caller's rows in place, so the array must be writable.
// Repeating the call with the same lib leaves the codes unchanged, but another lib would OR its
// bits into the first one's.
int ERR_add_library_strings(int lib, ERR_STRING_DATA *rows)
{
    if (!tsrn_err_load_builtin_strings())
        return 0;
    if (rows == nullptr)
        return 1;
    // Only the low 8 bits of lib count: 259 would be stored as library 3. For lib 3 a row with
    // reason 100 ends up as 0x01800064.
    unsigned long plib = ((unsigned long)lib & ERR_LIB_MASK) << ERR_LIB_OFFSET;
    // Must precede the insertion, because the code is the hash key.
    for (ERR_STRING_DATA *r = rows; r->error != 0; r++)
        r->error |= plib;
    if (!insert_rows(rows))
        return 0;
    return 1;
}

int ERR_load_strings(int lib, ERR_STRING_DATA *rows)
{
    return ERR_add_library_strings(lib, rows);
}

// Rows are found by code, so they must hold packed codes, as ERR_add_library_strings leaves them.
// That is why ERR_unload_strings can ignore its library argument. Null rows or a table that was
// never set up count as success, since there is nothing to remove.
int ERR_remove_packed_strings(ERR_STRING_DATA *rows)
{
    if (!ensure_init() || rows == nullptr)
        return 1;
    if (!CRYPTO_THREAD_write_lock(strings_lock))
        return 0;
    for (; rows->error != 0; rows++)
        (void)lh_ERR_STRING_DATA_delete(strings_table, rows);
    CRYPTO_THREAD_unlock(strings_lock);
    return 1;
}

int ERR_unload_strings(int, ERR_STRING_DATA *rows)
{
    return ERR_remove_packed_strings(rows);
}

// Hands out a fresh number under the write lock, so two threads cannot get the same one. 0 means
// failure.
int ERR_next_library_number(void)
{
    if (!ensure_init())
        return 0;
    if (!CRYPTO_THREAD_write_lock(strings_lock))
        return 0;
    // Library numbers are 8 bits wide: once they run out, hand out none
    // rather than wrap onto the built-in libraries.
    int ret = 0;
    // After 255 has been given out the counter rests at 256, and later calls return 0.
    if (next_library <= ERR_LIB_MASK)
        ret = next_library++;
    CRYPTO_THREAD_unlock(strings_lock);
    return ret;
}

int ERR_get_next_error_library(void)
{
    return ERR_next_library_number();
}

// Returns null for system errors, whose text comes from the C runtime in ERR_format_error_line.
const char *ERR_reason_text(unsigned long code)
{
    if (ERR_SYSTEM_ERROR(code))
        return nullptr;
    if (!ensure_init())
        return nullptr;
    // The full code goes first, so a library's own text wins over a shared one.
    // ERR_R_MALLOC_FAILURE raised by library 3 has no row with the library bits set; masking them
    // off then finds "malloc failure".
    const ERR_STRING_DATA *p = lookup(code);
    if (p == nullptr)
        p = lookup(code & ERR_REASON_MASK);
    return p != nullptr ? p->string : nullptr;
}

const char *ERR_reason_error_string(unsigned long code)
{
    return ERR_reason_text(code);
}

const char *ERR_lib_error_string(unsigned long code)
{
    return library_text((unsigned long)ERR_GET_LIB(code));
}

// Writes error:code:library:function:reason. Missing texts are replaced by numbers, so a line can
// be produced before any strings are loaded. A null or zero-sized buffer is left alone.
void ERR_format_error_line(unsigned long code, const char *func, char *buf, size_t len)
{
    if (buf == nullptr || len == 0)
        return;
    if (func == nullptr)
        func = "";
    unsigned long lib = (unsigned long)ERR_GET_LIB(code);
    char lsbuf[64];
    const char *ls = library_text(lib);
    if (ls == nullptr) {
        snprintf(lsbuf, sizeof(lsbuf), "lib(%lu)", lib);
        ls = lsbuf;
    }

    // Holds either the system message or the numeric fallback; rs may point into it until the line
    // is written.
    char rsbuf[256];
    const char *rs = nullptr;
    unsigned long reason;
    if (ERR_SYSTEM_ERROR(code)) {
        // System errors use a different mask, as their number is the operating system's error and
        // not a packed reason.
        reason = code & ERR_SYSTEM_MASK;
        rs = system_text((int)reason, rsbuf, sizeof(rsbuf));
    } else {
        reason = code & ERR_REASON_MASK;
        rs = ERR_reason_text(code);
        // Drop the flag bits from a reason printed by number.
        reason &= ~((unsigned long)ERR_RFLAGS_MASK << ERR_RFLAGS_OFFSET);
    }
    if (rs == nullptr) {
        snprintf(rsbuf, sizeof(rsbuf), "reason(%lu)", reason);
        rs = rsbuf;
    }

    // The mask keeps the code at 8 hex digits. Library 3, reason 100 without a reason text or
    // function gives "error:01800064:bignum routines::reason(100)".
    int n = snprintf(buf, len, "error:%08lX:%s:%s:%s", code & 0xFFFFFFFFUL, ls, func, rs);
    // A line that does not fit is replaced by a compact numeric form rather than left cut in the
    // middle; the example above becomes "err:1800064:3:0:64". In a very small buffer that form is
    // cut too, but stays terminated.
    if (n < 0 || (size_t)n >= len)
        snprintf(buf, len, "err:%lx:%lx:%lx:%lx", code & 0xFFFFFFFFUL, lib, 0UL,
                 (unsigned long)ERR_GET_REASON(code));
}

void ERR_error_string_n(unsigned long code, char *buf, size_t len)
{
    ERR_format_error_line(code, "", buf, len);
}

// Builds one line per error and stops early when the callback returns 0 or less. The error just
// printed has been fetched by then; later ones are not.
void ERR_print_errors_cb(int (*cb)(const char *str, size_t len, void *u), void *u)
{
    char tid[9];
    const char *tid_text = thread_id_text(tid);
    if (tid_text == nullptr)
        tid_text = "<null>";
    const char *file, *func, *data;
    int line, flags;
    unsigned long code;
    while ((code = ERR_get_error_full(&file, &line, &func, &data, &flags)) != 0) {
        char buf[4096];
        int off = snprintf(buf, sizeof(buf), "%s:", tid_text);
        if (off < 0)
            off = 0;
        // Keeps buf + off inside the buffer, with at least one byte left for the formatter.
        if ((size_t)off >= sizeof(buf))
            off = (int)sizeof(buf) - 1;
        ERR_format_error_line(code, func != nullptr ? func : "", buf + off, sizeof(buf) - off);
        // Measured again because the formatter returns nothing and may have switched to its short
        // form.
        size_t used = strlen(buf);
        // Data is printed only when its flags mark it as text. Over-long data is cut at the end of
        // buf, and the newline goes with it.
        snprintf(buf + used, sizeof(buf) - used, ":%s:%d:%s\n", file != nullptr ? file : "",
                 line, (flags & ERR_TXT_STRING) != 0 && data != nullptr ? data : "");
        if (cb(buf, strlen(buf), u) <= 0)
            break;
    }
}

// A short write counts as failure, which ends the printing loop.
static int print_fp(const char *str, size_t len, void *fp)
{
    return tsrn_file_write(static_cast<FILE *>(fp), str, len) == len ? 1 : 0;
}

void ERR_print_errors_fp(FILE *fp)
{
    if (fp == nullptr)
        return;
    ERR_print_errors_cb(print_fp, fp);
}

// Per-library loaders: a table is added only when its first code has no
// text yet.
#define TSRN_ERR_DEFINE_LOADER(name, lib)                                 \
    int tsrn_err_load_##name##_strings(void)                             \
    {                                                                     \
        if (ERR_reason_text(tsrn_err_##name##_rows[0].error) == nullptr) \
            return ERR_load_strings_const(tsrn_err_##name##_rows);       \
        return 1;                                                         \
    }
// Defines one loader per library. The first row stands for the whole table, which works because a
// table is inserted in one lock section.
TSRN_ERR_LIBRARY_TABLES(TSRN_ERR_DEFINE_LOADER)
#undef TSRN_ERR_DEFINE_LOADER

int tsrn_err_load_crypto_strings(void)
{
    if (!tsrn_err_load_builtin_strings())
        return 0;
#define TSRN_ERR_CALL_LOADER(name, lib)      \
    if (!tsrn_err_load_##name##_strings()) \
        return 0;
    // Expands to one call per library in list order. The first failure returns 0, and tables
    // loaded before it stay in place.
    TSRN_ERR_LIBRARY_TABLES(TSRN_ERR_CALL_LOADER)
#undef TSRN_ERR_CALL_LOADER
    return 1;
}

// Goes through the library's initialisation instead of calling the loaders directly.
int ERR_load_crypto_strings(void)
{
    return TESSARN_init_crypto(TESSARN_INIT_CRYPTO_STRINGS, nullptr);
}

}  // extern "C"
