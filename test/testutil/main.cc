// main() of every test program, and the defaults of the optional hooks.
#include <cstdio>

#include "mfail.h"
#include "tessarn/crypto.h"
#include "testutil.h"

// Takes a test program from start to exit code: injector, global init, output streams, framework
// setup, tests, teardown. The weak hooks give way to a test program's own definitions.
__attribute__((weak)) int test_global_init(void)
{
    return 1;
}

__attribute__((weak)) void cleanup_tests(void)
{
}

int test_main(int argc, char *argv[])
{
    if (mfail_install(0) < 0) {
        // Plain stderr, because the test streams are not open yet.
        fputs("MFAIL installation failed - aborting\n", stderr);
        return 1;
    }
    const int init_ok = test_global_init();
    test_streams_open();
    if (!init_ok) {
        test_print_err("Global init failed - aborting\n");
        return 1;
    }
    // Stays 1 unless the tests run, so a failed setup or a printed usage text reaches the pulldown
    // as a failure.
    int code = 1;
    if (test_framework_setup(argc, argv)) {
        const int s = setup_tests();
        if (s > 0) {
            code = test_run_all(argc > 0 ? argv[0] : "");
            cleanup_tests();
            opt_warn_leftover_args();
        } else if (s == 0) {
            opt_usage(test_get_options());
        }
    }
    code = test_framework_pulldown(code);
    test_streams_close();
    TESSARN_cleanup();
    return code;
}

int main(int argc, char *argv[])
{
    return test_main(argc, argv);
}
