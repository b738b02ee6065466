// CRYPTO_memcmp: zero for equal inputs, non-zero for a single flipped byte
// at the start, the middle or the end, over lengths 0, 1, 16 and 64.
#include <cstring>

#include "tessarn/crypto.h"
#include "testutil.h"

namespace {

struct memcmp_case {
    size_t len;
    int flip;  // index of the inverted byte, -1 for none
};

const memcmp_case cases[] = {
    {0, -1},  {1, -1},  {1, 0},    {16, -1},  {16, 0},  {16, 8},
    {16, 15}, {64, -1}, {64, 0},   {64, 31},  {64, 63},
};

int test_crypto_memcmp(int i)
{
    const memcmp_case &c = cases[i];
    unsigned char buf[128];
    memset(buf, 0, sizeof(buf));
    for (size_t j = 0; j < c.len; j++)
        buf[j] = buf[64 + j] = static_cast<unsigned char>(7 * j + 1);
    if (c.flip >= 0)
        buf[c.flip] = static_cast<unsigned char>(~buf[c.flip]);
    const int differs = CRYPTO_memcmp(buf + 64, buf, c.len) != 0;
    return TEST_int_eq(differs, c.flip >= 0);
}

}  // namespace

int setup_tests(void)
{
    ADD_ALL_TESTS(test_crypto_memcmp, static_cast<int>(sizeof(cases) / sizeof(cases[0])));
    return 1;
}
