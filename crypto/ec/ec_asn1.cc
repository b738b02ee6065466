// The DER forms of elliptic-curve domain parameters (X9.62 / SEC 1
// ECParameters and its choice wrapper), the item descriptors of those and
// of private keys, and the conversion of parameters to and from groups.
// Explicit parameters are accepted only when they describe a built-in
// curve, whose group then takes their place. Private keys (RFC 5915
// ECPrivateKey) and keys from AlgorithmIdentifiers are in ec_asn1_key.cc.
#include <cstddef>
#include <cstring>

#include "crypto/ec.h"
#include "crypto/ec_asn1.h"
#include "ec_local.h"
#include "internal/obj_nids.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"

namespace {

// Translates between live curve groups and the records that the DER engine reads and writes.
// Static template tables describe each record's layout, and the *_it functions wrap them as the
// descriptors handed to the generic encode, decode, allocate and free calls. Encoding runs from
// group to ECPKPARAMETERS, which holds either a curve OID or a full ECPARAMETERS, and then to
// bytes. Decoding goes the other way: the field and coefficients give a curve, then the generator
// and order are added, and the result is compared with the built-in curves. The byte-level
// decoders move the caller's input pointer, and replace the caller's object, only once the whole
// conversion has succeeded.
constexpr int kMaxFieldBits = EC_MAX_FIELD_BITS;  // a field of 662 bits or more is refused
// Largest encoding length that still fits the int length of an ASN1_STRING; the generator's size
// is compared with it before being narrowed.
constexpr long kMaxLen = 0x7fffffffL;

// Used for the small numbers that lie directly inside their struct, so templates naming it carry
// ASN1_TFLG_EMBED. Fields held through a pointer to an ASN1_INTEGER use int_it instead, without
// that flag.
const ASN1_ITEM *int32_it()
{
    return INT32_it();
}

const ASN1_ITEM *int_it()
{
    return ASN1_INTEGER_it();
}

const ASN1_ITEM *obj_it()
{
    return ASN1_OBJECT_it();
}

const ASN1_ITEM *null_it()
{
    return ASN1_NULL_it();
}

const ASN1_ITEM *any_it()
{
    return ASN1_ANY_it();
}

const ASN1_ITEM *octets_it()
{
    return ASN1_OCTET_STRING_it();
}

const ASN1_ITEM *bits_it()
{
    return ASN1_BIT_STRING_it();
}

// ---- Item descriptors ----

const ASN1_TEMPLATE kPentanomialTt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(X9_62_PENTANOMIAL, k1), "k1", int32_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X9_62_PENTANOMIAL, k2), "k2", int32_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X9_62_PENTANOMIAL, k3), "k3", int32_it},
};

// Maps the basis OID in type to the union member that holds its parameters. The member read
// elsewhere must be picked by the same OID, since all of them share one pointer's storage.
const ASN1_ADB_TABLE kChar2Table[] = {
    {NID_onBasis, {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, p.onBasis), "p.onBasis", null_it}},
    {NID_tpBasis, {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, p.tpBasis), "p.tpBasis", int_it}},
    {NID_ppBasis,
     {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, p.ppBasis), "p.ppBasis", X9_62_PENTANOMIAL_it}},
};
// Catches a basis OID that the table doesn't list: its parameters are kept as a generic ASN1_TYPE,
// so decoding can succeed and the refusal comes later, in binary_polynomial.
const ASN1_TEMPLATE kChar2Default = {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, p.other),
                                     "p.other", any_it};
// The 3 is the number of rows in kChar2Table and has to change with it. The offset names the field
// whose OID selects the row.
const ASN1_ADB kChar2Adb = {0, offsetof(X9_62_CHARACTERISTIC_TWO, type), nullptr, kChar2Table, 3,
                            &kChar2Default, nullptr};

// The type entry has to come before the entry it selects, because the decoder must know the OID
// before it can choose how to read what follows.
const ASN1_TEMPLATE kChar2Tt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(X9_62_CHARACTERISTIC_TWO, m), "m", int32_it},
    {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, type), "type", obj_it},
    {ASN1_TFLG_ADB_OID, -1, 0, "X9_62_CHARACTERISTIC_TWO", X9_62_CHARACTERISTIC_TWO_adb},
};

// Same scheme one level up: the field type's OID decides whether the union holds a prime or a
// nested binary-field record. clear_fieldid repeats this mapping by hand when freeing, so a row
// added here needs a matching branch there.
const ASN1_ADB_TABLE kFieldTable[] = {
    {NID_prime_field, {0, 0, offsetof(X9_62_FIELDID, p.prime), "p.prime", int_it}},
    {NID_characteristic_two_field,
     {0, 0, offsetof(X9_62_FIELDID, p.char_two), "p.char_two", X9_62_CHARACTERISTIC_TWO_it}},
};
const ASN1_TEMPLATE kFieldDefault = {0, 0, offsetof(X9_62_FIELDID, p.other), "p.other", any_it};
// The 2 counts the rows of kFieldTable; an unlisted field type goes to kFieldDefault, and
// curve_from_params later refuses it with EC_R_INVALID_FIELD.
const ASN1_ADB kFieldAdb = {0, offsetof(X9_62_FIELDID, fieldType), nullptr, kFieldTable, 2,
                            &kFieldDefault, nullptr};

const ASN1_TEMPLATE kFieldTt[] = {
    {0, 0, offsetof(X9_62_FIELDID, fieldType), "fieldType", obj_it},
    {ASN1_TFLG_ADB_OID, -1, 0, "X9_62_FIELDID", X9_62_FIELDID_adb},
};

// The coefficients are octet strings, not INTEGERs, so leading zeros survive and their width can
// follow the field size. The seed may be left out, which shows as a null pointer.
const ASN1_TEMPLATE kCurveTt[] = {
    {0, 0, offsetof(X9_62_CURVE, a), "a", octets_it},
    {0, 0, offsetof(X9_62_CURVE, b), "b", octets_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(X9_62_CURVE, seed), "seed", bits_it},
};

// Rows stand in encoding order, so moving one changes the DER. Only the cofactor may be missing;
// code that reads a record has to accept a null pointer for it.
const ASN1_TEMPLATE kParamsTt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(ECPARAMETERS, version), "version", int32_it},
    {0, 0, offsetof(ECPARAMETERS, fieldID), "fieldID", X9_62_FIELDID_it},
    {0, 0, offsetof(ECPARAMETERS, curve), "curve", X9_62_CURVE_it},
    {0, 0, offsetof(ECPARAMETERS, base), "base", octets_it},
    {0, 0, offsetof(ECPARAMETERS, order), "order", int_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(ECPARAMETERS, cofactor), "cofactor", int_it},
};

// A choice: one of the three is present, and type tells which. The row order must agree with the
// ECPKPARAMETERS_TYPE_* values, because the position of the chosen row is what type stores.
const ASN1_TEMPLATE kPkParamsTt[] = {
    {0, 0, offsetof(ECPKPARAMETERS, value.named_curve), "value.named_curve", obj_it},
    {0, 0, offsetof(ECPKPARAMETERS, value.parameters), "value.parameters", ECPARAMETERS_it},
    {0, 0, offsetof(ECPKPARAMETERS, value.implicitlyCA), "value.implicitlyCA", null_it},
};

// The two optional fields carry explicit tags 0 and 1, so a decoder can tell which is present when
// either is left out.
const ASN1_TEMPLATE kPrivTt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(EC_PRIVATEKEY, version), "version", int32_it},
    {0, 0, offsetof(EC_PRIVATEKEY, privateKey), "privateKey", octets_it},
    {ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL, 0, offsetof(EC_PRIVATEKEY, parameters), "parameters",
     ECPKPARAMETERS_it},
    {ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL, 1, offsetof(EC_PRIVATEKEY, publicKey), "publicKey",
     bits_it},
};

// ---- Small owners ----

template <typename T>
T *item_new(const ASN1_ITEM *it)
{
    // The cast is sound only if T is the struct that the descriptor describes, since the size and
    // field offsets come from the descriptor and not from T. The caller owns the result, which is
    // null on failure.
    return reinterpret_cast<T *>(ASN1_item_new(it));
}

template <typename T>
void item_free(T *v, const ASN1_ITEM *it)
{
    // Must be given the descriptor the value was made with, because it steers which nested fields
    // are released.
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(v), it);
}

using BnOwner = tsrn_ec::OwnedBn;
using GroupOwner = tsrn_ec::OwnedGroup;

// Empties the parameters of a field record (they depend on its type).
void clear_fieldid(X9_62_FIELDID *field)
{
    // The OID is turned into a NID before anything is freed, as it alone tells which type the
    // union pointer has. With no field type the NID is 0, and a non-null pointer is then freed as
    // a generic ASN1_TYPE.
    const int nid = field->fieldType != nullptr ? OBJ_obj2nid(field->fieldType) : 0;
    if (field->p.ptr != nullptr) {
        if (nid == NID_prime_field)
            ASN1_INTEGER_free(field->p.prime);
        else if (nid == NID_characteristic_two_field)
            item_free(field->p.char_two, X9_62_CHARACTERISTIC_TWO_it());
        else
            ASN1_TYPE_free(field->p.other);
    }
    // Nulling both fields makes the record reusable and keeps a later free of the whole record
    // from releasing them twice.
    field->p.ptr = nullptr;
    ASN1_OBJECT_free(field->fieldType);
    field->fieldType = nullptr;
}

// Rewrites the record from the group's field. Each new object is stored in the record as soon as
// it exists, so on failure nothing is freed here: the partly filled record still owns it all and
// its owner releases it.
bool group2fieldid(const EC_GROUP *group, X9_62_FIELDID *field)
{
    // Has to run before fieldType is overwritten, or the old parameters would be freed under the
    // new type.
    clear_fieldid(field);
    const int nid = EC_GROUP_get_field_type(group);
    if ((field->fieldType = OBJ_nid2obj(nid)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_OBJ_LIB);
        return false;
    }
    if (nid == NID_prime_field) {
        BnOwner p;
        if ((p.ptr = BN_create()) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            return false;
        }
        // Only the field prime is asked for; the coefficients are fetched separately in
        // group2curve.
        if (!EC_GROUP_get_curve(group, p.ptr, nullptr, nullptr, nullptr)) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            return false;
        }
        if ((field->p.prime = BN_to_ASN1_INTEGER(p.ptr, nullptr)) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
            return false;
        }
        return true;
    }
    if (nid != NID_characteristic_two_field) {
        ERR_raise(ERR_LIB_EC, EC_R_UNSUPPORTED_FIELD);
        return false;
    }
    X9_62_CHARACTERISTIC_TWO *c2 =
        item_new<X9_62_CHARACTERISTIC_TWO>(X9_62_CHARACTERISTIC_TWO_it());
    // Attached to the record before its members are filled, so the early returns below don't leak
    // it.
    if ((field->p.char_two = c2) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        return false;
    }
    c2->m = EC_GROUP_get_degree(group);
    const int basis = EC_GROUP_get_basis_type(group);
    if (basis == 0) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return false;
    }
    if ((c2->type = OBJ_nid2obj(basis)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_OBJ_LIB);
        return false;
    }
    // A trinomial basis x^m + x^k + 1 needs just its middle exponent, stored as an INTEGER; for m
    // = 233 and k = 74 the record holds 74.
    if (basis == NID_tpBasis) {
        unsigned int k = 0;
        if (!EC_GROUP_get_trinomial_basis(group, &k) ||
            (c2->p.tpBasis = ASN1_INTEGER_new()) == nullptr ||
            !ASN1_INTEGER_set(c2->p.tpBasis, long(k))) {
            ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
            return false;
        }
    } else if (basis == NID_ppBasis) {
        unsigned int k1 = 0, k2 = 0, k3 = 0;
        if (!EC_GROUP_get_pentanomial_basis(group, &k1, &k2, &k3) ||
            (c2->p.ppBasis = item_new<X9_62_PENTANOMIAL>(X9_62_PENTANOMIAL_it())) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
            return false;
        }
        // The exponents are copied in the order k1, k2, k3, which binary_polynomial requires to be
        // rising when the record is read back.
        c2->p.ppBasis->k1 = int32_t(k1);
        c2->p.ppBasis->k2 = int32_t(k2);
        c2->p.ppBasis->k3 = int32_t(k3);
    }
    return true;
}

// Hands the slot's present INTEGER to the conversion for reuse, or null to have one made. The slot
// is written only after success, so its owner never loses the old value.
bool put_integer(ASN1_INTEGER **slot, const BIGNUM *v)
{
    ASN1_INTEGER *r = BN_to_ASN1_INTEGER(v, *slot);
    if (r == nullptr)
        return false;
    *slot = r;
    return true;
}

// Writes a field element as exactly width big-endian octets, padded with zeros on the left. With a
// width of 66, for a 521-bit field, the value 5 becomes 65 zero octets and then 05.
bool put_element(ASN1_OCTET_STRING **slot, const BIGNUM *v, int width)
{
    // Room for the largest accepted field plus one spare octet: 661 bits need (661 + 7) / 8 = 83,
    // which makes 84. The width is compared with this before anything is written, and a value too
    // big for the width fails too.
    unsigned char buf[(kMaxFieldBits + 7) / 8 + 1];
    if (width > int(sizeof(buf)) || BN_to_bytes_be_padded(v, buf, width) != width) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return false;
    }
    // An existing string is refilled in place; a new one is made only for an empty slot and
    // belongs to the record from then on.
    if ((*slot == nullptr && (*slot = ASN1_OCTET_STRING_new()) == nullptr) ||
        !ASN1_STRING_set1_data(*slot, buf, size_t(width))) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        return false;
    }
    return true;
}

// Fills in both coefficients and the seed. Strings already in the record are reused, and a failure
// part way leaves the earlier ones changed.
bool group2curve(const EC_GROUP *group, X9_62_CURVE *curve)
{
    BnOwner a, b;
    if ((a.ptr = BN_create()) == nullptr || (b.ptr = BN_create()) == nullptr ||
        !EC_GROUP_get_curve(group, nullptr, a.ptr, b.ptr, nullptr)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return false;
    }
    // Degree rounded up to whole octets, so both coefficients have the same length whatever their
    // values: 256 bits give 32, and 233 bits give (233 + 7) / 8 = 30.
    const int width = (EC_GROUP_get_degree(group) + 7) / 8;
    if (!put_element(&curve->a, a.ptr, width) || !put_element(&curve->b, b.ptr, width))
        return false;
    const unsigned char *seed = EC_GROUP_get0_seed(group);
    const size_t seed_len = EC_GROUP_get_seed_len(group);
    // A seed left over from an earlier use of the record is removed, otherwise it would be encoded
    // as if it belonged to this group.
    if (seed == nullptr || seed_len == 0) {
        ASN1_STRING_free(curve->seed);
        curve->seed = nullptr;
        return true;
    }
    if ((curve->seed == nullptr && (curve->seed = ASN1_BIT_STRING_new()) == nullptr) ||
        !ASN1_BIT_STRING_set1(curve->seed, seed, seed_len, 0)) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        return false;
    }
    return true;
}

// The field polynomial of a binary-field record, or NULL (with the reason
// recorded).
BIGNUM *binary_polynomial(const X9_62_CHARACTERISTIC_TWO *c2)
{
    const int m = c2->m;
    // Checked before the polynomial is built, because m comes from the input and setting bit m
    // would otherwise size the number. There is no separate lower bound: the exponent checks below
    // demand 0 < k < m, which rules out zero and negative m.
    if (m >= kMaxFieldBits + 1) {
        ERR_raise(ERR_LIB_EC, EC_R_FIELD_TOO_LARGE);
        return nullptr;
    }
    const int basis = c2->type != nullptr ? OBJ_obj2nid(c2->type) : 0;
    int bits[5];
    int count = 0;
    if (basis == NID_tpBasis) {
        if (c2->p.tpBasis == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_ASN1_ERROR);
            return nullptr;
        }
        const long k = ASN1_INTEGER_get(c2->p.tpBasis);
        // An INTEGER that can't be represented must not pass as an exponent, and the range test
        // also keeps k apart from bits 0 and m, which are set anyway.
        if (!(k > 0 && k < m)) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_TRINOMIAL_BASIS);
            return nullptr;
        }
        bits[count++] = int(k);
    } else if (basis == NID_ppBasis) {
        const X9_62_PENTANOMIAL *pp = c2->p.ppBasis;
        if (pp == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_ASN1_ERROR);
            return nullptr;
        }
        // Strict ordering makes the three exponents distinct and inside the open range 0 to m, so
        // the polynomial really has five terms. For m = 163 with 3, 6, 7 the test holds and the
        // result is x^163 + x^7 + x^6 + x^3 + 1.
        if (!(pp->k1 > 0 && pp->k1 < pp->k2 && pp->k2 < pp->k3 && pp->k3 < m)) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_PENTANOMIAL_BASIS);
            return nullptr;
        }
        bits[count++] = pp->k3;
        bits[count++] = pp->k2;
        bits[count++] = pp->k1;
    } else if (basis == NID_onBasis) {
        ERR_raise(ERR_LIB_EC, EC_R_NOT_IMPLEMENTED);
        return nullptr;
    } else {
        ERR_raise(ERR_LIB_EC, EC_R_ASN1_ERROR);
        return nullptr;
    }
    BIGNUM *poly = BN_create();
    // The terms x^m and 1 belong to both kinds of basis; the loop adds the one or three middle
    // terms. The first failure stops further work and is handled once below.
    bool ok = poly != nullptr && BN_turn_bit_on(poly, m) && BN_turn_bit_on(poly, 0);
    for (int i = 0; ok && i < count; i++)
        ok = BN_turn_bit_on(poly, bits[i]) != 0;
    if (!ok) {
        BN_release(poly);
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return nullptr;
    }
    return poly;
}

// The curve of the field and coefficients, and the bit length of its field.
EC_GROUP *curve_from_params(const ECPARAMETERS *params, int *field_bits)
{
    const X9_62_FIELDID *field = params->fieldID;
    const X9_62_CURVE *curve = params->curve;
    // The union is tested through p.ptr, which covers whichever member is in use. Every pointer
    // followed below is checked here, before the field type is known.
    if (field == nullptr || field->fieldType == nullptr || field->p.ptr == nullptr ||
        curve == nullptr || curve->a == nullptr || curve->a->data == nullptr ||
        curve->b == nullptr || curve->b->data == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_ASN1_ERROR);
        return nullptr;
    }
    BnOwner a, b, p;
    // Coefficients are read as unsigned big-endian numbers, so their leading zeros don't matter
    // and they can't be negative.
    if ((a.ptr = BN_from_bytes_be(curve->a->data, curve->a->length, nullptr)) == nullptr ||
        (b.ptr = BN_from_bytes_be(curve->b->data, curve->b->length, nullptr)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return nullptr;
    }
    // Stays null if the curve constructor refuses the values; that case is reported at the end for
    // both kinds of field.
    EC_GROUP *group = nullptr;
    const int nid = OBJ_obj2nid(field->fieldType);
    if (nid == NID_characteristic_two_field) {
        if ((p.ptr = binary_polynomial(field->p.char_two)) == nullptr)
            return nullptr;
        *field_bits = field->p.char_two->m;
        group = EC_GROUP_new_curve_GF2m(p.ptr, a.ptr, b.ptr, nullptr);
    } else if (nid == NID_prime_field) {
        if ((p.ptr = ASN1_INTEGER_to_BN(field->p.prime, nullptr)) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
            return nullptr;
        }
        // An INTEGER carries a sign, so zero and negative primes have to be refused explicitly;
        // the bit length checked next says nothing about the sign.
        if (BN_test_zero(p.ptr) || BN_test_negative(p.ptr)) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_FIELD);
            return nullptr;
        }
        // Bounds the size of the input prime before a group is built on it. The accepted length is
        // passed back so that the caller can limit the order.
        if (BN_bit_length(p.ptr) > kMaxFieldBits) {
            ERR_raise(ERR_LIB_EC, EC_R_FIELD_TOO_LARGE);
            return nullptr;
        }
        *field_bits = BN_bit_length(p.ptr);
        group = EC_GROUP_new_curve_GFp(p.ptr, a.ptr, b.ptr, nullptr);
    } else {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FIELD);
        return nullptr;
    }
    if (group == nullptr)
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    return group;
}

// Moves *p past the bytes it consumed, so callers pass a local copy of their own pointer. The
// result must be freed with ECPKPARAMETERS_free.
ECPKPARAMETERS *decode_pkparams(const unsigned char **p, long len)
{
    return reinterpret_cast<ECPKPARAMETERS *>(ASN1_item_d2i(nullptr, p, len, ECPKPARAMETERS_it()));
}

// The group of a decoded choice, marked as decoded from explicit values
// when it was given so, and known to be a built-in curve.
EC_GROUP *group_from_pkparams(const ECPKPARAMETERS *params)
{
    EC_GROUP *group = EC_GROUP_new_from_ecpkparameters(params);
    if (group == nullptr)
        return nullptr;
    if (params->type == ECPKPARAMETERS_TYPE_EXPLICIT)
        group->decoded_from_explicit_params = 1;
    // EC_GROUP_new_from_ecpkparameters can return a working group that matches no built-in curve,
    // so this is where the byte decoders turn such a group away. The group is freed here, as
    // nobody else holds it yet.
    if (!tsrn_ec::group_is_builtin_curve(group)) {
        EC_GROUP_free(group);
        return nullptr;
    }
    return group;
}

}  // namespace

extern "C" {

// Returns the NID of the built-in curve with these parameters, 0 if there is none, and -1 if the
// comparison couldn't be made, including when the group has no generator or order. The group
// itself is not changed.
int tsrn_ec_group_builtin_match(const EC_GROUP *group)
{
    tsrn_ec::CtxGuard ctx(nullptr, nullptr);
    if (ctx.get() == nullptr || EC_GROUP_get0_generator(group) == nullptr ||
        EC_GROUP_get0_order(group) == nullptr)
        return -1;
    GroupOwner dup;
    EC_POINT *gen = nullptr;
    BnOwner order;
    // The comparison uses a copy without seed and without the caller's cofactor. Both are optional
    // in the encoding, so parameters that leave them out or carry them lead to the same lookup.
    // The generator and order are copied first because setting them with a null cofactor replaces
    // what the copy held.
    const bool ok = (dup.ptr = EC_GROUP_dup(group)) != nullptr &&
                    EC_GROUP_set_seed(dup.ptr, nullptr, 0) != 0 &&
                    (gen = EC_POINT_dup(EC_GROUP_get0_generator(group), group)) != nullptr &&
                    (order.ptr = BN_create()) != nullptr &&
                    BN_assign(order.ptr, EC_GROUP_get0_order(group)) != nullptr &&
                    EC_GROUP_set_generator(dup.ptr, gen, order.ptr, nullptr) != 0;
    // Freed on both paths: gen is still null if the chain stopped before making it, and the copy
    // of the group doesn't rely on it afterwards.
    EC_POINT_free(gen);
    if (!ok)
        return -1;
    const int nid = tsrn_ec_curve_nid_from_params(dup.ptr, ctx.get());
    return nid > 0 ? nid : 0;
}

const ASN1_ITEM *X9_62_PENTANOMIAL_it(void)
{
    // The 3 is the number of rows in the template table, written by hand here and in the other
    // descriptors; a row added to a table isn't seen until its count is raised.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPentanomialTt, 3, nullptr,
                                 sizeof(X9_62_PENTANOMIAL), "X9_62_PENTANOMIAL"};
    return &it;
}

// The template's item slot takes a function returning an ASN1_ITEM, so the selector table is
// passed under that type. ASN1_TFLG_ADB_OID on the template tells the engine to read it as an
// ASN1_ADB; it must not be used as an ordinary descriptor.
const ASN1_ITEM *X9_62_CHARACTERISTIC_TWO_adb(void)
{
    return reinterpret_cast<const ASN1_ITEM *>(&kChar2Adb);
}

const ASN1_ITEM *X9_62_CHARACTERISTIC_TWO_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kChar2Tt, 3, nullptr,
                                 sizeof(X9_62_CHARACTERISTIC_TWO), "X9_62_CHARACTERISTIC_TWO"};
    return &it;
}

const ASN1_ITEM *X9_62_FIELDID_adb(void)
{
    return reinterpret_cast<const ASN1_ITEM *>(&kFieldAdb);
}

const ASN1_ITEM *X9_62_FIELDID_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kFieldTt, 2, nullptr,
                                 sizeof(X9_62_FIELDID), "X9_62_FIELDID"};
    return &it;
}

const ASN1_ITEM *X9_62_CURVE_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kCurveTt, 3, nullptr,
                                 sizeof(X9_62_CURVE), "X9_62_CURVE"};
    return &it;
}

const ASN1_ITEM *ECPARAMETERS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kParamsTt, 6, nullptr,
                                 sizeof(ECPARAMETERS), "ECPARAMETERS"};
    return &it;
}

const ASN1_ITEM *ECPKPARAMETERS_it(void)
{
    // For a choice, the second member is the offset of the selector field, where the sequences
    // above have their tag.
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(ECPKPARAMETERS, type), kPkParamsTt,
                                 3, nullptr, sizeof(ECPKPARAMETERS), "ECPKPARAMETERS"};
    return &it;
}

const ASN1_ITEM *EC_PRIVATEKEY_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPrivTt, 4, nullptr,
                                 sizeof(EC_PRIVATEKEY), "EC_PRIVATEKEY"};
    return &it;
}

ECPARAMETERS *ECPARAMETERS_new(void)
{
    return item_new<ECPARAMETERS>(ECPARAMETERS_it());
}

void ECPARAMETERS_free(ECPARAMETERS *params)
{
    item_free(params, ECPARAMETERS_it());
}

ECPKPARAMETERS *ECPKPARAMETERS_new(void)
{
    return item_new<ECPKPARAMETERS>(ECPKPARAMETERS_it());
}

void ECPKPARAMETERS_free(ECPKPARAMETERS *params)
{
    item_free(params, ECPKPARAMETERS_it());
}

// ---- Groups to records ----

ECPARAMETERS *EC_GROUP_get_ecparameters(const EC_GROUP *group, ECPARAMETERS *params)
{
    // With a null params a new record is made and later owned by the caller; otherwise the given
    // one is filled and returned.
    ECPARAMETERS *ret = params != nullptr ? params : ECPARAMETERS_new();
    if (ret == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        return nullptr;
    }
    // These are declared ahead of the first goto because C++ doesn't allow a jump to done to skip
    // an initialised variable.
    bool ok = false;
    unsigned char *base = nullptr;
    size_t base_len = 0;
    const BIGNUM *order = nullptr;
    const BIGNUM *cofactor = nullptr;
    ret->version = 1;
    // A sub-record that is already present is refilled, and a missing one is created and attached
    // first, so it's released with the record if filling it fails.
    if ((ret->fieldID == nullptr &&
         (ret->fieldID = item_new<X9_62_FIELDID>(X9_62_FIELDID_it())) == nullptr) ||
        !group2fieldid(group, ret->fieldID)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if ((ret->curve == nullptr &&
         (ret->curve = item_new<X9_62_CURVE>(X9_62_CURVE_it())) == nullptr) ||
        !group2curve(group, ret->curve)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (EC_GROUP_get0_generator(group) == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR);
        goto done;
    }
    // Encodes the generator in the group's own point form, into a buffer allocated for this call
    // that base owns until it is handed over.
    base_len = EC_POINT_point2buf(group, EC_GROUP_get0_generator(group),
                                  EC_GROUP_get_point_conversion_form(group), &base, nullptr);
    if (base_len == 0 || base_len > size_t(kMaxLen)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (ret->base == nullptr && (ret->base = ASN1_OCTET_STRING_new()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        goto done;
    }
    // The record takes over the buffer without copying it. Clearing base right after keeps the
    // cleanup at done from freeing memory that the record now owns.
    ASN1_STRING_set0(ret->base, base, int(base_len));
    base = nullptr;
    order = EC_GROUP_get0_order(group);
    if (order == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    // A failed conversion leaves the record's own INTEGER in place.
    if (!put_integer(&ret->order, order)) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        goto done;
    }
    cofactor = EC_GROUP_get0_cofactor(group);
    // A group may have no cofactor, and the field is optional, so that isn't an error.
    if (cofactor != nullptr && !put_integer(&ret->cofactor, cofactor)) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        goto done;
    }
    ok = true;
done:
    TSRN_free(base);
    if (!ok) {
        // Only a record made here is freed on failure. A caller's record stays the caller's,
        // possibly with some fields already rewritten.
        if (params == nullptr)
            ECPARAMETERS_free(ret);
        return nullptr;
    }
    return ret;
}

ECPKPARAMETERS *EC_GROUP_get_ecpkparameters(const EC_GROUP *group, ECPKPARAMETERS *params)
{
    ECPKPARAMETERS *ret = params;
    if (ret != nullptr) {
        // The old value is freed by its type before the union is reused. From here on a failure
        // leaves the caller's record with a null value, not with its former contents.
        if (ret->type == ECPKPARAMETERS_TYPE_NAMED)
            ASN1_OBJECT_free(ret->value.named_curve);
        else if (ret->type == ECPKPARAMETERS_TYPE_EXPLICIT)
            ECPARAMETERS_free(ret->value.parameters);
        ret->value.named_curve = nullptr;
    } else if ((ret = ECPKPARAMETERS_new()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        return nullptr;
    }
    bool ok = false;
    // The group's flag, not the mere fact that it has a name, decides the form: a named curve
    // flagged as explicit is written out in full.
    if (EC_GROUP_get_asn1_flag(group) & EC_ENCODING_NAMED_CURVE) {
        const int nid = EC_GROUP_get_curve_name(group);
        ASN1_OBJECT *obj = nid != 0 ? OBJ_nid2obj(nid) : nullptr;
        // A curve can have a NID without an assigned OID, and an empty OID can't be encoded. A
        // group flagged as named but with NID 0 skips both branches and fails with no error
        // recorded here.
        if (nid != 0 && (obj == nullptr || OBJ_get_length(obj) == 0)) {
            ASN1_OBJECT_free(obj);
            ERR_raise(ERR_LIB_EC, EC_R_MISSING_OID);
        } else if (obj != nullptr) {
            ret->type = ECPKPARAMETERS_TYPE_NAMED;
            ret->value.named_curve = obj;
            ok = true;
        }
    } else {
        // The type is set before the value is built, so if building fails the record is freed as
        // an explicit one with a null pointer.
        ret->type = ECPKPARAMETERS_TYPE_EXPLICIT;
        ok = (ret->value.parameters = EC_GROUP_get_ecparameters(group, nullptr)) != nullptr;
    }
    if (!ok) {
        if (params == nullptr)
            ECPKPARAMETERS_free(ret);
        return nullptr;
    }
    return ret;
}

int i2d_ECPKParameters(const EC_GROUP *group, unsigned char **out)
{
    if (group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    ECPKPARAMETERS *params = EC_GROUP_get_ecpkparameters(group, nullptr);
    if (params == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_GROUP2PKPARAMETERS_FAILURE);
        return 0;
    }
    const int len =
        ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(params), out, ECPKPARAMETERS_it());
    ECPKPARAMETERS_free(params);
    // A valid encoding is at least a tag and a length, so zero counts as failure just like a
    // negative result, and callers see 0 for both.
    if (len <= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_I2D_ECPKPARAMETERS_FAILURE);
        return 0;
    }
    return len;
}

int i2d_ECParameters(const EC_KEY *key, unsigned char **out)
{
    if (key == nullptr || key->group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return i2d_ECPKParameters(key->group, out);
}

// ---- Records to groups ----

EC_GROUP *EC_GROUP_new_from_ecparameters(const ECPARAMETERS *params)
{
    if (params == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_ASN1_ERROR);
        return nullptr;
    }
    int field_bits = 0;
    // The owner releases the group on each early return below; only release() at the end gives it
    // to the caller.
    GroupOwner group;
    if ((group.ptr = curve_from_params(params, &field_bits)) == nullptr)
        return nullptr;
    const ASN1_BIT_STRING *seed = params->curve->seed;
    if (seed != nullptr) {
        // A missing seed is fine, but one that is present and empty is refused. The pointer is
        // looked at again further down to decide whether the final group keeps a seed.
        if (seed->data == nullptr || seed->length <= 0) {
            ERR_raise(ERR_LIB_EC, EC_R_ASN1_ERROR);
            return nullptr;
        }
        if (!EC_GROUP_set_seed(group.ptr, seed->data, size_t(seed->length))) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            return nullptr;
        }
    }
    // These checks come before the read of data[0] below, which needs at least one octet.
    if (params->order == nullptr || params->base == nullptr || params->base->data == nullptr ||
        params->base->length <= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_ASN1_ERROR);
        return nullptr;
    }
    // The point form is the leading octet without its low bit, which carries y's parity: 02 and 03
    // both give 2, while 04 stays 4.
    EC_GROUP_set_point_conversion_form(group.ptr, params->base->data[0] & ~1);
    EC_POINT *point = EC_POINT_new(group.ptr);
    if (point == nullptr ||
        !EC_POINT_oct2point(group.ptr, point, params->base->data, size_t(params->base->length),
                            nullptr)) {
        EC_POINT_free(point);
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return nullptr;
    }
    BnOwner order, cofactor;
    bool ok = false;
    if ((order.ptr = ASN1_INTEGER_to_BN(params->order, nullptr)) == nullptr) {
        // By Hasse's bound a curve over a field of q elements has at most q + 1 + 2√q points, so
        // its order can be one bit longer than the field but no more. Over a 160-bit prime a
        // 161-bit order passes, as 161 > 161 is false, and a 162-bit one is refused.
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
    } else if (BN_test_zero(order.ptr) || BN_test_negative(order.ptr) ||
               BN_bit_length(order.ptr) > field_bits + 1) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
    } else if (params->cofactor != nullptr &&
               (cofactor.ptr = ASN1_INTEGER_to_BN(params->cofactor, nullptr)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
    } else if (!EC_GROUP_set_generator(group.ptr, point, order.ptr, cofactor.ptr)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    } else {
        ok = true;
    }
    EC_POINT_free(point);
    if (!ok)
        return nullptr;
    const int nid = tsrn_ec_group_builtin_match(group.ptr);
    if (nid < 0) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return nullptr;
    }
    // On a match the group built from the input is dropped for the library's own. With NID 0 the
    // built group itself is returned, so a caller who insists on a built-in curve must check for
    // that, as group_from_pkparams does.
    if (nid > 0) {
        EC_GROUP *named = EC_GROUP_new_by_curve_name(nid);
        if (named == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            return nullptr;
        }
        // Keeps the form of the input: although the curve now has a name, encoding it again writes
        // explicit parameters.
        EC_GROUP_set_asn1_flag(named, EC_ENCODING_EXPLICIT);
        // The library's curve may come with a seed; if the input had none it is removed, so that
        // re-encoding doesn't add one.
        if (seed == nullptr)
            EC_GROUP_set_seed(named, nullptr, 0);
        EC_GROUP_free(group.ptr);
        group.ptr = named;
    }
    return group.release();
}

EC_GROUP *EC_GROUP_new_from_ecpkparameters(const ECPKPARAMETERS *params)
{
    if (params == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PARAMETERS);
        return nullptr;
    }
    EC_GROUP *group = nullptr;
    switch (params->type) {
    case ECPKPARAMETERS_TYPE_NAMED:
        // The NID is 0 for an unknown OID, which then fails as a curve name and is reported as
        // such.
        if ((group = EC_GROUP_new_by_curve_name(OBJ_obj2nid(params->value.named_curve))) ==
            nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_EC_GROUP_NEW_BY_NAME_FAILURE);
            return nullptr;
        }
        EC_GROUP_set_asn1_flag(group, EC_ENCODING_NAMED_CURVE);
        return group;
    case ECPKPARAMETERS_TYPE_EXPLICIT:
        if ((group = EC_GROUP_new_from_ecparameters(params->value.parameters)) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            return nullptr;
        }
        EC_GROUP_set_asn1_flag(group, EC_ENCODING_EXPLICIT);
        return group;
    // Parameters inherited from an issuer can't be resolved here, so the result is null, with no
    // error recorded by this function.
    case ECPKPARAMETERS_TYPE_IMPLICIT:
        return nullptr;
    default:
        ERR_raise(ERR_LIB_EC, EC_R_ASN1_ERROR);
        return nullptr;
    }
}

EC_GROUP *d2i_ECPKParameters(EC_GROUP **out, const unsigned char **in, long len)
{
    if (in == nullptr || *in == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    const unsigned char *p = *in;
    ECPKPARAMETERS *params = decode_pkparams(&p, len);
    if (params == nullptr)
        return nullptr;
    EC_GROUP *group = group_from_pkparams(params);
    ECPKPARAMETERS_free(params);
    if (group == nullptr)
        return nullptr;
    if (out != nullptr) {
        // The group previously in *out is freed and replaced. The caller then has one group under
        // two names, *out and the return value, and must free it just once.
        EC_GROUP_free(*out);
        *out = group;
    }
    *in = p;
    return group;
}

EC_KEY *d2i_ECParameters(EC_KEY **key, const unsigned char **in, long len)
{
    if (in == nullptr || *in == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // The local pointer is advanced by the inner decoder, and the caller's is updated only at the
    // end, so after a failure the same bytes can be tried again.
    const unsigned char *p = *in;
    EC_GROUP *group = d2i_ECPKParameters(nullptr, &p, len);
    if (group == nullptr)
        return nullptr;
    // The group is decoded before a key is looked up or made, so bad input neither changes the
    // caller's key nor leaves a new one to free.
    EC_KEY *ret = key != nullptr && *key != nullptr ? *key : EC_KEY_new();
    if (ret == nullptr) {
        EC_GROUP_free(group);
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return nullptr;
    }
    EC_GROUP_free(ret->group);
    // The key takes over the group, which is why no free follows it; the old group had to go
    // first.
    ret->group = group;
    // Keys on the SM2 curve carry a flag of their own, set here because the curve is known only
    // after decoding.
    if (EC_GROUP_get_curve_name(group) == NID_SM2)
        ret->flags |= EC_KEY_FLAG_SM2_RANGE;
    // The key's contents changed in place, so the change counter has to move even when the same
    // object is returned.
    ret->dirty_cnt++;
    if (key != nullptr)
        *key = ret;
    *in = p;
    return ret;
}

}  // extern "C"
