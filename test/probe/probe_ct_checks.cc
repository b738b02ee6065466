// The workload of the constant-time validation of the constant-time helpers.
// Each run executes one mode, named on the command line, over a 32-byte
// secret. "branch" and "index" let the secret steer a loop count and a table
// index; "control", "mask" and "identity" touch it only through the
// constant-time helpers and declassified values. Every mode passes in an
// ordinary run; under valgrind memcheck, where the secret is marked
// undefined, exactly the first two are reported.
#define TSRN_CONSTANT_TIME_VALGRIND 1

#include <cstring>

#include "internal/constant_time.h"
#include "testutil.h"

namespace {

constexpr size_t kSecretLen = 32;
volatile int sink;
const int index_table[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

void fill_secret(unsigned char *buf)
{
    for (size_t i = 0; i < kSecretLen; i++)
        buf[i] = static_cast<unsigned char>(7 * i + 1);
    constant_time_secret(buf, kSecretLen);
}

int test_secret_dependent_branch(void)
{
    unsigned char secret[kSecretLen];
    fill_secret(secret);
    for (int i = 0; i < (secret[0] & 15); i++)
        sink = i;
    return 1;
}

int test_secret_dependent_index(void)
{
    unsigned char secret[kSecretLen];
    fill_secret(secret);
    sink = index_table[secret[0] & 15];
    return 1;
}

int test_constant_time_control(void)
{
    unsigned char secret[kSecretLen];
    fill_secret(secret);
    uint32_t acc = 0;
    for (size_t i = 0; i < kSecretLen; i++)
        acc |= secret[i];
    sink = constant_time_declassify_u32(acc) != 0 ? 2 : 1;
    return TEST_uint_eq(static_cast<unsigned int>(sink), 2u);
}

int test_declassify_mask(void)
{
    unsigned char secret[kSecretLen];
    fill_secret(secret);
    const uint32_t mask = constant_time_declassify_u32(constant_time_msb_8(secret[0]));
    sink = mask != 0 ? 1 : 2;
    return 1;
}

int test_declassify_u32_identity(void)
{
    const uint32_t values[] = {0, 1, 0xdeadbeef, 0xffffffff};
    int ok = 1;
    for (uint32_t v : values)
        ok &= TEST_uint_eq(constant_time_declassify_u32(v), v);
    return ok;
}

struct ct_mode {
    const char *name;
    const char *test_name;
    int (*fn)(void);
};

const ct_mode modes[] = {
    {"branch", "test_secret_dependent_branch", test_secret_dependent_branch},
    {"index", "test_secret_dependent_index", test_secret_dependent_index},
    {"control", "test_constant_time_control", test_constant_time_control},
    {"mask", "test_declassify_mask", test_declassify_mask},
    {"identity", "test_declassify_u32_identity", test_declassify_u32_identity},
};

}  // namespace

int setup_tests(void)
{
    if (!test_skip_common_options()) {
        test_print_err("Error parsing test options\n");
        return -1;
    }
    if (test_get_argument_count() != 1) {
        test_report_error("Expected one argument, the mode (branch, index, control, mask or "
                          "identity), got %d",
                          test_get_argument_count());
        return -1;
    }
    const char *mode = test_get_argument(0);
    if (!TEST_ptr(mode))
        return -1;
    for (const ct_mode &m : modes)
        if (strcmp(mode, m.name) == 0)
            return test_register_single(m.test_name, m.fn) ? 1 : -1;
    test_report_error("Unknown mode '%s'\n", mode);
    return -1;
}
