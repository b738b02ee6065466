// Reading ECHConfigLists: the input in binary or base64 form, the decoding
// of each ECHConfig and its extensions, private keys matched to entries,
// and the last checks that decide whether a configuration can be used.
#include <cstring>

#include "ech_local.h"
#include "internal/packet.h"
#include "internal/time.h"
#include "tessarn/crypto.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"
#include "tessarn/x509_vfy.h"

namespace {

constexpr size_t kReadChunk = 512;
// 32 chunks of 512 bytes bound the input at 16384 bytes, the size ech_read_priv_echconfiglist
// allocates for read_all.
constexpr size_t kReadChunks = 32;
constexpr size_t kMinList = 32;
constexpr size_t kMaxPubKey = 2048;
constexpr size_t kMinPublicName = 4;
constexpr size_t kMaxPublicName = 255;
constexpr char kBase64Chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=;";

// A final-check refusal the callers pass on without an error of their own.
constexpr int kRefusedSilently = -1;

void decode_error() { ERR_raise(ERR_LIB_SSL, SSL_R_ECH_DECODE_ERROR); }

// Decodes the extensions block of one ECHConfig into ee.
bool ech_decode_echconfig_exts(TSRN_ECHSTORE_ENTRY *ee, PACKET *exts)
{
    // Two passes: the first walks a copy to count the extensions and check their lengths, the
    // second fills an array of exactly that size. The bytes 00 05 00 02 aa bb 00 06 00 00 give n =
    // 2: type 5 with two bytes, and type 6 with none and a null val.
    size_t n = 0;
    {
        PACKET count = *exts;
        while (PACKET_remaining(&count) != 0) {
            unsigned int type = 0;
            PACKET val;
            if (!PACKET_get_net_2(&count, &type) || !PACKET_get_length_prefixed_2(&count, &val) ||
                PACKET_remaining(&val) >= TSRN_ECH_MAX_ECHCONFIGEXT_LEN) {
                ERR_raise(ERR_LIB_SSL, SSL_R_BAD_ECHCONFIG_EXTENSION);
                return false;
            }
            n++;
        }
    }
    // Zeroed memory matters for the failure path below: the entries not reached yet have null
    // values when the whole array is freed.
    ee->exts = static_cast<TSRN_ECHSTORE_EXT *>(TSRN_zalloc_array(n, sizeof(TSRN_ECHSTORE_EXT)));
    if (ee->exts == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return false;
    }
    ee->nexts = n;
    for (size_t i = 0; i < n; i++) {
        unsigned int type = 0;
        PACKET val;
        size_t len = 0;
        // The walk above has checked every length.
        const bool ok = PACKET_get_net_2(exts, &type) && PACKET_get_length_prefixed_2(exts, &val);
        if (ok) {
            ee->exts[i].type = (uint16_t)type;
            ee->exts[i].len = (uint16_t)PACKET_remaining(&val);
        }
        if (!ok || (ee->exts[i].len != 0 && !PACKET_memdup(&val, &ee->exts[i].val, &len))) {
            tsrn_echext_free(ee->exts, ee->nexts);
            ee->exts = nullptr;
            ee->nexts = 0;
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
            return false;
        }
    }
    return true;
}

// Whether priv's encoded public key is pub.
bool key_matches(EVP_PKEY *priv, const unsigned char *pub, size_t publen, bool *failed)
{
    unsigned char buf[kMaxPubKey];
    size_t len = 0;
    *failed = EVP_PKEY_get_octet_string_param(priv, TSRN_PKEY_PARAM_ENCODED_PUB_KEY, buf, sizeof(buf), &len) != 1;
    return !*failed && len == publen && std::memcmp(buf, pub, len) == 0;
}

// Decodes one ECHConfig from pkt. Success with *out set to none means a
// configuration of another version was skipped.
bool ech_decode_one_entry(PACKET *pkt, EVP_PKEY *priv, int for_retry, TSRN_ECHSTORE_ENTRY **out)
{
    *out = nullptr;
    // Taken before the version is read, so the encoding kept below includes the version and length
    // fields.
    const unsigned char *start = PACKET_data(pkt);
    unsigned int version = 0;
    PACKET contents;
    if (!PACKET_get_net_2(pkt, &version) || !PACKET_get_length_prefixed_2(pkt, &contents)) {
        decode_error();
        return false;
    }
    if (version != TSRN_ECH_VERSION)
        return true;
    auto *ee = static_cast<TSRN_ECHSTORE_ENTRY *>(TSRN_zalloc(sizeof(TSRN_ECHSTORE_ENTRY)));
    if (ee == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return false;
    }
    ee->version = (uint16_t)version;
    unsigned int config_id = 0, kem_id = 0, max_name = 0;
    PACKET pub, suites, name, exts;
    // Fields are read in wire order, so the && chain must not be rearranged. Each cipher suite
    // takes 4 bytes, hence the multiple-of-4 test. A zero byte in the name is refused because the
    // name is kept as a C string, where it would cut the name short.
    bool ok = PACKET_get_1(&contents, &config_id) && PACKET_get_net_2(&contents, &kem_id) &&
              PACKET_get_length_prefixed_2(&contents, &pub) && PACKET_remaining(&pub) != 0 &&
              PACKET_get_length_prefixed_2(&contents, &suites) &&
              PACKET_remaining(&suites) != 0 && PACKET_remaining(&suites) % 4 == 0 &&
              PACKET_get_1(&contents, &max_name) &&
              PACKET_get_length_prefixed_1(&contents, &name) &&
              PACKET_remaining(&name) >= kMinPublicName && !PACKET_contains_zero_byte(&name) &&
              PACKET_get_length_prefixed_2(&contents, &exts);
    if (!ok) {
        decode_error();
        tsrn_echstore_entry_free(ee);
        return false;
    }
    ee->config_id = (uint8_t)config_id;
    ee->max_name_length = (uint8_t)max_name;
    // 8 bytes of suites give 2 entries. The reads in the loop below need no checks, as the length
    // was found to be a non-zero multiple of 4.
    ee->nsuites = PACKET_remaining(&suites) / 4;
    ee->suites = static_cast<TSRN_HPKE_CIPHERSUITE *>(
        TSRN_malloc_array(ee->nsuites, sizeof(TSRN_HPKE_CIPHERSUITE)));
    ok = ee->suites != nullptr && PACKET_memdup(&pub, &ee->pub, &ee->pub_len) &&
         PACKET_strndup(&name, &ee->public_name);
    for (size_t i = 0; ok && i < ee->nsuites; i++) {
        unsigned int kdf = 0, aead = 0;
        (void)PACKET_get_net_2(&suites, &kdf);
        (void)PACKET_get_net_2(&suites, &aead);
        // The wire form has one KEM for the whole configuration; it is repeated in each suite so
        // that a suite can be used by itself.
        ee->suites[i] = {(uint16_t)kem_id, (uint16_t)kdf, (uint16_t)aead};
    }
    if (!ok) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        tsrn_echstore_entry_free(ee);
        return false;
    }
    if (PACKET_remaining(&exts) != 0 && !ech_decode_echconfig_exts(ee, &exts)) {
        tsrn_echstore_entry_free(ee);
        return false;
    }
    // Bytes after the extensions inside the contents are not part of the
    // encoding kept.
    ee->encoded_len = (size_t)(PACKET_data(&exts) - start);
    ee->encoded = static_cast<unsigned char *>(TSRN_memdup(start, ee->encoded_len));
    if (ee->encoded == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        tsrn_echstore_entry_free(ee);
        return false;
    }
    if (priv != nullptr) {
        bool failed = false;
        const bool match = key_matches(priv, ee->pub, ee->pub_len, &failed);
        if (failed) {
            decode_error();
            tsrn_echstore_entry_free(ee);
            return false;
        }
        // The entry takes its own reference, so the caller's priv stays the caller's to free.
        // Entries that do not match keep a null keyshare and for_retry 0 from the zeroed
        // allocation, whatever for_retry was passed.
        if (match && EVP_PKEY_up_ref(priv) == 1) {
            ee->keyshare = priv;
            ee->for_retry = for_retry;
        }
    }
    ee->loadtime = (time_t)tsrn_time2seconds(tsrn_time_now());
    *out = ee;
    return true;
}

// Whether the name's last label looks like a number: decimal digits only,
// or 0x followed by at least one hexadecimal digit only.
bool last_label_numeric(const char *label, size_t len)
{
    auto all = [](const char *p, size_t n, int (*cls)(int)) {
        for (size_t i = 0; i < n; i++)
            if (!cls((unsigned char)p[i]))
                return false;
        return true;
    };
    auto is_digit = [](int c) { return c >= '0' && c <= '9' ? 1 : 0; };
    auto is_hex = [](int c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ? 1 : 0;
    };
    if (all(label, len, is_digit))
        return true;
    return len > 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X') &&
           all(label + 2, len - 2, is_hex);
}

// The public-name half of the last checks: 1, 0 (silently), or -2 when
// the verification parameters cannot be made.
int public_name_ok(const char *name)
{
    const size_t len = name == nullptr ? 0 : std::strlen(name);
    if (len == 0 || len > kMaxPublicName || name[0] == '.' || name[len - 1] == '.')
        return 0;
    X509_VERIFY_PARAM *param = X509_VERIFY_PARAM_new();
    if (param == nullptr)
        return -2;
    // A refused name leaves no error behind.
    ERR_set_mark();
    const int host_ok = X509_VERIFY_PARAM_append_host(param, name, len);
    ERR_pop_to_mark();
    X509_VERIFY_PARAM_free(param);
    if (host_ok != 1)
        return 0;
    const char *dot = std::strrchr(name, '.');
    const char *suffix = dot == nullptr ? name : dot;
    const size_t slen = std::strlen(suffix);
    // Without a dot the suffix is the whole name, so this refuses one-character names. With a dot
    // the suffix includes it: example.com gives .com here, and com goes to last_label_numeric.
    if (slen <= 1)
        return 0;
    const char *label = dot == nullptr ? suffix : suffix + 1;
    return last_label_numeric(label, std::strlen(label)) ? 0 : 1;
}

}  // namespace

// Returns 1 for a usable configuration, 0 with an error raised, or kRefusedSilently when only the
// public name is refused. One supported suite that is not export-only is enough; the others may be
// unknown. Callers must compare with 1, because -1 also tests as true.
int ech_final_config_checks(const TSRN_ECHSTORE_ENTRY *ee)
{
    bool usable = false;
    ERR_set_mark();
    for (size_t i = 0; i < ee->nsuites && !usable; i++)
        usable = ee->suites[i].aead_id != TSRN_HPKE_AEAD_ID_EXPORTONLY &&
                 TSRN_HPKE_suite_supported(ee->suites[i]) == 1;
    // Look-up failures of the suites tried before a usable one are no news.
    if (usable)
        ERR_pop_to_mark();
    else
        ERR_clear_last_mark();
    if (!usable) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // The high bit of an extension type marks it as mandatory, and no mandatory extension is
    // supported here, so one makes the configuration unusable. Type 0x8001 is refused, while type
    // 0x0005 passes and is ignored.
    for (size_t i = 0; i < ee->nexts; i++)
        if ((ee->exts[i].type & 0x8000) != 0) {
            ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
    const int named = public_name_ok(ee->public_name);
    if (named == -2) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return named == 1 ? 1 : kRefusedSilently;
}

// Decodes each ECHConfig in the list, checks it and appends it to es. The result has the three
// values of ech_final_config_checks. Entries appended before a later one fails stay in the store,
// so a failed call can still have changed es.
int ech_decode_and_flatten(TSRN_ECHSTORE *es, EVP_PKEY *priv, int for_retry,
                           const unsigned char *buf, size_t len)
{
    PACKET pkt, list;
    if (buf == nullptr || len < kMinList || len >= TSRN_ECH_MAX_ECHCONFIGLIST_LEN) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (!PACKET_buf_init(&pkt, buf, len) || !PACKET_get_length_prefixed_2(&pkt, &list)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    while (PACKET_remaining(&list) != 0) {
        TSRN_ECHSTORE_ENTRY *ee = nullptr;
        if (!ech_decode_one_entry(&list, priv, for_retry, &ee)) {
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        // Another version was skipped; a list made up entirely of such configurations returns 1
        // and adds nothing.
        if (ee == nullptr)
            continue;
        const int checked = ech_final_config_checks(ee);
        if (checked != 1) {
            tsrn_echstore_entry_free(ee);
            return checked;
        }
        // The store owns ee once the append succeeds; until then each failure path has to free it.
        if (!tsrn_echstore_append(es, ee)) {
            tsrn_echstore_entry_free(ee);
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    return 1;
}

namespace {

// Reads all of in into buf (at most kReadChunks chunks); the input must
// end at the BIO's end of data.
bool read_all(BIO *in, unsigned char *buf, size_t *total)
{
    *total = 0;
    // An input with nothing in it is a failure, not an empty success.
    if (BIO_eof(in))
        return false;
    for (size_t chunk = 0; chunk < kReadChunks; chunk++) {
        const int n = BIO_read(in, buf + *total, (int)kReadChunk);
        if (n < 0)
            return false;
        *total += (size_t)n;
        // The end is tested before the short-read test, because the last chunk is usually short:
        // 700 bytes arrive as 512 and 188, then the end. A short read with more data still to come
        // is a failure.
        if (BIO_eof(in))
            return true;
        if ((size_t)n < kReadChunk)
            return false;
    }
    return false;
}

// Binary means that the leading 2-byte length fits the input exactly and the first configuration
// has version 0xfe0d. A 64-byte input must begin 00 3e fe 0d, as 62 + 2 = 64. The caller must
// supply at least 4 bytes.
bool looks_binary(const unsigned char *b, size_t len)
{
    return ((size_t)b[0] << 8 | b[1]) + 2 == len && b[2] == 0xfe && b[3] == 0x0d;
}

// Base64 text to binary through a base64 filter without line breaks;
// the decoded length, 0 when nothing came out.
size_t base64_decode(const unsigned char *text, size_t len, unsigned char *out, size_t outcap)
{
    BIO *mem = BIO_new_mem_buf(text, (int)len);
    BIO *b64 = BIO_new(BIO_f_base64());
    if (mem == nullptr || b64 == nullptr) {
        BIO_free(mem);
        BIO_free(b64);
        return 0;
    }
    // Without this flag the filter expects line breaks in the text and would not decode one long
    // line.
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    // From here one BIO_free_all on the chain releases both; before it they are freed singly. The
    // memory BIO reads text in place, so text must outlive the chain.
    BIO *chain = BIO_push(b64, mem);
    const int n = BIO_read(chain, out, (int)outcap);
    BIO_free_all(chain);
    return n > 0 ? (size_t)n : 0;
}

}  // namespace

// Reads the whole input, turns base64 into binary if needed, decodes the list and, given a priv,
// insists that the key ended up in the store. Returns 1 or 0; the silent refusal from below is
// turned into 0 here and does not reach the callers.
int ech_read_priv_echconfiglist(TSRN_ECHSTORE *es, BIO *in, EVP_PKEY *priv, int for_retry)
{
    if (es == nullptr || in == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char *raw = static_cast<unsigned char *>(TSRN_malloc(kReadChunk * kReadChunks));
    unsigned char *decoded = nullptr;
    size_t total = 0, binlen = 0;
    const unsigned char *bin = nullptr;
    int rc = 0;
    if (raw == nullptr)
        return 0;
    if (!read_all(in, raw, &total) || total >= TSRN_ECH_MAX_ECHCONFIGLIST_LEN) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    if (total < 5) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        goto end;
    }
    // bin refers to raw or to decoded and owns nothing, so the cleanup frees those two and leaves
    // bin alone.
    if (looks_binary(raw, total)) {
        bin = raw;
        binlen = total;
    } else {
        raw[total] = 0;
        // strspn stops at the first character outside the set or at the NUL just written. A zero
        // byte inside the input also stops it early, so the count differs from total and the input
        // is refused, as is text with line breaks.
        if (std::strspn(reinterpret_cast<const char *>(raw), kBase64Chars) != total) {
            ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
            goto end;
        }
        // total bytes are enough, as base64 turns each 4 characters into at most 3 bytes.
        decoded = static_cast<unsigned char *>(TSRN_malloc(total));
        if (decoded == nullptr ||
            (binlen = base64_decode(raw, total, decoded, total)) == 0) {
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        bin = decoded;
    }
    rc = ech_decode_and_flatten(es, priv, for_retry, bin, binlen);
    // The name check left no error in the queue, and this path keeps it so by skipping the raise
    // below.
    if (rc == kRefusedSilently) {
        rc = 0;
        goto end;
    }
    if (rc != 1) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    if (priv != nullptr) {
        // The load counts only when some entry, old or new, holds priv.
        rc = 0;
        // The whole store is searched, so loading a list again with a key that an earlier entry
        // already holds still succeeds. Without any match the result is 0, although the decoded
        // entries remain in the store.
        for (size_t i = 0; i < es->nentries && rc == 0; i++) {
            if (es->entries[i] == nullptr) {
                ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
                break;
            }
            if (es->entries[i]->keyshare != nullptr &&
                EVP_PKEY_compare(es->entries[i]->keyshare, priv) == 1)
                rc = 1;
        }
    }
end:
    TSRN_free(decoded);
    TSRN_free(raw);
    return rc;
}

// Loads public configurations alone: with no private key, no entry gets a keyshare or is marked
// for retry, and the search for a matching key is skipped.
int TSRN_ECHSTORE_read_echconfiglist(TSRN_ECHSTORE *es, BIO *in)
{
    return ech_read_priv_echconfiglist(es, in, nullptr, 0);
}
