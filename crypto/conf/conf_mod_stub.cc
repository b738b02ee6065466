// Configuration loading at initialisation. The module loader comes with the
// configuration subsystem; until then there is nothing to apply.
#include "internal/init.h"

extern "C" int tsrn_conf_modules_load_file_at_init(const char *, const char *, unsigned long)
{
    return 1;
}
