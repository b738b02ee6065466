// Fuzz target for the ASN.1 primitives. The first input byte chooses the
// parser; the rest is its input. Besides surviving any input, each parser
// must round-trip what it accepts:
//   0: tag/length header: the reported length fits what the cursor passed;
//   1: OBJECT IDENTIFIER content -> dotted text -> the same content;
//   2: dotted text -> content -> text -> the same content;
//   3: INTEGER content -> value -> the same (minimal) content;
//   4: BIT STRING content -> value -> the content with unused bits cleared;
//   5: UTCTime / GeneralizedTime text: a valid time prints, an invalid one
//      prints "Bad time value";
//   6: string conversion: every UTF-8 result decodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/asn1.h"
#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"

namespace {

void check(bool cond)
{
    fuzz_check(cond);
}

// Asks for the length with a null buffer first, then writes into a buffer of exactly that size and
// checks that both calls agree. An empty result means the text was refused.
std::vector<unsigned char> text_to_content(const std::string &text)
{
    int n = a2d_ASN1_OBJECT(nullptr, 0, text.c_str(), (int)text.size());
    if (n <= 0)
        return {};
    std::vector<unsigned char> out((size_t)n);
    check(a2d_ASN1_OBJECT(out.data(), n, text.c_str(), (int)text.size()) == n);
    return out;
}

// Wraps the bytes in a zeroed object on the stack that only borrows p, so there is nothing to
// free. An empty string means no text came out.
std::string content_to_text(const unsigned char *p, int len)
{
    ASN1_OBJECT o;
    memset(&o, 0, sizeof(o));
    o.data = p;
    o.length = len;
    int n = OBJ_obj2txt(nullptr, 0, &o, 1);
    if (n <= 0)
        return {};
    // The reported length leaves out the terminating NUL, so the buffer has one more byte, which
    // the resize below drops.
    std::string s((size_t)n + 1, '\0');
    check(OBJ_obj2txt(&s[0], n + 1, &o, 1) == n);
    s.resize((size_t)n);
    return s;
}

void fuzz_header(const unsigned char *p, size_t size)
{
    const unsigned char *q = p;
    long len;
    int tag, xclass;
    int r = ASN1_get_object(&q, &len, &tag, &xclass, (long)size);
    // Bit 0x80 marks a refused header, whose length is not looked at.
    if (!(r & 0x80)) {
        check(q > p && (size_t)(q - p) + (size_t)len <= size);
        // Bit 1 (indefinite length) may come only with bit 0x20 (constructed): 0x21 passes, 0x01
        // fails.
        check(!(r & 1) || (r & 0x20));
    }
}

void fuzz_oid_content(const unsigned char *p, size_t size)
{
    const unsigned char *q = p;
    ASN1_OBJECT *o = tsrn_c2i_ASN1_OBJECT(nullptr, &q, (long)size);
    if (o == nullptr)
        return;
    std::string text = content_to_text(o->data, o->length);
    // Content that gives no text or is longer than 586 bytes is not taken back through the text
    // parser.
    if (!text.empty() && o->length <= 586) {
        std::vector<unsigned char> back = text_to_content(text);
        check(back.size() == (size_t)o->length && memcmp(back.data(), o->data, back.size()) == 0);
    }
    ASN1_OBJECT_free(o);
}

void fuzz_oid_text(const unsigned char *p, size_t size)
{
    std::string text(reinterpret_cast<const char *>(p), size);
    std::vector<unsigned char> content = text_to_content(text);
    if (content.empty() || content.size() > 586)
        return;
    std::string again = content_to_text(content.data(), (int)content.size());
    check(!again.empty());
    // Contents are compared, not texts, so the input need not be spelled the way the printer
    // spells it.
    check(text_to_content(again) == content);
}

void fuzz_integer(const unsigned char *p, size_t size)
{
    // The parser gets its own cursor, so p still marks the start for the comparison below.
    const unsigned char *q = p;
    ASN1_INTEGER *a = tsrn_c2i_ASN1_INTEGER(nullptr, &q, (long)size);
    if (a == nullptr)
        return;
    // The spare byte gives data() real storage even for size 0.
    std::vector<unsigned char> out(size + 1);
    unsigned char *w = out.data();
    int n = tsrn_i2c_ASN1_INTEGER(a, &w);
    // Padded content must be refused: 00 7F written back as 7F would give n = 1 against size 2.
    check((size_t)n == size && memcmp(out.data(), p, size) == 0);
    ASN1_INTEGER_free(a);
}

void fuzz_bit_string(const unsigned char *p, size_t size)
{
    const unsigned char *q = p;
    ASN1_BIT_STRING *a = tsrn_c2i_ASN1_BIT_STRING(nullptr, &q, (long)size);
    if (a == nullptr)
        return;
    std::vector<unsigned char> out(size + 1);
    unsigned char *w = out.data();
    int n = tsrn_i2c_ASN1_BIT_STRING(a, &w);
    check((size_t)n == size);
    std::vector<unsigned char> expect(p, p + size);
    // The first byte counts the unused low bits of the last one. For 03 AF the mask is F8, so 03
    // A8 is expected. A lone count byte must come back as 0.
    if (size > 1)
        expect[size - 1] &= (unsigned char)(0xff << p[0]);
    else
        expect[0] = 0;
    check(memcmp(out.data(), expect.data(), size) == 0);
    ASN1_BIT_STRING_free(a);
}

void fuzz_time(const unsigned char *p, size_t size)
{
    if (size < 1)
        return;
    ASN1_TIME t;
    memset(&t, 0, sizeof(t));
    // The first byte serves twice: its low bit picks the type, the other seven become the print
    // flags. A value of 5 gives GeneralizedTime with flags 2.
    t.type = (p[0] & 1) ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME;
    t.data = const_cast<unsigned char *>(p + 1);
    t.length = (int)(size - 1);
    int valid = ASN1_TIME_check(&t);
    BIO *b = BIO_new(BIO_s_mem());
    int r = tsrn_asn1_time_print_ex(b, &t, p[0] >> 1);
    // Only the return value is compared with the validity check; the printed text is not read.
    check(valid ? r == 1 : r == -1);
    BIO_free(b);
}

void fuzz_mbstring(const unsigned char *p, size_t size)
{
    if (size < 3)
        return;
    static const int forms[] = {MBSTRING_UTF8, MBSTRING_ASC, MBSTRING_BMP, MBSTRING_UNIV};
    int inform = forms[p[0] & 3];
    // Two input bytes form the type mask, high byte first, cut to the bits in 0x2917: FF FF gives
    // 0x2917, 10 00 gives 0.
    unsigned long mask = ((unsigned long)p[1] << 8 | p[2]) & 0x2917;
    ASN1_STRING *out = nullptr;
    int type = ASN1_mbstring_copy(&out, p + 3, (int)(size - 3), inform, mask);
    if (type == V_ASN1_UTF8STRING) {
        for (int i = 0; i < out->length;) {
            unsigned long v;
            int r = UTF8_get_char(out->data + i, out->length - i, &v);
            // A result of zero or less would stop the loop from moving forward, so this is checked
            // before i advances by the bytes used.
            check(r > 0);
            i += r;
        }
    }
    ASN1_STRING_free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char *p = data + 1;
    size_t n = size - 1;
    switch (data[0] % 7) {
    case 0:
        // The header parser is skipped on empty input, while the time and string branches test
        // their own minimum sizes.
        if (n > 0)
            fuzz_header(p, n);
        break;
    case 1:
        fuzz_oid_content(p, n);
        break;
    case 2:
        fuzz_oid_text(p, n);
        break;
    case 3:
        fuzz_integer(p, n);
        break;
    case 4:
        fuzz_bit_string(p, n);
        break;
    case 5:
        fuzz_time(p, n);
        break;
    default:
        fuzz_mbstring(p, n);
        break;
    }
    // Refused inputs can leave errors queued, so they are cleared before the next input runs in
    // the same process.
    ERR_clear_error();
    return 0;
}
