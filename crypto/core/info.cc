// Version strings, build information and the built-in directories.
#include <stdio.h>
#include <string.h>

#include "buildinf.h"
#include "tessarn/crypto.h"
#include "internal/files.h"
#include "internal/cpucap.h"
#include "internal/init.h"
#include "internal/platform.h"

namespace {

// Answers queries about the build, the directories and the processor with constant or static
// strings, which callers must not free. TESSARN_info first brings up the base step and then runs
// build_info once to fill the two static buffers. Tessarn_version returns compile-time text except
// for the processor line, where it goes through TESSARN_info so that the buffer is filled before
// it is handed out.
char cpu_info[256];
char seed_sources[512];
CRYPTO_ONCE info_once = CRYPTO_ONCE_STATIC_INIT;

// Appends text to the string in buf, cutting it to fit and keeping the terminator: with size 256
// and 250 characters present, at most 5 more go in. buf must already be terminated, and size must
// not be 0, because size - 1 would wrap.
void append_bounded(char *buf, size_t size, const char *text)
{
    size_t len = strlen(buf);
    if (len >= size - 1)
        return;
    snprintf(buf + len, size - len, "%s", text);
}

void build_info()
{
    const unsigned int *cap = tsrn_cpucap();
    unsigned long long w[5];
    // Joins the 32-bit words in pairs, low word first, so words 2 and 3 become w[1].
    for (int k = 0; k < 5; k++)
        w[k] = (unsigned long long)cap[2 * k] | ((unsigned long long)cap[2 * k + 1] << 32);
    snprintf(cpu_info, sizeof(cpu_info),
             "CPUINFO: TESSARN_ia32cap=0x%.16llx:0x%.16llx:0x%.16llx:0x%.16llx:0x%.16llx", w[0],
             w[1], w[2], w[3], w[4]);
    // The same look-up as the one that applies the override, so that the
    // text never shows a value that was ignored (privileged processes).
    const char *env = tsrn_env_lookup("TESSARN_ia32cap");
    if (env != nullptr) {
        append_bounded(cpu_info, sizeof(cpu_info), " env:");
        append_bounded(cpu_info, sizeof(cpu_info), env);
    }
    if (seed_sources[0] != '\0')
        append_bounded(seed_sources, sizeof(seed_sources), " ");
    append_bounded(seed_sources, sizeof(seed_sources), "os-specific");
}

}  // namespace

extern "C" {

const char *tsrn_default_config_dir(void)
{
    return TESSARN_BUILD_CONFIG_DIR;
}

const char *tsrn_default_modules_dir(void)
{
    return TESSARN_BUILD_MODULES_DIR;
}

const char *tsrn_install_context_name(void)
{
    return "Undefined";
}

const char *TESSARN_info(int type)
{
    if (!TESSARN_init_crypto(TESSARN_INIT_BASE, nullptr))
        return nullptr;
    CRYPTO_THREAD_run_once(&info_once, build_info);
    switch (type) {
    case TESSARN_INFO_CONFIG_DIR:
        return tsrn_default_config_dir();
    case TESSARN_INFO_ENGINES_DIR:
        return nullptr;
    case TESSARN_INFO_MODULES_DIR:
        return tsrn_default_modules_dir();
    case TESSARN_INFO_DSO_EXTENSION:
        return ".so";
    case TESSARN_INFO_DIR_FILENAME_SEPARATOR:
        return "/";
    case TESSARN_INFO_LIST_SEPARATOR:
        return ":";
    case TESSARN_INFO_SEED_SOURCE:
        return seed_sources;
    case TESSARN_INFO_CPU_SETTINGS:
        // Skips the 9-character prefix; Tessarn_version keeps it by returning the whole buffer.
        return cpu_info[0] != '\0' ? cpu_info + strlen("CPUINFO: ") : nullptr;
    case TESSARN_INFO_WINDOWS_CONTEXT:
        return tsrn_install_context_name();
    default:
        return nullptr;
    }
}

const char *Tessarn_version(int type)
{
    switch (type) {
    case TESSARN_VERSION:
        return TESSARN_VERSION_TEXT;
    case TESSARN_CFLAGS:
        return TESSARN_BUILD_COMPILER;
    case TESSARN_BUILT_ON:
        return TESSARN_BUILD_DATE;
    case TESSARN_PLATFORM:
        return TESSARN_BUILD_PLATFORM;
    case TESSARN_DIR:
        return "TESSARNDIR: \"" TESSARN_BUILD_CONFIG_DIR "\"";
    case TESSARN_ENGINES_DIR:
        return "ENGINESDIR: N/A";
    case TESSARN_VERSION_STRING:
    case TESSARN_FULL_VERSION_STRING:
        return TESSARN_VERSION_STR;
    case TESSARN_MODULES_DIR:
        return "MODULESDIR: \"" TESSARN_BUILD_MODULES_DIR "\"";
    case TESSARN_CPU_INFO: {
        // This call is what fills cpu_info; its result only tells whether there is text to return.
        const char *info = TESSARN_info(TESSARN_INFO_CPU_SETTINGS);
        return info != nullptr ? cpu_info : "CPUINFO: N/A";
    }
    case TESSARN_WINCTX:
        return "TSRN_WINCTX: Undefined";
    default:
        return "not available";
    }
}

}  // extern "C"
