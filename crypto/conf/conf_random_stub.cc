// Placeholder for the random generators' configuration module: a "random"
// section is accepted and nothing is applied until they register their own.
#include "internal/conf.h"

namespace {

int random_stub_init(CONF_IMODULE *, const CONF *) { return 1; }
void random_stub_finish(CONF_IMODULE *) {}

}  // namespace

extern "C" int tsrn_random_conf_module_add(void)
{
    return CONF_module_register("random", random_stub_init, random_stub_finish);
}
