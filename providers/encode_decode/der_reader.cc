// One DER element from the core's input handle.
#include "der_reader.h"

#include "../prov_ctx.h"

#include "crypto/asn1.h"
#include "crypto/prov_util.h"
#include "internal/bio.h"
#include "tessarn/bio.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"

namespace {

bool header(const unsigned char **p, long max, int *tag, int *cls, long *clen);

// The element at the front of a memory source read straight from the bytes
// it holds: 1 when it was read, 0 when the general reader must do it (not
// a bare memory source, or a header the simple form below does not cover:
// a high tag number, an indefinite or long length, content not all held),
// -1 on an allocation or read failure. Gives what the general reader gives
// for the element it covers, with the source left just after it.
int read_held_der(TSRN_CORE_BIO *cin, unsigned char **data, long *len)
{
    const unsigned char *held = nullptr;
    const long avail = tsrn_core_bio_mem_held(cin, &held);
    if (avail < 2)
        return 0;
    const unsigned char *p = held;
    int tag = 0, cls = 0;
    long clen = 0;
    if (!header(&p, avail, &tag, &cls, &clen))
        return 0;
    const long n = static_cast<long>(p - held) + clen;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(static_cast<size_t>(n)));
    if (buf == nullptr)
        return -1;
    size_t got = 0;
    if (!tsrn_core_bio_read_ex(cin, buf, static_cast<size_t>(n), &got)
        || got != static_cast<size_t>(n)) {
        TSRN_clear_free(buf, static_cast<size_t>(n));
        return -1;
    }
    *data = buf;
    *len = n;
    return 1;
}

}  // namespace

int tsrn_read_der(TsrnProvCtx *provctx, TSRN_CORE_BIO *cin, unsigned char **data, long *len)
{
    *data = nullptr;
    *len = 0;
    // Only where the general reader could wrap the handle too.
    if (provctx != nullptr && provctx->corebiometh != nullptr) {
        const int held = read_held_der(cin, data, len);
        if (held != 0)
            return held > 0;
    }
    BIO *in = tsrn_bio_new_from_core_bio(provctx, cin);
    if (in == nullptr)
        return 0;
    BUF_MEM *mem = nullptr;
    const int n = asn1_d2i_read_bio(in, &mem);
    BIO_free(in);
    if (n <= 0 || mem == nullptr)
        return 0;
    // The bytes change hands; only the bookkeeping record is released here.
    *data = reinterpret_cast<unsigned char *>(mem->data);
    *len = n;
    mem->data = nullptr;
    mem->max = mem->length = 0;
    BUF_MEM_free(mem);
    return 1;
}

namespace {

// One header at *p (at most max bytes) of a low tag number and a definite
// length: its tag, class and content length, with *p moved to the content.
// False for anything else (a high tag number, an indefinite or over-long
// length, a content past max), without a record on the error queue.
bool header(const unsigned char **p, long max, int *tag, int *cls, long *clen)
{
    const unsigned char *q = *p;
    if (max < 2 || (q[0] & V_ASN1_PRIMITIVE_TAG) == V_ASN1_PRIMITIVE_TAG)
        return false;
    *tag = q[0] & V_ASN1_PRIMITIVE_TAG;
    *cls = q[0] & V_ASN1_PRIVATE;
    long used = 2, l = q[1];
    if (l & 0x80) {
        const int n = static_cast<int>(l & 0x7f);
        if (n == 0 || n > 3 || max < 2 + n)
            return false;
        l = 0;
        for (int i = 0; i < n; i++)
            l = (l << 8) | q[2 + i];
        used += n;
    }
    if (l > max - used)
        return false;
    *clen = l;
    *p = q + used;
    return true;
}

}  // namespace

bool tsrn_der_element_not_universal(const unsigned char *der, long len, int index, int want)
{
    if (der == nullptr || len <= 0)
        return false;
    const unsigned char *p = der;
    int tag = 0, cls = 0;
    long clen = 0;
    if (!header(&p, len, &tag, &cls, &clen) || tag != V_ASN1_SEQUENCE
        || cls != V_ASN1_UNIVERSAL)
        return false;
    const unsigned char *end = p + clen;
    for (int i = 0; i <= index; i++) {
        if (!header(&p, (long)(end - p), &tag, &cls, &clen))
            return false;
        if (i < index)
            p += clen;
    }
    return cls == V_ASN1_UNIVERSAL && tag != want;
}
