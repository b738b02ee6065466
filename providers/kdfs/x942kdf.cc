// ANSI X9.42 / RFC 2631 key derivation: blocks H(ZZ || OtherInfo), where
// OtherInfo is DER naming the key-wrap algorithm with a 32-bit counter.
#include <cstring>
#include <initializer_list>

#include "internal/der.h"
#include "internal/packet.h"
#include "kdf_common.h"
#include "kdf_more.h"

using namespace tsrn_kdf;

namespace {

// Bound in bytes on the secret, the encoded OtherInfo and the output, and a strict one on partyu
// in x942_derive.
constexpr size_t kMaxIn = size_t(1) << 30;

// oid_len is stored separately because the array has room for the longest entry, 13 bytes, and the
// 11-byte entries leave two unused bytes at the end. keylen is the wrapping key's length in bytes
// and becomes dkm_len when the algorithm is chosen.
struct CekAlg {
    const char *name;
    unsigned char oid[13];
    size_t oid_len;
    size_t keylen;
};

const CekAlg kCekAlgs[] = {
    {"AES-128-WRAP", {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x05}, 11, 16},
    {"AES-192-WRAP", {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x19}, 11, 24},
    {"AES-256-WRAP", {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2D}, 11, 32},
    {"DES3-WRAP",
     {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x03, 0x06},
     13,
     24},
};

// Inputs for one derivation. cek and dkm_len are set together from one table row. acvp_info stands
// in for the four party and supplementary fields, so x942_derive refuses a mix. use_keybits puts
// the key length in the place where supp_pub would otherwise go.
struct X942Ctx {
    void *provctx;
    PROV_DIGEST_HOLDER digest;
    Bytes secret;
    Bytes acvp_info;
    Bytes partyu;
    Bytes partyv;
    Bytes supp_pub;
    Bytes supp_priv;
    size_t dkm_len;
    const CekAlg *cek;
    int use_keybits;
};

// Leaves the context as x942_new made it: everything zeroed except provctx and use_keybits, whose
// default is 1. The buffers are freed before the memset, which would otherwise lose their
// pointers. Because of this, x942_reset needs no further work.
void clear(X942Ctx *c)
{
    tsrn_prov_digest_reset(&c->digest);
    for (Bytes *b : {&c->secret, &c->acvp_info, &c->partyu, &c->partyv, &c->supp_pub,
                     &c->supp_priv})
        bytes_free(b, true);
    void *provctx = c->provctx;
    std::memset(c, 0, sizeof(*c));
    c->provctx = provctx;
    c->use_keybits = 1;
}

void *x942_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<X942Ctx *>(TSRN_zalloc(sizeof(X942Ctx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
    c->use_keybits = 1;
    return c;
}

void x942_free(void *vctx)
{
    free_ctx<X942Ctx, clear>(vctx);
}

void x942_reset(void *vctx)
{
    clear(static_cast<X942Ctx *>(vctx));
}

// cek points into the constant table, so copying the pointer is enough, while the byte strings and
// digest get their own copies. The flag must be copied too, since x942_new has already set it to
// 1.
void *x942_dup(void *vsrc)
{
    auto *src = static_cast<X942Ctx *>(vsrc);
    auto *c = static_cast<X942Ctx *>(x942_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    if (!bytes_dup(&c->secret, src->secret) || !bytes_dup(&c->acvp_info, src->acvp_info)
        || !bytes_dup(&c->partyu, src->partyu) || !bytes_dup(&c->partyv, src->partyv)
        || !bytes_dup(&c->supp_pub, src->supp_pub) || !bytes_dup(&c->supp_priv, src->supp_priv)
        || !tsrn_prov_digest_copy(&c->digest, &src->digest)) {
        x942_free(c);
        return nullptr;
    }
    c->cek = src->cek;
    c->dkm_len = src->dkm_len;
    c->use_keybits = src->use_keybits;
    return c;
}

// An empty value keeps the held one; otherwise the held value (wiped) is
// replaced by a copy.
bool set_buffer(Bytes *b, const TSRN_PARAM *p)
{
    if (p == nullptr || p->data == nullptr || p->data_bytes == 0)
        return true;
    // The new copy is made before the held one is freed, so a failed read leaves the old value
    // usable. The buffer then belongs to b.
    void *v = nullptr;
    size_t n = 0;
    if (!TSRN_PARAM_get_octet_string(p, &v, 0, &n))
        return false;
    bytes_free(b, true);
    b->data = static_cast<unsigned char *>(v);
    b->len = n;
    return true;
}

int x942_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, DIGEST, SECRET, ACVP, PARTYU, PARTYV, KEYBITS, SUPPPUB, SUPPPRIV, CEKALG };
    static const Key keys[] = {
        {"properties", PROPS},  {"digest", DIGEST},         {"secret", SECRET},
        {"key", SECRET},        {"acvp-info", ACVP},        {"partyu-info", PARTYU},
        {"ukm", PARTYU},        {"partyv-info", PARTYV},    {"use-keybits", KEYBITS},
        {"supp-pubinfo", SUPPPUB}, {"supp-privinfo", SUPPPRIV}, {"cekalg", CEKALG}};
    auto *c = static_cast<X942Ctx *>(vctx);
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d)
        || !load_digest(&c->digest, d, DIGEST, PROPS, libctx_of(c->provctx), true))
        return 0;
    if (!set_buffer(&c->secret, d.p[SECRET]) || !set_buffer(&c->acvp_info, d.p[ACVP])
        || !set_buffer(&c->partyu, d.p[PARTYU]) || !set_buffer(&c->partyv, d.p[PARTYV]))
        return 0;
    if (d.p[KEYBITS] != nullptr && !TSRN_PARAM_get_int(d.p[KEYBITS], &c->use_keybits))
        return 0;
    // supp-pubinfo and the key length share tag 2 in OtherInfo, so giving one switches the other
    // off. This comes after use-keybits is read, so supp-pubinfo wins when both arrive in one
    // call. Setting use-keybits again in a later call makes x942_derive report the conflict.
    if (d.p[SUPPPUB] != nullptr) {
        if (!set_buffer(&c->supp_pub, d.p[SUPPPUB]))
            return 0;
        c->use_keybits = 0;
    }
    if (!set_buffer(&c->supp_priv, d.p[SUPPPRIV]))
        return 0;
    if (d.p[CEKALG] != nullptr) {
        const char *name = nullptr, *props = nullptr;
        if (!TSRN_PARAM_get_utf8_string_ptr(d.p[CEKALG], &name)
            || (d.p[PROPS] != nullptr && !TSRN_PARAM_get_utf8_string_ptr(d.p[PROPS], &props)))
            return 0;
        // The name is resolved by fetching the cipher and testing it against the table, so another
        // name for the same cipher matches as well. A failed fetch leaves ci null, matches no row
        // and ends as an unsupported algorithm.
        EVP_CIPHER *ci = EVP_CIPHER_fetch(libctx_of(c->provctx), name, props);
        const CekAlg *found = nullptr;
        for (const CekAlg &a : kCekAlgs)
            if (ci != nullptr && EVP_CIPHER_is_a(ci, a.name)) {
                found = &a;
                break;
            }
        EVP_CIPHER_free(ci);
        if (found == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_UNSUPPORTED_CEK_ALG);
            return 0;
        }
        c->cek = found;
        c->dkm_len = found->keylen;
    }
    return 1;
}

// OtherInfo, written end first; *counter points at its 4-byte counter.
bool write_otherinfo(WPACKET *pkt, const X942Ctx *c, size_t keylen, unsigned char **counter)
{
    // A field that was never set is left out of the encoding altogether rather than written as an
    // empty string.
    auto opt = [pkt](int tag, const Bytes &b) {
        return b.data == nullptr || tsrn_der_put_octet_string(pkt, tag, b.data, b.len);
    };
    // Because the packet fills from the end, the calls run in reverse: supp_priv is written first
    // and ends up last. Read forwards, the result is an outer sequence holding an inner one with
    // the OID and the counter, followed by fields 0, 1, 2 and 3 where present. For a 16-byte key,
    // field 2 carries 128 as 00 00 00 80.
    if (!tsrn_der_begin_sequence(pkt, DER_NO_CONTEXT) || !opt(3, c->supp_priv)
        || !opt(2, c->supp_pub)
        || (keylen != 0 && !tsrn_der_put_octet_string_uint32(pkt, 2, (uint32_t)(keylen * 8)))
        || !opt(1, c->partyv) || !opt(0, c->partyu)
        || (c->acvp_info.data != nullptr
            && !WPACKET_copy_bytes(pkt, c->acvp_info.data, c->acvp_info.len))
        || !tsrn_der_begin_sequence(pkt, DER_NO_CONTEXT)
        || !tsrn_der_put_octet_string_uint32(pkt, DER_NO_CONTEXT, 1))
        return false;
    // The counter was the last thing written, so the current pointer stands at its header: tag 04,
    // length 04, then the four value bytes at p + 2. A measuring pass has no buffer to point into,
    // so it leaves the counter pointer alone.
    if (!WPACKET_is_measuring(pkt)) {
        unsigned char *p = WPACKET_current_ptr(pkt);
        if (p == nullptr || p[0] != 0x04 || p[1] != 0x04)
            return false;
        *counter = p + 2;
    }
    return tsrn_der_put_precompiled(pkt, DER_NO_CONTEXT, c->cek->oid, c->cek->oid_len)
           && tsrn_der_end_sequence(pkt, DER_NO_CONTEXT)
           && tsrn_der_end_sequence(pkt, DER_NO_CONTEXT);
}

// Encodes twice with the same routine, first to learn the size and then into a buffer of exactly
// that size. On success the caller owns *der and must free it, and *counter points inside it.
bool build_otherinfo(const X942Ctx *c, size_t keylen, unsigned char **der, size_t *der_len,
                     unsigned char **counter)
{
    // Keeps keylen * 8 well inside 32 bits: the largest accepted value gives 0x7FFFFF8.
    if (keylen > 0xFFFFFF)
        return false;
    WPACKET pkt;
    size_t len = 0;
    if (!WPACKET_init_measure_der(&pkt) || !write_otherinfo(&pkt, c, keylen, counter)
        || !WPACKET_get_total_written(&pkt, &len) || !WPACKET_finish(&pkt))
        return false;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    size_t written = 0;
    *counter = nullptr;
    // Since writing moves from the end towards the start, an exact fill leaves the current pointer
    // at buf. A different size or position means the two passes disagreed, and the buffer is
    // dropped.
    if (buf == nullptr || !WPACKET_init_der(&pkt, buf, len)
        || !write_otherinfo(&pkt, c, keylen, counter)
        || !WPACKET_get_total_written(&pkt, &written) || !WPACKET_finish(&pkt)
        || written != len || WPACKET_current_ptr(&pkt) != buf || *counter == nullptr) {
        TSRN_free(buf);
        return false;
    }
    *der = buf;
    *der_len = len;
    return true;
}

// counter must point into der, because storing the block number there is what makes each block's
// hash input differ. The store has to come before der is hashed. The 1 encoded earlier is only a
// placeholder.
int hash_kdm(const EVP_MD *md, const Bytes &zz, unsigned char *der, size_t der_len,
             unsigned char *counter, unsigned char *out, size_t len)
{
    if (zz.len > kMaxIn || der_len > kMaxIn || len == 0 || len > kMaxIn) {
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    // The counter is patched inside the DER for every block.
    return digest_blocks(md, out, len, [&](EVP_MD_CTX *ctx, uint32_t i) {
        store_be32(counter, i);
        return EVP_DigestUpdate(ctx, zz.data, zz.len) && EVP_DigestUpdate(ctx, der, der_len);
    });
}

// Stores the parameters, rejects conflicting or missing inputs, encodes OtherInfo once and then
// hashes it for each block. The two conflict checks come first, so they are reported ahead of a
// missing secret, digest or algorithm.
int x942_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<X942Ctx *>(vctx);
    if (!tsrn_prov_is_running() || !x942_set_ctx_params(c, params))
        return 0;
    int reason = 0;
    if (c->use_keybits && c->supp_pub.data != nullptr)
        reason = PROV_R_INVALID_PUBINFO;
    else if (c->acvp_info.data != nullptr
             && (c->partyu.data != nullptr || c->partyv.data != nullptr
                 || c->supp_pub.data != nullptr || c->supp_priv.data != nullptr))
        reason = PROV_R_INVALID_DATA;
    else if (c->secret.data == nullptr)
        reason = PROV_R_MISSING_SECRET;
    else if (c->digest.md == nullptr)
        reason = PROV_R_MISSING_MESSAGE_DIGEST;
    else if (c->cek == nullptr)
        reason = PROV_R_MISSING_CEK_ALG;
    else if (c->partyu.len >= kMaxIn)
        reason = PROV_R_INVALID_UKM_LENGTH;
    if (reason != 0) {
        ERR_raise(ERR_LIB_PROV, reason);
        return 0;
    }
    unsigned char *der = nullptr, *counter = nullptr;
    size_t der_len = 0;
    // Passing 0 leaves the key length out of OtherInfo. Otherwise the length written is that of
    // the chosen algorithm, not len: with AES-256-WRAP it is 256 bits whatever output size is
    // requested.
    if (!build_otherinfo(c, c->use_keybits ? c->dkm_len : 0, &der, &der_len, &counter)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_ENCODING);
        return 0;
    }
    const int ok = hash_kdm(c->digest.md, c->secret, der, der_len, counter, out, len);
    // The encoding can contain the private supplementary info, so it is wiped as it is freed.
    // counter points into the same buffer and is dead after this.
    TSRN_clear_free(der, der_len);
    return ok;
}

const TSRN_PARAM x942_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"secret", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"ukm", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"acvp-info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"partyu-info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"partyv-info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"supp-pubinfo", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"supp-privinfo", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"use-keybits", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"cekalg", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *x942_settable_params(void *, void *)
{
    return x942_settable;
}

// The reported size comes from the digest alone. A null context is turned into a null digest for
// get_digest_size to handle.
int x942_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<X942Ctx *>(vctx);
    return get_digest_size(vctx, params, c == nullptr ? nullptr : c->digest.md);
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_x942_functions[] = {
    TSRN_KDF_DISPATCH(x942_new, x942_dup, x942_free, x942_reset, x942_derive,
                      x942_settable_params, x942_set_ctx_params, size_gettable_params,
                      x942_get_ctx_params),
};
