// Parameters of the RSA signature context: the two-pass setter applied in a
// fixed order (digest, padding, salt length, MGF1 digest), the getter with
// the AlgorithmIdentifier of the current settings, and the sigalg setter
// that stores the signature a verify-message operation checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../common/param_reader.h"
#include "../keymgmt/keymgmt_common.h"
#include "crypto/der_algid.h"
#include "rsa_sig.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/proverr.h"
#include "tessarn/core_names.h"

namespace tsrn_rsasig {
namespace {

using tsrn_prov::decode;
using tsrn_prov::Decoded;
using tsrn_prov::Key;

// Translates between named parameters and the fields of the signature context. set_ctx_params
// decodes the list into slots, checks the values in local variables, and only then writes the
// context and runs the digest set-up, so a value refused while reading leaves the context
// unchanged. get_ctx_params reads the fields back through the same name tables and builds the
// AlgorithmIdentifier afresh from the current padding, digests and salt length. store_signature
// keeps the context's own copy of a signature, which the final verify step later checks.
struct PadName {
    int id;
    const char *name;
};
constexpr PadName kPadNames[] = {
    {kPadPkcs1, "pkcs1"}, {kPadNone, "none"}, {kPadX931, "x931"}, {kPadPss, "pss"}};

// Gives nullptr for an id outside the table, such as OAEP, which has no name here because it
// cannot be used for signatures.
const char *pad_name(int id)
{
    for (const PadName &p : kPadNames)
        if (p.id == id)
            return p.name;
    return nullptr;
}

// Pairs a special salt setting with its text form. read_saltlen searches by name and
// get_ctx_params by value, so an entry added to the table works in both directions.
struct SaltName {
    int value;
    const char *name;
};
constexpr SaltName kSaltNames[] = {
    {RSA_PSS_SALT_DIGEST, TSRN_SIGNATURE_PARAM_DIGEST},
    {RSA_PSS_SALT_MAX, "max"},
    {RSA_PSS_SALT_AUTO, "auto"},
    {RSA_PSS_SALT_AUTO_DIGEST_MAX, TSRN_SIGNATURE_PARAM_AUTO_DIGESTMAX}};

// Indexes into Decoded::p, shared by the setters and the getter. The array must have room for the
// highest slot.
enum Slot { kDigest, kProps, kPad, kMgf1, kMgf1Props, kSalt, kAlgId, kSig };

constexpr Key kSetKeys[] = {{TSRN_SIGNATURE_PARAM_DIGEST, kDigest},
                            {TSRN_SIGNATURE_PARAM_PROPERTIES, kProps},
                            {TSRN_SIGNATURE_PARAM_PAD_MODE, kPad},
                            {TSRN_SIGNATURE_PARAM_MGF1_DIGEST, kMgf1},
                            {TSRN_SIGNATURE_PARAM_MGF1_PROPERTIES, kMgf1Props},
                            {TSRN_SIGNATURE_PARAM_SALTLEN, kSalt}};
// Used while the digest is fixed. It has no entry for the digest or its properties, so those slots
// cannot be filled; the other entries must stay in step with kSetKeys.
constexpr Key kSetKeysNoDigest[] = {{TSRN_SIGNATURE_PARAM_PAD_MODE, kPad},
                                    {TSRN_SIGNATURE_PARAM_MGF1_DIGEST, kMgf1},
                                    {TSRN_SIGNATURE_PARAM_MGF1_PROPERTIES, kMgf1Props},
                                    {TSRN_SIGNATURE_PARAM_SALTLEN, kSalt}};
constexpr Key kGetKeys[] = {{TSRN_SIGNATURE_PARAM_ALGORITHM_ID, kAlgId},
                            {TSRN_SIGNATURE_PARAM_PAD_MODE, kPad},
                            {TSRN_SIGNATURE_PARAM_DIGEST, kDigest},
                            {TSRN_SIGNATURE_PARAM_MGF1_DIGEST, kMgf1},
                            {TSRN_SIGNATURE_PARAM_SALTLEN, kSalt}};
constexpr Key kSigalgKeys[] = {{TSRN_SIGNATURE_PARAM_SIGNATURE, kSig}};

// An absent parameter counts as success and leaves buf alone. Callers therefore start with an
// empty string and need no separate test for optional names.
bool read_name(const TSRN_PARAM *p, char *buf, size_t size)
{
    return p == nullptr || TSRN_PARAM_get_utf8_string(p, &buf, size);
}

// Verify-recover is not among these operations, which is how pad_mode_allowed comes to refuse PSS
// for it.
bool is_sign_or_verify(int op)
{
    return op == EVP_PKEY_OP_SIGN || op == EVP_PKEY_OP_VERIFY || op == EVP_PKEY_OP_SIGNMSG ||
           op == EVP_PKEY_OP_VERIFYMSG;
}

bool is_verify(int op)
{
    return op == EVP_PKEY_OP_VERIFY || op == EVP_PKEY_OP_VERIFYMSG;
}

// Whether the padding mode suits the key and the operation.
bool pad_mode_allowed(const Ctx *ctx, int pad)
{
    // A key of the RSA-PSS type is bound to PSS, so the other signature paddings are refused for
    // it, while a plain RSA key may use any of them.
    const bool pss_key = RSA_query_flags(ctx->key, TSRN_RSA_TYPE_MASK) == TSRN_RSA_TYPE_RSASSAPSS;
    const char *why = nullptr;
    switch (pad) {
    case kPadPkcs1:
        why = pss_key ? "PKCS#1 padding not allowed with RSA-PSS" : nullptr;
        break;
    case kPadNone:
        why = pss_key ? "No padding not allowed with RSA-PSS" : nullptr;
        break;
    case kPadX931:
        why = pss_key ? "X.931 padding not allowed with RSA-PSS" : nullptr;
        break;
    case kPadOaep:
        why = "OAEP padding not allowed for signing / verifying";
        break;
    case kPadPss:
        why = is_sign_or_verify(ctx->operation)
                  ? nullptr
                  : "PSS padding only allowed for sign and verify operations";
        break;
    // An integer parameter can carry any number. A value of 2, for example, matches no case and is
    // rejected here.
    default:
        ERR_raise(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
        return false;
    }
    if (why != nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, "%s", why);
        return false;
    }
    return true;
}

// Reads "saltlen" and checks it against the key's minimum.
bool read_saltlen(const Ctx *ctx, const TSRN_PARAM *p, int *out)
{
    int saltlen = 0;
    if (p->data_type == TSRN_PARAM_UTF8_STRING) {
        if (p->data == nullptr)
            return false;
        const char *s = static_cast<const char *>(p->data);
        // Text is tried as a name first and then as a decimal number, so "auto" picks the special
        // setting and "32" gives 32.
        bool named = false;
        for (const SaltName &n : kSaltNames)
            if (std::strcmp(s, n.name) == 0) {
                saltlen = n.value;
                named = true;
                break;
            }
        if (!named) {
            char *end = nullptr;
            long v = std::strtol(s, &end, 10);
            // The first test catches text without digits, the second trailing characters as in
            // "32x", and the last two keep the value within int before the cast.
            if (end == s || *end != '\0' || v < -2147483647L || v > 2147483647L) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH,
                               "invalid RSA-PSS saltlen value");
                return false;
            }
            saltlen = static_cast<int>(v);
        }
    } else if (!TSRN_PARAM_get_int(p, &saltlen)) {
        return false;
    }
    // RSA_PSS_SALT_AUTO_DIGEST_MAX is the lowest value accepted, so anything below it is neither a
    // special setting nor a length.
    if (saltlen < RSA_PSS_SALT_AUTO_DIGEST_MAX) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH);
        return false;
    }
    if (ctx->min_salt_length != -1) {
        switch (saltlen) {
        case RSA_PSS_SALT_AUTO:
        case RSA_PSS_SALT_AUTO_DIGEST_MAX:
            // With a minimum in force, a signer has to settle on a length that can be compared
            // with it. A verifier may still detect the length from the signature.
            if (!is_verify(ctx->operation)) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH,
                               "Cannot use autodetected salt length");
                return false;
            }
            break;
        case RSA_PSS_SALT_DIGEST:
            if (ctx->min_salt_length > static_cast<int>(digest_size(ctx))) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                               "Should be more than %d, but would be set to match digest size (%d)",
                               ctx->min_salt_length, static_cast<int>(digest_size(ctx)));
                return false;
            }
            break;
        default:
            // Only explicit lengths are compared here: a minimum of 32 refuses 31 and accepts 32.
            if (saltlen >= 0 && saltlen < ctx->min_salt_length) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                               "Should be more than %d, but would be set to %d",
                               ctx->min_salt_length, saltlen);
                return false;
            }
            break;
        }
    }
    *out = saltlen;
    return true;
}

// The salt length written into the PSS AlgorithmIdentifier; -1 on failure.
int pss_compute_saltlen(const Ctx *ctx)
{
    // The identifier needs a real byte count, so the special settings are resolved against the
    // current digest and key. An explicit length goes straight to the checks at the end.
    int saltlen = ctx->salt_length;
    const int hlen = static_cast<int>(digest_size(ctx));
    int cap = -1;
    switch (saltlen) {
    case RSA_PSS_SALT_DIGEST:
        if (hlen < 1) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST);
            return -1;
        }
        saltlen = hlen;
        break;
    case RSA_PSS_SALT_AUTO_DIGEST_MAX:
    case RSA_PSS_SALT_MAX:
    case RSA_PSS_SALT_AUTO: {
        if (hlen < 1) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST);
            return -1;
        }
        // Only this setting limits the salt to the digest length; for the other two, cap stays at
        // -1 and the limit is skipped.
        if (saltlen == RSA_PSS_SALT_AUTO_DIGEST_MAX)
            cap = hlen;
        const int k = static_cast<int>(rsa_size(ctx));
        // The encoding needs the hash plus two more bytes. Testing k first keeps the subtraction
        // below from starting with a key too small for the digest.
        if (k <= 2 || k - 2 < hlen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
            return -1;
        }
        // A 2048-bit key with SHA-256 gives 256 - 32 - 2 = 222. With 2049 bits k is 257, but the
        // encoded block is one byte shorter than the modulus, so 223 drops to 222. Under the
        // digest cap both end at 32.
        saltlen = k - hlen - 2;
        if ((RSA_modulus_bits(ctx->key) & 0x7) == 1)
            saltlen--;
        if (cap >= 0 && saltlen > cap)
            saltlen = cap;
        break;
    }
    default:
        break;
    }
    // The decrement above can go below zero: a 265-bit modulus has k = 34, and with a 32-byte
    // digest 34 - 32 - 2 = 0 becomes -1.
    if (saltlen < 0) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    // An unrestricted context has a minimum of -1, which any length that gets this far passes.
    if (saltlen < ctx->min_salt_length) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                       "minimum salt length: %d, actual salt length: %d", ctx->min_salt_length,
                       saltlen);
        return -1;
    }
    return saltlen;
}

// Writes the AlgorithmIdentifier of the current settings at the end of buf;
// *out points to its first byte.
bool generate_signature_aid(const Ctx *ctx, unsigned char *buf, size_t size,
                            const unsigned char **out, size_t *outlen)
{
    WPACKET pkt;
    if (!WPACKET_init_der(&pkt, buf, size)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_CRYPTO_LIB);
        return false;
    }
    bool ok = false;
    switch (ctx->padding) {
    case kPadPkcs1: {
        // A negative result means the digest has no identifier for this scheme, zero means writing
        // failed, and a positive one means success. Only the positive case sets ok.
        int r = tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(&pkt, DER_NO_CONTEXT,
                                                                   ctx->digest_nid);
        if (r < 0)
            ERR_raise_data(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "Algorithm ID generation - md NID: %d",
                           ctx->digest_nid);
        else if (r == 0)
            ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        ok = r > 0;
        break;
    }
    case kPadPss: {
        // On failure the error is already raised; leaving the switch with ok still false leads to
        // the packet clean-up.
        const int saltlen = pss_compute_saltlen(ctx);
        if (saltlen < 0)
            break;
        // The record starts from its defaults and then takes the digest, the MGF1 digest and the
        // resolved salt length, so the identifier describes the settings now in the context.
        RSA_PSS_RESTRICTION rec;
        tsrn_rsa_pss_restriction_reset(&rec);
        tsrn_rsa_pss_restriction_put_hash_nid(&rec, ctx->digest_nid);
        tsrn_rsa_pss_restriction_put_mgf1_hash_nid(&rec, ctx->mgf1_digest_nid);
        tsrn_rsa_pss_restriction_put_salt_length(&rec, saltlen);
        ok = tsrn_DER_w_algorithmIdentifier_RSA(&pkt, DER_NO_CONTEXT, TSRN_RSA_TYPE_RSASSAPSS,
                                                &rec) != 0;
        if (!ok)
            ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        break;
    }
    default:
        ERR_raise_data(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "Algorithm ID generation - pad mode: %d",
                       ctx->padding);
        break;
    }
    size_t n = 0;
    // A DER packet is filled from the end of the buffer towards the front, so the result starts n
    // bytes before the end: 15 bytes in a buffer of 128 begin at offset 113. If any step fails,
    // the packet is dropped and the outputs stay untouched.
    if (ok && WPACKET_get_total_written(&pkt, &n) && WPACKET_finish(&pkt)) {
        *out = buf + size - n;
        *outlen = n;
        return true;
    }
    WPACKET_drop_subs(&pkt);
    return false;
}

}  // namespace

int set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr)
        return 0;
    // An empty list succeeds without looking at the context's settings.
    if (params == nullptr || params->key == nullptr)
        return 1;
    Decoded d;
    if (!(ctx->digest_changeable ? decode(params, kSetKeys, &d)
                                 : decode(params, kSetKeysNoDigest, &d)))
        return 0;
    bool any = false;
    for (const TSRN_PARAM *p : d.p)
        any = any || p != nullptr;
    // When no slot was filled there is nothing to apply, so this succeeds without running the
    // padding check.
    if (!any)
        return 1;

    // The locals start from the current settings, so a parameter that is absent keeps its value
    // and the checks below see the combination that would be in force.
    int pad = ctx->padding, saltlen = ctx->salt_length;
    char mdname[kNameSize] = "", mdprops[256] = "";
    char mgf1name[kNameSize] = "", mgf1props[256] = "";
    if (!read_name(d.p[kDigest], mdname, sizeof(mdname)) ||
        !read_name(d.p[kProps], mdprops, sizeof(mdprops)))
        return 0;
    if (const TSRN_PARAM *p = d.p[kPad]) {
        if (p->data_type == TSRN_PARAM_UTF8_STRING) {
            if (p->data == nullptr)
                return 0;
            for (const PadName &n : kPadNames)
                if (std::strcmp(static_cast<const char *>(p->data), n.name) == 0)
                    pad = n.id;
        } else if (!TSRN_PARAM_get_int(p, &pad)) {
            return 0;
        }
        if (!pad_mode_allowed(ctx, pad))
            return 0;
    }
    if (const TSRN_PARAM *p = d.p[kSalt]) {
        // This tests the local pad, not the stored one, so padding and salt length may come in one
        // call, in either order within the list.
        if (pad != kPadPss) {
            ERR_raise_data(
                ERR_LIB_PROV, PROV_R_NOT_SUPPORTED,
                "PSS saltlen can only be specified if PSS padding has been specified first");
            return 0;
        }
        if (!read_saltlen(ctx, p, &saltlen))
            return 0;
    }
    // MGF1 properties are read only together with an MGF1 digest name; given alone they have no
    // effect.
    if (d.p[kMgf1] != nullptr) {
        if (!read_name(d.p[kMgf1], mgf1name, sizeof(mgf1name)) ||
            !read_name(d.p[kMgf1Props], mgf1props, sizeof(mgf1props)))
            return 0;
        if (pad != kPadPss) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MGF1_MD);
            return 0;
        }
    }
    // The context changes from here on. Both values must be stored before the set-up calls, which
    // receive the context and not the locals.
    ctx->salt_length = saltlen;
    ctx->padding = pad;
    // PSS cannot work without a digest, so SHA1 is filled in when none is set and none was given.
    // Digest properties from the same call still apply to it.
    if (ctx->digest == nullptr && d.p[kDigest] == nullptr && pad == kPadPss)
        std::strcpy(mdname, "SHA1");
    if (mgf1name[0] != '\0' &&
        !setup_mgf1_md(ctx, mgf1name, d.p[kMgf1Props] != nullptr ? mgf1props : nullptr))
        return 0;
    // The first test covers the SHA1 default, which has no parameter behind it; the second sends a
    // supplied digest to setup_md whatever its name holds. Without either, only the new
    // combination of settings is checked.
    if (mdname[0] != '\0' || d.p[kDigest] != nullptr)
        return setup_md(ctx, mdname, d.p[kProps] != nullptr ? mdprops : nullptr);
    return check_padding(ctx, nullptr, nullptr, ctx->digest_nid);
}

// The context owns the copy, so the caller's buffer need not outlive the call. The old copy goes
// first, and a failure leaves a null pointer and length 0 instead of a stale signature. A null sig
// is accepted only with length 0.
int store_signature(Ctx *ctx, const unsigned char *sig, size_t siglen)
{
    TSRN_free(ctx->signature);
    ctx->signature = nullptr;
    ctx->signature_len = 0;
    if (sig == nullptr && siglen > 0)
        return 0;
    // An empty signature still gets one byte, so a null pointer here means that allocation failed;
    // the recorded length stays 0.
    ctx->signature = static_cast<unsigned char *>(TSRN_malloc(siglen > 0 ? siglen : 1));
    if (ctx->signature == nullptr)
        return 0;
    if (siglen > 0)
        std::memcpy(ctx->signature, sig, siglen);
    ctx->signature_len = siglen;
    return 1;
}

int sigalg_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, kSigalgKeys, &d))
        return 0;
    const TSRN_PARAM *p = d.p[kSig];
    // For other operations, or without a signature in the list, the call succeeds and stores
    // nothing.
    if (ctx->operation != EVP_PKEY_OP_VERIFYMSG || p == nullptr)
        return 1;
    const void *sig = nullptr;
    size_t siglen = 0;
    if (!TSRN_PARAM_get_octet_string_ptr(p, &sig, &siglen))
        return 0;
    return store_signature(ctx, static_cast<const unsigned char *>(sig), siglen);
}

int get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, kGetKeys, &d))
        return 0;
    // decode hands back const pointers, but they point into the caller's writable params array, so
    // casting the const away is allowed.
    if (TSRN_PARAM *p = const_cast<TSRN_PARAM *>(d.p[kAlgId])) {
        unsigned char buf[128];
        // This will point into buf, so it has to be used before the block ends.
        const unsigned char *aid = nullptr;
        size_t aidlen = 0;
        if (!generate_signature_aid(ctx, buf, sizeof(buf), &aid, &aidlen) ||
            !TSRN_PARAM_set_octet_string(p, aid, aidlen))
            return 0;
    }
    if (TSRN_PARAM *p = const_cast<TSRN_PARAM *>(d.p[kPad])) {
        if (p->data_type == TSRN_PARAM_UTF8_STRING) {
            const char *name = pad_name(ctx->padding);
            if (name == nullptr)
                ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
            else if (!TSRN_PARAM_set_utf8_string(p, name))
                return 0;
        } else if (!TSRN_PARAM_set_int(p, ctx->padding)) {
            return 0;
        }
    }
    if (TSRN_PARAM *p = const_cast<TSRN_PARAM *>(d.p[kDigest]))
        if (!TSRN_PARAM_set_utf8_string(p, ctx->digest_name))
            return 0;
    if (TSRN_PARAM *p = const_cast<TSRN_PARAM *>(d.p[kMgf1]))
        if (!TSRN_PARAM_set_utf8_string(p, ctx->mgf1_digest_name))
            return 0;
    if (TSRN_PARAM *p = const_cast<TSRN_PARAM *>(d.p[kSalt])) {
        // An integer parameter receives the raw setting, special values included. A text parameter
        // receives the name if there is one and decimal digits otherwise.
        if (p->data_type == TSRN_PARAM_INTEGER) {
            if (!TSRN_PARAM_set_int(p, ctx->salt_length))
                return 0;
        } else {
            const char *name = nullptr;
            for (const SaltName &n : kSaltNames)
                if (n.value == ctx->salt_length)
                    name = n.name;
            // The longest int, "-2147483648", takes 12 bytes with its terminator and fits.
            char num[16];
            if (name == nullptr) {
                int len = std::snprintf(num, sizeof(num), "%d", ctx->salt_length);
                if (len <= 0)
                    return 0;
                name = num;
            }
            // A null data pointer is let through so that the caller can ask for the size.
            // Otherwise the text needs room for its terminator: "auto" requires at least 5 bytes.
            if (p->data_type != TSRN_PARAM_UTF8_STRING ||
                (p->data != nullptr && std::strlen(name) >= p->data_bytes) ||
                !TSRN_PARAM_set_utf8_string(p, name))
                return 0;
        }
    }
    return 1;
}

namespace {

using tsrn_km::p_end;
using tsrn_km::p_int;
using tsrn_km::p_octets;
using tsrn_km::p_utf8;

// Padding mode and salt length are listed twice, as text and as integer, because get_ctx_params
// answers in the type the caller asks for.
const TSRN_PARAM kGettable[] = {
    p_octets(TSRN_SIGNATURE_PARAM_ALGORITHM_ID), p_utf8(TSRN_SIGNATURE_PARAM_PAD_MODE),
    p_int(TSRN_SIGNATURE_PARAM_PAD_MODE),        p_utf8(TSRN_SIGNATURE_PARAM_DIGEST),
    p_utf8(TSRN_SIGNATURE_PARAM_MGF1_DIGEST),    p_utf8(TSRN_SIGNATURE_PARAM_SALTLEN),
    p_int(TSRN_SIGNATURE_PARAM_SALTLEN),         p_end()};
// The settable list while the digest may change; without it, the same from
// "pad-mode" on.
const TSRN_PARAM kSettable[] = {p_utf8(TSRN_SIGNATURE_PARAM_DIGEST),
                                p_utf8(TSRN_SIGNATURE_PARAM_PROPERTIES),
                                p_utf8(TSRN_SIGNATURE_PARAM_PAD_MODE),
                                p_int(TSRN_SIGNATURE_PARAM_PAD_MODE),
                                p_utf8(TSRN_SIGNATURE_PARAM_MGF1_DIGEST),
                                p_utf8(TSRN_SIGNATURE_PARAM_MGF1_PROPERTIES),
                                p_utf8(TSRN_SIGNATURE_PARAM_SALTLEN),
                                p_int(TSRN_SIGNATURE_PARAM_SALTLEN),
                                p_end()};
// Skips the digest and its properties, so those two must remain the first entries of kSettable.
const TSRN_PARAM *const kSettableNoDigest = kSettable + 2;
const TSRN_PARAM kSigalgSettable[] = {p_octets(TSRN_SIGNATURE_PARAM_SIGNATURE), p_end()};

}  // namespace

const TSRN_PARAM *gettable_ctx_params(void *, void *)
{
    return kGettable;
}

const TSRN_PARAM *settable_ctx_params(void *vctx, void *)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    // Matches the choice of key table in set_ctx_params, so the list offers the digest only while
    // it can be set. A null context gets the full list.
    return ctx == nullptr || ctx->digest_changeable ? kSettable : kSettableNoDigest;
}

const TSRN_PARAM *sigalg_settable_ctx_params(void *vctx, void *)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    // A signature can be set only for a verify-message operation, the same condition that
    // sigalg_set_ctx_params tests. Any other context, or none, gets nullptr instead of an empty
    // list.
    return ctx != nullptr && ctx->operation == EVP_PKEY_OP_VERIFYMSG ? kSigalgSettable : nullptr;
}

}  // namespace tsrn_rsasig
