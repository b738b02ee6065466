// Domain parameters and key pairs of every built-in elliptic curve through
// the generic key generation, with the parameters named and explicit: each
// encoding (PEM and DER) of parameters, private and public keys decodes and
// encodes again to the same bytes, the two Oakley curves included; an
// unknown name generates nothing.
//
// With PROBE_EC_WRITE_DIR set, the PEM private keys (named parameters) of
// P-256, P-384 and P-521 are written there for a check by an independent
// tool, and the PEM parameters (named and explicit) of every prime curve,
// from which the frozen parameter corpus was made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/params.h"
#include "testutil.h"

namespace {

// Generates EC parameters or key pairs by curve name in gen_ec, then encodes, decodes and encodes
// each object again and compares the two encodings byte by byte. The test functions take an index
// into a curve table and free the object gen_ec hands them, while roundtrip_pkey does the
// comparison on top of encode_pkey. Results travel as 1 or 0, and a failed step short-circuits the
// checks after it. Some entries are two names for one curve, such as prime256v1 and P-256, so
// lookup by either name is exercised.
const char *const curves[] = {
    "secp112r1", "secp112r2", "secp128r1", "secp128r2", "secp160k1", "secp160r1", "secp160r2",
    "secp192k1", "secp224k1", "secp224r1", "secp256k1", "secp384r1", "secp521r1", "prime192v1",
    "prime192v2", "prime192v3", "prime239v1", "prime239v2", "prime239v3", "prime256v1",
    "wap-wsg-idm-ecid-wtls6", "wap-wsg-idm-ecid-wtls7", "wap-wsg-idm-ecid-wtls8",
    "wap-wsg-idm-ecid-wtls9", "wap-wsg-idm-ecid-wtls12", "brainpoolP160r1", "brainpoolP160t1",
    "brainpoolP192r1", "brainpoolP192t1", "brainpoolP224r1", "brainpoolP224t1",
    "brainpoolP256r1", "brainpoolP256t1", "brainpoolP320r1", "brainpoolP320t1",
    "brainpoolP384r1", "brainpoolP384t1", "brainpoolP512r1", "brainpoolP512t1", "sect113r1",
    "sect113r2", "sect131r1", "sect131r2", "sect163k1", "sect163r1", "sect163r2", "sect193r1",
    "sect193r2", "sect233k1", "sect233r1", "sect239k1", "sect283k1", "sect283r1", "sect409k1",
    "sect409r1", "sect571k1", "sect571r1", "c2pnb163v1", "c2pnb163v2", "c2pnb163v3",
    "c2pnb176v1", "c2tnb191v1", "c2tnb191v2", "c2tnb191v3", "c2pnb208w1", "c2tnb239v1",
    "c2tnb239v2", "c2tnb239v3", "c2pnb272w1", "c2pnb304w1", "c2tnb359v1", "c2pnb368w1",
    "c2tnb431r1", "wap-wsg-idm-ecid-wtls1", "wap-wsg-idm-ecid-wtls3", "wap-wsg-idm-ecid-wtls4",
    "wap-wsg-idm-ecid-wtls5", "wap-wsg-idm-ecid-wtls10", "wap-wsg-idm-ecid-wtls11", "P-192",
    "P-224", "P-256", "P-384", "P-521", "B-163", "B-233", "B-283", "B-409", "B-571", "K-163",
    "K-233", "K-283", "K-409", "K-571",
};
// These names go through parameter generation only, not through test_genec_key. Both encodings are
// tried for them all the same.
const char *const explicit_only_curves[] = {"Oakley-EC2N-3", "Oakley-EC2N-4"};
// Each string serves twice, as the ec_param_enc setting in gen_ec and as part of the file name in
// test_genec_params.
const char *const param_encodings[] = {"named_curve", "explicit"};
const char *const formats[] = {"PEM", "DER"};
const char *const peer_checked_curves[] = {"P-256", "P-384", "P-521"};

// The selections are sums of bits: 132 is 128 + 4, the public key adds 2 to give 134, and the
// private key adds 1 more to give 135.
constexpr int kSelParams = 132;   // domain and other parameters
constexpr int kSelPrivate = 135;  // key pair with the parameters
constexpr int kSelPublic = 134;   // public key with the parameters

// Returns an object the caller must free, or null when a step fails. The params flag chooses
// between bare domain parameters and a full key pair.
EVP_PKEY *gen_ec(const char *curve, const char *encoding, bool params)
{
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    // The init call selects the operation, so it has to precede the two settings that configure
    // it. The body is entered only when the whole set-up worked and generation itself failed; an
    // earlier failure skips it with pkey still null.
    if (ctx != nullptr && (params ? EVP_PKEY_paramgen_init(ctx) : EVP_PKEY_keygen_init(ctx)) > 0
        && EVP_PKEY_CTX_ctrl_str(ctx, "ec_paramgen_curve", curve) > 0
        && EVP_PKEY_CTX_ctrl_str(ctx, "ec_param_enc", encoding) > 0
        && EVP_PKEY_generate(ctx, &pkey) <= 0) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    return pkey;
}

// On success the caller owns *out and releases it with TSRN_free. A failure before the copy leaves
// both outputs untouched, so callers start them at null and zero.
int encode_pkey(const EVP_PKEY *pkey, int selection, const char *structure, const char *format,
                unsigned char **out, size_t *out_len)
{
    int ok = 0;
    BIO *mem = nullptr;
    TSRN_ENCODER_CTX *ectx = TSRN_ENCODER_CTX_new_for_pkey(pkey, selection, format, structure,
                                                           nullptr);
    char *data = nullptr;
    long len;
    // A context may exist without holding an encoder for the request, hence the count check. The
    // data pointer refers to memory of the BIO, so the bytes are duplicated before BIO_free below.
    if (ectx != nullptr && TSRN_ENCODER_CTX_get_num_encoders(ectx) > 0
        && (mem = BIO_new(BIO_s_mem())) != nullptr && TSRN_ENCODER_to_bio(ectx, mem)
        && (len = BIO_get_mem_data(mem, &data)) > 0 && data != nullptr) {
        *out = static_cast<unsigned char *>(TSRN_memdup(data, static_cast<size_t>(len)));
        *out_len = static_cast<size_t>(len);
        ok = *out != nullptr;
    }
    BIO_free(mem);
    TSRN_ENCODER_CTX_free(ectx);
    return ok;
}

// Compares the encoder with itself across a decode, so it shows that nothing written is lost or
// changed in reading, not that the bytes match an outside reference.
int roundtrip_pkey(const EVP_PKEY *pkey, int selection, const char *structure, const char *format)
{
    unsigned char *first = nullptr, *second = nullptr;
    size_t first_len = 0, second_len = 0;
    BIO *in = nullptr;
    EVP_PKEY *decoded = nullptr;
    TSRN_DECODER_CTX *dctx = nullptr;
    int ok = 0;

    // The decoder context receives the address of decoded and fills it during
    // TSRN_DECODER_from_bio, so the pointer is tested only after that call. Selection, structure
    // and format stay the same in all three steps, otherwise the two encodings would not be
    // comparable.
    if (!TEST_true(encode_pkey(pkey, selection, structure, format, &first, &first_len))
        || !TEST_ptr(in = BIO_new_mem_buf(first, static_cast<int>(first_len)))
        || !TEST_ptr(dctx = TSRN_DECODER_CTX_new_for_pkey(&decoded, format, structure, nullptr,
                                                          selection, nullptr, nullptr))
        || !TEST_true(TSRN_DECODER_from_bio(dctx, in)) || !TEST_ptr(decoded)
        || !TEST_true(encode_pkey(decoded, selection, structure, format, &second, &second_len))
        || !TEST_mem_eq(first, first_len, second, second_len))
        goto end;
    ok = 1;
// Success and failure both leave through here. The locals are declared above the first goto
// because C++ forbids jumping past an initialisation.
end:
    TSRN_free(first);
    TSRN_free(second);
    BIO_free(in);
    TSRN_DECODER_CTX_free(dctx);
    EVP_PKEY_free(decoded);
    return ok;
}

// The text goes to a null sink, so only the success of printing is tested, not its content.
int print_pkey(const EVP_PKEY *pkey, bool params)
{
    BIO *sink = BIO_new(BIO_s_null());
    int ok = TEST_ptr(sink)
             && TEST_int_gt(params ? EVP_PKEY_print_params(sink, pkey, 0, nullptr)
                                   : EVP_PKEY_print_private(sink, pkey, 0, nullptr),
                            0);
    BIO_free(sink);
    return ok;
}

int roundtrip_params_both_formats(const EVP_PKEY *pkey)
{
    for (const char *f : formats)
        if (!roundtrip_pkey(pkey, kSelParams, "type-specific", f))
            return 0;
    return 1;
}

bool write_file(const std::string &path, const unsigned char *data, size_t len)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr && fwrite(data, 1, len, f) == len;
    // The file is closed even after a short write, and the result of fclose counts because
    // buffered data may reach the disk, and fail there, only at closing.
    if (f != nullptr)
        ok = fclose(f) == 0 && ok;
    return ok;
}

// The test hook: the encoding into <dir>/<curve><suffix> (no directory set:
// nothing to do).
int write_for_peer(const EVP_PKEY *pkey, int selection, const char *structure,
                   const std::string &name)
{
    const char *dir = getenv("PROBE_EC_WRITE_DIR");
    if (dir == nullptr)
        return 1;
    unsigned char *pem = nullptr;
    size_t len = 0;
    if (!TEST_true(encode_pkey(pkey, selection, structure, "PEM", &pem, &len)))
        return 0;
    const bool ok = write_file(std::string(dir) + "/" + name, pem, len);
    // Released before the result is reported, so a failed write frees the buffer too.
    TSRN_free(pem);
    return TEST_true(ok);
}

// Compares exact spellings: P-256 matches, while prime256v1, the same curve, does not, so the key
// is not written a second time under that name.
bool peer_checked(const char *curve)
{
    for (const char *c : peer_checked_curves)
        if (strcmp(c, curve) == 0)
            return true;
    return false;
}

bool prime_field(const EVP_PKEY *pkey)
{
    // The library writes the field type into this buffer through the parameter array, which needs
    // its end marker. The expected name takes 12 bytes with its terminator, well within 32.
    char field[32] = "";
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_utf8_string("field-type", field, sizeof(field)),
        TSRN_PARAM_construct_end(),
    };
    return EVP_PKEY_get_params(pkey, params) && strcmp(field, "prime-field") == 0;
}

// For n = 10 the curve is secp256k1, and the hook's files are secp256k1-named_curve.pem and
// secp256k1-explicit.pem.
int test_genec_params(int n)
{
    const char *curve = curves[n];
    int ok = 1;
    for (const char *e : param_encodings) {
        EVP_PKEY *pkey = gen_ec(curve, e, true);
        ok = ok && TEST_ptr(pkey) && print_pkey(pkey, true) && roundtrip_params_both_formats(pkey);
        // Testing ok first keeps a null pkey away from prime_field.
        if (ok && prime_field(pkey))
            ok = write_for_peer(pkey, kSelParams, "type-specific",
                                std::string(curve) + "-" + e + ".pem");
        EVP_PKEY_free(pkey);
    }
    if (!ok)
        TEST_info("EC parameter generation failed for curve %s", curve);
    return ok;
}

// Covers eight round trips per curve: two parameter encodings, two formats, and the private and
// public structures.
int test_genec_key(int n)
{
    const char *curve = curves[n];
    int ok = 1;
    for (const char *e : param_encodings) {
        EVP_PKEY *pkey = gen_ec(curve, e, false);
        ok = ok && TEST_ptr(pkey) && print_pkey(pkey, false);
        // Once ok is 0 the remaining round trips are skipped, which also protects them from a null
        // pkey.
        for (const char *f : formats)
            ok = ok && roundtrip_pkey(pkey, kSelPrivate, "PrivateKeyInfo", f)
                 && roundtrip_pkey(pkey, kSelPublic, "SubjectPublicKeyInfo", f);
        // The file name carries no encoding, so writing the explicit variant as well would
        // overwrite the named one.
        if (ok && strcmp(e, "named_curve") == 0 && peer_checked(curve))
            ok = write_for_peer(pkey, kSelPrivate, "PrivateKeyInfo", std::string(curve) + ".pem");
        EVP_PKEY_free(pkey);
    }
    if (!ok)
        TEST_info("EC key generation failed for curve %s", curve);
    return ok;
}

int test_genec_explicit_only(int n)
{
    const char *curve = explicit_only_curves[n];
    int ok = 0;
    // The two Oakley curves have no name of their own among the standard
    // curve identifiers, but the object table carries their registered IKE
    // group identifiers (1.3.6.1.5.5.8.1.3 and .4), so a named encoding
    // exists and must round-trip like the explicit one; no error may be
    // left behind by either.
    EVP_PKEY *pkey = gen_ec(curve, "named_curve", true);
    // The error queue is read last, so it reflects both the generation and the two round trips.
    ok = TEST_ptr(pkey) && roundtrip_params_both_formats(pkey)
         && TEST_int_eq(static_cast<int>(ERR_peek_error()), 0);
    // The pointer is reused for the explicit variant, so the named object has to go first or it
    // would leak.
    EVP_PKEY_free(pkey);
    pkey = ok ? gen_ec(curve, "explicit", true) : nullptr;
    ok = ok && TEST_ptr(pkey) && print_pkey(pkey, true) && roundtrip_params_both_formats(pkey);
    if (!ok)
        TEST_info("explicit only curve %s failed", curve);
    EVP_PKEY_free(pkey);
    return ok;
}

// Passes only if gen_ec returns null for the name; the final free matters when an object was
// generated after all.
int test_genec_unknown_curve(void)
{
    ERR_set_mark();
    EVP_PKEY *pkey = gen_ec("bogus_foobar_curve", "named_curve", true);
    // The failure is expected to queue errors; popping to the mark drops just those, so the check
    // below still notices any error queued before this test.
    ERR_pop_to_mark();
    const int ok = TEST_ptr_null(pkey) && TEST_int_eq(static_cast<int>(ERR_peek_error()), 0);
    EVP_PKEY_free(pkey);
    return ok;
}

}  // namespace

int setup_tests(void)
{
    // The counts come from the arrays, so a name added to a table is tested without a change here.
    ADD_ALL_TESTS(test_genec_params, static_cast<int>(sizeof(curves) / sizeof(curves[0])));
    ADD_ALL_TESTS(test_genec_key, static_cast<int>(sizeof(curves) / sizeof(curves[0])));
    ADD_ALL_TESTS(test_genec_explicit_only,
                  static_cast<int>(sizeof(explicit_only_curves) / sizeof(explicit_only_curves[0])));
    ADD_TEST(test_genec_unknown_curve);
    return 1;
}
