// Distinguished names as an ASN.1 item: the entry and RDN items, the
// external name item whose hooks keep the DER and the canonical form cached,
// the canonical form itself, comparison and the name hash.
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <atomic>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_name.h"

namespace {

// A longer DER name is not decoded at all.
constexpr long kMaxNameDer = 1024 * 1024;

// The fields that make up the DER of an entry. The RDN number in the set field has no template, so
// it is not encoded: x509_name_ex_d2i assigns it from the position, and group_entries turns it
// back into structure.
const ASN1_TEMPLATE kEntryTt[] = {
    {0, 0, offsetof(X509_NAME_ENTRY, object), "object", ASN1_OBJECT_it},
    {0, 0, offsetof(X509_NAME_ENTRY, value), "value", ASN1_PRINTABLE_it},
};

// RelativeDistinguishedName: SET OF entries.
const ASN1_TEMPLATE kEntriesTt = {ASN1_TFLG_SET_OF, 0, 0, "RDNS", X509_NAME_ENTRY_it};

// The item wraps a single template and has no struct of its own (size 0), so its value is the
// outer stack itself. That is why x509_name_ex_d2i and x509_name_encode may cast between
// ASN1_VALUE and TESSARN_STACK.
const ASN1_ITEM *X509_NAME_INTERNAL_it()
{
    // Name: SEQUENCE OF RelativeDistinguishedName.
    static const ASN1_TEMPLATE tt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "Name", X509_NAME_ENTRIES_it};
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &tt, 0, nullptr, 0,
                                 "X509_NAME_INTERNAL"};
    return &it;
}

// The acquire load pairs with the release store in store_modified: a thread that reads 0 here also
// sees the bytes and canon_enc written before the flag was cleared. The const_cast is there
// because atomic_ref is built on a non-const object.
int32_t load_modified(const X509_NAME *a)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(a->modified))
        .load(std::memory_order_acquire);
}

void store_modified(X509_NAME *a, int32_t v)
{
    std::atomic_ref<int32_t>(a->modified).store(v, std::memory_order_release);
}

TESSARN_STACK *as_stack(void *p)
{
    return static_cast<TESSARN_STACK *>(p);
}

// Frees a list of RDN lists without touching the entries they point to.
void free_grouping(TESSARN_STACK *rdns)
{
    // The outer list holds the inner lists, so these go first. The plain free releases just the
    // arrays; the entries belong to a name or have been moved out already.
    for (int i = 0; i < TESSARN_sk_num(rdns); i++)
        TESSARN_sk_free(as_stack(TESSARN_sk_value(rdns, i)));
    TESSARN_sk_free(rdns);
}

// Gives X509_NAME_ENTRY_free the void pointer signature that TESSARN_sk_pop_free calls.
void entry_free_fn(void *p)
{
    X509_NAME_ENTRY_free(static_cast<X509_NAME_ENTRY *>(p));
}

// Builds an empty name with its entry list and encoding buffer, or returns null with whatever was
// allocated so far released. The errlib argument is the library that errors are raised under.
X509_NAME *name_new(int errlib)
{
    X509_NAME *a = static_cast<X509_NAME *>(TSRN_zalloc(sizeof(X509_NAME)));
    if (a == nullptr)
        return nullptr;
    a->entries = sk_X509_NAME_ENTRY_new_null();
    if (a->entries == nullptr) {
        ERR_raise(errlib, ERR_R_CRYPTO_LIB);
        TSRN_free(a);
        return nullptr;
    }
    a->bytes = BUF_MEM_new();
    if (a->bytes == nullptr) {
        ERR_raise(errlib, ERR_R_BUF_LIB);
        sk_X509_NAME_ENTRY_free(a->entries);
        TSRN_free(a);
        return nullptr;
    }
    // Nothing is encoded yet, so the name starts out modified and the first refresh fills the
    // buffer, even for a name without entries.
    a->modified = 1;
    return a;
}

// The name owns its entries as well as the list, hence pop_free here where free_grouping uses the
// plain free.
void name_free(X509_NAME *a)
{
    if (a == nullptr)
        return;
    BUF_MEM_free(a->bytes);
    sk_X509_NAME_ENTRY_pop_free(a->entries, X509_NAME_ENTRY_free);
    TSRN_free(a->canon_enc);
    TSRN_free(a);
}

int x509_name_ex_new(ASN1_VALUE **val, const ASN1_ITEM *)
{
    X509_NAME *a = name_new(ERR_LIB_ASN1);
    if (a == nullptr)
        return 0;
    *val = reinterpret_cast<ASN1_VALUE *>(a);
    return 1;
}

void x509_name_ex_free(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    if (pval == nullptr)
        return;
    name_free(reinterpret_cast<X509_NAME *>(*pval));
    *pval = nullptr;
}

// Decodes the SEQUENCE OF SET OF form, then flattens it into a new record
// whose entries carry their RDN numbers. The caller's slot changes only
// once the new record is complete.
int x509_name_ex_d2i(ASN1_VALUE **val, const unsigned char **in, long len, const ASN1_ITEM *,
                     int tag, int aclass, char opt, ASN1_TLC *ctx)
{
    // Decoding moves this local cursor. The caller's pointer advances on success alone, so after a
    // failure it still points at the start of the name.
    const unsigned char *p = *in;
    // The length is cut, not rejected, because the input may be a short name followed by other
    // data. A name that itself runs past the cut then fails in the decoder for lack of bytes.
    if (len > kMaxNameDer)
        len = kMaxNameDer;
    ASN1_VALUE *decoded = nullptr;
    // A result of zero or below goes back unchanged, with the caller's slot and input pointer
    // untouched.
    int ret = ASN1_item_ex_d2i(&decoded, &p, len, X509_NAME_INTERNAL_it(), tag, aclass, opt, ctx);
    if (ret <= 0)
        return ret;
    TESSARN_STACK *rdns = reinterpret_cast<TESSARN_STACK *>(decoded);
    // Header and content together. These bytes are kept exactly as received, so encoding an
    // unmodified name gives back the input and not a fresh encoding that might differ from it.
    const size_t consumed = (size_t)(p - *in);
    X509_NAME *nm = name_new(ERR_LIB_ASN1);
    if (nm == nullptr)
        goto err;
    // Growing also sets the buffer's length, which x509_name_ex_i2d later reports as the size of
    // the encoding.
    if (BUF_MEM_grow(nm->bytes, consumed) != consumed)
        goto err;
    memcpy(nm->bytes->data, *in, consumed);
    for (int i = 0; i < TESSARN_sk_num(rdns); i++) {
        TESSARN_STACK *rdn = as_stack(TESSARN_sk_value(rdns, i));
        for (int j = 0; j < TESSARN_sk_num(rdn); j++) {
            X509_NAME_ENTRY *ne = static_cast<X509_NAME_ENTRY *>(TESSARN_sk_value(rdn, j));
            // The position of the RDN becomes the number its entries share: a name of one
            // single-entry RDN followed by one with two entries gets the numbers 0, 1, 1.
            ne->set = i;
            if (!sk_X509_NAME_ENTRY_push(nm->entries, ne))
                goto err;
            // The entry now belongs to nm. Clearing the old slot after the push leaves one owner
            // at each moment, so the error path, which frees both structures, frees each entry
            // once.
            TESSARN_sk_set(rdn, j, nullptr);
        }
    }
    if (!x509_name_canon(nm))
        goto err;
    // The slots are all null by now, so releasing the lists is enough.
    free_grouping(rdns);
    // The buffer and the canonical form both match the entries, so no refresh is due. A plain
    // store will do, as no other thread can hold the new record yet.
    nm->modified = 0;
    // The name that was in the slot is given up last; up to here a failure leaves it as it was.
    name_free(reinterpret_cast<X509_NAME *>(*val));
    *val = reinterpret_cast<ASN1_VALUE *>(nm);
    *in = p;
    return 1;

// Entries moved so far go with nm, the others with the decoded lists.
err:
    name_free(nm);
    ASN1_item_free(decoded, X509_NAME_INTERNAL_it());
    ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
    return 0;
}

// Writes the cached DER, encoding it first if the name was modified. A null out asks for the
// length; otherwise *out must have room for that many bytes and is moved past them. The tag
// arguments are ignored, so the name comes out with the tag it has in the cache.
int x509_name_ex_i2d(const ASN1_VALUE **val, unsigned char **out, const ASN1_ITEM *, int, int)
{
    const X509_NAME *a = reinterpret_cast<const X509_NAME *>(*val);
    if (!tsrn_x509_name_refresh(a))
        return -1;
    const int len = (int)a->bytes->length;
    if (out != nullptr) {
        memcpy(*out, a->bytes->data, (size_t)len);
        *out += len;
    }
    return len;
}

int x509_name_ex_print(BIO *out, const ASN1_VALUE **pval, int indent, const char *,
                       const ASN1_PCTX *)
{
    // Print contexts carry no name flags of their own (always 0).
    if (X509_NAME_print_ex(out, reinterpret_cast<const X509_NAME *>(*pval), indent, 0) <= 0)
        return 0;
    return 2;
}

// The last two slots, for the hooks that take a library context and a property query, stay empty:
// a name record stores neither.
const ASN1_EXTERN_FUNCS kNameFuncs = {nullptr,          x509_name_ex_new, x509_name_ex_free,
                                      nullptr,          x509_name_ex_d2i, x509_name_ex_i2d,
                                      x509_name_ex_print, nullptr,        nullptr};

// Space, or tab through carriage return (0x09 to 0x0D). The fixed ranges keep the canonical form
// independent of the process locale.
bool is_space(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The types whose values are compared as text. Since they all end up as UTF8String, a
// PrintableString "Acme" matches a UTF8String "acme". Types outside the list, such as
// NumericString, keep their type and exact bytes.
bool is_text_type(int type)
{
    switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_BMPSTRING:
        return true;
    default:
        return false;
    }
}

// Folds UTF-8 text from [from, end) into to (which may be from itself):
// outer white space dropped, inner runs of it made one space, ASCII letters
// in lower case, other bytes as they are. Returns the length written.
size_t fold_text(const unsigned char *from, const unsigned char *end, unsigned char *to)
{
    // Folding in place works because each step writes at most as many bytes as it reads, so the
    // write position cannot overtake the read position. Two spaces, "Acme", space, tab, space,
    // "Corp" and one space, 14 bytes in all, become the 9 bytes of "acme corp".
    unsigned char *const start = to;
    while (from < end && is_space(*from))
        from++;
    // For text of nothing but white space the first loop has already brought from up to end, so
    // this one stops at once and the result has length 0.
    while (end > from && is_space(end[-1]))
        end--;
    while (from < end) {
        const unsigned char c = *from;
        if (is_space(c)) {
            *to++ = ' ';
            while (from < end && is_space(*from))
                from++;
            continue;
        }
        *to++ = (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
        from++;
    }
    return (size_t)(to - start);
}

// The canonical value: text string types become folded UTF-8; any other
// type is copied as it is.
ASN1_STRING *value_canon(const ASN1_STRING *in)
{
    if (!is_text_type(in->type))
        return ASN1_STRING_dup(in);
    unsigned char *utf = nullptr;
    // Conversion comes before folding because BMPString and UniversalString use several bytes per
    // character, which fold_text would misread. The result is a buffer of this function's own, so
    // it may be folded in place.
    const int len = ASN1_STRING_to_UTF8(&utf, in);
    if (len < 0)
        return nullptr;
    ASN1_STRING *out = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
    if (out == nullptr) {
        TSRN_free(utf);
        return nullptr;
    }
    // The new string takes over the buffer with the folded, possibly shorter, length, so there is
    // nothing left to free here.
    ASN1_STRING_set0(out, utf, (int)fold_text(utf, utf + len, utf));
    return out;
}

// A growing output buffer.
struct Out {
    // There is no destructor: x509_name_canon either frees this block or hands it to the name.
    unsigned char *data = nullptr;
    size_t len = 0;
    size_t cap = 0;

    // Makes room for n more bytes and returns where they go, or null. It leaves len alone; the
    // caller adds what it really wrote. The block may move, so pointers from an earlier call are
    // stale afterwards.
    unsigned char *reserve(size_t n)
    {
        // Comparing with the room left avoids a sum that could wrap, and it keeps the total within
        // INT_MAX, which the int32_t canon_enclen relies on.
        if (n > (size_t)INT_MAX - len)
            return nullptr;
        if (len + n > cap) {
            // Capacity starts at 256 and doubles until the request fits: with nothing allocated, a
            // request for 300 bytes tries 256 and then takes 512.
            size_t want = cap < 256 ? 256 : cap * 2;
            while (want < len + n)
                want *= 2;
            // If this fails, data still points at the old block, which x509_name_canon then frees.
            auto *p = static_cast<unsigned char *>(TSRN_realloc(data, want));
            if (p == nullptr)
                return nullptr;
            data = p;
            cap = want;
        }
        return data + len;
    }
};

// A DER header for len content bytes: its size (at most 6).
size_t der_header(unsigned char *h, unsigned char tag, size_t len)
{
    h[0] = tag;
    if (len < 0x80) {
        h[1] = (unsigned char)len;
        return 2;
    }
    // Long form: count the length's bytes, then write them with the highest first. For 300 (0x12C)
    // n is 2 and the header is the tag, 82, 01, 2C, so 4 is returned.
    size_t n = 0;
    for (size_t v = len; v != 0; v >>= 8)
        n++;
    h[1] = (unsigned char)(0x80 | n);
    for (size_t i = 0; i < n; i++)
        h[2 + i] = (unsigned char)(len >> (8 * (n - 1 - i)));
    return 2 + n;
}

// The canonical SET of an RDN of one entry whose value is 7-bit text of a
// type that holds one byte per character (the usual case), written directly:
// SET { SEQUENCE { OID, UTF8String folded } }. Returns 1 when written, 0 on
// failure and -1 when the entry needs the general path.
int canon_plain_entry(Out *out, const X509_NAME_ENTRY *ne)
{
    const ASN1_STRING *v = ne->value;
    // BMPString and UniversalString are left out because their characters span several bytes;
    // canon_rdn converts them.
    switch (v->type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
        break;
    default:
        return -1;
    }
    // A byte of 0x80 or above may need converting (T61String) or checking (UTF-8), which the
    // general path does. Pure 7-bit text is already its own UTF-8 form.
    for (int i = 0; i < v->length; i++)
        if (v->data[i] >= 0x80)
            return -1;
    // With no output pointer this returns the size of the whole OID element, its own header
    // included.
    const int oid_len = i2d_ASN1_OBJECT(ne->object, nullptr);
    if (oid_len <= 0)
        return -1;
    unsigned char h_set[6], h_seq[6], h_val[6];
    // Folding never makes the text longer: reserve for the worst case and
    // fold in place after the headers, which are sized for that case.
    const size_t max_val = (size_t)v->length;
    unsigned char *w = out->reserve(3 * 6 + (size_t)oid_len + max_val);
    if (w == nullptr)
        return 0;
    // The text is folded behind room for three headers of the largest size, so that the real
    // headers and the OID, written from w onwards, cannot run over it.
    unsigned char *val = w + 3 * 6 + oid_len;
    const size_t vlen = fold_text(v->data, v->data + v->length, val);
    const size_t n_val = der_header(h_val, V_ASN1_UTF8STRING, vlen);
    const size_t seq_len = (size_t)oid_len + n_val + vlen;
    const size_t n_seq = der_header(h_seq, V_ASN1_SEQUENCE | 0x20, seq_len);
    const size_t n_set = der_header(h_set, V_ASN1_SET | 0x20, n_seq + seq_len);
    unsigned char *p = w;
    memcpy(p, h_set, n_set);
    p += n_set;
    memcpy(p, h_seq, n_seq);
    p += n_seq;
    i2d_ASN1_OBJECT(ne->object, &p);
    memcpy(p, h_val, n_val);
    p += n_val;
    // Closes the gap left by the shorter headers; in the example the text moves from offset 23 to
    // 11. Longer text overlaps its new place, so memcpy would not do.
    memmove(p, val, vlen);
    p += vlen;
    out->len += (size_t)(p - w);
    return 1;
}

// Groups entries into RDN lists (borrowing the entries): a new RDN starts
// wherever the RDN number changes.
TESSARN_STACK *group_entries(const X509_NAME *a)
{
    TESSARN_STACK *rdns = TESSARN_sk_new_null();
    if (rdns == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    TESSARN_STACK *rdn = nullptr;
    int32_t prev = 0;
    for (int i = 0; i < sk_X509_NAME_ENTRY_num(a->entries); i++) {
        X509_NAME_ENTRY *ne = sk_X509_NAME_ENTRY_value(a->entries, i);
        // The null test covers the first entry, whose number may well equal the initial prev of 0.
        // Only neighbours are compared, so numbers 0, 1, 1 give two lists, and 0, 1, 0 would give
        // three.
        if (rdn == nullptr || ne->set != prev) {
            rdn = TESSARN_sk_new_null();
            if (rdn == nullptr || !TESSARN_sk_push(rdns, rdn)) {
                // This list did not make it into rdns, so free_grouping would miss it.
                TESSARN_sk_free(rdn);
                goto err;
            }
            prev = ne->set;
        }
        if (!TESSARN_sk_push(rdn, ne))
            goto err;
    }
    return rdns;

err:
    ERR_raise(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB);
    free_grouping(rdns);
    return nullptr;
}

// The canonical SET of the RDN made of entries [from, to), through the
// codec (which puts the members in DER order).
int canon_rdn(Out *out, const X509_NAME *a, int from, int to)
{
    TESSARN_STACK *rdn = TESSARN_sk_new_null();
    if (rdn == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        return 0;
    }
    int ok = 0;
    for (int i = from; i < to; i++) {
        const X509_NAME_ENTRY *ne = sk_X509_NAME_ENTRY_value(a->entries, i);
        X509_NAME_ENTRY *item = X509_NAME_ENTRY_new();
        if (item == nullptr) {
            ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
            goto done;
        }
        // A new entry comes with default fields, released here before the canonical ones go in.
        // Setting value to null matters: if OBJ_dup fails, freeing the item would otherwise free
        // the old value a second time.
        ASN1_OBJECT_free(item->object);
        ASN1_STRING_free(item->value);
        item->value = nullptr;
        item->object = OBJ_dup(ne->object);
        if (item->object == nullptr) {
            ERR_raise(ERR_LIB_X509, ERR_R_OBJ_LIB);
            X509_NAME_ENTRY_free(item);
            goto done;
        }
        item->value = value_canon(ne->value);
        if (item->value == nullptr) {
            X509_NAME_ENTRY_free(item);
            goto done;
        }
        if (!TESSARN_sk_push(rdn, item)) {
            ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
            X509_NAME_ENTRY_free(item);
            goto done;
        }
    }
    {
        // The block gives these variables their own scope, since goto done may not jump over their
        // initialisation.
        const ASN1_VALUE *v = reinterpret_cast<const ASN1_VALUE *>(rdn);
        // The first pass measures, the second writes. Out's length moves only when both agree, so
        // a failed write adds nothing to the result.
        const int len = ASN1_item_ex_i2d(&v, nullptr, X509_NAME_ENTRIES_it(), -1, -1);
        unsigned char *p = len > 0 ? out->reserve((size_t)len) : nullptr;
        if (p != nullptr && ASN1_item_ex_i2d(&v, &p, X509_NAME_ENTRIES_it(), -1, -1) == len) {
            out->len += (size_t)len;
            ok = 1;
        }
    }

done:
    // The list holds copies made above, so its entries are freed with it; those of the name are
    // untouched.
    TESSARN_sk_pop_free(rdn, entry_free_fn);
    return ok;
}

}  // namespace

extern "C" {

const ASN1_ITEM *X509_NAME_ENTRY_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kEntryTt, 2, nullptr,
                                 sizeof(X509_NAME_ENTRY), "X509_NAME_ENTRY"};
    return &it;
}

const ASN1_ITEM *X509_NAME_ENTRIES_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kEntriesTt, 0, nullptr, 0,
                                 "X509_NAME_ENTRIES"};
    return &it;
}

// An external item, so the codec handles names through the hooks in kNameFuncs. This is what keeps
// the cached encodings in step when a name is a field of a larger structure.
const ASN1_ITEM *X509_NAME_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_EXTERN, V_ASN1_SEQUENCE, nullptr, 0, &kNameFuncs,
                                 0, "X509_NAME"};
    return &it;
}

TSRN_ITEM_NEW_FREE(X509_NAME)
TSRN_ITEM_NEW_FREE(X509_NAME_ENTRY)

X509_NAME *X509_NAME_dup(const X509_NAME *a)
{
    return static_cast<X509_NAME *>(ASN1_item_dup(X509_NAME_it(), a));
}

X509_NAME_ENTRY *X509_NAME_ENTRY_dup(const X509_NAME_ENTRY *a)
{
    return static_cast<X509_NAME_ENTRY *>(ASN1_item_dup(X509_NAME_ENTRY_it(), a));
}

X509_NAME *d2i_X509_NAME(X509_NAME **a, const unsigned char **in, long len)
{
    return reinterpret_cast<X509_NAME *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_NAME_it()));
}

// A null name gives -1, not an empty encoding.
int i2d_X509_NAME(const X509_NAME *a, unsigned char **out)
{
    if (a == nullptr)
        return -1;
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_NAME_it());
}

int X509_NAME_set(X509_NAME **slot, const X509_NAME *name)
{
    // Setting a name to itself needs no copy and succeeds, while two null pointers count as
    // failure.
    if (*slot == name)
        return name != nullptr;
    // The copy is made before the old name is released, so on failure the slot keeps what it had.
    X509_NAME *copy = X509_NAME_dup(name);
    if (copy == nullptr)
        return 0;
    X509_NAME_free(*slot);
    *slot = copy;
    return 1;
}

// Code that changes a name's entries must call this; otherwise encoding, comparison and hash go on
// using the cached forms of the old entries.
void tsrn_x509_name_set_modified(X509_NAME *a)
{
    store_modified(a, 1);
}

int tsrn_x509_name_refresh(const X509_NAME *a)
{
    if (load_modified(a) == 0)
        return 1;
    // The caches are rebuilt behind a const pointer, so functions that take a const name may still
    // write to it when it is modified.
    X509_NAME *w = const_cast<X509_NAME *>(a);
    if (x509_name_encode(w) < 0 || !x509_name_canon(w))
        return 0;
    // Cleared only after both forms are built: after a failure the flag stays set and the next
    // call tries again.
    store_modified(w, 0);
    return 1;
}

int x509_name_encode(X509_NAME *a)
{
    TESSARN_STACK *rdns = group_entries(a);
    if (rdns == nullptr)
        return -1;
    const ASN1_VALUE *v = reinterpret_cast<const ASN1_VALUE *>(rdns);
    int ret = -1;
    // A name without entries still encodes to two bytes, 30 00, so a length of zero or less means
    // failure.
    const int len = ASN1_item_ex_i2d(&v, nullptr, X509_NAME_INTERNAL_it(), -1, -1);
    if (len > 0) {
        if (BUF_MEM_grow(a->bytes, (size_t)len) != (size_t)len) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_BUF_LIB);
        } else {
            unsigned char *p = reinterpret_cast<unsigned char *>(a->bytes->data);
            if (ASN1_item_ex_i2d(&v, &p, X509_NAME_INTERNAL_it(), -1, -1) == len)
                ret = len;
        }
    }
    free_grouping(rdns);
    return ret;
}

int x509_name_canon(X509_NAME *a)
{
    // The old form goes first, so a failure below leaves null and 0 and not a form that no longer
    // fits the entries.
    TSRN_free(a->canon_enc);
    a->canon_enc = nullptr;
    a->canon_enclen = 0;
    const int n = sk_X509_NAME_ENTRY_num(a->entries);
    Out out;
    for (int from = 0; from < n;) {
        // Finds the run of entries that share an RDN number. For 0, 1, 1 the first round covers
        // one entry and takes the direct path; the second covers two and goes to canon_rdn, which
        // sorts them.
        const int32_t set = sk_X509_NAME_ENTRY_value(a->entries, from)->set;
        int to = from + 1;
        while (to < n && sk_X509_NAME_ENTRY_value(a->entries, to)->set == set)
            to++;
        int r = -1;
        if (to - from == 1)
            r = canon_plain_entry(&out, sk_X509_NAME_ENTRY_value(a->entries, from));
        if (r < 0)
            r = canon_rdn(&out, a, from, to);
        if (r == 0) {
            TSRN_free(out.data);
            return 0;
        }
        from = to;
    }
    // The name takes over the buffer. It holds the SETs one after another without an outer
    // SEQUENCE header, and stays null with length 0 for an empty name.
    a->canon_enc = out.data;
    a->canon_enclen = (int32_t)out.len;
    return 1;
}

// Returns -1, 0 or 1 by canonical form, with null sorting before any name, and -2 when a form
// can't be built. A caller that sorts must tell -2 from an ordinary -1.
int X509_NAME_cmp(const X509_NAME *a, const X509_NAME *b)
{
    if (b == nullptr)
        return a != nullptr;
    if (a == nullptr)
        return -1;
    if (!tsrn_x509_name_refresh(a) || !tsrn_x509_name_refresh(b))
        return -2;
    // Length decides before content, so the order is consistent but not alphabetical: with the
    // same attribute type, "b" sorts before "aa".
    if (a->canon_enclen != b->canon_enclen)
        return a->canon_enclen < b->canon_enclen ? -1 : 1;
    if (a->canon_enclen == 0)
        return 0;
    if (a->canon_enc == nullptr || b->canon_enc == nullptr)
        return -2;
    const int r = memcmp(a->canon_enc, b->canon_enc, (size_t)a->canon_enclen);
    // Reduces memcmp's result to its sign, so that it cannot be mistaken for the -2 of a failure.
    return (r > 0) - (r < 0);
}

unsigned long X509_NAME_hash_ex(const X509_NAME *name, TSRN_LIB_CTX *libctx, const char *propq,
                                int *ok)
{
    // Zero is also a possible hash value, so ok is what tells a failure from a result; it becomes
    // 1 only after the digest succeeds.
    if (ok != nullptr)
        *ok = 0;
    EVP_MD *sha1 = EVP_MD_fetch(libctx, "SHA1", propq);
    const bool fresh = name != nullptr && tsrn_x509_name_refresh(name);
    unsigned long ret = 0;
    if (sha1 != nullptr && fresh) {
        static const unsigned char kNothing[1] = {0};
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdlen = 0;
        // An empty name has no canonical buffer; the digest then gets a valid pointer with length
        // 0.
        const unsigned char *data = name->canon_enc != nullptr ? name->canon_enc : kNothing;
        if (EVP_Digest_oneshot(data, (size_t)name->canon_enclen, md, &mdlen, sha1, nullptr)
            && mdlen >= 4) {
            // The first four digest bytes, lowest first: 01 02 03 04 gives 0x04030201. As the
            // input is the canonical form, names that X509_NAME_cmp finds equal hash alike.
            ret = (unsigned long)md[0] | ((unsigned long)md[1] << 8)
                  | ((unsigned long)md[2] << 16) | ((unsigned long)md[3] << 24);
            if (ok != nullptr)
                *ok = 1;
        }
    }
    EVP_MD_free(sha1);
    return ret;
}

}  // extern "C"
