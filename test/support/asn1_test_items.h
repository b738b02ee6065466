// Item descriptors used by the ASN.1 codec tests and fuzz targets: one per
// template feature (optional and default fields, explicit and implicit tags,
// SET OF / SEQUENCE OF, CHOICE, ANY DEFINED BY, external and embedded
// fields, cached encodings with reference counts, streaming sequences and a
// recursive item).
#ifndef TESSARN_TEST_ASN1_TEST_ITEMS_H
#define TESSARN_TEST_ASN1_TEST_ITEMS_H

#include <stddef.h>
#include <stdint.h>

#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/stack.h"

namespace asn1_test_items {

#define TI_ITEM(name, ...)                       \
    inline const ASN1_ITEM *name##_it()          \
    {                                            \
        static const ASN1_ITEM it = __VA_ARGS__; \
        return &it;                              \
    }

constexpr uint32_t kExp(int tag_class = ASN1_TFLG_CONTEXT)
{
    return ASN1_TFLG_EXPTAG | (uint32_t)tag_class;
}
constexpr uint32_t kImp(int tag_class = ASN1_TFLG_CONTEXT)
{
    return ASN1_TFLG_IMPTAG | (uint32_t)tag_class;
}

// SEQUENCE { num INTEGER, opt OCTET STRING OPTIONAL }
struct Simple {
    ASN1_INTEGER *num;
    ASN1_OCTET_STRING *opt;
};
inline const ASN1_TEMPLATE kSimpleTt[] = {
    {0, 0, offsetof(Simple, num), "num", ASN1_INTEGER_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(Simple, opt), "opt", ASN1_OCTET_STRING_it},
};
TI_ITEM(Simple, {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kSimpleTt, 2, nullptr, sizeof(Simple),
                 "SIMPLE"})

// SEQUENCE { exp [0] EXPLICIT INTEGER OPTIONAL, imp [1] IMPLICIT INTEGER
// OPTIONAL, fb BOOLEAN DEFAULT FALSE, tb [3] IMPLICIT BOOLEAN DEFAULT TRUE,
// b [4] IMPLICIT BOOLEAN OPTIONAL, set [2] IMPLICIT SET OF INTEGER OPTIONAL,
// seq SEQUENCE OF
// OCTET STRING OPTIONAL }
struct Tagged {
    ASN1_INTEGER *exp;
    ASN1_INTEGER *imp;
    int32_t fb;
    int32_t tb;
    int32_t b;
    TESSARN_STACK *set;
    TESSARN_STACK *seq;
};
inline const ASN1_TEMPLATE kTaggedTt[] = {
    {kExp() | ASN1_TFLG_OPTIONAL, 0, offsetof(Tagged, exp), "exp", ASN1_INTEGER_it},
    {kImp() | ASN1_TFLG_OPTIONAL, 1, offsetof(Tagged, imp), "imp", ASN1_INTEGER_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(Tagged, fb), "fb", ASN1_FBOOLEAN_it},
    {kImp() | ASN1_TFLG_OPTIONAL, 3, offsetof(Tagged, tb), "tb", ASN1_TBOOLEAN_it},
    {kImp() | ASN1_TFLG_OPTIONAL, 4, offsetof(Tagged, b), "b", ASN1_BOOLEAN_it},
    {kImp() | ASN1_TFLG_SET_OF | ASN1_TFLG_OPTIONAL, 2, offsetof(Tagged, set), "set",
     ASN1_INTEGER_it},
    {ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 0, offsetof(Tagged, seq), "seq",
     ASN1_OCTET_STRING_it},
};
TI_ITEM(Tagged, {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kTaggedTt, 7, nullptr, sizeof(Tagged),
                 "TAGGED"})

// SET OF ANY written in DER order and kept in that order afterwards.
inline const ASN1_TEMPLATE kSetOrderTt = {ASN1_TFLG_SET_ORDER, 0, 0, "set", ASN1_ANY_it};
TI_ITEM(SetOrder, {ASN1_ITYPE_PRIMITIVE, -1, &kSetOrderTt, 0, nullptr, 0, "SET_ORDER"})

// CHOICE { i INTEGER, o OCTET STRING, s [0] IMPLICIT Simple }
struct Choice {
    int32_t type;
    union {
        ASN1_INTEGER *i;
        ASN1_OCTET_STRING *o;
        Simple *s;
    } d;
};
inline const ASN1_TEMPLATE kChoiceTt[] = {
    {0, 0, offsetof(Choice, d), "i", ASN1_INTEGER_it},
    {0, 0, offsetof(Choice, d), "o", ASN1_OCTET_STRING_it},
    {kImp(), 0, offsetof(Choice, d), "s", Simple_it},
};
TI_ITEM(Choice, {ASN1_ITYPE_CHOICE, offsetof(Choice, type), kChoiceTt, 3, nullptr, sizeof(Choice),
                 "CHOICE"})

// SEQUENCE { type OBJECT, value ANY DEFINED BY type }: sha256 selects an
// INTEGER, sha1 an OCTET STRING, an absent type a NULL; nothing else.
constexpr int kNidSha1 = 64;
constexpr int kNidSha256 = 672;
struct Adb {
    ASN1_OBJECT *type;
    ASN1_VALUE *value;
};
inline const ASN1_ADB_TABLE kAdbTbl[] = {
    {kNidSha256, {0, 0, offsetof(Adb, value), "value", ASN1_INTEGER_it}},
    {kNidSha1, {0, 0, offsetof(Adb, value), "value", ASN1_OCTET_STRING_it}},
};
inline const ASN1_ADB kAdbDesc = {0, offsetof(Adb, type), nullptr, kAdbTbl, 2, nullptr, nullptr};
inline const ASN1_ITEM *AdbDesc_fn()
{
    return reinterpret_cast<const ASN1_ITEM *>(&kAdbDesc);
}
inline const ASN1_TEMPLATE kAdbTt[] = {
    {0, 0, offsetof(Adb, type), "type", ASN1_OBJECT_it},
    {ASN1_TFLG_ADB_OID, -1, 0, "ADB", AdbDesc_fn},
};
TI_ITEM(Adb, {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAdbTt, 2, nullptr, sizeof(Adb), "ADB"})

// An external item holding an INTEGER through its own hooks.
inline int ext_new(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    *pval = reinterpret_cast<ASN1_VALUE *>(ASN1_INTEGER_new());
    return *pval != nullptr;
}
inline void ext_free(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    ASN1_INTEGER_free(reinterpret_cast<ASN1_INTEGER *>(*pval));
    *pval = nullptr;
}
inline int ext_d2i(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *,
                   int tag, int aclass, char opt, ASN1_TLC *ctx)
{
    return ASN1_item_ex_d2i(pval, in, len, ASN1_INTEGER_it(), tag, aclass, opt, ctx);
}
inline int ext_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM *, int tag,
                   int aclass)
{
    return ASN1_item_ex_i2d(pval, out, ASN1_INTEGER_it(), tag, aclass);
}
inline const ASN1_EXTERN_FUNCS kExtFuncs = {nullptr, ext_new, ext_free, nullptr, ext_d2i,
                                            ext_i2d, nullptr, nullptr, nullptr};
TI_ITEM(ExtInt, {ASN1_ITYPE_EXTERN, V_ASN1_INTEGER, nullptr, 0, &kExtFuncs, 0, "EXT_INT"})

// SEQUENCE { ext EXT_INT, emb OCTET STRING (stored inside the structure) }
struct WithExtern {
    ASN1_INTEGER *ext;
    ASN1_OCTET_STRING emb;
};
inline const ASN1_TEMPLATE kWithExternTt[] = {
    {0, 0, offsetof(WithExtern, ext), "ext", ExtInt_it},
    {ASN1_TFLG_EMBED, 0, offsetof(WithExtern, emb), "emb", ASN1_OCTET_STRING_it},
};
TI_ITEM(WithExtern, {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kWithExternTt, 2, nullptr,
                     sizeof(WithExtern), "WITH_EXTERN"})

// A reference-counted SEQUENCE that keeps its received encoding.
struct Cached {
    ASN1_INTEGER *num;
    ASN1_OCTET_STRING *data;
    ASN1_ENCODING enc;
    int32_t references;
    CRYPTO_RWLOCK *lock;
};
inline const ASN1_AUX kCachedAux = {nullptr,
                                    ASN1_AFLG_ENCODING | ASN1_AFLG_REFCOUNT,
                                    offsetof(Cached, references),
                                    offsetof(Cached, lock),
                                    nullptr,
                                    offsetof(Cached, enc),
                                    nullptr};
inline const ASN1_TEMPLATE kCachedTt[] = {
    {0, 0, offsetof(Cached, num), "num", ASN1_INTEGER_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(Cached, data), "data", ASN1_OCTET_STRING_it},
};
TI_ITEM(Cached, {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kCachedTt, 2, &kCachedAux, sizeof(Cached),
                 "CACHED"})

// NDEF SEQUENCE { num INTEGER, content [0] EXPLICIT OCTET STRING (streamable) }
struct Ndef {
    ASN1_INTEGER *num;
    ASN1_OCTET_STRING *content;
};
inline const ASN1_TEMPLATE kNdefTt[] = {
    {0, 0, offsetof(Ndef, num), "num", ASN1_INTEGER_it},
    {kExp() | ASN1_TFLG_NDEF, 0, offsetof(Ndef, content), "content", ASN1_OCTET_STRING_NDEF_it},
};
TI_ITEM(Ndef, {ASN1_ITYPE_NDEF_SEQUENCE, V_ASN1_SEQUENCE, kNdefTt, 2, nullptr, sizeof(Ndef),
               "NDEF"})

// Node ::= SEQUENCE { child [0] EXPLICIT Node OPTIONAL }
struct Node {
    Node *child;
};
const ASN1_ITEM *Node_it();
inline const ASN1_TEMPLATE kNodeTt[] = {
    {kExp() | ASN1_TFLG_OPTIONAL, 0, offsetof(Node, child), "child", Node_it},
};
TI_ITEM(Node, {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kNodeTt, 1, nullptr, sizeof(Node), "NODE"})

// DirectoryString-style multi-type string.
inline const ASN1_ITEM *Mstring_it()
{
    return DIRECTORYSTRING_it();
}

#undef TI_ITEM

// Every item above, for table-driven tests and fuzzing.
struct NamedItem {
    const char *name;
    const ASN1_ITEM *(*item)();
};
inline const NamedItem kAllItems[] = {
    {"Simple", Simple_it},   {"Tagged", Tagged_it},         {"SetOrder", SetOrder_it},
    {"Choice", Choice_it},   {"Adb", Adb_it},               {"WithExtern", WithExtern_it},
    {"Cached", Cached_it},   {"Ndef", Ndef_it},             {"Node", Node_it},
    {"Mstring", Mstring_it}, {"SequenceAny", ASN1_SEQUENCE_ANY_it}, {"Any", ASN1_ANY_it},
};

}  // namespace asn1_test_items

#endif
