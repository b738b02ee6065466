/* The object table: built-in rows with sorted indexes, objects added at run
 * time, and conversions between numbers, names, content and text. */
#include <atomic>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/lhash.h>
#include <tessarn/objects.h>
#include <tessarn/str.h>

#include "crypto/asn1.h"
#include "internal/bsearch.h"

namespace {

#include "obj_dat.inc"

// A row's position is its number, as OBJ_nid2obj relies on, and run-time numbers start at
// OBJ_BUILTIN_COUNT. If table and constant disagreed, the two ranges would overlap or valid
// indexes would run past the rows.
static_assert(sizeof(nid_objs) / sizeof(nid_objs[0]) == OBJ_BUILTIN_COUNT);

// The values also index the ao array in tsrn_obj_add_object and fill the top two bits of the hash,
// so a fifth kind would fit in neither.
enum AddedKind : uint32_t { kData = 0, kSn = 1, kLn = 2, kNid = 3 };

// One object is entered up to four times, once for each kind of key it has, and those entries
// share a single obj pointer.
struct AddedEntry {
    uint32_t type;
    ASN1_OBJECT *obj;
};

TESSARN_LHASH *added = nullptr;
// Guards the added table; the built-in rows are searched without it. It is null if setup failed,
// which obj_init reports as false.
CRYPTO_RWLOCK *tsrn_obj_lock = nullptr;
CRYPTO_ONCE obj_once = CRYPTO_ONCE_STATIC_INIT;
// A number is drawn before the lock is taken and is not handed back if registration then fails, so
// run-time numbers may have gaps.
std::atomic<int> new_nid{OBJ_BUILTIN_COUNT};

uint32_t added_hash(const void *item)
{
    const AddedEntry *ca = static_cast<const AddedEntry *>(item);
    const ASN1_OBJECT *a = ca->obj;
    uint32_t ret = 0;
    switch (ca->type) {
    case kData: {
        // The length goes in at bit 20 and each byte is shifted three bits further than the one
        // before, wrapping after eight. For the bytes 2a 03 that is 0x200000 ^ 0x2a ^ (0x03 << 3)
        // = 0x200032.
        ret = (uint32_t)a->length << 20;
        for (int i = 0; i < a->length; i++)
            ret ^= (uint32_t)a->data[i] << ((i * 3) % 24);
        break;
    }
    case kSn:
        ret = TESSARN_LH_string_hash(a->sn);
        break;
    case kLn:
        ret = TESSARN_LH_string_hash(a->ln);
        break;
    case kNid:
        ret = (uint32_t)a->nid;
        break;
    default:
        return 0;
    }
    // The kind takes the top two bits, which keeps the hashes of different kinds apart: number
    // 2000 (0x7d0) as kNid becomes 0xc00007d0.
    return (ret & 0x3fffffffU) | (ca->type << 30);
}

/* A probe without the name orders first, then a stored entry without it. */
int name_cmp(const char *stored, const char *probe)
{
    // A missing name is never equal to anything, not even to another missing name.
    if (probe == nullptr)
        return -1;
    if (stored == nullptr)
        return 1;
    return strcmp(stored, probe);
}

int added_cmp(const void *stored, const void *key)
{
    const AddedEntry *ca = static_cast<const AddedEntry *>(stored);
    const AddedEntry *cb = static_cast<const AddedEntry *>(key);
    // The kind is compared first, so the same text may be stored as both a short and a long name,
    // and the switch below can assume both sides hold the same kind of key.
    int i = (int)ca->type - (int)cb->type;
    if (i != 0)
        return i;
    const ASN1_OBJECT *a = ca->obj;
    const ASN1_OBJECT *b = cb->obj;
    switch (ca->type) {
    case kData:
        return OBJ_cmp(a, b);
    case kSn:
        return name_cmp(a->sn, b->sn);
    case kLn:
        return name_cmp(a->ln, b->ln);
    case kNid:
        return a->nid - b->nid;
    default:
        return 0;
    }
}

void obj_do_init()
{
    // As the last step on failure the lock is reset to null, so a non-null lock means that the
    // added table exists too.
    tsrn_obj_lock = CRYPTO_THREAD_lock_new();
    if (tsrn_obj_lock == nullptr)
        return;
    added = TESSARN_LH_new(added_hash, added_cmp);
    if (added == nullptr) {
        CRYPTO_THREAD_lock_free(tsrn_obj_lock);
        tsrn_obj_lock = nullptr;
    }
}

bool obj_init()
{
    /* Objects named in the configuration file exist before any lookup. */
    TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr);
    return CRYPTO_THREAD_run_once(&obj_once, obj_do_init) && tsrn_obj_lock != nullptr;
}

bool obj_read_lock()
{
    if (!obj_init() || !CRYPTO_THREAD_read_lock(tsrn_obj_lock)) {
        ERR_raise(ERR_LIB_OBJ, ERR_R_UNABLE_TO_GET_READ_LOCK);
        return false;
    }
    return true;
}

bool obj_write_lock()
{
    if (!obj_init() || !CRYPTO_THREAD_write_lock(tsrn_obj_lock)) {
        ERR_raise(ERR_LIB_OBJ, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        return false;
    }
    return true;
}

/* Looks key up in the added table (lock held); the object or NULL. */
ASN1_OBJECT *added_find(uint32_t kind, const ASN1_OBJECT *key)
{
    // The cast only fits the key into AddedEntry; the hash and compare functions read it without
    // changing it.
    AddedEntry ad{kind, const_cast<ASN1_OBJECT *>(key)};
    AddedEntry *adp = static_cast<AddedEntry *>(TESSARN_LH_retrieve(added, &ad));
    return adp != nullptr ? adp->obj : nullptr;
}

/* Index comparators: the key is an object, the element a row number. */
int cmp_sn(const void *key, const void *elem)
{
    const ASN1_OBJECT *a = static_cast<const ASN1_OBJECT *>(key);
    return strcmp(a->sn, nid_objs[*static_cast<const uint32_t *>(elem)].sn);
}

int cmp_ln(const void *key, const void *elem)
{
    const ASN1_OBJECT *a = static_cast<const ASN1_OBJECT *>(key);
    return strcmp(a->ln, nid_objs[*static_cast<const uint32_t *>(elem)].ln);
}

template <size_t N>
const uint32_t *index_find(const ASN1_OBJECT *key, const uint32_t (&index)[N],
                           int (*cmp)(const void *, const void *))
{
    // N is deduced from the array itself, so the element count passed to the search cannot drift
    // from the table.
    return static_cast<const uint32_t *>(
        OBJ_bsearch_table(key, index, (int)N, sizeof(uint32_t), cmp));
}

// Whether a and a built-in row have the same encoding (OBJ_cmp's order).
int cmp_data(const ASN1_OBJECT *a, const ASN1_OBJECT &row)
{
    // Length decides before content, so a three-byte encoding sorts ahead of a four-byte one
    // whatever its bytes are. obj_objs has to be sorted in this order for the binary search to
    // work.
    int c = a->length - row.length;
    if (c == 0 && a->length != 0)
        c = memcmp(a->data, row.data, (size_t)a->length);
    return c;
}

// Recently found rows by a hash of the encoding: each slot holds an index
// into the encoding index plus one (0 for none). A slot is only a hint: the
// row it names is compared with the object before it is used, so a slot
// overwritten by another thread at any time gives no wrong answer.
constexpr size_t kFoundSlots = 64;
// Relaxed access is enough because a slot carries just an index into fixed tables and publishes no
// other data.
std::atomic<uint32_t> found_rows[kFoundSlots];

size_t found_slot(const ASN1_OBJECT *a)
{
    uint32_t h = 2166136261u ^ (uint32_t)a->length;
    for (int i = 0; i < a->length; i++)
        h = (h ^ a->data[i]) * 16777619u;
    // The modulo by 64 keeps only the low six bits, so the upper half is folded in first to let it
    // affect the slot.
    return (h ^ (h >> 16)) % kFoundSlots;
}

// The row of a built-in object with a's encoding: the binary search of
// index_find, probing the same rows, with OBJ_cmp's comparison inlined
// (this runs for every object identifier the decoders read).
const uint32_t *find_builtin_data(const ASN1_OBJECT *a)
{
    constexpr size_t n = sizeof(obj_objs) / sizeof(obj_objs[0]);
    // found_slot reads the bytes, so an empty object or one without data skips the hints and goes
    // straight to the search.
    const bool hinted = a->length > 0 && a->data != nullptr;
    const size_t slot = hinted ? found_slot(a) : 0;
    if (hinted) {
        const uint32_t hint = found_rows[slot].load(std::memory_order_relaxed);
        // Slot values are one-based: 1 means obj_objs[0]. A hint whose row has another encoding,
        // as when two objects share a slot, falls through to the full search.
        if (hint != 0 && hint <= n && cmp_data(a, nid_objs[obj_objs[hint - 1]]) == 0)
            return &obj_objs[hint - 1];
    }
    // The candidates are the half-open range [lo, hi). An empty range means that the encoding is
    // not built in.
    size_t lo = 0, hi = n;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = cmp_data(a, nid_objs[obj_objs[mid]]);
        if (c == 0) {
            if (hinted)
                found_rows[slot].store((uint32_t)mid + 1, std::memory_order_relaxed);
            return &obj_objs[mid];
        }
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

bool builtin_assigned(int n)
{
    // Number 0 is the undefined object and counts as assigned, although its nid equals NID_undef.
    // Any other row with that nid is an unused hole in the table.
    return n == 0 || (n > 0 && n < OBJ_BUILTIN_COUNT && nid_objs[n].nid != NID_undef);
}

int name2nid(const char *s, uint32_t kind)
{
    if (s == nullptr)
        return NID_undef;
    ASN1_OBJECT o;
    memset(&o, 0, sizeof(o));
    if (kind == kSn)
        o.sn = s;
    else
        o.ln = s;
    // Choosing between the two arrays in one expression compiles only while sn_objs and ln_objs
    // have the same length. With different lengths they would decay to pointers and index_find
    // could not deduce N.
    const uint32_t *op = index_find(&o, kind == kSn ? sn_objs : ln_objs,
                                    kind == kSn ? cmp_sn : cmp_ln);
    if (op != nullptr)
        return nid_objs[*op].nid;
    // Built-in names have already been ruled out without locking. Only a name that is not built in
    // pays for the lock, and for the configuration loading that obj_init triggers.
    if (!obj_read_lock())
        return NID_undef;
    ASN1_OBJECT *found = added_find(kind, &o);
    int nid = found != nullptr ? found->nid : NID_undef;
    CRYPTO_THREAD_unlock(tsrn_obj_lock);
    return nid;
}

bool same_name(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}

}  // namespace

extern "C" {

const void *OBJ_bsearch_table(const void *key, const void *base, int num, int size,
                              int (*cmp)(const void *, const void *))
{
    return tsrn_bsearch_flags(key, base, num, size, cmp, nullptr, 0);
}

int OBJ_cmp(const ASN1_OBJECT *a, const ASN1_OBJECT *b)
{
    // The difference in length is returned as it is. Two empty objects are equal without calling
    // memcmp, whose pointers might be null.
    int ret = a->length - b->length;
    if (ret != 0 || a->length == 0)
        return ret;
    return memcmp(a->data, b->data, (size_t)a->length);
}

ASN1_OBJECT *OBJ_dup(const ASN1_OBJECT *o)
{
    if (o == nullptr)
        return nullptr;
    // An object without the dynamic flag is shared, not copied, so the result can be the argument
    // itself. tsrn_obj_add_object tests for exactly that.
    if (!(o->flags & ASN1_OBJECT_FLAG_DYNAMIC))
        return const_cast<ASN1_OBJECT *>(o);
    ASN1_OBJECT *r = ASN1_OBJECT_new();
    if (r == nullptr) {
        ERR_raise(ERR_LIB_OBJ, ERR_R_ASN1_LIB);
        return nullptr;
    }
    // All dynamic flags are set before anything is copied, so that ASN1_OBJECT_free on the error
    // path releases whatever parts were already duplicated.
    r->flags = o->flags | (ASN1_OBJECT_FLAG_DYNAMIC | ASN1_OBJECT_FLAG_DYNAMIC_STRINGS
                           | ASN1_OBJECT_FLAG_DYNAMIC_DATA);
    if (o->length > 0 && (r->data = static_cast<unsigned char *>(
                              TSRN_memdup(o->data, (size_t)o->length))) == nullptr)
        goto err;
    // The length is set only once the data copy exists, so a failed copy never leaves a length
    // without bytes behind it.
    r->length = o->length;
    r->nid = o->nid;
    if (o->ln != nullptr && (r->ln = TSRN_strdup(o->ln)) == nullptr)
        goto err;
    if (o->sn != nullptr && (r->sn = TSRN_strdup(o->sn)) == nullptr)
        goto err;
    return r;
err:
    ASN1_OBJECT_free(r);
    return nullptr;
}

size_t OBJ_get_length(const ASN1_OBJECT *obj)
{
    return obj == nullptr ? 0 : (size_t)obj->length;
}

const unsigned char *OBJ_get0_content(const ASN1_OBJECT *obj)
{
    return obj == nullptr ? nullptr : obj->data;
}

ASN1_OBJECT *OBJ_nid2obj(int n)
{
    if (builtin_assigned(n))
        return const_cast<ASN1_OBJECT *>(&nid_objs[n]);
    // An unused number inside the built-in range goes straight to the error, since added objects
    // do not get numbers there.
    if (n < 0 || n >= OBJ_BUILTIN_COUNT) {
        if (!obj_read_lock())
            return nullptr;
        ASN1_OBJECT ob;
        memset(&ob, 0, sizeof(ob));
        ob.nid = n;
        ASN1_OBJECT *found = added_find(kNid, &ob);
        // The pointer remains usable after unlocking, because an object is not taken out of the
        // added table once its registration has succeeded.
        CRYPTO_THREAD_unlock(tsrn_obj_lock);
        if (found != nullptr)
            return found;
    }
    ERR_raise(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID);
    return nullptr;
}

const char *OBJ_nid2sn(int n)
{
    ASN1_OBJECT *ob = OBJ_nid2obj(n);
    return ob == nullptr ? nullptr : ob->sn;
}

const char *OBJ_nid2ln(int n)
{
    ASN1_OBJECT *ob = OBJ_nid2obj(n);
    return ob == nullptr ? nullptr : ob->ln;
}

int tsrn_obj_obj2nid(const ASN1_OBJECT *a)
{
    if (a == nullptr)
        return NID_undef;
    // A number already stored in the object is trusted without a lookup. Only an object without
    // one is searched by its encoding, first among the built-in rows and then in the added table.
    if (a->nid != NID_undef)
        return a->nid;
    if (a->length == 0)
        return NID_undef;
    const uint32_t *op = find_builtin_data(a);
    if (op != nullptr)
        return nid_objs[*op].nid;
    if (!obj_read_lock())
        return NID_undef;
    ASN1_OBJECT *found = added_find(kData, a);
    int nid = found != nullptr ? found->nid : NID_undef;
    CRYPTO_THREAD_unlock(tsrn_obj_lock);
    return nid;
}

int OBJ_obj2nid(const ASN1_OBJECT *a)
{
    return tsrn_obj_obj2nid(a);
}

int OBJ_sn2nid(const char *s)
{
    return name2nid(s, kSn);
}

int OBJ_ln2nid(const char *s)
{
    return name2nid(s, kLn);
}

ASN1_OBJECT *OBJ_txt2obj(const char *s, int no_name)
{
    if (s == nullptr)
        return nullptr;
    // Short names win over long names. Text matching neither is tried as dotted numbers only if it
    // starts with a digit; with no_name set, the name lookup is skipped altogether.
    if (!no_name) {
        int nid = OBJ_sn2nid(s);
        if (nid == NID_undef)
            nid = OBJ_ln2nid(s);
        if (nid != NID_undef)
            return OBJ_nid2obj(nid);
        if (!(*s >= '0' && *s <= '9')) {
            ERR_raise(ERR_LIB_OBJ, OBJ_R_UNKNOWN_OBJECT_NAME);
            return nullptr;
        }
    }
    // The first call only measures. For "1.2.840.113549" the content takes 6 bytes and the full
    // encoding 8, with tag and length in front, so the buffer built below can be handed to the
    // ordinary decoder.
    int contlen = a2d_ASN1_OBJECT(nullptr, 0, s, -1);
    if (contlen <= 0)
        return nullptr;
    int i = ASN1_object_size(0, contlen, V_ASN1_OBJECT);
    if (i < 0)
        return nullptr;
    unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc((size_t)i));
    if (buf == nullptr)
        return nullptr;
    unsigned char *p = buf;
    // This writes the tag and length and moves p past them, so the next call puts the content
    // right behind the header.
    ASN1_put_object(&p, 0, contlen, V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
    a2d_ASN1_OBJECT(p, contlen, s, -1);
    const unsigned char *cp = buf;
    ASN1_OBJECT *op = d2i_ASN1_OBJECT(nullptr, &cp, i);
    TSRN_free(buf);
    return op;
}

int OBJ_txt2nid(const char *s)
{
    ASN1_OBJECT *obj = OBJ_txt2obj(s, 0);
    int nid = NID_undef;
    if (obj != nullptr) {
        nid = OBJ_obj2nid(obj);
        // obj may be a freshly decoded object or a shared table row, so this relies on
        // ASN1_OBJECT_free leaving objects without dynamic flags alone.
        ASN1_OBJECT_free(obj);
    }
    return nid;
}

int OBJ_obj2txt(char *buf, int buf_len, const ASN1_OBJECT *a, int no_name)
{
    if (buf != nullptr && buf_len > 0)
        buf[0] = '\0';
    if (a == nullptr || a->data == nullptr)
        return 0;
    if (!no_name) {
        int nid = OBJ_obj2nid(a);
        if (nid != NID_undef) {
            const char *s = OBJ_nid2ln(nid);
            if (s == nullptr)
                s = OBJ_nid2sn(nid);
            if (s != nullptr) {
                if (buf != nullptr)
                    TESSARN_strlcpy(buf, s, buf_len > 0 ? (size_t)buf_len : 0);
                // As below, the result is the full text length without the terminator, even if the
                // buffer was too small, so a caller detects truncation by comparing it with
                // buf_len.
                return (int)strlen(s);
            }
        }
    }
    int len = a->length;
    const unsigned char *p = a->data;
    if (len > 586)
        return -1;
    // Without a buffer nothing is written, but the loop still runs and counts the characters
    // needed.
    if (buf == nullptr || buf_len < 0)
        buf_len = 0;
    int n = 0;
    bool first = true;
    BIGNUM *bl = nullptr;
    unsigned long l = 0;
    char tbuf[26];
    while (len > 0) {
        l = 0;
        bool use_bn = false;
        // Each number is stored in base 128, high group first, with the top bit set on all bytes
        // but its last. For 86 48, l becomes 6, then 6 << 7 = 768, then 768 | 72 = 840.
        for (;;) {
            unsigned char c = *p++;
            len--;
            // The content ends in the middle of a number, so there is no valid text for it.
            if (len == 0 && (c & 0x80))
                goto err;
            if (use_bn) {
                if (!BN_increase_by_word(bl, c & 0x7f))
                    goto err;
            } else {
                l |= c & 0x7f;
            }
            if (!(c & 0x80))
                break;
            // From 0x2000000 on, another shift by 7 would need more than 32 bits, which unsigned
            // long may not have. The value moves to a BIGNUM for the rest of this number.
            if (!use_bn && l >= 0x2000000UL) {
                if (bl == nullptr && (bl = BN_create()) == nullptr)
                    goto err;
                if (!BN_assign_word(bl, l))
                    goto err;
                use_bn = true;
            }
            if (use_bn) {
                if (!BN_lshift(bl, bl, 7))
                    goto err;
            } else {
                l <<= 7;
            }
        }
        if (first) {
            first = false;
            int i;
            // The first number packs two parts as 40 * i + l. The byte 2a is 42 and gives "1" and
            // ".2"; 88 37 is 1079, at least 80, and gives "2" and ".999". Only i = 2 allows a
            // second part above 39.
            if (l >= 80 || use_bn) {
                i = 2;
                if (use_bn) {
                    if (!BN_decrease_by_word(bl, 80))
                        goto err;
                } else {
                    l -= 80;
                }
            } else {
                i = (int)(l / 40);
                l -= (unsigned long)(i * 40);
            }
            if (buf != nullptr && buf_len > 1) {
                *buf++ = (char)(i + '0');
                *buf = '\0';
                buf_len--;
            }
            n++;
        }
        if (use_bn) {
            char *bndec = BN_to_decimal_text(bl);
            if (bndec == nullptr)
                goto err;
            int i = (int)strlen(bndec);
            if (buf != nullptr) {
                if (buf_len > 1) {
                    *buf++ = '.';
                    *buf = '\0';
                    buf_len--;
                }
                TESSARN_strlcpy(buf, bndec, (size_t)buf_len);
                // When the text did not fit, buf_len drops to 0 and later parts write nothing,
                // while n goes on counting the full length.
                if (i > buf_len) {
                    buf += buf_len;
                    buf_len = 0;
                } else {
                    buf += i;
                    buf_len -= i;
                }
            }
            n++;
            n += i;
            TSRN_free(bndec);
        } else {
            snprintf(tbuf, sizeof(tbuf), ".%lu", l);
            int i = (int)strlen(tbuf);
            if (buf != nullptr && buf_len > 0) {
                TESSARN_strlcpy(buf, tbuf, (size_t)buf_len);
                if (i > buf_len) {
                    buf += buf_len;
                    buf_len = 0;
                } else {
                    buf += i;
                    buf_len -= i;
                }
            }
            n += i;
        }
    }
    BN_release(bl);
    return n;
err:
    BN_release(bl);
    return -1;
}

// With from_create set, the object must have no number and gets the next free one; otherwise it
// must bring a run-time number of its own. Either way a private copy is registered, and obj stays
// with the caller.
int tsrn_obj_add_object(const ASN1_OBJECT *obj, int from_create)
{
    ASN1_OBJECT *o = nullptr;
    AddedEntry *ao[4] = {nullptr, nullptr, nullptr, nullptr};
    int result = NID_undef;

    if (from_create) {
        if (obj->nid != NID_undef)
            return NID_undef;
        int nid = new_nid.fetch_add(1);
        // The counter wraps to negative values if it ever passes the largest int, and such numbers
        // must not be used.
        if (nid < OBJ_BUILTIN_COUNT)
            return NID_undef;
        o = OBJ_dup(obj);
        if (o == nullptr)
            return NID_undef;
        if (o == obj) {
            /* A shared object cannot take a number of its own. */
            return NID_undef;
        }
        o->nid = nid;
    } else {
        if (obj->nid < OBJ_BUILTIN_COUNT)
            return NID_undef;
        // Only clashes with built-in rows are checked here, without the lock. Clashes with added
        // objects are looked for later, under the write lock.
        if ((obj->length != 0 && find_builtin_data(obj) != nullptr)
            || (obj->sn != nullptr && index_find(obj, sn_objs, cmp_sn) != nullptr)
            || (obj->ln != nullptr && index_find(obj, ln_objs, cmp_ln) != nullptr))
            return NID_undef;
        o = OBJ_dup(obj);
        if (o == nullptr || o == obj)
            return NID_undef;
    }

    // All entries are allocated before the lock is taken. An ao slot that stays null marks a key
    // this object does not have, and the loops below skip it.
    if ((ao[kNid] = static_cast<AddedEntry *>(TSRN_malloc(sizeof(AddedEntry)))) == nullptr)
        goto err2;
    if (o->length != 0 && obj->data != nullptr
        && (ao[kData] = static_cast<AddedEntry *>(TSRN_malloc(sizeof(AddedEntry)))) == nullptr)
        goto err2;
    if (o->sn != nullptr
        && (ao[kSn] = static_cast<AddedEntry *>(TSRN_malloc(sizeof(AddedEntry)))) == nullptr)
        goto err2;
    if (o->ln != nullptr
        && (ao[kLn] = static_cast<AddedEntry *>(TSRN_malloc(sizeof(AddedEntry)))) == nullptr)
        goto err2;

    if (!obj_write_lock())
        goto err2;
    {
        ASN1_OBJECT *existing = nullptr;
        // The search and the inserts share one hold of the write lock, so no other thread can
        // register the same key in between.
        for (uint32_t k : {kData, kSn, kLn, kNid}) {
            if (ao[k] == nullptr)
                continue;
            ao[k]->type = k;
            ao[k]->obj = o;
            AddedEntry *found = static_cast<AddedEntry *>(TESSARN_LH_retrieve(added, ao[k]));
            if (found != nullptr)
                existing = found->obj;
        }
        if (existing != nullptr) {
            // Registering an identical object again succeeds with the existing number. A match on
            // only some of the keys is a conflict and leaves result at NID_undef.
            if (existing->nid == o->nid && OBJ_cmp(existing, o) == 0
                && same_name(existing->sn, o->sn) && same_name(existing->ln, o->ln))
                result = existing->nid;
            CRYPTO_THREAD_unlock(tsrn_obj_lock);
            goto err2;
        }
        int inserted = 0;
        uint32_t order[4] = {kData, kSn, kLn, kNid};
        for (; inserted < 4; inserted++) {
            uint32_t k = order[inserted];
            if (ao[k] == nullptr)
                continue;
            TESSARN_LH_insert(added, ao[k]);
            if (TESSARN_LH_error(added))
                break;
        }
        if (inserted < 4) {
            // The entries inserted before the failing one are taken out again, newest first,
            // before err2 frees them; otherwise the table would keep dangling pointers.
            for (int j = inserted - 1; j >= 0; j--)
                if (ao[order[j]] != nullptr)
                    TESSARN_LH_delete(added, ao[order[j]]);
            ERR_raise(ERR_LIB_OBJ, ERR_R_CRYPTO_LIB);
            CRYPTO_THREAD_unlock(tsrn_obj_lock);
            goto err2;
        }
        // From here on the object is permanent and shared: without these flags OBJ_dup returns the
        // same pointer instead of a copy. Until now they had to stay set so that err2 could free
        // the copy.
        o->flags &= ~(ASN1_OBJECT_FLAG_DYNAMIC | ASN1_OBJECT_FLAG_DYNAMIC_STRINGS
                      | ASN1_OBJECT_FLAG_DYNAMIC_DATA);
        CRYPTO_THREAD_unlock(tsrn_obj_lock);
        return o->nid;
    }
err2:
    for (AddedEntry *e : ao)
        TSRN_free(e);
    // Reached only when nothing was registered, so the entries and the copy still belong to this
    // function.
    ASN1_OBJECT_free(o);
    return result;
}

int OBJ_add_object(const ASN1_OBJECT *obj)
{
    return tsrn_obj_add_object(obj, 0);
}

int OBJ_create(const char *oid, const char *sn, const char *ln)
{
    if (oid == nullptr && sn == nullptr && ln == nullptr) {
        ERR_raise(ERR_LIB_OBJ, ERR_R_PASSED_INVALID_ARGUMENT);
        return NID_undef;
    }
    // These early checks serve to report a precise error. Another thread may still add the same
    // name afterwards, which the check under the write lock in tsrn_obj_add_object catches.
    if ((sn != nullptr && OBJ_sn2nid(sn) != NID_undef)
        || (ln != nullptr && OBJ_ln2nid(ln) != NID_undef)) {
        ERR_raise(ERR_LIB_OBJ, OBJ_R_OID_EXISTS);
        return NID_undef;
    }
    ASN1_OBJECT *tmpoid;
    if (oid != nullptr) {
        // Names are not accepted here: oid has to be in dotted form.
        tmpoid = OBJ_txt2obj(oid, 1);
        if (tmpoid == nullptr)
            return NID_undef;
        if (OBJ_obj2nid(tmpoid) != NID_undef) {
            ERR_raise(ERR_LIB_OBJ, OBJ_R_OID_EXISTS);
            ASN1_OBJECT_free(tmpoid);
            return NID_undef;
        }
    } else {
        tmpoid = ASN1_OBJECT_new();
        if (tmpoid == nullptr) {
            ERR_raise(ERR_LIB_OBJ, ERR_R_ASN1_LIB);
            return NID_undef;
        }
    }
    tmpoid->nid = NID_undef;
    // The caller's strings are only borrowed while tsrn_obj_add_object duplicates them.
    tmpoid->sn = sn;
    tmpoid->ln = ln;
    int ok = tsrn_obj_add_object(tmpoid, 1);
    // Cleared before the free, so that ASN1_OBJECT_free cannot release strings that belong to the
    // caller.
    tmpoid->sn = nullptr;
    tmpoid->ln = nullptr;
    ASN1_OBJECT_free(tmpoid);
    return ok;
}

}  // extern "C"
