/*
 * ASN.1 values and type descriptors.
 *
 * Every ASN.1 type is described by a static ASN1_ITEM; structured types list
 * their fields as ASN1_TEMPLATE records.  Primitive values live in
 * ASN1_STRING records (INTEGER, ENUMERATED, BIT STRING, OCTET STRING, the
 * character strings and the time types) or ASN1_TYPE records (ANY).
 */
#ifndef TESSARN_ASN1_H
#define TESSARN_ASN1_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <tessarn/asn1err.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Universal tags and pseudo types ---- */
#define V_ASN1_UNDEF -1
/* Shares the value -1 with V_ASN1_UNDEF, so the number alone cannot tell the two apart; the
   context has to. The pseudo types are negative so that they cannot collide with a real tag
   number, which starts at 0. They need a signed type to hold them. */
#define V_ASN1_APP_CHOOSE -1
#define V_ASN1_OTHER -3
#define V_ASN1_ANY -4

#define V_ASN1_EOC 0
#define V_ASN1_BOOLEAN 1
#define V_ASN1_INTEGER 2
#define V_ASN1_BIT_STRING 3
#define V_ASN1_OCTET_STRING 4
#define V_ASN1_NULL 5
#define V_ASN1_OBJECT 6
#define V_ASN1_OBJECT_DESCRIPTOR 7
#define V_ASN1_EXTERNAL 8
#define V_ASN1_REAL 9
#define V_ASN1_ENUMERATED 10
#define V_ASN1_UTF8STRING 12
#define V_ASN1_SEQUENCE 16
#define V_ASN1_SET 17
#define V_ASN1_NUMERICSTRING 18
#define V_ASN1_PRINTABLESTRING 19
#define V_ASN1_T61STRING 20
/* A second name for tag 20, as V_ASN1_VISIBLESTRING is for tag 26. A switch that lists both names
   of a pair does not compile, because the case values are duplicates. */
#define V_ASN1_TELETEXSTRING 20
#define V_ASN1_VIDEOTEXSTRING 21
#define V_ASN1_IA5STRING 22
#define V_ASN1_UTCTIME 23
#define V_ASN1_GENERALIZEDTIME 24
#define V_ASN1_GRAPHICSTRING 25
#define V_ASN1_ISO64STRING 26
#define V_ASN1_VISIBLESTRING 26
#define V_ASN1_GENERALSTRING 27
#define V_ASN1_UNIVERSALSTRING 28
#define V_ASN1_BMPSTRING 30

/* Sign marker kept in the type of a string record, above the universal tag numbers. A negative
   INTEGER is 0x100 | 2 = 0x102 and a negative ENUMERATED is 0x100 | 10 = 0x10a. Comparing a type
   with V_ASN1_INTEGER alone therefore misses negative values; mask this bit off first when the
   sign does not matter. It must not reach an identifier octet, where it has no place. */
#define V_ASN1_NEG 0x100
#define V_ASN1_NEG_INTEGER (V_ASN1_NEG | V_ASN1_INTEGER)
#define V_ASN1_NEG_ENUMERATED (V_ASN1_NEG | V_ASN1_ENUMERATED)

/* Identifier octet classes and the constructed bit. */
#define V_ASN1_UNIVERSAL 0x00
#define V_ASN1_APPLICATION 0x40
#define V_ASN1_CONTEXT_SPECIFIC 0x80
#define V_ASN1_PRIVATE 0xc0
/* Combined with class and tag number by OR: a SEQUENCE header is 0x00 | 0x20 | 16 = 0x30, and a
   constructed context tag 0 is 0x80 | 0x20 | 0 = 0xa0. */
#define V_ASN1_CONSTRUCTED 0x20
/* Selects the low five bits of an identifier octet. When all five are set the tag number does not
   fit there and follows in further octets, so 31 read through this mask is an escape and not a
   tag. */
#define V_ASN1_PRIMITIVE_TAG 0x1f

/* Type mask bits of multi-type strings (one per universal tag). */
#define B_ASN1_NUMERICSTRING 0x0001
/* These bits do not sit at the position of their tag: PRINTABLESTRING is tag 19 but bit 1, and
   OCTET_STRING is tag 4 but bit 9. Shifting 1 by a tag number gives the wrong type. */
#define B_ASN1_PRINTABLESTRING 0x0002
#define B_ASN1_T61STRING 0x0004
#define B_ASN1_TELETEXSTRING 0x0004
#define B_ASN1_VIDEOTEXSTRING 0x0008
#define B_ASN1_IA5STRING 0x0010
#define B_ASN1_GRAPHICSTRING 0x0020
#define B_ASN1_ISO64STRING 0x0040
#define B_ASN1_VISIBLESTRING 0x0040
#define B_ASN1_GENERALSTRING 0x0080
#define B_ASN1_UNIVERSALSTRING 0x0100
#define B_ASN1_OCTET_STRING 0x0200
#define B_ASN1_BIT_STRING 0x0400
#define B_ASN1_BMPSTRING 0x0800
/* Not tied to a universal tag. Its value equals 1 << 12, and 12 is the tag of UTF8STRING, so a
   mask built by shifting would silently select this bit where 0x2000 was meant. */
#define B_ASN1_UNKNOWN 0x1000
#define B_ASN1_UTF8STRING 0x2000
#define B_ASN1_UTCTIME 0x4000
#define B_ASN1_GENERALIZEDTIME 0x8000
#define B_ASN1_SEQUENCE 0x10000

/* Evaluates to 0xc000, the two encodings an ASN.1 Time choice may take. */
#define B_ASN1_TIME (B_ASN1_UTCTIME | B_ASN1_GENERALIZEDTIME)
/* Spelled out as bits: NUMERIC, PRINTABLE, T61, IA5, UNIVERSAL, BIT_STRING, BMP, UNKNOWN, UTF8 and
   SEQUENCE. The sum must be redone by hand if one of those bits ever moves, because the literal
   does not refer to them. */
#define B_ASN1_PRINTABLE 0x13d17
/* IA5 (0x10), VISIBLE (0x40), BMP (0x800) and UTF8 (0x2000). */
#define B_ASN1_DISPLAYTEXT 0x2850
/* PRINTABLE (0x2), T61 (0x4), UNIVERSAL (0x100), BMP (0x800) and UTF8 (0x2000). */
#define B_ASN1_DIRECTORYSTRING 0x2906
/* The same set as B_ASN1_DIRECTORYSTRING less UNIVERSALSTRING: 0x2906 - 0x100 = 0x2806. The two
   are not interchangeable. */
#define ASN1_DIRSTRING_MASK 0x2806

/* ---- Opaque and forward types ---- */
typedef struct ASN1_VALUE_st ASN1_VALUE;
typedef struct ASN1_TLC_st ASN1_TLC;
typedef struct asn1_pctx_st ASN1_PCTX;
typedef struct asn1_object_st ASN1_OBJECT;
/* Items and templates refer to each other: an item points to its templates, and a template holds a
   function that returns an item. Both names must therefore exist before either structure is
   defined. */
typedef struct ASN1_ITEM_st ASN1_ITEM;
typedef struct ASN1_TEMPLATE_st ASN1_TEMPLATE;
typedef struct ASN1_ADB_st ASN1_ADB;
typedef struct ASN1_ADB_TABLE_st ASN1_ADB_TABLE;
/* Named here so that ASN1_item_digest can take a pointer to it; nothing in this header needs its
   layout. */
typedef struct evp_md_st EVP_MD;

/* ---- Strings ---- */
#define ASN1_STRING_FLAG_BITS_LEFT 0x08
/* String flags are separate bits starting at 0x08, and the bits below that have no name here. Set
   and clear single flags instead of assigning the whole word, or unrelated state in it is lost. */
#define ASN1_STRING_FLAG_NDEF 0x010
#define ASN1_STRING_FLAG_CONT 0x020
#define ASN1_STRING_FLAG_MSTRING 0x040
#define ASN1_STRING_FLAG_EMBED 0x080
#define ASN1_STRING_FLAG_NOT_OWNED 0x100

/* One record serves many ASN.1 types, and type is what tells them apart at run time. The length is
   explicit, so data may contain zero bytes and must not be handled as a C string without checking.
   Being a signed 32-bit count, length cannot express more than 2147483647 bytes. */
typedef struct asn1_string_st {
    int32_t length;
    int32_t type;
    unsigned char *data;
    int32_t flags;
} ASN1_STRING;

/* These names are aliases of one structure, not distinct types. The compiler accepts an
   ASN1_UTCTIME where an ASN1_INTEGER is expected, so code that depends on the kind has to look at
   the type field. */
typedef ASN1_STRING ASN1_INTEGER;
typedef ASN1_STRING ASN1_ENUMERATED;
typedef ASN1_STRING ASN1_BIT_STRING;
typedef ASN1_STRING ASN1_OCTET_STRING;
typedef ASN1_STRING ASN1_PRINTABLESTRING;
typedef ASN1_STRING ASN1_T61STRING;
typedef ASN1_STRING ASN1_IA5STRING;
typedef ASN1_STRING ASN1_GENERALSTRING;
typedef ASN1_STRING ASN1_UNIVERSALSTRING;
typedef ASN1_STRING ASN1_BMPSTRING;
typedef ASN1_STRING ASN1_UTCTIME;
typedef ASN1_STRING ASN1_TIME;
typedef ASN1_STRING ASN1_GENERALIZEDTIME;
typedef ASN1_STRING ASN1_VISIBLESTRING;
typedef ASN1_STRING ASN1_UTF8STRING;
typedef ASN1_STRING ASN1_SEQUENCE_STRING;
/* Held by value, unlike the string types, so there is no null pointer to stand for an absent
   field; absence has to be expressed as a number. */
typedef int32_t ASN1_BOOLEAN;
typedef int32_t ASN1_NULL;

/* The value of a NULL field: a non-NULL marker pointer. */
#define ASN1_NULL_MARKER ((ASN1_NULL *)1)

/* A tagged union: type decides which member of value may be read, and the two must change
   together. Most members are pointers, but boolean lies in the union itself. On a target with
   64-bit pointers, storing boolean sets four of the eight bytes, so ptr is not a usable null test
   afterwards. */
typedef struct asn1_type_st {
    int32_t type;
    union {
        char *ptr;
        ASN1_BOOLEAN boolean;
        ASN1_STRING *asn1_string;
        ASN1_OBJECT *object;
        ASN1_INTEGER *integer;
        ASN1_ENUMERATED *enumerated;
        ASN1_BIT_STRING *bit_string;
        ASN1_OCTET_STRING *octet_string;
        ASN1_PRINTABLESTRING *printablestring;
        ASN1_T61STRING *t61string;
        ASN1_IA5STRING *ia5string;
        ASN1_GENERALSTRING *generalstring;
        ASN1_BMPSTRING *bmpstring;
        ASN1_UNIVERSALSTRING *universalstring;
        ASN1_UTCTIME *utctime;
        ASN1_GENERALIZEDTIME *generalizedtime;
        ASN1_VISIBLESTRING *visiblestring;
        ASN1_UTF8STRING *utf8string;
        ASN1_STRING *set;
        ASN1_STRING *sequence;
        ASN1_VALUE *asn1_value;
    } value;
} ASN1_TYPE;

/* ---- Item descriptors ---- */
#define ASN1_ITYPE_PRIMITIVE 0x0
/* These are enumerated kinds, not bits to combine. MSTRING is 0x5, which is also EXTERN |
   SEQUENCE, and NDEF_SEQUENCE is 0x6, which is also EXTERN | CHOICE. Compare itype for equality; a
   test with & matches the wrong kinds. */
#define ASN1_ITYPE_SEQUENCE 0x1
#define ASN1_ITYPE_CHOICE 0x2
#define ASN1_ITYPE_EXTERN 0x4
#define ASN1_ITYPE_MSTRING 0x5
#define ASN1_ITYPE_NDEF_SEQUENCE 0x6

/* A function returning an item: lets templates name items defined later. */
typedef const ASN1_ITEM *ASN1_ITEM_EXP(void);

/* Describes one ASN.1 type as constant data that the generic codec walks. itype must be examined
   first, because it governs how the remaining members are read. */
struct ASN1_ITEM_st {
    uint8_t itype;
    int32_t utype;
    /* Points to the first of tcount consecutive templates. The count is stored separately and
       there is no terminator, so adding or removing a field means changing both. */
    const ASN1_TEMPLATE *templates;
    int32_t tcount;
    /* Untyped because the table behind it depends on the kind of item: ASN1_PRIMITIVE_FUNCS for
       primitive and multi-type string items, ASN1_EXTERN_FUNCS for external ones, ASN1_AUX for
       structures with callbacks. A cast made without checking itype would call through unrelated
       memory. */
    const void *funcs;
    /* Not a byte count for every item: the native-integer and big-number items keep flag bits here
       (INTxx_FLAG_* and BN_SENSITIVE), so it must not be used as an allocation size before the
       kind is known. */
    int32_t size;
    const char *sname;
};

/* Yields the item function itself, the form a template stores: ASN1_ITEM_ref(ASN1_INTEGER) becomes
   ASN1_INTEGER_it. */
#define ASN1_ITEM_ref(iptr) (iptr##_it)
/* Takes the bare type name and calls the function: ASN1_ITEM_rptr(ASN1_INTEGER) becomes
   ASN1_INTEGER_it(). Passing a name that already ends in _it would append the suffix twice. */
#define ASN1_ITEM_rptr(ref) (ref##_it())

/* Template flags. */
#define ASN1_TFLG_OPTIONAL 0x1
/* Bits 1 and 2 form a two-bit field: SET_OF is 2, SEQUENCE_OF is 4 and SET_ORDER is 6. Since
   SET_ORDER contains both other values, apply ASN1_TFLG_SK_MASK and compare the result; testing
   SET_OF with & alone is also true for SET_ORDER. */
#define ASN1_TFLG_SET_OF (0x1 << 1)
#define ASN1_TFLG_SEQUENCE_OF (0x2 << 1)
#define ASN1_TFLG_SET_ORDER (0x3 << 1)
#define ASN1_TFLG_SK_MASK (0x3 << 1)
#define ASN1_TFLG_IMPTAG (0x1 << 3)
#define ASN1_TFLG_EXPTAG (0x2 << 3)
#define ASN1_TFLG_TAG_MASK (0x3 << 3)
/* Works out to 0x08 | 0x80 = 0x88, and EXPLICIT to 0x10 | 0x80 = 0x90. Both include the
   context-specific class, so a tag of another class has to be built from IMPTAG or EXPTAG and the
   class wanted. */
#define ASN1_TFLG_IMPLICIT (ASN1_TFLG_IMPTAG | ASN1_TFLG_CONTEXT)
#define ASN1_TFLG_EXPLICIT (ASN1_TFLG_EXPTAG | ASN1_TFLG_CONTEXT)
/* The shift by 6 puts the class where the identifier octet has it: APPLICATION is 0x40, CONTEXT
   0x80 and PRIVATE 0xc0, equal to the V_ASN1_ class values. The masked flags can thus serve as the
   class without conversion. */
#define ASN1_TFLG_TAG_CLASS (0x3 << 6)
#define ASN1_TFLG_UNIVERSAL (0x0 << 6)
#define ASN1_TFLG_APPLICATION (0x1 << 6)
#define ASN1_TFLG_CONTEXT (0x2 << 6)
#define ASN1_TFLG_PRIVATE (0x3 << 6)
#define ASN1_TFLG_ADB_OID (0x1 << 8)
#define ASN1_TFLG_ADB_INT (0x1 << 9)
/* Covers ADB_OID (0x100) and ADB_INT (0x200). If either is set, the template's item function does
   not return a real item, so this mask has to be tested before the result is used as one. */
#define ASN1_TFLG_ADB_MASK (0x3 << 8)
#define ASN1_TFLG_NDEF (0x1 << 11)
#define ASN1_TFLG_EMBED (0x1 << 12)

/* Describes one field of a structure. As an example, an explicit [0] field has flags 0x90 and tag
   0; class 0x80, the constructed bit 0x20 and number 0 give the identifier octet 0xa0 around the
   field's own encoding. */
struct ASN1_TEMPLATE_st {
    uint32_t flags;
    /* Tag number alone, without class bits. Zero is a valid number, so whether the field is tagged
       must be read from ASN1_TFLG_TAG_MASK in flags and not from this member. */
    int32_t tag;
    /* Byte position of the field inside the C structure. It has to follow the structure's layout,
       so derive it with offsetof; a stale value makes the codec read and write a neighbouring
       field. */
    uint32_t offset;
    const char *field_name;
    /* A function and not a pointer to the item, so it must be called to reach the descriptor. */
    ASN1_ITEM_EXP *item;
};

/* Selector table of an ANY DEFINED BY field (the template's item function
 * returns it, cast to an item pointer). */
struct ASN1_ADB_TABLE_st {
    int32_t value;
    /* Embedded by value and const, which makes the whole entry unassignable in C: a table of these
       has to be filled in by its initialiser. */
    const ASN1_TEMPLATE tt;
};

/* Chooses the template of a field whose type depends on another field. Its first member is flags
   where an ASN1_ITEM has itype, so reading this record as an ordinary item would take selector
   data for an item kind. */
struct ASN1_ADB_st {
    uint32_t flags;
    uint32_t offset;
    /* Receives the selector by address, so the callback can replace the value before it is looked
       up. */
    int (*adb_cb)(int32_t *psel);
    /* First of tblcount entries, each pairing a selector value with the template to use for it.
       The count must be kept in step with the array. */
    const ASN1_ADB_TABLE *tbl;
    int32_t tblcount;
    const ASN1_TEMPLATE *default_tt;
    const ASN1_TEMPLATE *null_tt;
};

/* Cached received encoding of a structure. */
typedef struct ASN1_ENCODING_st {
    /* Bytes as they were received. Keeping them matters for signed data: encoding the fields again
       can give different bytes if the sender's form was not the canonical one, and a signature
       over the original would then no longer verify. */
    unsigned char *enc;
    int32_t len;
    int32_t modified;
} ASN1_ENCODING;

/* Callback operations of an ASN1_AUX. */
#define ASN1_OP_NEW_PRE 0
/* Up to DUP_POST the operations come in pairs, with an even number for the step before and the
   next odd number for the step after. From 16 on this pattern ends, so code must not infer before
   or after from the low bit of an arbitrary operation. */
#define ASN1_OP_NEW_POST 1
#define ASN1_OP_FREE_PRE 2
#define ASN1_OP_FREE_POST 3
#define ASN1_OP_D2I_PRE 4
#define ASN1_OP_D2I_POST 5
#define ASN1_OP_I2D_PRE 6
#define ASN1_OP_I2D_POST 7
#define ASN1_OP_PRINT_PRE 8
#define ASN1_OP_PRINT_POST 9
#define ASN1_OP_STREAM_PRE 10
#define ASN1_OP_STREAM_POST 11
#define ASN1_OP_DETACHED_PRE 12
#define ASN1_OP_DETACHED_POST 13
#define ASN1_OP_DUP_PRE 14
#define ASN1_OP_DUP_POST 15
#define ASN1_OP_GET0_LIBCTX 16
#define ASN1_OP_GET0_PROPQ 17
/* Streaming: the string that carries the streamed content (see
 * ASN1_STREAM_CONTENT_ARG). */
#define ASN1_OP_STREAM_CONTENT 18

/* The value is passed by address, so a callback can see or replace the caller's pointer as well as
   change what it points to. The meaning of exarg depends on the operation. */
typedef int ASN1_aux_cb(int operation, ASN1_VALUE **in, const ASN1_ITEM *it, void *exarg);
/* Differs from ASN1_aux_cb in the const on the value. Calling a function through an incompatible
   pointer type is undefined in C, which is why ASN1_AUX has a member for each form instead of
   relying on a cast. */
typedef int ASN1_aux_const_cb(int operation, const ASN1_VALUE **in, const ASN1_ITEM *it,
                              void *exarg);

#define ASN1_AFLG_REFCOUNT 0x1
#define ASN1_AFLG_ENCODING 0x2
#define ASN1_AFLG_BROKEN 0x4
#define ASN1_AFLG_CONST_CB 0x8

/* Extra behaviour of a structured item. ref_offset and enc_offset are positions inside the C
   structure, and since 0 is a valid position they cannot by themselves say that a feature is
   absent; the ASN1_AFLG_ bits in flags are there for that. */
typedef struct ASN1_AUX_st {
    void *app_data;
    uint32_t flags;
    uint32_t ref_offset;
    uint32_t ref_lock;
    ASN1_aux_cb *asn1_cb;
    uint32_t enc_offset;
    ASN1_aux_const_cb *asn1_const_cb;
} ASN1_AUX;

/* Hooks of a primitive or multi-type string item. */
typedef int ASN1_primitive_new(ASN1_VALUE **pval, const ASN1_ITEM *it);
typedef void ASN1_primitive_free(ASN1_VALUE **pval, const ASN1_ITEM *it);
/* Works on the content bytes alone: cont and len exclude the tag and length, and the type arrives
   separately in utype. */
typedef int ASN1_primitive_c2i(ASN1_VALUE **pval, const unsigned char *cont, int32_t len,
                               int32_t utype, char *free_cont, const ASN1_ITEM *it);
/* The type is passed by address, so the hook can change the one the caller goes on to use, which
   matters for items that can be encoded under more than one tag. */
typedef int ASN1_primitive_i2c(const ASN1_VALUE **pval, unsigned char *cont, int32_t *putype,
                               const ASN1_ITEM *it);
typedef int ASN1_primitive_print(BIO *out, const ASN1_VALUE **pval, const ASN1_ITEM *it,
                                 int indent, const ASN1_PCTX *pctx);

typedef struct ASN1_PRIMITIVE_FUNCS_st {
    void *app_data;
    uint32_t flags;
    ASN1_primitive_new *prim_new;
    ASN1_primitive_free *prim_free;
    /* Has the same function type as prim_free, so swapping the two in an initialiser compiles
       without a diagnostic. Keep table entries in member order or name the members. */
    ASN1_primitive_free *prim_clear;
    ASN1_primitive_c2i *prim_c2i;
    ASN1_primitive_i2c *prim_i2c;
    ASN1_primitive_print *prim_print;
} ASN1_PRIMITIVE_FUNCS;

/* Hooks of an external item. */
typedef int ASN1_ex_new_func(ASN1_VALUE **pval, const ASN1_ITEM *it);
typedef int ASN1_ex_new_ex_func(ASN1_VALUE **pval, const ASN1_ITEM *it, TSRN_LIB_CTX *libctx,
                                const char *propq);
typedef void ASN1_ex_free_func(ASN1_VALUE **pval, const ASN1_ITEM *it);
/* The input position is passed by address and can be moved by the hook, while len bounds what may
   be read from it. long has 32 bits on 64-bit Windows, so a size_t length needs a range check
   before it is passed. */
typedef int ASN1_ex_d2i(ASN1_VALUE **pval, const unsigned char **in, long len,
                        const ASN1_ITEM *it, int tag, int aclass, char opt, ASN1_TLC *ctx);
typedef int ASN1_ex_d2i_ex(ASN1_VALUE **pval, const unsigned char **in, long len,
                           const ASN1_ITEM *it, int tag, int aclass, char opt, ASN1_TLC *ctx,
                           TSRN_LIB_CTX *libctx, const char *propq);
typedef int ASN1_ex_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM *it,
                        int tag, int aclass);
typedef int ASN1_ex_print_func(BIO *out, const ASN1_VALUE **pval, int indent,
                               const char *fname, const ASN1_PCTX *pctx);

typedef struct ASN1_EXTERN_FUNCS_st {
    void *app_data;
    ASN1_ex_new_func *asn1_ex_new;
    ASN1_ex_free_func *asn1_ex_free;
    ASN1_ex_free_func *asn1_ex_clear;
    ASN1_ex_d2i *asn1_ex_d2i;
    ASN1_ex_i2d *asn1_ex_i2d;
    ASN1_ex_print_func *asn1_ex_print;
    /* The _ex members come last, so a static table whose positional initialiser stops at
       asn1_ex_print leaves both null. Code that prefers them has to test for null and fall back to
       asn1_ex_new or asn1_ex_d2i. */
    ASN1_ex_new_ex_func *asn1_ex_new_ex;
    ASN1_ex_d2i_ex *asn1_ex_d2i_ex;
} ASN1_EXTERN_FUNCS;

/* Flag bits in the size field of the native-integer and big-number items. */
#define INTxx_FLAG_ZERO_DEFAULT 0x1
#define INTxx_FLAG_SIGNED 0x2
/* Same bit as INTxx_FLAG_ZERO_DEFAULT. The size field can be interpreted only once it is known
   whether the item is a native integer or a big number. */
#define BN_SENSITIVE 0x1

TSRN_EXPORT unsigned long ASN1_tag_mask_bit(int tag);
/* String-type mask from "|"-separated type names; 1 when all were known. */
TSRN_EXPORT int ASN1_str2mask(const char *str, unsigned long *pmask);

/* Built-in item functions. */
#define TSRN_DECLARE_ITEM(name) TSRN_EXPORT const ASN1_ITEM *name##_it(void)
/* Expands to a declaration of ASN1_OCTET_STRING_it(void) returning a pointer to a const item. The
   suffix keeps the function distinct from the C type of the same name. */
TSRN_DECLARE_ITEM(ASN1_OCTET_STRING);
TSRN_DECLARE_ITEM(ASN1_INTEGER);
TSRN_DECLARE_ITEM(ASN1_ENUMERATED);
TSRN_DECLARE_ITEM(ASN1_BIT_STRING);
TSRN_DECLARE_ITEM(ASN1_UTF8STRING);
TSRN_DECLARE_ITEM(ASN1_PRINTABLESTRING);
TSRN_DECLARE_ITEM(ASN1_T61STRING);
TSRN_DECLARE_ITEM(ASN1_IA5STRING);
TSRN_DECLARE_ITEM(ASN1_GENERALSTRING);
TSRN_DECLARE_ITEM(ASN1_UTCTIME);
TSRN_DECLARE_ITEM(ASN1_GENERALIZEDTIME);
TSRN_DECLARE_ITEM(ASN1_VISIBLESTRING);
TSRN_DECLARE_ITEM(ASN1_UNIVERSALSTRING);
TSRN_DECLARE_ITEM(ASN1_BMPSTRING);
TSRN_DECLARE_ITEM(ASN1_NULL);
TSRN_DECLARE_ITEM(ASN1_OBJECT);
TSRN_DECLARE_ITEM(ASN1_ANY);
TSRN_DECLARE_ITEM(ASN1_SEQUENCE);
TSRN_DECLARE_ITEM(ASN1_PRINTABLE);
TSRN_DECLARE_ITEM(DISPLAYTEXT);
TSRN_DECLARE_ITEM(DIRECTORYSTRING);
TSRN_DECLARE_ITEM(ASN1_BOOLEAN);
TSRN_DECLARE_ITEM(ASN1_TBOOLEAN);
TSRN_DECLARE_ITEM(ASN1_FBOOLEAN);
TSRN_DECLARE_ITEM(ASN1_OCTET_STRING_NDEF);
TSRN_DECLARE_ITEM(ASN1_SEQUENCE_ANY);
TSRN_DECLARE_ITEM(ASN1_SET_ANY);
TSRN_DECLARE_ITEM(ASN1_TIME);
TSRN_DECLARE_ITEM(INT32);
TSRN_DECLARE_ITEM(UINT32);
TSRN_DECLARE_ITEM(INT64);
TSRN_DECLARE_ITEM(UINT64);
TSRN_DECLARE_ITEM(ZINT32);
TSRN_DECLARE_ITEM(ZUINT32);
TSRN_DECLARE_ITEM(ZINT64);
TSRN_DECLARE_ITEM(ZUINT64);
TSRN_DECLARE_ITEM(BIGNUM);
TSRN_DECLARE_ITEM(CBIGNUM);

/* Generic item codec (the template walkers). */
TSRN_EXPORT ASN1_VALUE *ASN1_item_new(const ASN1_ITEM *it);
TSRN_EXPORT void ASN1_item_free(ASN1_VALUE *val, const ASN1_ITEM *it);
/* Both the value and the input pointer are passed by address and can change. Keep a separate copy
   of the buffer's start if it must be freed or read again afterwards. */
TSRN_EXPORT ASN1_VALUE *ASN1_item_d2i(ASN1_VALUE **val, const unsigned char **in, long len,
                                      const ASN1_ITEM *it);
TSRN_EXPORT int ASN1_item_i2d(const ASN1_VALUE *val, unsigned char **out, const ASN1_ITEM *it);
TSRN_EXPORT ASN1_VALUE *ASN1_item_new_ex(const ASN1_ITEM *it, TSRN_LIB_CTX *libctx,
                                         const char *propq);
TSRN_EXPORT int ASN1_item_ex_new(ASN1_VALUE **pval, const ASN1_ITEM *it);
TSRN_EXPORT void ASN1_item_ex_free(ASN1_VALUE **pval, const ASN1_ITEM *it);
TSRN_EXPORT ASN1_VALUE *ASN1_item_d2i_ex(ASN1_VALUE **val, const unsigned char **in, long len,
                                         const ASN1_ITEM *it, TSRN_LIB_CTX *libctx,
                                         const char *propq);
TSRN_EXPORT int ASN1_item_ex_d2i(ASN1_VALUE **pval, const unsigned char **in, long len,
                                 const ASN1_ITEM *it, int tag, int aclass, char opt,
                                 ASN1_TLC *ctx);
TSRN_EXPORT int ASN1_item_ex_i2d(const ASN1_VALUE **pval, unsigned char **out,
                                 const ASN1_ITEM *it, int tag, int aclass);
/* NDEF stands for indefinite length, a form BER allows and DER forbids. Such output is unsuitable
   where the bytes must be canonical, for instance as input to a signature over DER. */
TSRN_EXPORT int ASN1_item_ndef_i2d(const ASN1_VALUE *val, unsigned char **out,
                                   const ASN1_ITEM *it);
/* Takes and returns untyped pointers, so the compiler cannot check that x really is of the type
   described by it. A mismatch makes the codec apply the wrong field offsets. */
TSRN_EXPORT void *ASN1_item_dup(const ASN1_ITEM *it, const void *x);
TSRN_EXPORT ASN1_STRING *ASN1_item_pack(void *obj, const ASN1_ITEM *it, ASN1_STRING **oct);
TSRN_EXPORT void *ASN1_item_unpack(const ASN1_STRING *oct, const ASN1_ITEM *it);
TSRN_EXPORT void *ASN1_item_unpack_ex(const ASN1_STRING *oct, const ASN1_ITEM *it,
                                      TSRN_LIB_CTX *libctx, const char *propq);

/* Items on streams and digests of their encodings. */
TSRN_EXPORT void *ASN1_item_d2i_bio(const ASN1_ITEM *it, BIO *in, void *x);
TSRN_EXPORT void *ASN1_item_d2i_bio_ex(const ASN1_ITEM *it, BIO *in, void *x,
                                       TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int ASN1_item_i2d_bio(const ASN1_ITEM *it, BIO *out, const void *x);
/* No capacity is passed for data, so the caller must supply room for the full output of md; the
   length is reported separately through len. */
TSRN_EXPORT int ASN1_item_digest(const ASN1_ITEM *it, const EVP_MD *md, void *asn,
                                 unsigned char *data, unsigned int *len);

/* Companion functions of the built-in items. */
TSRN_EXPORT ASN1_OCTET_STRING *ASN1_OCTET_STRING_new(void);
TSRN_EXPORT void ASN1_OCTET_STRING_free(ASN1_OCTET_STRING *a);
TSRN_EXPORT ASN1_OCTET_STRING *d2i_ASN1_OCTET_STRING(ASN1_OCTET_STRING **a,
                                                     const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_OCTET_STRING(const ASN1_OCTET_STRING *a, unsigned char **out);
TSRN_EXPORT ASN1_INTEGER *ASN1_INTEGER_new(void);
TSRN_EXPORT void ASN1_INTEGER_free(ASN1_INTEGER *a);
TSRN_EXPORT ASN1_INTEGER *d2i_ASN1_INTEGER(ASN1_INTEGER **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_INTEGER(const ASN1_INTEGER *a, unsigned char **out);
TSRN_EXPORT ASN1_ENUMERATED *ASN1_ENUMERATED_new(void);
TSRN_EXPORT void ASN1_ENUMERATED_free(ASN1_ENUMERATED *a);
TSRN_EXPORT ASN1_ENUMERATED *d2i_ASN1_ENUMERATED(ASN1_ENUMERATED **a, const unsigned char **in,
                                                 long len);
TSRN_EXPORT int i2d_ASN1_ENUMERATED(const ASN1_ENUMERATED *a, unsigned char **out);
TSRN_EXPORT ASN1_BIT_STRING *ASN1_BIT_STRING_new(void);
TSRN_EXPORT void ASN1_BIT_STRING_free(ASN1_BIT_STRING *a);
TSRN_EXPORT ASN1_BIT_STRING *d2i_ASN1_BIT_STRING(ASN1_BIT_STRING **a, const unsigned char **in,
                                                 long len);
TSRN_EXPORT int i2d_ASN1_BIT_STRING(const ASN1_BIT_STRING *a, unsigned char **out);
TSRN_EXPORT ASN1_UTF8STRING *ASN1_UTF8STRING_new(void);
TSRN_EXPORT void ASN1_UTF8STRING_free(ASN1_UTF8STRING *a);
TSRN_EXPORT ASN1_UTF8STRING *d2i_ASN1_UTF8STRING(ASN1_UTF8STRING **a, const unsigned char **in,
                                                 long len);
TSRN_EXPORT int i2d_ASN1_UTF8STRING(const ASN1_UTF8STRING *a, unsigned char **out);
TSRN_EXPORT ASN1_PRINTABLESTRING *ASN1_PRINTABLESTRING_new(void);
TSRN_EXPORT void ASN1_PRINTABLESTRING_free(ASN1_PRINTABLESTRING *a);
TSRN_EXPORT ASN1_IA5STRING *ASN1_IA5STRING_new(void);
TSRN_EXPORT void ASN1_IA5STRING_free(ASN1_IA5STRING *a);
TSRN_EXPORT ASN1_IA5STRING *d2i_ASN1_IA5STRING(ASN1_IA5STRING **a, const unsigned char **in,
                                               long len);
TSRN_EXPORT int i2d_ASN1_IA5STRING(const ASN1_IA5STRING *a, unsigned char **out);
TSRN_EXPORT ASN1_BMPSTRING *ASN1_BMPSTRING_new(void);
TSRN_EXPORT void ASN1_BMPSTRING_free(ASN1_BMPSTRING *a);
TSRN_EXPORT ASN1_UNIVERSALSTRING *ASN1_UNIVERSALSTRING_new(void);
TSRN_EXPORT void ASN1_UNIVERSALSTRING_free(ASN1_UNIVERSALSTRING *a);
TSRN_EXPORT ASN1_UTCTIME *ASN1_UTCTIME_new(void);
TSRN_EXPORT void ASN1_UTCTIME_free(ASN1_UTCTIME *a);
TSRN_EXPORT ASN1_UTCTIME *d2i_ASN1_UTCTIME(ASN1_UTCTIME **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_UTCTIME(const ASN1_UTCTIME *a, unsigned char **out);
TSRN_EXPORT ASN1_GENERALIZEDTIME *ASN1_GENERALIZEDTIME_new(void);
TSRN_EXPORT void ASN1_GENERALIZEDTIME_free(ASN1_GENERALIZEDTIME *a);
TSRN_EXPORT ASN1_GENERALIZEDTIME *d2i_ASN1_GENERALIZEDTIME(ASN1_GENERALIZEDTIME **a,
                                                           const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_GENERALIZEDTIME(const ASN1_GENERALIZEDTIME *a, unsigned char **out);
TSRN_EXPORT ASN1_TIME *ASN1_TIME_new(void);
TSRN_EXPORT void ASN1_TIME_free(ASN1_TIME *a);
TSRN_EXPORT ASN1_TIME *d2i_ASN1_TIME(ASN1_TIME **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_TIME(const ASN1_TIME *a, unsigned char **out);
TSRN_EXPORT ASN1_NULL *ASN1_NULL_new(void);
TSRN_EXPORT void ASN1_NULL_free(ASN1_NULL *a);
TSRN_EXPORT ASN1_NULL *d2i_ASN1_NULL(ASN1_NULL **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_NULL(const ASN1_NULL *a, unsigned char **out);
TSRN_EXPORT ASN1_TYPE *ASN1_TYPE_new(void);
TSRN_EXPORT void ASN1_TYPE_free(ASN1_TYPE *a);
TSRN_EXPORT ASN1_TYPE *d2i_ASN1_TYPE(ASN1_TYPE **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_TYPE(const ASN1_TYPE *a, unsigned char **out);
/* A SEQUENCE OF or SET OF ANY: a stack of ASN1_TYPE values. */
typedef TESSARN_STACK ASN1_SEQUENCE_ANY;
TSRN_EXPORT ASN1_SEQUENCE_ANY *d2i_ASN1_SEQUENCE_ANY(ASN1_SEQUENCE_ANY **a,
                                                     const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_SEQUENCE_ANY(const ASN1_SEQUENCE_ANY *a, unsigned char **out);
/* Uses the same C type as the SEQUENCE version, so mixing up the two pairs compiles. The encodings
   differ: a SET starts with 0x31 and not 0x30, and DER requires the elements of a SET OF to be in
   sorted order. */
TSRN_EXPORT ASN1_SEQUENCE_ANY *d2i_ASN1_SET_ANY(ASN1_SEQUENCE_ANY **a, const unsigned char **in,
                                                long len);
TSRN_EXPORT int i2d_ASN1_SET_ANY(const ASN1_SEQUENCE_ANY *a, unsigned char **out);
TSRN_EXPORT ASN1_TYPE *ASN1_TYPE_pack_sequence(const ASN1_ITEM *it, void *s, ASN1_TYPE **t);
TSRN_EXPORT void *ASN1_TYPE_unpack_sequence(const ASN1_ITEM *it, const ASN1_TYPE *t);
/* A BOOLEAN is a plain number here, so the decoded value comes back through a. In DER, true is 01
   01 ff and false is 01 01 00. */
TSRN_EXPORT int d2i_ASN1_BOOLEAN_value(int *a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_ASN1_BOOLEAN_value(int a, unsigned char **out);

/* ---- Printing strings, names and numbers ---- */
#define ASN1_STRFLGS_ESC_2253 0x1UL
#define ASN1_STRFLGS_ESC_CTRL 0x2UL
#define ASN1_STRFLGS_ESC_MSB 0x4UL
#define ASN1_STRFLGS_ESC_QUOTE 0x8UL
#define ASN1_STRFLGS_UTF8_CONVERT 0x10UL
#define ASN1_STRFLGS_IGNORE_TYPE 0x20UL
#define ASN1_STRFLGS_SHOW_TYPE 0x40UL
#define ASN1_STRFLGS_DUMP_ALL 0x80UL
#define ASN1_STRFLGS_DUMP_UNKNOWN 0x100UL
#define ASN1_STRFLGS_DUMP_DER 0x200UL
#define ASN1_STRFLGS_ESC_2254 0x400UL
/* Combines to 0x40f. ESC_2254 lies apart from the other four escape bits, so a mask of 0x0f would
   miss it. */
#define ASN1_ESCAPE_FLAGS                                                                  \
    (ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_ESC_MSB                   \
     | ASN1_STRFLGS_ESC_QUOTE | ASN1_STRFLGS_ESC_2254)

#define XN_FLAG_COMPAT 0UL
/* Name flags start at bit 16, above the ASN1_STRFLGS_ values, so one flags word can carry both
   sets. The separators are numbers in the four-bit field XN_FLAG_SEP_MASK: 0x30000 is a choice of
   its own and not COMMA_PLUS together with CPLUS_SPC. */
#define XN_FLAG_SEP_COMMA_PLUS 0x10000UL
#define XN_FLAG_SEP_CPLUS_SPC 0x20000UL
#define XN_FLAG_SEP_SPLUS_SPC 0x30000UL
#define XN_FLAG_SEP_MULTILINE 0x40000UL
#define XN_FLAG_SEP_MASK 0xF0000UL
#define XN_FLAG_DN_REV 0x100000UL
/* Zero within the two-bit field XN_FLAG_FN_MASK, so flags & XN_FLAG_FN_SN is always false. Mask
   the field and compare; likewise FN_NONE, 0x600000, has the bits of both FN_LN and FN_OID. */
#define XN_FLAG_FN_SN 0UL
#define XN_FLAG_FN_LN 0x200000UL
#define XN_FLAG_FN_OID 0x400000UL
#define XN_FLAG_FN_NONE 0x600000UL
#define XN_FLAG_FN_MASK 0x600000UL
#define XN_FLAG_SPC_EQ 0x800000UL
#define XN_FLAG_DUMP_UNKNOWN_FIELDS 0x1000000UL
#define XN_FLAG_FN_ALIGN 0x2000000UL

typedef struct X509_name_st X509_NAME;

TSRN_EXPORT int ASN1_STRING_print_ex(BIO *bp, const ASN1_STRING *str, unsigned long flags);
TSRN_EXPORT int X509_NAME_print_ex(BIO *bp, const X509_NAME *nm, int indent,
                                   unsigned long flags);
TSRN_EXPORT int ASN1_STRING_to_UTF8(unsigned char **out, const ASN1_STRING *in);
TSRN_EXPORT int ASN1_STRING_print(BIO *bp, const ASN1_STRING *v);
TSRN_EXPORT int i2a_ASN1_INTEGER(BIO *bp, const ASN1_INTEGER *a);
TSRN_EXPORT int i2a_ASN1_STRING(BIO *bp, const ASN1_STRING *a, int type);
TSRN_EXPORT int ASN1_bn_print(BIO *bp, const char *number, const BIGNUM *num,
                              unsigned char *buf, int off);
TSRN_EXPORT int ASN1_buf_print(BIO *bp, const unsigned char *buf, size_t buflen, int indent);

/* ---- Template printer ---- */
#define ASN1_PCTX_FLAGS_SHOW_ABSENT 0x001UL
/* The bits have mixed sense: SHOW_ names add output while NO_ names suppress it. A flags word of
   zero therefore does not mean minimal output. */
#define ASN1_PCTX_FLAGS_SHOW_SEQUENCE 0x002UL
#define ASN1_PCTX_FLAGS_SHOW_SSOF 0x004UL
#define ASN1_PCTX_FLAGS_SHOW_TYPE 0x008UL
#define ASN1_PCTX_FLAGS_NO_ANY_TYPE 0x010UL
#define ASN1_PCTX_FLAGS_NO_FIELD_NAME 0x040UL
#define ASN1_PCTX_FLAGS_SHOW_FIELD_STRUCT_NAME 0x080UL
#define ASN1_PCTX_FLAGS_NO_STRUCT_NAME 0x100UL

TSRN_EXPORT int ASN1_item_print(BIO *out, const ASN1_VALUE *ifld, int indent,
                                const ASN1_ITEM *it, const ASN1_PCTX *pctx);
TSRN_EXPORT ASN1_PCTX *ASN1_PCTX_new(void);
TSRN_EXPORT void ASN1_PCTX_free(ASN1_PCTX *p);
TSRN_EXPORT unsigned long ASN1_PCTX_get_flags(const ASN1_PCTX *p);
TSRN_EXPORT void ASN1_PCTX_set_flags(ASN1_PCTX *p, unsigned long flags);
/* A separate word with its own numbering. The bit 0x40 is NO_FIELD_NAME among the ASN1_PCTX_FLAGS_
   values but SHOW_TYPE among the ASN1_STRFLGS_ values, so a flag given to the wrong setter has an
   unrelated effect. */
TSRN_EXPORT unsigned long ASN1_PCTX_get_str_flags(const ASN1_PCTX *p);
TSRN_EXPORT void ASN1_PCTX_set_str_flags(ASN1_PCTX *p, unsigned long flags);

/* ---- Diagnostic dump ---- */
TSRN_EXPORT int ASN1_parse(BIO *bp, const unsigned char *pp, long len, int indent);
TSRN_EXPORT int ASN1_parse_dump(BIO *bp, const unsigned char *pp, long len, int indent,
                                int dump);
TSRN_EXPORT const char *ASN1_tag_name(int tag);

/* ---- Headers (tag and length) ---- */
TSRN_EXPORT int ASN1_get_object(const unsigned char **pp, long *plength, int *ptag,
                                int *pclass, long omax);
/* Takes no buffer size, so the space has to be worked out beforehand. With a low tag number, 200
   content bytes need 203 in total: one identifier octet, 0x81 0xc8 for the length, and the
   content. */
TSRN_EXPORT void ASN1_put_object(unsigned char **pp, int constructed, int length, int tag,
                                 int xclass);
/* End-of-contents is two zero octets. It closes an element whose length was written as indefinite
   and must not follow one with a definite length. */
TSRN_EXPORT int ASN1_put_end_of_contents(unsigned char **pp);
TSRN_EXPORT int ASN1_object_size(int constructed, int length, int tag);

/* ---- Strings ---- */
TSRN_EXPORT ASN1_STRING *ASN1_STRING_new(void);
TSRN_EXPORT ASN1_STRING *ASN1_STRING_type_new(int type);
TSRN_EXPORT ASN1_STRING *ASN1_STRING_new_not_owned(int type, const unsigned char *data,
                                                   int length);
TSRN_EXPORT void ASN1_STRING_free(ASN1_STRING *a);
TSRN_EXPORT void ASN1_STRING_clear_free(ASN1_STRING *a);
TSRN_EXPORT int ASN1_STRING_cmp(const ASN1_STRING *a, const ASN1_STRING *b);
TSRN_EXPORT int ASN1_STRING_copy(ASN1_STRING *dst, const ASN1_STRING *src);
TSRN_EXPORT ASN1_STRING *ASN1_STRING_dup(const ASN1_STRING *a);
TSRN_EXPORT size_t ASN1_STRING_get_length(const ASN1_STRING *a);
TSRN_EXPORT const unsigned char *ASN1_STRING_get0_data(const ASN1_STRING *a);
TSRN_EXPORT int ASN1_STRING_type(const ASN1_STRING *a);
TSRN_EXPORT void ASN1_STRING_set0(ASN1_STRING *a, void *data, int length);
/* Accepts a size_t, but the record stores an int32_t, so lengths above 2147483647 cannot be
   represented. */
TSRN_EXPORT int ASN1_STRING_set1_data(ASN1_STRING *a, const void *data, size_t length);
TSRN_EXPORT int ASN1_STRING_set1_string(ASN1_STRING *a, const char *str);

TSRN_EXPORT int ASN1_TYPE_get(const ASN1_TYPE *a);
TSRN_EXPORT void ASN1_TYPE_set(ASN1_TYPE *a, int type, void *value);
TSRN_EXPORT int ASN1_TYPE_cmp(const ASN1_TYPE *a, const ASN1_TYPE *b);
/* An OCTET STRING value: set, or read up to max_len bytes (returns the full
 * length, -1 when the value is not one). */
TSRN_EXPORT int ASN1_TYPE_set_octetstring(ASN1_TYPE *a, const unsigned char *data, int len);
/* Compare the result with max_len to detect truncation: for a 20-byte value and max_len 8 the
   result is 20 although at most 8 bytes were written. */
TSRN_EXPORT int ASN1_TYPE_get_octetstring(const ASN1_TYPE *a, unsigned char *data, int max_len);

/* ---- Integers ---- */
TSRN_EXPORT int ASN1_INTEGER_get_int64(int64_t *pr, const ASN1_INTEGER *a);
TSRN_EXPORT int ASN1_INTEGER_set_int64(ASN1_INTEGER *a, int64_t r);
/* Covers values from 2^63 to 2^64 - 1, which the int64_t form cannot hold; negative values need
   the signed form. */
TSRN_EXPORT int ASN1_INTEGER_get_uint64(uint64_t *pr, const ASN1_INTEGER *a);
TSRN_EXPORT int ASN1_INTEGER_set_uint64(ASN1_INTEGER *a, uint64_t r);
TSRN_EXPORT int ASN1_ENUMERATED_get_int64(int64_t *pr, const ASN1_ENUMERATED *a);
TSRN_EXPORT int ASN1_ENUMERATED_set_int64(ASN1_ENUMERATED *a, int64_t r);
/* The value is the return value itself, so there is no separate channel for failure, and long may
   have just 32 bits. ASN1_INTEGER_get_int64 keeps status and value apart. */
TSRN_EXPORT long ASN1_INTEGER_get(const ASN1_INTEGER *a);
TSRN_EXPORT int ASN1_INTEGER_set(ASN1_INTEGER *a, long v);
TSRN_EXPORT long ASN1_ENUMERATED_get(const ASN1_ENUMERATED *a);
TSRN_EXPORT int ASN1_ENUMERATED_set(ASN1_ENUMERATED *a, long v);
TSRN_EXPORT int ASN1_INTEGER_cmp(const ASN1_INTEGER *x, const ASN1_INTEGER *y);
TSRN_EXPORT ASN1_INTEGER *ASN1_INTEGER_dup(const ASN1_INTEGER *x);
TSRN_EXPORT BIGNUM *ASN1_INTEGER_to_BN(const ASN1_INTEGER *ai, BIGNUM *bn);
TSRN_EXPORT BIGNUM *ASN1_ENUMERATED_to_BN(const ASN1_ENUMERATED *ai, BIGNUM *bn);
TSRN_EXPORT ASN1_INTEGER *BN_to_ASN1_INTEGER(const BIGNUM *bn, ASN1_INTEGER *ai);
TSRN_EXPORT ASN1_ENUMERATED *BN_to_ASN1_ENUMERATED(const BIGNUM *bn, ASN1_ENUMERATED *ai);
TSRN_EXPORT int ASN1_OCTET_STRING_cmp(const ASN1_OCTET_STRING *a, const ASN1_OCTET_STRING *b);
TSRN_EXPORT int ASN1_OCTET_STRING_set(ASN1_OCTET_STRING *str, const unsigned char *data,
                                      int len);
TSRN_EXPORT ASN1_OCTET_STRING *ASN1_OCTET_STRING_dup(const ASN1_OCTET_STRING *a);

/* ---- Times ---- */
#define ASN1_DTFLGS_TYPE_MASK 0x0FUL
/* The format is a number in the low four bits, and RFC822 is zero. Mask and compare, because
   testing for RFC822 with & never succeeds. */
#define ASN1_DTFLGS_RFC822 0x00UL
#define ASN1_DTFLGS_ISO8601 0x01UL

/* struct tm counts years from 1900 and months from 0, so March 2024 is tm_year 124 and tm_mon 2. */
TSRN_EXPORT int ASN1_TIME_to_tm(const ASN1_TIME *s, struct tm *tm);
TSRN_EXPORT ASN1_TIME *ASN1_TIME_set(ASN1_TIME *s, time_t t);
/* Days are separate from seconds so that long offsets stay in range: 25000 days are 2160000000
   seconds, more than a 32-bit long can hold. */
TSRN_EXPORT ASN1_TIME *ASN1_TIME_adj(ASN1_TIME *s, time_t t, int offset_day, long offset_sec);
TSRN_EXPORT ASN1_GENERALIZEDTIME *ASN1_GENERALIZEDTIME_adj(ASN1_GENERALIZEDTIME *s, time_t t,
                                                           int offset_day, long offset_sec);
/* UTCTime stores two year digits. X.509 reads 50 to 99 as 19xx and 00 to 49 as 20xx, so dates from
   2050 on need GeneralizedTime. */
TSRN_EXPORT ASN1_UTCTIME *ASN1_UTCTIME_adj(ASN1_UTCTIME *s, time_t t, int offset_day,
                                           long offset_sec);
TSRN_EXPORT int ASN1_TIME_check(const ASN1_TIME *t);
TSRN_EXPORT int ASN1_GENERALIZEDTIME_check(const ASN1_GENERALIZEDTIME *t);
TSRN_EXPORT int ASN1_UTCTIME_check(const ASN1_UTCTIME *t);
TSRN_EXPORT int ASN1_GENERALIZEDTIME_set_string(ASN1_GENERALIZEDTIME *s, const char *str);
TSRN_EXPORT int ASN1_TIME_diff(int *pday, int *psec, const ASN1_TIME *from, const ASN1_TIME *to);
TSRN_EXPORT int ASN1_TIME_compare(const ASN1_TIME *a, const ASN1_TIME *b);
TSRN_EXPORT int ASN1_TIME_print(BIO *bp, const ASN1_TIME *tm);
TSRN_EXPORT int ASN1_GENERALIZEDTIME_print(BIO *bp, const ASN1_GENERALIZEDTIME *tm);
TSRN_EXPORT int ASN1_UTCTIME_print(BIO *bp, const ASN1_UTCTIME *tm);
TSRN_EXPORT int tsrn_asn1_time_print_ex(BIO *bp, const ASN1_TIME *tm, unsigned long flags);

/* ---- String types and conversions ---- */
#define MBSTRING_FLAG 0x1000
/* Equal to the bare flag, so inform & MBSTRING_FLAG is true for each of the four formats and does
   not single out UTF-8. The flag also keeps these values clear of the universal tag numbers. */
#define MBSTRING_UTF8 (MBSTRING_FLAG)
#define MBSTRING_ASC (MBSTRING_FLAG | 1)
#define MBSTRING_BMP (MBSTRING_FLAG | 2)
#define MBSTRING_UNIV (MBSTRING_FLAG | 4)

#define STRING_TABLE_FLAG_ADDED 0x1
#define STRING_TABLE_FLAG_NO_MASK 0x2

/* The mask is built from the B_ASN1_ bits, the highest of which, 0x10000, fits the 32-bit member.
   ASN1_STRING_TABLE_add takes long and unsigned long, so its arguments can be wider than the
   members here. */
typedef struct asn1_string_table_st {
    int32_t nid;
    int32_t minsize;
    int32_t maxsize;
    int32_t mask;
    int32_t flags;
} ASN1_STRING_TABLE;

/* inform says how the input bytes are encoded, while mask says which ASN.1 types are acceptable
   for the result. Both are integers, and 0x1000 is valid in either (MBSTRING_UTF8 and
   B_ASN1_UNKNOWN), so swapped arguments compile. */
TSRN_EXPORT int ASN1_mbstring_ncopy(ASN1_STRING **out, const unsigned char *in, int len,
                                    int inform, unsigned long mask, long minsize, long maxsize);
TSRN_EXPORT int ASN1_mbstring_copy(ASN1_STRING **out, const unsigned char *in, int len,
                                   int inform, unsigned long mask);
/* len counts bytes and not characters: the character U+20AC is the three bytes e2 82 ac. The
   character comes back through val, which leaves the return value free for the result of the call. */
TSRN_EXPORT int UTF8_get_char(const unsigned char *str, int len, unsigned long *val);
TSRN_EXPORT int UTF8_put_char(unsigned char *str, int len, unsigned long value);
TSRN_EXPORT int ASN1_PRINTABLE_type(const unsigned char *s, int max);
TSRN_EXPORT ASN1_STRING_TABLE *ASN1_STRING_TABLE_get(int nid);
TSRN_EXPORT int ASN1_STRING_TABLE_add(int nid, long minsize, long maxsize, unsigned long mask,
                                      unsigned long flags);
TSRN_EXPORT void ASN1_STRING_TABLE_cleanup(void);
TSRN_EXPORT ASN1_STRING *ASN1_STRING_set_by_NID(ASN1_STRING **out, const unsigned char *in,
                                                int inlen, int inform, int nid);
TSRN_EXPORT unsigned long ASN1_STRING_get_default_mask(void);
/* Takes neither a string nor a library context, so the setting is not confined to one of them;
   changing it can affect unrelated callers. */
TSRN_EXPORT void ASN1_STRING_set_default_mask(unsigned long mask);

/* ASN.1 numbers bits from the most significant end of the first byte. Bit 9 is in byte 9 / 8 = 1
   under the mask 0x80 >> 1 = 0x40, the reverse of the usual 1 << n order. */
TSRN_EXPORT int ASN1_BIT_STRING_set_bit(ASN1_BIT_STRING *a, int n, int value);
TSRN_EXPORT int ASN1_BIT_STRING_get_bit(const ASN1_BIT_STRING *a, int n);
TSRN_EXPORT int ASN1_BIT_STRING_test_bit(const ASN1_BIT_STRING *a, int n);
/* unused_bits counts the padding at the low end of the last byte, from 0 to 7. Ten bits take two
   bytes with 6 unused, and DER requires those padding bits to be zero. */
TSRN_EXPORT int ASN1_BIT_STRING_set1(ASN1_BIT_STRING *a, const uint8_t *data, size_t length,
                                     int unused_bits);
TSRN_EXPORT int ASN1_BIT_STRING_get_length(const ASN1_BIT_STRING *a, size_t *length,
                                           int *unused_bits);
/* Takes a non-const string, so the conversion can alter its argument; duplicate the string first
   if the four-byte form is still needed. In that form the letter A is 00 00 00 41. */
TSRN_EXPORT int ASN1_UNIVERSALSTRING_to_string(ASN1_UNIVERSALSTRING *s);

#ifdef __cplusplus
}
#endif
#endif
