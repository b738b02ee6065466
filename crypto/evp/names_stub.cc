// Legacy cipher and digest name registration: no legacy names exist until
// the high-level API provides them.
#include "internal/init.h"

extern "C" void evp_add_all_ciphers(void) {}
extern "C" void evp_add_all_digests(void) {}
