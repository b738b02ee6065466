// The names under which key parameters carry a group's encoding, its point
// form and the key's group check, and the key-level settings they select.
#include <cstddef>

#include "crypto/ec.h"
#include "tessarn/str.h"

namespace {

struct NameValue {
    const char *name;
    int value;
};

constexpr NameValue kEncodings[] = {{"explicit", EC_ENCODING_EXPLICIT},
                                    {"named_curve", EC_ENCODING_NAMED_CURVE}};
constexpr NameValue kForms[] = {{"uncompressed", EC_FORM_UNCOMPRESSED},
                                {"compressed", EC_FORM_COMPRESSED},
                                {"hybrid", EC_FORM_HYBRID}};
constexpr NameValue kGroupChecks[] = {{"default", 0},
                                      {"named", EC_KEY_FLAG_CHECK_NAMED_GROUP},
                                      {"named-nist", EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST}};

template <size_t N>
int value_of(const NameValue (&table)[N], const char *name)
{
    for (const NameValue &e : table)
        if (TESSARN_ascii_casecmp(e.name, name) == 0)
            return e.value;
    return -1;
}

}  // namespace

int tsrn_ec_encoding_from_name(const char *name)
{
    return name == nullptr ? EC_ENCODING_NAMED_CURVE : value_of(kEncodings, name);
}

int tsrn_ec_point_form_from_name(const char *name)
{
    return name == nullptr ? EC_FORM_UNCOMPRESSED : value_of(kForms, name);
}

const char *tsrn_ec_group_check_type_name(int value)
{
    for (const NameValue &e : kGroupChecks)
        if (e.value == value)
            return e.name;
    return nullptr;
}

int tsrn_ec_key_set_cofactor_mode(EC_KEY *key, int mode)
{
    if (mode != 0 && mode != 1)
        return 0;
    const BIGNUM *cofactor = key->group != nullptr ? EC_GROUP_get0_cofactor(key->group) : nullptr;
    if (cofactor == nullptr)
        return 0;
    if (BN_test_one(cofactor))
        return 1;
    if (mode == 1)
        EC_KEY_set_flags(key, EC_KEY_FLAG_COFACTOR_ECDH);
    else
        EC_KEY_clear_flags(key, EC_KEY_FLAG_COFACTOR_ECDH);
    return 1;
}

int tsrn_ec_key_set_group_check_by_name(EC_KEY *key, const char *name)
{
    const int value = value_of(kGroupChecks, name != nullptr ? name : "default");
    if (value < 0)
        return 0;
    key->flags = (key->flags & ~EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK) | value;
    key->dirty_cnt++;
    return 1;
}
