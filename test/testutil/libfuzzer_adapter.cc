// The fuzz operations of a libFuzzer-style target, for the corpus driver.
#include "corpus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int fuzz_init(int *argc, char ***argv)
{
    if (LLVMFuzzerInitialize != nullptr && LLVMFuzzerInitialize(argc, argv) != 0)
        return -1;
    return 1;
}

int fuzz_run(const uint8_t *data, size_t len)
{
    return LLVMFuzzerTestOneInput(data, len);
}

void fuzz_cleanup(void)
{
}
