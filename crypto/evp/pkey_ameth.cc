// The table of legacy key methods: one record per legacy key type, sorted
// by identifier, with alias records that lead to the record serving them.
// The full records live with their key families.
#include <string.h>

#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "internal/namemap.h"
#include "tessarn/objects.h"
#include "tessarn/str.h"

namespace {

constexpr EVP_PKEY_AMETH alias(int id, int base)
{
    EVP_PKEY_AMETH m{};
    m.pkey_id = id;
    m.pkey_base_id = base;
    m.pkey_flags = TSRN_AMETH_FLAG_ALIAS;
    return m;
}

constexpr EVP_PKEY_AMETH alias_rsa = alias(19, 6);
constexpr EVP_PKEY_AMETH alias_dsa_old = alias(67, 116);
constexpr EVP_PKEY_AMETH alias_dsa_sha1_old = alias(70, 66);
constexpr EVP_PKEY_AMETH alias_dsa_sha1 = alias(113, 66);
constexpr EVP_PKEY_AMETH alias_sm2 = alias(1172, 408);

// The identifiers of the rows below, in the same order.
constexpr int ameth_ids[] = {6, 19, 28, 67, 70, 113, 116, 408, 912, 920, 1034, 1035, 1087, 1088, 1172};

const EVP_PKEY_AMETH *const ameth_table[] = {
    &tsrn_rsa_ameth,     &alias_rsa,       &tsrn_dh_ameth,      &alias_dsa_old,
    &alias_dsa_sha1_old, &alias_dsa_sha1,  &tsrn_dsa_ameth,     &tsrn_ec_ameth,
    &tsrn_rsa_pss_ameth, &tsrn_dhx_ameth,  &tsrn_x25519_ameth,  &tsrn_x448_ameth,
    &tsrn_ed25519_ameth, &tsrn_ed448_ameth, &alias_sm2,
};
constexpr int ameth_count = static_cast<int>(sizeof(ameth_ids) / sizeof(ameth_ids[0]));
static_assert(sizeof(ameth_table) / sizeof(ameth_table[0]) == ameth_count,
              "one identifier per legacy key method");

constexpr bool table_sorted()
{
    for (int i = 1; i < ameth_count; i++)
        if (ameth_ids[i - 1] >= ameth_ids[i])
            return false;
    return true;
}

const EVP_PKEY_AMETH *find_exact(int nid)
{
    int lo = 0, hi = ameth_count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int id = ameth_ids[mid];
        if (id == nid)
            return ameth_table[mid];
        if (id < nid)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Adds the object-table names of nid under number; the number the names
// ended up with (0 when nid has none).
int add_object_names(TSRN_NAMEMAP *map, int number, int nid)
{
    const char *sn = OBJ_nid2sn(nid);
    const char *ln = OBJ_nid2ln(nid);
    if (sn != nullptr)
        number = tsrn_namemap_add_name(map, number, sn);
    if (ln != nullptr)
        number = tsrn_namemap_add_name(map, number, ln);
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    char txt[51];
    if (number != 0 && obj != nullptr && OBJ_obj2txt(txt, sizeof(txt), obj, 1) > 0
        && txt[0] != '\0')
        tsrn_namemap_add_name(map, number, txt);
    return number;
}

}  // namespace

static_assert(ameth_count == 15, "the legacy key method table has 15 records");
static_assert(table_sorted(), "the legacy key method table is sorted by identifier");

extern "C" {

const EVP_PKEY_AMETH *evp_pkey_ameth_by_nid(int nid)
{
    // Aliases are followed to their base; a bounded walk guards against a
    // cycle in the table.
    for (int hops = 0; hops < ameth_count; hops++) {
        const EVP_PKEY_AMETH *m = find_exact(nid);
        if (m == nullptr)
            return nullptr;
        if ((m->pkey_flags & TSRN_AMETH_FLAG_ALIAS) == 0)
            return m;
        nid = m->pkey_base_id;
    }
    return nullptr;
}

int evp_pkey_ameth_base_id(int nid)
{
    const EVP_PKEY_AMETH *m = evp_pkey_ameth_by_nid(nid);
    return m != nullptr ? m->pkey_id : 0;
}

const EVP_PKEY_AMETH *evp_pkey_ameth_by_name(const char *name, int len)
{
    if (name == nullptr)
        return nullptr;
    size_t n = len < 0 ? strlen(name) : static_cast<size_t>(len);
    // The first letters (in either case) are compared before the lengths.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const char first = n == 0 ? '\0' : lower(name[0]);
    for (int i = ameth_count - 1; i >= 0; i--) {
        const EVP_PKEY_AMETH *m = ameth_table[i];
        if ((m->pkey_flags & TSRN_AMETH_FLAG_ALIAS) != 0 || m->pem_str == nullptr)
            continue;
        if (lower(m->pem_str[0]) != first || strlen(m->pem_str) != n)
            continue;
        if (TESSARN_ascii_ncasecmp(m->pem_str, name, n) == 0)
            return m;
    }
    return nullptr;
}

const EVP_PKEY_AMETH *evp_pkey_ameth_by_index(int idx)
{
    if (idx < 0 || idx >= ameth_count)
        return nullptr;
    return ameth_table[idx];
}

int evp_pkey_ameth_count(void)
{
    return ameth_count;
}

int evp_pkey_ameth_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags,
                            const char **pinfo, const char **ppem_str,
                            const EVP_PKEY_AMETH *ameth)
{
    if (ameth == nullptr)
        return 0;
    if (ppkey_id != nullptr)
        *ppkey_id = ameth->pkey_id;
    if (ppkey_base_id != nullptr)
        *ppkey_base_id = ameth->pkey_base_id;
    if (ppkey_flags != nullptr)
        *ppkey_flags = static_cast<int>(ameth->pkey_flags);
    if (pinfo != nullptr)
        *pinfo = ameth->info;
    if (ppem_str != nullptr)
        *ppem_str = ameth->pem_str;
    return 1;
}

// The legacy key types in the name map: a full record's PEM name joins the
// object names of its identifier; an alias record's names join those of
// the record that serves it.
void tsrn_namemap_fill_legacy_key_types(TSRN_NAMEMAP *namemap)
{
    for (int i = 0; i < ameth_count; i++) {
        const EVP_PKEY_AMETH *m = ameth_table[i];
        if ((m->pkey_flags & TSRN_AMETH_FLAG_ALIAS) != 0)
            continue;
        int num = add_object_names(namemap, 0, m->pkey_id);
        num = tsrn_namemap_add_name(namemap, num, m->pem_str);
        // The X9.42 key type has a second short name of its own.
        if (m->pkey_id == 920 && num != 0)
            tsrn_namemap_add_name(namemap, num, "DHX");
    }
    for (int i = 0; i < ameth_count; i++) {
        const EVP_PKEY_AMETH *m = ameth_table[i];
        if ((m->pkey_flags & TSRN_AMETH_FLAG_ALIAS) == 0)
            continue;
        const EVP_PKEY_AMETH *base = evp_pkey_ameth_by_nid(m->pkey_id);
        if (base == nullptr)
            continue;
        // SM2 is served by the EC record but is a key type of its own for
        // providers: its names get a number of their own.
        int num = 0;
        if (m->pkey_id != 1172 && (num = tsrn_namemap_name_to_number(namemap, base->pem_str)) == 0)
            continue;
        add_object_names(namemap, num, m->pkey_id);
    }
}

}  // extern "C"
