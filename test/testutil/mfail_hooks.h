// Connects the injector to the tests' allocation hooks, which sit behind the
// library's allocation functions from before main(). Returns false when the
// library had refused those hooks.
#pragma once

#include <cstddef>

bool mfail_hooks_install();
// The injector's verdict on one request: true fails it.
bool mfail_decide(size_t size, const char *file);
