// Puts mfail_malloc and mfail_realloc behind the library's allocation
// functions. Returns false when the library refuses new hooks.
#pragma once

bool mfail_hooks_install();
