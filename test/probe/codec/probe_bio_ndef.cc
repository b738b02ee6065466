// BIO_new_NDEF streams a structure in indefinite-length form: the content
// is written through the filter, the structure's header comes before it and
// the end-of-contents after it. The program's own streamable structure has
// a callback whose behaviour each test selects.
#include <cstring>

#include "tessarn/asn1.h"
#include "tessarn/asn1_stream.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

// Checks BIO_new_NDEF against a one-field sequence whose callback obeys callback_mode. That
// variable is shared by the tests, so one that selects a fault puts it back to 0 before it ends. A
// test that gets a chain writes to its top, then takes the filters off with free_chain and frees
// the memory BIO beneath them separately.
struct NDEF_TEST_VAL {
    ASN1_OCTET_STRING *content;
};

const char kPayload[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// Ten digits and 26 letters; the NUL that ends kPayload is not part of the content.
constexpr int PAYLOAD_LEN = 36;
// Splits the payload into writes of 10 and 26 bytes, so the content has to come out whole after
// more than one pass through the filter.
constexpr int PAYLOAD_SPLIT = 10;

// 0 normal; 1 the stream start fails; 2 the content lookup finds nothing;
// 3 it finds the content but reports failure.
int callback_mode = 0;

// Operations other than the two stream ones return 1 in each mode, so callback_mode does not
// disturb creating, parsing or freeing the value.
int ndef_test_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *exarg)
{
    auto *v = reinterpret_cast<NDEF_TEST_VAL *>(*pval);
    switch (operation) {
    case ASN1_OP_STREAM_PRE: {
        if (callback_mode == 1 || v->content == nullptr)
            return 0;
        auto *sarg = static_cast<ASN1_STREAM_ARG *>(exarg);
        // No extra filter is pushed here: the content goes to the same BIO that the library passed
        // in.
        sarg->ndef_bio = sarg->out;
        return 1;
    }
    case ASN1_OP_STREAM_CONTENT:
        if (callback_mode != 2)
            static_cast<ASN1_STREAM_CONTENT_ARG *>(exarg)->content = v->content;
        return callback_mode == 3 ? 0 : 1;
    default:
        return 1;
    }
}

const ASN1_TEMPLATE kNdefTestValTt[] = {
    {0, 0, offsetof(NDEF_TEST_VAL, content), "content", ASN1_OCTET_STRING_NDEF_it},
};
const ASN1_AUX kNdefTestValAux = {nullptr, 0, 0, 0, ndef_test_cb, 0, nullptr};

const ASN1_ITEM *NDEF_TEST_VAL_it()
{
    // Static, so the pointer handed out stays valid after the call and is the same each time.
    static const ASN1_ITEM it = {ASN1_ITYPE_NDEF_SEQUENCE, V_ASN1_SEQUENCE, kNdefTestValTt,
                                 1, &kNdefTestValAux, sizeof(NDEF_TEST_VAL), "NDEF_TEST_VAL"};
    return &it;
}

NDEF_TEST_VAL *NDEF_TEST_VAL_new()
{
    return reinterpret_cast<NDEF_TEST_VAL *>(ASN1_item_new(NDEF_TEST_VAL_it()));
}

void NDEF_TEST_VAL_free(NDEF_TEST_VAL *v)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(v), NDEF_TEST_VAL_it());
}

NDEF_TEST_VAL *d2i_NDEF_TEST_VAL(NDEF_TEST_VAL **v, const unsigned char **in, long len)
{
    return reinterpret_cast<NDEF_TEST_VAL *>(
        ASN1_item_d2i(reinterpret_cast<ASN1_VALUE **>(v), in, len, NDEF_TEST_VAL_it()));
}

// Pops and frees every BIO from the top of the chain down to out.
void free_chain(BIO *top, BIO *out)
{
    // BIO_pop comes before BIO_free because it yields the rest of the chain, which can't be
    // reached from a freed BIO. A null top does nothing.
    while (top != nullptr && top != out) {
        BIO *next = BIO_pop(top);
        BIO_free(top);
        top = next;
    }
}

int test_ndef_stream_ok(void)
{
    int ok = 0;
    NDEF_TEST_VAL *parsed = nullptr;
    NDEF_TEST_VAL *v = NDEF_TEST_VAL_new();
    BIO *out = BIO_new(BIO_s_mem());
    BIO *bio = nullptr;
    // Declared ahead of the first goto, because C++ rejects a jump past an initialised
    // declaration.
    long encoded_len;
    unsigned char *encoded = nullptr;
    const unsigned char *der;
    callback_mode = 0;
    if (!TEST_ptr(v) || !TEST_ptr(out))
        goto end;
    bio = BIO_new_NDEF(out, reinterpret_cast<ASN1_VALUE *>(v), ASN1_ITEM_rptr(NDEF_TEST_VAL));
    // The flush ends the content, so it must follow the last write and come while the filters are
    // still in place.
    if (!TEST_ptr(bio) || !TEST_int_eq(BIO_write(bio, kPayload, PAYLOAD_SPLIT), PAYLOAD_SPLIT)
        || !TEST_int_eq(BIO_write(bio, kPayload + PAYLOAD_SPLIT, PAYLOAD_LEN - PAYLOAD_SPLIT),
                        PAYLOAD_LEN - PAYLOAD_SPLIT)
        || !TEST_int_gt(static_cast<int>(BIO_flush(bio)), 0))
        goto end;
    free_chain(bio, out);
    // Cleared so that the second free_chain, at end, has nothing left to free.
    bio = nullptr;
    // encoded points into the memory held by out, so out must outlive the parse and encoded is not
    // freed here.
    encoded_len = BIO_ctrl(out, BIO_CTRL_INFO, 0, &encoded);
    if (!TEST_long_gt(encoded_len, 0))
        goto end;
    // The parser moves the pointer it is given, hence the copy.
    der = encoded;
    parsed = d2i_NDEF_TEST_VAL(nullptr, &der, encoded_len);
    ok = TEST_ptr(parsed)
         && TEST_mem_eq(ASN1_STRING_get0_data(parsed->content),
                        ASN1_STRING_get_length(parsed->content), kPayload, PAYLOAD_LEN);
end:
    free_chain(bio, out);
    BIO_free(out);
    NDEF_TEST_VAL_free(v);
    NDEF_TEST_VAL_free(parsed);
    return ok;
}

int test_ndef_not_supported(void)
{
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    BIO *out = BIO_new(BIO_s_mem());
    int ok = 0;
    if (TEST_ptr(os) && TEST_ptr(out)) {
        // ERR_get_error returns the oldest entry, so a leftover error would hide the reason this
        // call gives.
        ERR_clear_error();
        ok = TEST_ptr_null(BIO_new_NDEF(out, reinterpret_cast<ASN1_VALUE *>(os),
                                        ASN1_ITEM_rptr(ASN1_OCTET_STRING)))
             && TEST_int_eq(ERR_GET_REASON(ERR_get_error()), ASN1_R_STREAMING_NOT_SUPPORTED)
             && TEST_int_eq(BIO_write(out, "x", 1), 1);
    }
    BIO_free(out);
    ASN1_OCTET_STRING_free(os);
    return ok;
}

int test_ndef_stream_pre_fails(void)
{
    NDEF_TEST_VAL *v = NDEF_TEST_VAL_new();
    BIO *out = BIO_new(BIO_s_mem());
    int ok = 0;
    callback_mode = 1;
    // The failed call must leave nothing linked after out, and out must still accept a write.
    if (TEST_ptr(v) && TEST_ptr(out))
        ok = TEST_ptr_null(BIO_new_NDEF(out, reinterpret_cast<ASN1_VALUE *>(v),
                                        ASN1_ITEM_rptr(NDEF_TEST_VAL)))
             && TEST_ptr_null(BIO_get_next(out)) && TEST_int_eq(BIO_write(out, "x", 1), 1);
    callback_mode = 0;
    BIO_free(out);
    NDEF_TEST_VAL_free(v);
    return ok;
}

int test_ndef_content_missing(int idx)
{
    NDEF_TEST_VAL *v = NDEF_TEST_VAL_new();
    BIO *out = BIO_new(BIO_s_mem());
    BIO *bio = nullptr;
    int ok = 0;
    // Index 0 selects mode 2 and index 1 selects mode 3.
    callback_mode = idx == 0 ? 2 : 3;
    if (TEST_ptr(v) && TEST_ptr(out)
        && TEST_true(ASN1_OCTET_STRING_set(v->content,
                                           reinterpret_cast<const unsigned char *>(kPayload),
                                           PAYLOAD_LEN))) {
        // The chain is built in both modes, as the stream start succeeds; the bad lookup shows
        // only when the write returns 0 or less.
        bio = BIO_new_NDEF(out, reinterpret_cast<ASN1_VALUE *>(v),
                           ASN1_ITEM_rptr(NDEF_TEST_VAL));
        // The value keeps its content: a failed lookup changes nothing.
        ok = TEST_ptr(bio) && TEST_int_le(BIO_write(bio, kPayload, PAYLOAD_LEN), 0)
             && TEST_mem_eq(ASN1_STRING_get0_data(v->content),
                            ASN1_STRING_get_length(v->content), kPayload, PAYLOAD_LEN);
    }
    callback_mode = 0;
    free_chain(bio, out);
    BIO_free(out);
    NDEF_TEST_VAL_free(v);
    return ok;
}

}  // namespace

int setup_tests(void)
{
    ADD_TEST(test_ndef_stream_ok);
    ADD_TEST(test_ndef_not_supported);
    ADD_TEST(test_ndef_stream_pre_fails);
    ADD_ALL_TESTS(test_ndef_content_missing, 2);
    return 1;
}
