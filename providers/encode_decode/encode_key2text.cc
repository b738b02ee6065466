// Key-to-text encoders: a human-readable dump of a key, key pair or
// parameter set of every key type, one encoder per type. The dump is built
// in memory and handed to the core's output handle in one write, so a
// failed print leaves nothing behind.
#include <cstring>

#include "../keymgmt/keymgmt_common.h"
#include "crypto/dh.h"
#include "crypto/dsa.h"
#include "crypto/ecx.h"
#include "crypto/ffc.h"
#include "crypto/ml_dsa.h"
#include "crypto/ml_kem.h"
#include "crypto/rsa.h"
#include "crypto/slh_dsa.h"
#include "encoder_rows_text.h"
#include "encoder_text_common.h"
#include "internal/codec.h"
#include "ml_codecs.h"
#include "tessarn/bn.h"
#include "tessarn/buffer.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/proverr.h"
#include "tessarn/stack.h"

namespace tsrn_enc {

namespace {

using KmNewFn = void *(void *provctx);
using KmFreeFn = void(void *key);
using KmImportFn = int(void *key, int selection, const TSRN_PARAM params[]);

// Scans a dispatch table up to its zero id and returns the first match, or null if the table is
// null or lacks the entry. The cast is not checked, so the caller must name the signature that
// belongs to the id.
template <typename Fn> Fn *entry_of(const TSRN_DISPATCH_ENTRY *fns, int id)
{
    for (; fns != nullptr && fns->function_id != 0; fns++)
        if (fns->function_id == id)
            return reinterpret_cast<Fn *>(fns->function);
    return nullptr;
}

}  // namespace

// Builds a key from parameters through a key management table: create, import, and undo on
// failure. The caller owns the result and returns it through free_key with the same table.
void *import_key(const TSRN_DISPATCH_ENTRY *keymgmt, void *provctx, int selection,
                 const TSRN_PARAM params[])
{
    auto *kmnew = entry_of<KmNewFn>(keymgmt, TSRN_FUNC_KEYMGMT_NEW);
    auto *kmfree = entry_of<KmFreeFn>(keymgmt, TSRN_FUNC_KEYMGMT_FREE);
    auto *kmimport = entry_of<KmImportFn>(keymgmt, TSRN_FUNC_KEYMGMT_IMPORT);
    // All three entries are looked up before a key is made; without the free entry a failed import
    // could not be undone.
    if (kmnew == nullptr || kmfree == nullptr || kmimport == nullptr)
        return nullptr;
    void *key = kmnew(provctx);
    // A key whose import failed may be partly filled, so it is freed and null is returned in its
    // place.
    if (key != nullptr && !kmimport(key, selection, params)) {
        kmfree(key);
        key = nullptr;
    }
    return key;
}

// Counterpart of import_key; a table without a free entry makes this do nothing.
void free_key(const TSRN_DISPATCH_ENTRY *keymgmt, void *key)
{
    auto *kmfree = entry_of<KmFreeFn>(keymgmt, TSRN_FUNC_KEYMGMT_FREE);
    if (kmfree != nullptr)
        kmfree(key);
}

// Wraps the core's handle in a BIO for one write and returns 1 only if all the data went out.
int write_to_core(void *provctx, TSRN_CORE_BIO *cout, const void *data, size_t len)
{
    BIO *out = tsrn_bio_new_from_core_bio(provctx, cout);
    if (out == nullptr)
        return 0;
    // Zero bytes succeed without a write. BIO_write takes an int length, so anything above
    // 0x7fffffff is refused before the cast could change it. A short write is a failure: 60 bytes
    // taken out of 100 gives 0.
    int ok = len == 0 || (len <= 0x7fffffff &&
                          BIO_write(out, data, static_cast<int>(len)) == static_cast<int>(len));
    BIO_free(out);
    return ok;
}

}  // namespace tsrn_enc

namespace {

constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kDomain = TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
constexpr int kOther = TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS;
// Compared with the curve number in ec_to_text, where it suppresses the header of a
// parameters-only dump.
constexpr int kNidSm2 = 1172;
// Compared with the field type in ec_params_to_text, where it adds the basis line and changes the
// label of the field value.
constexpr int kNidCharTwoField = 407;

// A count of zero is treated as failure along with negative results, so it suits only formats that
// print at least one character.
bool printf_ok(int r)
{
    return r > 0;
}

// True means that something is missing and the error is already raised, so callers just return 0.
bool null_args(const BIO *out, const void *key)
{
    if (out != nullptr && key != nullptr)
        return false;
    ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
    return true;
}

// Finite-field parameters: the group's name for a named group, else the
// numbers, the seed and the generation counters that are set.
bool ffc_params_to_text(BIO *out, const FFC_PARAMETERS *ffc)
{
    // A uid of 0 means no named group. If a uid is set but no name is found for it, control falls
    // through and the numbers are printed instead.
    if (ffc->group_uid != 0) {
        const FFC_NAMED_GROUP *group = tsrn_ffc_named_group_by_uid(ffc->group_uid);
        const char *name = group != nullptr ? tsrn_ffc_named_group_name(group) : nullptr;
        if (name != nullptr)
            return printf_ok(BIO_printf(out, "GROUP: %s\n", name));
    }
    // The prime and the generator are required, while q and j are printed only if present.
    if (ffc->p == nullptr || ffc->g == nullptr)
        return false;
    if (!tsrn_bio_print_labeled_bignum(out, "P:   ", ffc->p) ||
        (ffc->q != nullptr && !tsrn_bio_print_labeled_bignum(out, "Q:   ", ffc->q)) ||
        !tsrn_bio_print_labeled_bignum(out, "G:   ", ffc->g) ||
        (ffc->j != nullptr && !tsrn_bio_print_labeled_bignum(out, "J:   ", ffc->j)))
        return false;
    if (ffc->seed != nullptr &&
        !tsrn_bio_print_labeled_buf(out, "SEED:", ffc->seed, ffc->seed_length))
        return false;
    // Here and for pcounter -1 means not set, so a value of 0 is printed.
    if (ffc->gindex != -1 && !printf_ok(BIO_printf(out, "gindex: %d\n", ffc->gindex)))
        return false;
    if (ffc->pcounter != -1 && !printf_ok(BIO_printf(out, "pcounter: %d\n", ffc->pcounter)))
        return false;
    // hindex differs from the two above: its unset value is 0, which ends the dump successfully
    // with no line.
    return ffc->hindex == 0 || printf_ok(BIO_printf(out, "h: %d\n", ffc->hindex));
}

// DH and DSA share one layout: the header, the key values that were asked
// for, then the parameters. A selection with nothing printable is refused.
struct FfcLayout {
    // The header word, picked by the strongest part of the key that was selected.
    const char *priv_type, *pub_type, *param_type;
    const char *priv_label, *pub_label;
};

constexpr FfcLayout kDhLayout = {"DH Private-Key", "DH Public-Key", "DH Parameters",
                                 "private-key:", "public-key:"};
// The blank in "pub: " pads it to the five characters of "priv:".
constexpr FfcLayout kDsaLayout = {"Private-Key", "Public-Key", "DSA-Parameters", "priv:", "pub: "};

// Checks the selection, the key values and the prime before the first print, then writes header,
// private value, public value and parameters in that order. Returns 1 or 0.
int ffc_key_to_text(BIO *out, const FFC_PARAMETERS *ffc, const BIGNUM *priv, const BIGNUM *pub,
                    int selection, const FfcLayout &layout)
{
    const char *type;
    // The first matching bit names the dump: private, then public, then parameters. With all three
    // set the header reads like "Private-Key: (2048 bit)" for DSA, and the later sections still
    // follow because each tests its own bit.
    if ((selection & kPriv) != 0) {
        if (priv == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY);
            return 0;
        }
        type = layout.priv_type;
    } else if ((selection & kPub) != 0) {
        type = layout.pub_type;
    } else if ((selection & kDomain) != 0) {
        type = layout.param_type;
    } else {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_UNSUPPORTED_SELECTION,
                       "nothing to print for selection 0x%x", static_cast<unsigned>(selection));
        return 0;
    }
    // A private selection needs the public value too, even though that value is printed only if
    // its own bit is set.
    if ((selection & (kPriv | kPub)) != 0 && pub == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
        return 0;
    }
    // The header gives the bit length of p, so even a dump without the parameters needs it.
    if (ffc->p == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    // The chain prints from left to right and stops at the first failure; a section that was not
    // selected counts as done.
    return printf_ok(BIO_printf(out, "%s: (%d bit)\n", type, BN_bit_length(ffc->p))) &&
           ((selection & kPriv) == 0 ||
            tsrn_bio_print_labeled_bignum(out, layout.priv_label, priv)) &&
           ((selection & kPub) == 0 || tsrn_bio_print_labeled_bignum(out, layout.pub_label, pub)) &&
           ((selection & kDomain) == 0 || ffc_params_to_text(out, ffc));
}

int dh_to_text(BIO *out, const void *vkey, int selection)
{
    if (null_args(out, vkey))
        return 0;
    const auto *dh = static_cast<const DH *>(vkey);
    if (!ffc_key_to_text(out, &dh->params, dh->priv_key, dh->pub_key, selection, kDhLayout))
        return 0;
    // This line depends on the key alone and not on the selection. A length of zero or less means
    // none is recorded, and the dump is then already complete.
    return dh->length <= 0 || printf_ok(BIO_printf(out, "recommended-private-length: %ld bits\n",
                                                   static_cast<long>(dh->length)));
}

int dsa_to_text(BIO *out, const void *vkey, int selection)
{
    if (null_args(out, vkey))
        return 0;
    const auto *dsa = static_cast<const DSA *>(vkey);
    // DSA has nothing to add after the shared layout, so its result is returned directly.
    return ffc_key_to_text(out, &dsa->params, dsa->priv_key, dsa->pub_key, selection, kDsaLayout);
}

// The curve of an EC key: its name, or its explicit field, coefficients,
// generator, order, cofactor and seed.
bool ec_params_to_text(BIO *out, const EC_GROUP *group, TSRN_LIB_CTX *libctx)
{
    if ((EC_GROUP_get_asn1_flag(group) & EC_ENCODING_NAMED_CURVE) != 0) {
        const int nid = EC_GROUP_get_curve_name(group);
        // A group marked as named but without a curve number fails; it does not fall back to the
        // explicit form.
        if (nid == 0)
            return false;
        const char *sn = OBJ_nid2sn(nid);
        if (sn == nullptr || !printf_ok(BIO_printf(out, "%s: %s\n", "ASN1 OID", sn)))
            return false;
        // The NIST name is an extra that many curves lack. For P-256 the two lines are "ASN1 OID:
        // prime256v1" and "NIST CURVE: P-256".
        const char *nist = EC_curve_nid2nist(nid);
        return nist == nullptr || printf_ok(BIO_printf(out, "%s: %s\n", "NIST CURVE", nist));
    }
    const int field = EC_GROUP_get_field_type(group);
    const char *field_sn = OBJ_nid2sn(field);
    if (field_sn == nullptr || !printf_ok(BIO_printf(out, "Field Type: %s\n", field_sn)))
        return false;
    // For a characteristic-two field the value fetched as p is the reduction polynomial, so the
    // label is changed below.
    const char *plabel = "Prime:";
    if (field == kNidCharTwoField) {
        const char *basis = OBJ_nid2sn(EC_GROUP_get_basis_type(group));
        if (basis == nullptr || !printf_ok(BIO_printf(out, "Basis Type: %s\n", basis)))
            return false;
        plabel = "Polynomial:";
    }
    const char *glabel;
    // The group's conversion form picks the label here and the encoding of the generator further
    // down, so the two agree. An unknown form is refused before anything is allocated, which is
    // why a plain return will do.
    switch (EC_GROUP_get_point_conversion_form(group)) {
    case EC_FORM_COMPRESSED:
        glabel = "Generator (compressed):";
        break;
    case EC_FORM_UNCOMPRESSED:
        glabel = "Generator (uncompressed):";
        break;
    case EC_FORM_HYBRID:
        glabel = "Generator (hybrid):";
        break;
    default:
        return false;
    }
    BN_CTX *ctx = BN_CTX_create_in_libctx(libctx);
    if (ctx == nullptr)
        return false;
    BN_CTX_start(ctx);
    // Once one BN_CTX_get fails, the later ones fail too, so testing b alone covers p and a.
    BIGNUM *p = BN_CTX_get(ctx), *a = BN_CTX_get(ctx), *b = BN_CTX_get(ctx);
    unsigned char *gen = nullptr;
    size_t genlen = 0;
    const BIGNUM *cofactor = EC_GROUP_get0_cofactor(group);
    const unsigned char *seed = EC_GROUP_get0_seed(group);
    const EC_POINT *g = EC_GROUP_get0_generator(group);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    // The order of this chain matters. The curve values and the encoded generator are fetched
    // first, and genlen is assigned inside the condition, before the prints that use them.
    // Cofactor and seed are optional and skipped if null.
    bool ok = b != nullptr && g != nullptr && order != nullptr &&
              EC_GROUP_get_curve(group, p, a, b, ctx) &&
              (genlen = EC_POINT_point2buf(group, g, EC_GROUP_get_point_conversion_form(group),
                                           &gen, ctx)) != 0 &&
              tsrn_bio_print_labeled_bignum(out, plabel, p) &&
              tsrn_bio_print_labeled_bignum(out, "A:   ", a) &&
              tsrn_bio_print_labeled_bignum(out, "B:   ", b) &&
              tsrn_bio_print_labeled_buf(out, glabel, gen, genlen) &&
              tsrn_bio_print_labeled_bignum(out, "Order: ", order) &&
              (cofactor == nullptr || tsrn_bio_print_labeled_bignum(out, "Cofactor: ", cofactor)) &&
              (seed == nullptr ||
               tsrn_bio_print_labeled_buf(out, "Seed:", seed, EC_GROUP_get_seed_len(group)));
    // Success and failure both come through here. The frame is closed before its context is
    // released, and p, a and b must not be used after that.
    TSRN_free(gen);
    BN_CTX_close_frame(ctx);
    BN_CTX_release(ctx);
    return ok;
}

// Prints an EC or SM2 key: it collects the encoded private and public parts first, then writes the
// header, the parts and the curve. Buffers are released at the end label.
int ec_to_text(BIO *out, const void *vkey, int selection)
{
    if (null_args(out, vkey))
        return 0;
    const auto *ec = static_cast<const EC_KEY *>(vkey);
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    // Even a dump of the key alone needs the group, because the header states its field size and
    // security level.
    if (group == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    if ((selection & (kPriv | kPub | kDomain)) == 0) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_UNSUPPORTED_SELECTION,
                       "nothing to print for selection 0x%x", static_cast<unsigned>(selection));
        return 0;
    }
    // These are declared ahead of the first goto, since C++ does not let a jump skip an
    // initialisation in the same scope.
    unsigned char *priv = nullptr, *pub = nullptr;
    size_t privlen = 0, publen = 0;
    const char *type = nullptr;
    int ret = 0;
    if ((selection & kPriv) != 0) {
        if (EC_KEY_get0_private_key(ec) == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY);
            return 0;
        }
        // priv receives an allocated copy of the private key. Until this succeeds there is nothing
        // to release, so the error paths up to here return directly.
        privlen = EC_KEY_priv2buf(ec, &priv);
        if (privlen == 0)
            return 0;
        type = "Private-Key";
    } else if ((selection & kPub) != 0) {
        // For a parameters-only dump the type stays null on the SM2 curve, and the header line is
        // then left out.
        type = "Public-Key";
    } else if (EC_GROUP_get_curve_name(group) != kNidSm2) {
        type = "EC-Parameters";
    }
    // A private selection also brings in the public key, which is then printed even if its own bit
    // is clear. In the DH and DSA layout the public value is printed only when its bit is set.
    if ((selection & (kPriv | kPub)) != 0) {
        if (EC_KEY_get0_public_key(ec) == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
            goto end;
        }
        // The point is encoded in the key's own conversion form, so the length of the dump depends
        // on it: 65 bytes uncompressed or 33 compressed on a 256-bit curve.
        publen = EC_KEY_key2buf(ec, EC_KEY_get_conv_form(ec), &pub, nullptr);
        if (publen == 0)
            goto end;
    }
    // For a private key on P-256 this gives "Private-Key: (256 bit field, 128 bit security
    // level)".
    if (type != nullptr &&
        !printf_ok(BIO_printf(out, "%s: (%d bit field, %d bit security level)\n", type,
                              EC_GROUP_get_degree(group), tsrn_ec_group_security_bits(group))))
        goto end;
    if (priv != nullptr && !tsrn_bio_print_labeled_buf(out, "priv:", priv, privlen))
        goto end;
    if (pub != nullptr && !tsrn_bio_print_labeled_buf(out, "pub:", pub, publen))
        goto end;
    // Everything asked for is written: the key lines alone are a success.
    ret = (selection & kDomain) == 0 || ec_params_to_text(out, group, tsrn_ec_key_get_libctx(ec));
end:
    // The copy of the private key is wiped over its full length before it is freed; the public
    // point needs only a plain free.
    if (priv != nullptr)
        TSRN_clear_free(priv, privlen);
    TSRN_free(pub);
    return ret;
}

int ecx_to_text(BIO *out, const void *vkey, int selection)
{
    if (null_args(out, vkey))
        return 0;
    const auto *ecx = static_cast<const ECX_KEY *>(vkey);
    // Indexed by the key's kind, so the order of the names must match the kind values: 0 is X25519
    // and 3 is ED448. A new kind needs its name at the matching place.
    static const char *const kNames[] = {"X25519", "X448", "ED25519", "ED448"};
    const char *name = kNames[ecx->kind];
    if ((selection & kPriv) != 0) {
        if (ecx->private_key == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY);
            return 0;
        }
        if (!printf_ok(BIO_printf(out, "%s Private-Key:\n", name)) ||
            !tsrn_bio_print_labeled_buf(out, "priv:", ecx->private_key, ecx->key_length))
            return 0;
    } else if ((selection & kPub) != 0) {
        // The public bytes are stored in the key structure itself, so a flag, not a null pointer,
        // tells whether they are set.
        if (!ecx->has_public) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
            return 0;
        }
        if (!printf_ok(BIO_printf(out, "%s Public-Key:\n", name)))
            return 0;
    }
    // Private and public dumps share this ending, so a private dump shows the public key as well.
    return tsrn_bio_print_labeled_buf(out, "pub:", ecx->public_key, ecx->key_length);
}

// A number followed by a numbered label ("prime3:" and the like), the
// number starting on the next line when it is long.
bool print_numbered(BIO *out, const char *fmt, int number, const BIGNUM *bn)
{
    // The null test comes first so that no label is written for a missing number. The format must
    // take exactly one int. The label is then already out, so the bignum printer gets none.
    return bn != nullptr && printf_ok(BIO_printf(out, fmt, number)) &&
           tsrn_bio_print_labeled_bignum(out, nullptr, bn);
}

// Writes the PSS part of an RSA dump, depending on both the key type and whether restrictions are
// recorded. A key that is neither plain RSA nor RSA-PSS prints nothing and succeeds.
bool rsa_pss_restrictions_to_text(BIO *out, RSA *rsa)
{
    const int type = RSA_query_flags(rsa, RSA_TYPE_MASK);
    const RSA_PSS_RESTRICTION *rec = tsrn_rsa_pss_restriction_of_key(rsa);
    const bool unset = rec == nullptr || tsrn_rsa_pss_restriction_is_unset(rec);
    // A plain RSA key should carry no restrictions. If it does, the dump says so but still
    // succeeds.
    if (type == TSRN_RSA_TYPE_RSA)
        return unset || printf_ok(BIO_printf(out, "(INVALID PSS PARAMETERS)\n"));
    if (type != TSRN_RSA_TYPE_RSASSAPSS)
        return true;
    if (unset)
        return printf_ok(BIO_printf(out, "No PSS parameter restrictions\n"));
    const int hash = tsrn_rsa_pss_restriction_hash_nid(rec);
    const int mgf = tsrn_rsa_pss_restriction_mgf_nid(rec);
    const int mgf1_hash = tsrn_rsa_pss_restriction_mgf1_hash_nid(rec);
    const int saltlen = tsrn_rsa_pss_restriction_salt_length(rec);
    const int trailer = tsrn_rsa_pss_restriction_trailer(rec);
    const char *hash_name = tsrn_rsa_digest_name_from_nid(hash);
    const char *mgf_name = tsrn_rsa_mgf_name_from_nid(mgf);
    const char *mgf1_name = tsrn_rsa_digest_name_from_nid(mgf1_hash);
    // A hash or mask number without a known name fails the dump before any line of the
    // restrictions is written.
    if (hash_name == nullptr || mgf_name == nullptr || mgf1_name == nullptr)
        return false;
    const char *dflt = " (default)";
    // Each line is marked as default on its own values: SHA-1, MGF1 with SHA-1, salt length 20 and
    // trailer 1. With SHA-256 for both hashes and a salt of 32, only "Trailer Field: 0x1
    // (default)" carries the mark.
    return printf_ok(BIO_printf(out, "PSS parameter restrictions:\n")) &&
           printf_ok(BIO_printf(out, "  Hash Algorithm: %s%s\n", hash_name,
                                hash == TSRN_NID_SHA1 ? dflt : "")) &&
           printf_ok(BIO_printf(out, "  Mask Algorithm: %s with %s%s\n", mgf_name, mgf1_name,
                                mgf == TSRN_NID_MGF1 && mgf1_hash == TSRN_NID_SHA1 ? dflt : "")) &&
           printf_ok(BIO_printf(out, "  Minimum Salt Length: %d%s\n", saltlen,
                                saltlen == 20 ? dflt : "")) &&
           printf_ok(BIO_printf(out, "  Trailer Field: 0x%x%s\n", static_cast<unsigned>(trailer),
                                trailer == 1 ? dflt : ""));
}

// Serves both plain RSA and RSA-PSS keys. Prints the header, modulus and public exponent, then the
// private numbers and the PSS restrictions if they are selected.
int rsa_to_text(BIO *out, const void *vkey, int selection)
{
    if (null_args(out, vkey))
        return 0;
    // The printers read the key; the PSS record accessor and the factor
    // walk take it as modifiable but change nothing.
    auto *rsa = const_cast<RSA *>(static_cast<const RSA *>(vkey));
    // All three stacks are created before any is tested, so the end label can release them
    // together whichever one failed.
    TESSARN_STACK *primes = TESSARN_sk_new_null();
    TESSARN_STACK *exps = TESSARN_sk_new_null();
    TESSARN_STACK *coeffs = TESSARN_sk_new_null();
    int ret = 0;
    if (primes == nullptr || exps == nullptr || coeffs == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_CRYPTO_LIB);
        goto end;
    }
    {
        // The inner block lets the jump above reach the end label without crossing the
        // initialisations in here, which C++ would reject.
        const char *type = "RSA key", *mod_label = nullptr, *exp_label = nullptr;
        if ((selection & kPriv) != 0) {
            type = "Private-Key";
            mod_label = "modulus:";
            exp_label = "publicExponent:";
        } else if ((selection & kPub) != 0) {
            type = "Public-Key";
            mod_label = "Modulus:";
            exp_label = "Exponent:";
        }
        const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
        RSA_peek_key(rsa, &n, &e, &d);
        // The modulus and public exponent are needed for every dump. d is not tested here because
        // only a private dump uses it, and the loop over the fixed fields catches a null.
        if (n == nullptr || e == nullptr || !tsrn_rsa_peek_all_params(rsa, primes, exps, coeffs))
            goto end;
        const int nprimes = TESSARN_sk_num(primes);
        const int bits = BN_bit_length(n);
        // Only a private dump states the number of primes, as in "Private-Key: (2048 bit, 2
        // primes)".
        if (!printf_ok((selection & kPriv) != 0
                           ? BIO_printf(out, "%s: (%d bit, %d primes)\n", type, bits, nprimes)
                           : BIO_printf(out, "%s: (%d bit)\n", type, bits)) ||
            !tsrn_bio_print_labeled_bignum(out, mod_label, n) ||
            !tsrn_bio_print_labeled_bignum(out, exp_label, e))
            goto end;
        if ((selection & kPriv) != 0) {
            // An index past the end gives null, so a value missing from the key is handled by the
            // same null tests as any other.
            auto at = [](TESSARN_STACK *sk, int i) {
                return i < TESSARN_sk_num(sk) ? static_cast<const BIGNUM *>(TESSARN_sk_value(sk, i))
                                              : nullptr;
            };
            // The fields every private dump must have, in print order. A private key that holds
            // only n, e and d has no primes to show and is refused by the loop below.
            const struct {
                const char *label;
                const BIGNUM *bn;
            } fixed[] = {{"privateExponent:", d},     {"prime1:", at(primes, 0)},
                         {"prime2:", at(primes, 1)},  {"exponent1:", at(exps, 0)},
                         {"exponent2:", at(exps, 1)}, {"coefficient:", at(coeffs, 0)}};
            for (const auto &f : fixed)
                if (f.bn == nullptr || !tsrn_bio_print_labeled_bignum(out, f.label, f.bn))
                    goto end;
            // Extra primes of a multi-prime key. Labels count from 1, and there is one coefficient
            // fewer than primes: with three primes, i = 2 prints "prime3:" from primes[2],
            // "exponent3:" from exps[2] and "coefficient3:" from coeffs[1].
            for (int i = 2; i < nprimes; i++)
                if (!print_numbered(out, "prime%d:", i + 1, at(primes, i)) ||
                    !print_numbered(out, "exponent%d:", i + 1, at(exps, i)) ||
                    !print_numbered(out, "coefficient%d:", i + 1, at(coeffs, i - 1)))
                    goto end;
        }
        // The PSS restrictions count as other parameters, so a selection of key bits alone leaves
        // them out.
        if ((selection & kOther) != 0 && !rsa_pss_restrictions_to_text(out, rsa))
            goto end;
        ret = 1;
    }
end:
    // The stacks borrow the key's numbers.
    TESSARN_sk_free(primes);
    TESSARN_sk_free(exps);
    TESSARN_sk_free(coeffs);
    return ret;
}

// This and the next two functions only restore the key type to fit the Printer signature; layout
// and selection handling lie with the codec they call.
int ml_kem_to_text(BIO *out, const void *key, int selection)
{
    return tsrn_ml_kem_key_to_text(out, static_cast<const ML_KEM_KEY *>(key), selection);
}

int ml_dsa_to_text(BIO *out, const void *key, int selection)
{
    return tsrn_ml_dsa_key_to_text(out, static_cast<const ML_DSA_KEY *>(key), selection);
}

int slh_dsa_to_text(BIO *out, const void *key, int selection)
{
    return tsrn_slh_dsa_key_to_text(out, static_cast<const SLH_DSA_KEY *>(key), selection);
}

using Printer = int (*)(BIO *, const void *, int);

// The printer runs into a secure memory stream (private dumps hold the
// key); only a complete dump reaches the caller's output.
int key2text_encode(void *provctx, TSRN_CORE_BIO *cout, const void *key, int selection,
                    Printer print)
{
    BIO *mem = BIO_new(BIO_s_secmem());
    if (mem == nullptr)
        return 0;
    BUF_MEM *buf = nullptr;
    // buf points into the memory stream and is not a copy, so it must be written out before the
    // stream is freed. A printer that fails stops the chain, and the core's output is never
    // opened.
    int ok = print(mem, key, selection) && BIO_get_mem_ptr(mem, &buf) > 0 && buf != nullptr &&
             tsrn_enc::write_to_core(provctx, cout, buf->data, buf->length);
    BIO_free(mem);
    return ok;
}

}  // namespace

// One dispatch table per key type; the encode entry carries the type's name
// so that its refusal of a key given as parameters names it.
#define TSRN_TEXT_ENCODER(word, kmgmt, printer)                                                    \
    namespace {                                                                                    \
    int word##2text_encode(void *ctx, TSRN_CORE_BIO *cout, const void *key,                        \
                           const TSRN_PARAM key_abstract[], int selection,                         \
                           TSRN_PASSPHRASE_CALLBACK *, void *)                                     \
    {                                                                                              \
        if (key_abstract != nullptr) {                                                             \
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);                                \
            return 0;                                                                              \
        }                                                                                          \
        return key2text_encode(ctx, cout, key, selection, printer);                                \
    }                                                                                              \
    }                                                                                              \
    extern const TSRN_DISPATCH_ENTRY tsrn_##kmgmt##_to_text_encoder_functions[] = {                \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_NEWCTX, tsrn_enc::self_newctx),                               \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_FREECTX, tsrn_enc::self_freectx),                             \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_IMPORT_OBJECT,                                                \
                   tsrn_enc::import_object<tsrn_##kmgmt##_keymgmt_functions>),                     \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_FREE_OBJECT,                                                  \
                   tsrn_enc::free_object<tsrn_##kmgmt##_keymgmt_functions>),                       \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_ENCODE, word##2text_encode),                                  \
        {0, nullptr},                                                                              \
    };

// The first name goes into the encode function, the second into the key management and exported
// tables; they differ only for rsa_pss and rsapss. Related types share a printer that tells them
// apart from the key itself, as rsa_to_text does by the type flags and ecx_to_text by the kind.
// The exported names are what other code links to, so a new type needs a line here and a key
// management table of the matching name.
TSRN_TEXT_ENCODER(rsa, rsa, rsa_to_text)
TSRN_TEXT_ENCODER(rsa_pss, rsapss, rsa_to_text)
TSRN_TEXT_ENCODER(dh, dh, dh_to_text)
TSRN_TEXT_ENCODER(dhx, dhx, dh_to_text)
TSRN_TEXT_ENCODER(dsa, dsa, dsa_to_text)
TSRN_TEXT_ENCODER(ec, ec, ec_to_text)
TSRN_TEXT_ENCODER(ed25519, ed25519, ecx_to_text)
TSRN_TEXT_ENCODER(ed448, ed448, ecx_to_text)
TSRN_TEXT_ENCODER(x25519, x25519, ecx_to_text)
TSRN_TEXT_ENCODER(x448, x448, ecx_to_text)
TSRN_TEXT_ENCODER(sm2, sm2, ec_to_text)
TSRN_TEXT_ENCODER(ml_kem_512, ml_kem_512, ml_kem_to_text)
TSRN_TEXT_ENCODER(ml_kem_768, ml_kem_768, ml_kem_to_text)
TSRN_TEXT_ENCODER(ml_kem_1024, ml_kem_1024, ml_kem_to_text)
TSRN_TEXT_ENCODER(ml_dsa_44, ml_dsa_44, ml_dsa_to_text)
TSRN_TEXT_ENCODER(ml_dsa_65, ml_dsa_65, ml_dsa_to_text)
TSRN_TEXT_ENCODER(ml_dsa_87, ml_dsa_87, ml_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_sha2_128s, slh_dsa_sha2_128s, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_sha2_128f, slh_dsa_sha2_128f, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_sha2_192s, slh_dsa_sha2_192s, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_sha2_192f, slh_dsa_sha2_192f, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_sha2_256s, slh_dsa_sha2_256s, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_sha2_256f, slh_dsa_sha2_256f, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_shake_128s, slh_dsa_shake_128s, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_shake_128f, slh_dsa_shake_128f, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_shake_192s, slh_dsa_shake_192s, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_shake_192f, slh_dsa_shake_192f, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_shake_256s, slh_dsa_shake_256s, slh_dsa_to_text)
TSRN_TEXT_ENCODER(slh_dsa_shake_256f, slh_dsa_shake_256f, slh_dsa_to_text)
