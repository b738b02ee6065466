// main() of every test program, and the defaults of the optional hooks.
#include "testutil.h"

__attribute__((weak)) int test_global_init(void)
{
    return 1;
}

__attribute__((weak)) void cleanup_tests(void)
{
}

__attribute__((weak)) const option_entry *test_get_options(void)
{
    return test_common_options_table();
}

int main(int argc, char *argv[])
{
    return test_main(argc, argv);
}
