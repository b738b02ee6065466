// Fuzz target for the text parsers of the extension code. The first input
// byte chooses the parser, the rest (up to a NUL) is the text: IP address,
// IP address with mask, integer, or name/value list. A parsed address or
// integer must print to a text that parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "tessarn/x509v3.h"

namespace {

// The bytes' text parses back to the same bytes.
void address_round_trip(const unsigned char *p, int n)
{
    char *text = X509V3_ip_bytes_to_text(p, n);
    if (text == nullptr)
        return;
    ASN1_OCTET_STRING *again = X509V3_parse_ip_address(text);
    fuzz_check(again == nullptr || (ASN1_STRING_get_length(again) == (size_t)n
                                    && memcmp(ASN1_STRING_get0_data(again), p, (size_t)n) == 0));
    fuzz_check(again != nullptr || fuzz_allocations_may_fail());
    ASN1_STRING_free(again);
    TSRN_free(text);
}

void ip(const char *text, bool mask)
{
    ASN1_OCTET_STRING *os = mask ? X509V3_parse_ip_address_mask(text)
                                 : X509V3_parse_ip_address(text);
    if (os == nullptr)
        return;
    const int n = static_cast<int>(ASN1_STRING_get_length(os));
    const unsigned char *p = ASN1_STRING_get0_data(os);
    if (mask) {
        fuzz_check(n == 8 || n == 32);
        address_round_trip(p, n / 2);
        address_round_trip(p + n / 2, n / 2);
    } else {
        fuzz_check(n == 4 || n == 16);
        address_round_trip(p, n);
    }
    ASN1_STRING_free(os);
}

void integer(const char *text)
{
    ASN1_INTEGER *ai = s2i_ASN1_INTEGER(nullptr, text);
    if (ai == nullptr)
        return;
    char *printed = i2s_ASN1_INTEGER(nullptr, ai);
    if (printed != nullptr) {
        ASN1_INTEGER *again = s2i_ASN1_INTEGER(nullptr, printed);
        fuzz_check(again != nullptr || fuzz_allocations_may_fail());
        if (again != nullptr) {
            fuzz_check(ASN1_STRING_cmp(ai, again) == 0);
            fuzz_check(ASN1_STRING_type(ai) == ASN1_STRING_type(again));
        }
        ASN1_STRING_free(again);
        TSRN_free(printed);
    }
    ASN1_STRING_free(ai);
}

void conf_free(void *p) { X509V3_conf_free(static_cast<CONF_VALUE *>(p)); }

void list(const char *text)
{
    TESSARN_STACK *sk = X509V3_parse_list(text);
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        const auto *v = static_cast<const CONF_VALUE *>(TESSARN_sk_value(sk, i));
        fuzz_check(v->name != nullptr && v->name[0] != '\0');
        fuzz_check(v->value == nullptr || v->value[0] != '\0');
        int b = 0;
        X509V3_get_value_bool(v, &b);
    }
    TESSARN_sk_pop_free(sk, conf_free);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        ip(text.c_str(), false);
        break;
    case 1:
        ip(text.c_str(), true);
        break;
    case 2:
        integer(text.c_str());
        break;
    default:
        list(text.c_str());
        break;
    }
    ERR_clear_error();
    return 0;
}
