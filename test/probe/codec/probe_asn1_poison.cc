// Decoded ASN.1 string data is defined by its length, not by a terminator.
// With the argument "counted" the decoded UTF8String is read by its length
// (exit 0 when it matches); otherwise it is read as a NUL-terminated text,
// which a memory-checking build reports as a read past the data (exit 1
// in any case). The program has its own entry point and uses only the
// framework's checks and output streams.
#include <cstring>

#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "testutil.h"

int main(int argc, char *argv[])
{
    static const unsigned char der[] = {0x0C, 0x05, 'h', 'e', 'l', 'l', 'o'};
    const bool counted = argc > 1 && strcmp(argv[1], "counted") == 0;
    test_streams_open();
    int code = 1;
    const unsigned char *p = der;
    ASN1_UTF8STRING *str = d2i_ASN1_UTF8STRING(nullptr, &p, sizeof(der));
    if (check_ptr_nonnull(__FILE__, __LINE__, "str", str)
        && TEST_size_t_eq(ASN1_STRING_get_length(str), 5)) {
        const unsigned char *data = ASN1_STRING_get0_data(str);
        if (counted) {
            if (TEST_mem_eq(data, ASN1_STRING_get_length(str), "hello", 5))
                code = 0;
        } else {
            volatile size_t len = strlen(reinterpret_cast<const char *>(data));
            (void)len;
        }
    }
    ASN1_UTF8STRING_free(str);
    test_streams_close();
    TESSARN_cleanup();
    return code;
}
