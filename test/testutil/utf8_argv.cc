// Arguments arrive as UTF-8 bytes here and the shell has expanded wildcards,
// so the argument vector is used as the run time gave it.
#include "testutil.h"

void win32_utf8_argv(int *, char ***)
{
}
