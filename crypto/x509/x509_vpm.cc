// Verification parameters: the record, its setters, the inheritance rules,
// the host list with its name check, and the named sets (built-in ones and
// those added at run time).
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509_vfy.h>

#include "x509_local.h"

namespace {

using Bytes = tsrn_vpm_bytes;

// Accepts null, so the failure paths below can pass an entry that was never allocated.
void bytes_free(void *p)
{
    auto *b = static_cast<Bytes *>(p);
    if (b == nullptr)
        return;
    TSRN_free(b->data);
    TSRN_free(b);
}

// The stack hands over pointers to its elements, hence the double indirection. Length decides
// before content, so "b" sorts ahead of "aa"; this is an order for the stack's use, not an
// alphabetical one.
int bytes_cmp(const void *pa, const void *pb)
{
    const Bytes *a = *static_cast<const Bytes *const *>(pa);
    const Bytes *b = *static_cast<const Bytes *const *>(pb);
    if (a->len != b->len)
        return a->len < b->len ? -1 : 1;
    return a->len == 0 ? 0 : memcmp(a->data, b->data, a->len);
}

// A copy of data; a text entry keeps a terminator beyond its length and
// must not hold a zero byte.
Bytes *bytes_new(const void *data, size_t len, bool text)
{
    if (text && memchr(data, 0, len) != nullptr)
        return nullptr;
    auto *b = static_cast<Bytes *>(TSRN_zalloc(sizeof(Bytes)));
    if (b == nullptr)
        return nullptr;
    // The extra byte holds the terminator, which lets X509_VERIFY_PARAM_get0_host hand out the
    // data as a C string. It is not counted in len, and it also keeps the allocation above zero
    // bytes for an empty entry.
    b->data = static_cast<unsigned char *>(TSRN_malloc(len + 1));
    if (b->data == nullptr) {
        TSRN_free(b);
        return nullptr;
    }
    memcpy(b->data, data, len);
    b->data[len] = 0;
    b->len = len;
    return b;
}

// Resets the pointer as well, because a null list is how the rest of the code recognises an unset
// field.
void list_free(TESSARN_STACK **l)
{
    TESSARN_sk_pop_free(*l, bytes_free);
    *l = nullptr;
}

// Replaces *dst with a copy of src (NULL when src is NULL); 1 or 0.
bool list_copy(TESSARN_STACK **dst, const TESSARN_STACK *src, bool text)
{
    // The old list goes first, so after a failure *dst is null and never half filled; the new list
    // is attached only when complete.
    list_free(dst);
    if (src == nullptr)
        return true;
    TESSARN_STACK *out = TESSARN_sk_new(bytes_cmp);
    if (out == nullptr)
        return false;
    for (int i = 0; i < TESSARN_sk_num(src); i++) {
        const auto *e = static_cast<const Bytes *>(TESSARN_sk_value(src, i));
        Bytes *c = bytes_new(e->data, e->len, text);
        // Until the push succeeds the copy belongs to this function, so it is freed apart from the
        // list.
        if (c == nullptr || !TESSARN_sk_push(out, c)) {
            bytes_free(c);
            TESSARN_sk_pop_free(out, bytes_free);
            return false;
        }
    }
    *dst = out;
    return true;
}

// Replaces the list with one entry (none for NULL data).
int list_set1(TESSARN_STACK **l, const void *data, size_t len, bool text)
{
    // As in list_copy, the old entries are gone before the new one is made, so a failure leaves
    // the field unset.
    list_free(l);
    if (data == nullptr)
        return 1;
    Bytes *b = bytes_new(data, len, text);
    if (b == nullptr)
        return 0;
    // *l may be null or an empty stack when this fails; list_free deals with both.
    if ((*l = TESSARN_sk_new(bytes_cmp)) == nullptr || !TESSARN_sk_push(*l, b)) {
        bytes_free(b);
        list_free(l);
        return 0;
    }
    return 1;
}

void policies_free(TESSARN_STACK **p)
{
    TESSARN_sk_pop_free(*p, reinterpret_cast<TESSARN_sk_freefunc>(ASN1_OBJECT_free));
    *p = nullptr;
}

// Makes deep copies of the object identifiers, so the caller keeps its own list. A null list
// clears the field and leaves the flags alone.
bool policies_copy(X509_VERIFY_PARAM *param, const TESSARN_STACK *policies)
{
    policies_free(&param->policies);
    if (policies == nullptr)
        return true;
    if ((param->policies = TESSARN_sk_new_null()) == nullptr)
        return false;
    for (int i = 0; i < TESSARN_sk_num(policies); i++) {
        ASN1_OBJECT *o =
            OBJ_dup(static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(policies, i)));
        if (o == nullptr || !TESSARN_sk_push(param->policies, o)) {
            ASN1_OBJECT_free(o);
            // Entries copied so far stay in param->policies, which owns them; they are released by
            // the next policies_free.
            return false;
        }
    }
    // Having a policy list switches policy checking on, even when the list is empty. Clearing the
    // list later does not switch it off.
    param->flags |= X509_V_FLAG_POLICY_CHECK;
    return true;
}

// The built-in sets, sorted by name.
struct NamedSet {
    const char *name;
    unsigned long flags;
    int purpose, trust, depth;
};

// X509_VERIFY_PARAM_lookup does a binary search here, so a new set must go in at its place in
// strcmp order. A depth of -1 means unset, as in X509_VERIFY_PARAM_new.
constexpr NamedSet kBuiltin[] = {
    {"code_sign", 0, 10, 5, -1},   {"default", X509_V_FLAG_TRUSTED_FIRST, 0, 0, 100},
    {"pkcs7", 0, 4, 4, -1},        {"smime_encrypt", 0, 5, 4, -1},
    {"smime_sign", 0, 4, 4, -1},   {"ssl_client", 0, 1, 2, -1},
    {"ssl_server", 0, 2, 3, -1},
};
constexpr int kBuiltinCount = static_cast<int>(sizeof(kBuiltin) / sizeof(kBuiltin[0]));

// Static records, filled once from kBuiltin and index for index the same as it. They are handed
// out as const pointers and must not be freed.
X509_VERIFY_PARAM builtin_params[kBuiltinCount];
CRYPTO_ONCE builtin_once = CRYPTO_ONCE_STATIC_INIT;

void builtin_init()
{
    for (int i = 0; i < kBuiltinCount; i++) {
        X509_VERIFY_PARAM &p = builtin_params[i];
        memset(&p, 0, sizeof(p));
        // The name is the string literal itself, not a heap copy, so it must never reach
        // TSRN_free.
        p.name = const_cast<char *>(kBuiltin[i].name);
        p.flags = kBuiltin[i].flags;
        p.purpose = kBuiltin[i].purpose;
        p.trust = kBuiltin[i].trust;
        p.depth = kBuiltin[i].depth;
        // Zero would count as a level that was set; -1 lets X509_VERIFY_PARAM_inherit see the
        // field as unset.
        p.auth_level = -1;
    }
}

// The added sets: kept sorted by name. Every change happens under the
// write lock, so a lookup only reads a sorted list (under the read lock).
TESSARN_STACK *added_sets = nullptr;
CRYPTO_RWLOCK *added_lock = nullptr;
CRYPTO_ONCE added_once = CRYPTO_ONCE_STATIC_INIT;

void added_init()
{
    // The result is not checked here because a run-once function returns nothing; added_ready
    // tests the pointer instead.
    added_lock = CRYPTO_THREAD_lock_new();
}

int name_cmp_key(const char *name, const X509_VERIFY_PARAM *p)
{
    return strcmp(name, p->name != nullptr ? p->name : "");
}

// Index of the first added set whose name is not below name.
int added_lower_bound(const char *name)
{
    // With sets a, c, e and the name d, the middle c is below d, so lo becomes 2; then e is not
    // below, so hi becomes 2 and the answer is 2. The answer equals the count when every name is
    // below. Callers hold the lock.
    int lo = 0, hi = TESSARN_sk_num(added_sets);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (name_cmp_key(name, static_cast<const X509_VERIFY_PARAM *>(
                                   TESSARN_sk_value(added_sets, mid)))
            > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Must succeed before added_lock is touched. False means the lock could not be created, and the
// callers then do without the added sets.
bool added_ready()
{
    return CRYPTO_THREAD_run_once(&added_once, added_init) && added_lock != nullptr;
}

}  // namespace

extern "C" {

// Fields whose zero is a real value start at -1; for the others zero or null already means unset.
// X509_VERIFY_PARAM_inherit tests for exactly these values.
X509_VERIFY_PARAM *X509_VERIFY_PARAM_new(void)
{
    auto *p = static_cast<X509_VERIFY_PARAM *>(TSRN_zalloc(sizeof(X509_VERIFY_PARAM)));
    if (p == nullptr)
        return nullptr;
    p->trust = 0;
    p->depth = -1;
    p->auth_level = -1;
    return p;
}

// Releases what the record owns: the lists, the peer name and the set name. The validator and
// hooks are plain pointers and stay untouched.
void X509_VERIFY_PARAM_free(X509_VERIFY_PARAM *param)
{
    if (param == nullptr)
        return;
    policies_free(&param->policies);
    list_free(&param->hosts);
    list_free(&param->ips);
    list_free(&param->emails);
    list_free(&param->smtputf8_mailboxes);
    TSRN_free(param->peername);
    TSRN_free(param->name);
    TSRN_free(param);
}

// Fills dest from src, field by field, under the inheritance flags of both records combined.
// Neither the set name nor the peer name is inherited. A failed list copy returns 0 with the
// earlier fields already changed.
int X509_VERIFY_PARAM_inherit(X509_VERIFY_PARAM *dest, const X509_VERIFY_PARAM *src)
{
    if (src == nullptr)
        return 1;
    // Read before the ONCE reset, so flags that are good for one call still govern this one.
    const uint32_t bits = dest->inh_flags | src->inh_flags;
    if ((bits & X509_VP_FLAG_ONCE) != 0)
        dest->inh_flags = 0;
    // The lock comes after the ONCE reset: a record with both bits refuses this call and is open
    // to the next.
    if ((bits & X509_VP_FLAG_LOCKED) != 0)
        return 1;
    const bool dflt = (bits & X509_VP_FLAG_DEFAULT) != 0;
    const bool over = (bits & X509_VP_FLAG_OVERWRITE) != 0;
    // A field is taken when overwriting, or when the source has it set and
    // the destination either lacks it or yields to defaults.
    auto taken = [&](bool src_set, bool dest_unset) {
        // Take purpose with dest 1 and src 2: without flags dest keeps 1, with DEFAULT it becomes
        // 2. If src is 0, DEFAULT keeps the 1, while OVERWRITE takes even the unset value.
        return over || (src_set && (dflt || dest_unset));
    };
#define TAKE_INT(field, unset)                                          \
    if (taken(src->field != (unset), dest->field == (unset)))           \
        dest->field = src->field;
    TAKE_INT(purpose, 0)
    TAKE_INT(trust, 0)
    TAKE_INT(depth, -1)
    TAKE_INT(auth_level, -1)
    if (over || (dest->flags & X509_V_FLAG_USE_CHECK_TIME) == 0) {
        dest->check_time = src->check_time;
        // The bit is cleared so that the OR of the source flags below alone decides whether the
        // copied time counts.
        dest->flags &= ~static_cast<unsigned long>(X509_V_FLAG_USE_CHECK_TIME);
    }
    if ((bits & X509_VP_FLAG_RESET_FLAGS) != 0)
        dest->flags = 0;
    // Flags accumulate: a bit set in dest survives unless RESET_FLAGS cleared it just above.
    dest->flags |= src->flags;
    if (taken(src->policies != nullptr, dest->policies == nullptr)) {
        // Runs after the flags are merged, so the policy-check bit it sets is not wiped by a
        // reset.
        if (!policies_copy(dest, src->policies))
            return 0;
    }
    TAKE_INT(host_flags, 0u)
    if (taken(src->hosts != nullptr, dest->hosts == nullptr)
        && !list_copy(&dest->hosts, src->hosts, true))
        return 0;
    TAKE_INT(host_validator, nullptr)
    if (taken(src->ips != nullptr, dest->ips == nullptr)
        && !list_copy(&dest->ips, src->ips, false))
        return 0;
    TAKE_INT(ip_hook, nullptr)
    if (taken(src->emails != nullptr, dest->emails == nullptr)
        && !list_copy(&dest->emails, src->emails, true))
        return 0;
    TAKE_INT(email_hook, nullptr)
    if (taken(src->smtputf8_mailboxes != nullptr, dest->smtputf8_mailboxes == nullptr)
        && !list_copy(&dest->smtputf8_mailboxes, src->smtputf8_mailboxes, true))
        return 0;
    TAKE_INT(mailbox_hook, nullptr)
#undef TAKE_INT
    return 1;
}

// Copies the set fields of from over those of to, while fields unset in from keep their value. It
// does this by adding the DEFAULT flag for one call of X509_VERIFY_PARAM_inherit.
int X509_VERIFY_PARAM_set1(X509_VERIFY_PARAM *to, const X509_VERIFY_PARAM *from)
{
    if (to == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const uint32_t save = to->inh_flags;
    to->inh_flags |= X509_VP_FLAG_DEFAULT;
    const int ret = X509_VERIFY_PARAM_inherit(to, from);
    // Restores the caller's flags, which also undoes the clearing that ONCE causes inside the
    // call.
    to->inh_flags = save;
    return ret;
}

int X509_VERIFY_PARAM_set1_name(X509_VERIFY_PARAM *param, const char *name)
{
    char *copy = nullptr;
    // The copy is made before the old name is freed, so a failure keeps the old name and passing
    // the record's own name works. Null removes the name.
    if (name != nullptr && (copy = TSRN_strdup(name)) == nullptr)
        return 0;
    TSRN_free(param->name);
    param->name = copy;
    return 1;
}

const char *X509_VERIFY_PARAM_get0_name(const X509_VERIFY_PARAM *param)
{
    return param->name;
}

// Adds to the flags already set; use X509_VERIFY_PARAM_clear_flags to remove any.
int X509_VERIFY_PARAM_set_flags(X509_VERIFY_PARAM *param, unsigned long flags)
{
    param->flags |= flags;
    // The policy bits have an effect only when policies are checked, so any of them turns the
    // check on. Clearing such a bit later leaves the check on.
    if ((flags & X509_V_FLAG_POLICY_MASK) != 0)
        param->flags |= X509_V_FLAG_POLICY_CHECK;
    return 1;
}

int X509_VERIFY_PARAM_clear_flags(X509_VERIFY_PARAM *param, unsigned long flags)
{
    param->flags &= ~flags;
    return 1;
}

unsigned long X509_VERIFY_PARAM_get_flags(const X509_VERIFY_PARAM *param)
{
    return param->flags;
}

int X509_VERIFY_PARAM_set_inh_flags(X509_VERIFY_PARAM *param, uint32_t flags)
{
    param->inh_flags = flags;
    return 1;
}

uint32_t X509_VERIFY_PARAM_get_inh_flags(const X509_VERIFY_PARAM *param)
{
    return param->inh_flags;
}

int X509_VERIFY_PARAM_set_purpose(X509_VERIFY_PARAM *param, int purpose)
{
    param->purpose = purpose;
    return 1;
}

int X509_VERIFY_PARAM_get_purpose(const X509_VERIFY_PARAM *param)
{
    return param->purpose;
}

int X509_VERIFY_PARAM_set_trust(X509_VERIFY_PARAM *param, int trust)
{
    param->trust = trust;
    return 1;
}

int X509_VERIFY_PARAM_get_trust(const X509_VERIFY_PARAM *param)
{
    return param->trust;
}

void X509_VERIFY_PARAM_set_depth(X509_VERIFY_PARAM *param, int depth)
{
    param->depth = depth;
}

int X509_VERIFY_PARAM_get_depth(const X509_VERIFY_PARAM *param)
{
    return param->depth;
}

void X509_VERIFY_PARAM_set_auth_level(X509_VERIFY_PARAM *param, int auth_level)
{
    param->auth_level = auth_level;
}

int X509_VERIFY_PARAM_get_auth_level(const X509_VERIFY_PARAM *param)
{
    return param->auth_level;
}

void X509_VERIFY_PARAM_set_time(X509_VERIFY_PARAM *param, time_t t)
{
    param->check_time = static_cast<int64_t>(t);
    // The flag marks the time as set; without it a stored time of 0 could not be told from none.
    param->flags |= X509_V_FLAG_USE_CHECK_TIME;
}

time_t X509_VERIFY_PARAM_get_time(const X509_VERIFY_PARAM *param)
{
    return static_cast<time_t>(param->check_time);
}

// Checks the shape of a DNS name and returns 1 or 0. Labels have 1 to 63 characters and neither
// begin nor end with a hyphen. Mode 0 lets any other byte into a label, mode 1 refuses bytes from
// 0x80 up, and mode 2 allows only ASCII letters, digits, hyphen and underscore.
int tsrn_x509_host_name_valid(const char *name, size_t len, int mode)
{
    if (len < 2 || len > 256)
        return 0;
    size_t label = 0;
    unsigned char prev = 0;
    for (size_t i = 0; i < len; i++) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '.') {
            // Only a single leading dot may open an empty label.
            if ((label == 0 && i != 0) || prev == '-')
                return 0;
            label = 0;
        } else {
            if (c == '-' && label == 0)
                return 0;
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                               || (c >= '0' && c <= '9');
            if (!alnum) {
                if (c >= 0x80) {
                    if (mode != 0)
                        return 0;
                } else if (mode == 2 && c != '-' && c != '_') {
                    return 0;
                }
            }
            if (++label > 63)
                return 0;
        }
        prev = c;
    }
    // The loop judges a label's end only when a dot follows, so the last label is judged here; a
    // trailing dot is refused too.
    return prev != '-' && prev != '.';
}

}  // extern "C"

namespace {

// Adds (replace: sets) a host name after the checks of the setter.
int host_add(X509_VERIFY_PARAM *param, const char *name, size_t len, bool replace)
{
    // Clearing comes before every check, so a null or empty name empties the list and returns 1,
    // and a refused name also leaves it empty. When appending, those cases leave the list as it
    // was.
    if (replace)
        list_free(&param->hosts);
    if (name == nullptr)
        return 1;
    if (len == 0)
        len = strlen(name);
    if (len == 0)
        return 1;
    // One terminator counted in the length is tolerated: "a.example" passed with length 10 is
    // stored with 9. A zero byte anywhere else is refused.
    if (name[len - 1] == '\0')
        len--;
    if (len == 0 || memchr(name, 0, len) != nullptr)
        return 0;
    // A custom validator replaces the built-in check entirely. It gets the length without the
    // terminator.
    const bool valid = param->host_validator != nullptr
                           ? param->host_validator(name, len) != 0
                           : tsrn_x509_host_name_valid(name, len, 2) != 0;
    if (!valid)
        return 0;
    Bytes *b = bytes_new(name, len, true);
    if (b == nullptr)
        return 0;
    if (param->hosts == nullptr && (param->hosts = TESSARN_sk_new(bytes_cmp)) == nullptr) {
        bytes_free(b);
        return 0;
    }
    if (!TESSARN_sk_push(param->hosts, b)) {
        bytes_free(b);
        // An empty stack would look like a host list that was set, so a list created just now is
        // dropped again.
        if (TESSARN_sk_num(param->hosts) == 0)
            list_free(&param->hosts);
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

int X509_VERIFY_PARAM_set1_host(X509_VERIFY_PARAM *param, const char *name, size_t namelen)
{
    return host_add(param, name, namelen, true);
}

int X509_VERIFY_PARAM_append_host(X509_VERIFY_PARAM *param, const char *name, size_t namelen)
{
    return host_add(param, name, namelen, false);
}

int X509_VERIFY_PARAM_replace_host(X509_VERIFY_PARAM *param, const char *name, size_t namelen)
{
    return host_add(param, name, namelen, true);
}

int X509_VERIFY_PARAM_add1_host(X509_VERIFY_PARAM *param, const char *name, size_t namelen)
{
    return X509_VERIFY_PARAM_append_host(param, name, namelen);
}

int X509_VERIFY_PARAM_get_host_count(const X509_VERIFY_PARAM *param)
{
    // A missing list can report a negative count, which becomes 0 for the caller.
    return TESSARN_sk_num(param->hosts) < 0 ? 0 : TESSARN_sk_num(param->hosts);
}

// The string is borrowed from the list and is lost when the hosts are replaced or the record is
// freed.
const char *X509_VERIFY_PARAM_get0_host(const X509_VERIFY_PARAM *param, int idx)
{
    const auto *b = static_cast<const Bytes *>(TESSARN_sk_value(param->hosts, idx));
    return b != nullptr ? reinterpret_cast<const char *>(b->data) : nullptr;
}

void X509_VERIFY_PARAM_set_host_validator(X509_VERIFY_PARAM *param,
                                          X509_VERIFY_PARAM_host_validator fn)
{
    param->host_validator = fn;
}

void X509_VERIFY_PARAM_set_hostflags(X509_VERIFY_PARAM *param, unsigned int flags)
{
    param->host_flags = flags;
}

unsigned int X509_VERIFY_PARAM_get_hostflags(const X509_VERIFY_PARAM *param)
{
    return param->host_flags;
}

// A length of 0 asks for strlen, so the address must then be terminated. A null address clears the
// list.
int X509_VERIFY_PARAM_set1_email(X509_VERIFY_PARAM *param, const char *email, size_t emaillen)
{
    if (email != nullptr && emaillen == 0)
        emaillen = strlen(email);
    return list_set1(&param->emails, email, emaillen, true);
}

int X509_VERIFY_PARAM_set1_ip(X509_VERIFY_PARAM *param, const unsigned char *ip, size_t iplen)
{
    // Raw address bytes: 4 for IPv4 or 16 for IPv6. Any other length is refused before the old
    // address is dropped; a null ip clears it whatever the length.
    if (ip != nullptr && iplen != 4 && iplen != 16)
        return 0;
    return list_set1(&param->ips, ip, iplen, false);
}

int X509_VERIFY_PARAM_set1_policies(X509_VERIFY_PARAM *param, TESSARN_STACK *policies)
{
    return policies_copy(param, policies) ? 1 : 0;
}

const char *X509_VERIFY_PARAM_get0_peername(const X509_VERIFY_PARAM *param)
{
    return param->peername;
}

// Hands the string over without copying: to frees its old name and becomes the owner, and from is
// left with none so that it is not freed twice. A null from just clears the name in to.
void X509_VERIFY_PARAM_move_peername(X509_VERIFY_PARAM *to, X509_VERIFY_PARAM *from)
{
    char *peername = from != nullptr ? from->peername : nullptr;
    if (to->peername != peername) {
        TSRN_free(to->peername);
        to->peername = peername;
    }
    if (from != nullptr)
        from->peername = nullptr;
}

// On success the table owns param, which must be heap allocated and keep its name, since the list
// is sorted by it. On failure it still belongs to the caller.
int X509_VERIFY_PARAM_add0_table(X509_VERIFY_PARAM *param)
{
    if (param == nullptr || param->name == nullptr || !added_ready())
        return 0;
    if (!CRYPTO_THREAD_write_lock(added_lock))
        return 0;
    int ok = 0;
    if (added_sets == nullptr)
        added_sets = TESSARN_sk_new_null();
    if (added_sets != nullptr) {
        const int pos = added_lower_bound(param->name);
        // pos may lie one past the last set; the null found there means no set has this name yet.
        auto *at = static_cast<X509_VERIFY_PARAM *>(TESSARN_sk_value(added_sets, pos));
        if (at != nullptr && name_cmp_key(param->name, at) == 0) {
            // A set of the same name is replaced and freed, so pointers to it from earlier lookups
            // end here. Adding the very same record again changes nothing and must not free it.
            if (at != param) {
                TESSARN_sk_set(added_sets, pos, param);
                X509_VERIFY_PARAM_free(at);
            }
            ok = 1;
        } else {
            ok = TESSARN_sk_insert(added_sets, param, pos) > 0;
        }
    }
    CRYPTO_THREAD_unlock(added_lock);
    return ok;
}

// Added sets are searched first, so one named "default" hides the built-in set. The result is
// borrowed; an added set stays valid until it is replaced or the table is cleaned up.
const X509_VERIFY_PARAM *X509_VERIFY_PARAM_lookup(const char *name)
{
    if (name == nullptr)
        return nullptr;
    if (added_ready() && CRYPTO_THREAD_read_lock(added_lock)) {
        const X509_VERIFY_PARAM *found = nullptr;
        if (added_sets != nullptr) {
            const auto *p = static_cast<const X509_VERIFY_PARAM *>(
                TESSARN_sk_value(added_sets, added_lower_bound(name)));
            if (p != nullptr && name_cmp_key(name, p) == 0)
                found = p;
        }
        CRYPTO_THREAD_unlock(added_lock);
        if (found != nullptr)
            return found;
    }
    // Also reached when the lock for the added sets is unavailable, so the built-in sets can still
    // be found.
    if (!CRYPTO_THREAD_run_once(&builtin_once, builtin_init))
        return nullptr;
    int lo = 0, hi = kBuiltinCount;
    while (lo < hi) {
        // For "pkcs7" the middles are 3 (smime_encrypt, too high), 1 (default, too low) and 2,
        // which matches.
        const int mid = lo + (hi - lo) / 2;
        const int c = strcmp(name, kBuiltin[mid].name);
        if (c == 0)
            return &builtin_params[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// Counts both kinds of sets. Each index below the result suits X509_VERIFY_PARAM_get0 as long as
// the table does not change in between.
int X509_VERIFY_PARAM_get_count(void)
{
    int n = kBuiltinCount;
    if (added_ready() && CRYPTO_THREAD_read_lock(added_lock)) {
        if (added_sets != nullptr)
            n += TESSARN_sk_num(added_sets);
        CRYPTO_THREAD_unlock(added_lock);
    }
    return n;
}

// Built-in sets take the indexes 0 to 6 and added sets follow from 7 in name order, so adding a
// set can shift the indexes of those behind it.
const X509_VERIFY_PARAM *X509_VERIFY_PARAM_get0(int id)
{
    if (id < 0)
        return nullptr;
    if (id < kBuiltinCount) {
        if (!CRYPTO_THREAD_run_once(&builtin_once, builtin_init))
            return nullptr;
        return &builtin_params[id];
    }
    const X509_VERIFY_PARAM *p = nullptr;
    if (added_ready() && CRYPTO_THREAD_read_lock(added_lock)) {
        p = static_cast<const X509_VERIFY_PARAM *>(
            TESSARN_sk_value(added_sets, id - kBuiltinCount));
        CRYPTO_THREAD_unlock(added_lock);
    }
    return p;
}

// Frees the added sets and with them every pointer a lookup returned for one. The built-in sets
// and the lock remain.
void X509_VERIFY_PARAM_table_cleanup(void)
{
    if (!added_ready() || !CRYPTO_THREAD_write_lock(added_lock))
        return;
    TESSARN_sk_pop_free(added_sets,
                        reinterpret_cast<TESSARN_sk_freefunc>(X509_VERIFY_PARAM_free));
    // Null makes the next X509_VERIFY_PARAM_add0_table start a new list, so the table can be used
    // again.
    added_sets = nullptr;
    CRYPTO_THREAD_unlock(added_lock);
}

}  // extern "C"
