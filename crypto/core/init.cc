// Library initialisation: run-once steps selected by option bits, the done
// set, and the configuration load at initialisation.

#include <atomic>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/err.h"
#include "internal/init.h"
#include "internal/cpucap.h"
#include "internal/platform.h"
#include "internal/threads.h"

namespace {

// Brings the library up on demand. TESSARN_init_crypto takes option bits, runs the base step once,
// then runs the steps behind the requested bits and records those bits in done_set, so that later
// calls for them return early. A step pairs a run-once flag with a stored result, which makes its
// first outcome final. The configuration step also reads caller settings through a shared pointer
// that is set under init_lock. The functions at the end build and free such settings.
uint64_t done_set = 0;
int stopped = 0;
int cleanup_requested = 0;

CRYPTO_RWLOCK *done_lock = nullptr;
CRYPTO_RWLOCK *init_lock = nullptr;
// Given a non-null marker before a thread enters the configuration load; a later call on that
// thread sees it and skips the load.
CRYPTO_THREAD_LOCAL in_config_key;

CRYPTO_ONCE base_once = CRYPTO_ONCE_STATIC_INIT;
int base_ok = 0;
// Set once the base step has succeeded: the error queue asks for the base
// step on every use, and then needs no run-once.
std::atomic<bool> base_done{false};

void do_base_steps()
{
    done_lock = CRYPTO_THREAD_lock_new();
    init_lock = CRYPTO_THREAD_lock_new();
    if (done_lock == nullptr || init_lock == nullptr)
        goto err;
    // Part of the base step because tsrn_cpucap asks for that step when the capability vector is
    // not ready.
    TESSARN_cpuid_setup();
    if (!tsrn_thread_stop_key_init())
        goto err;
    if (!CRYPTO_THREAD_init_local(&in_config_key, nullptr))
        goto err;
    // Children of fork() must be able to tell that they are not the parent.
    tsrn_init_fork_handlers();
    // base_ok can be a plain int because callers read it only after the run-once has returned.
    // base_done is atomic because the fast path reads it without the run-once.
    base_ok = 1;
    base_done.store(true, std::memory_order_release);
    return;
err:
    // The run-once is spent even on failure: base_ok stays 0, and later calls that reach the base
    // check fail too.
    CRYPTO_THREAD_lock_free(done_lock);
    CRYPTO_THREAD_lock_free(init_lock);
    done_lock = init_lock = nullptr;
}

// The thread running the base step, while it runs. A failure inside the
// step (a refused allocation) records an error, and the error queue asks
// for the base step again: that thread must get a failure, not wait for its
// own run-once.
std::atomic<CRYPTO_THREAD_ID> base_runner{0};

bool running_base_here()
{
    // Relaxed order is enough, since the answer is true only for a thread that made the store
    // itself.
    return CRYPTO_THREAD_compare_id(base_runner.load(std::memory_order_relaxed),
                                    CRYPTO_THREAD_get_current_id());
}

void do_base()
{
    base_runner.store(CRYPTO_THREAD_get_current_id(), std::memory_order_relaxed);
    do_base_steps();
    base_runner.store(0, std::memory_order_relaxed);
}

// One run-once flag and result per step pair.
struct Step {
    CRYPTO_ONCE once = CRYPTO_ONCE_STATIC_INIT;
    int result = 0;
};
// A load function and its skip function share one Step, so whichever runs first decides. After
// skip_crypto_strings, a later request to load the strings runs nothing and still succeeds,
// because result is already 1.
Step strings_step, tls_strings_step, ciphers_step, digests_step, config_step, async_step;

std::atomic<int (*)(void)> tls_strings_loader{nullptr};

void load_crypto_strings()
{
    ERR_STATE *saved = nullptr;
    // If the error state cannot be set aside, the step fails for good, since the run-once will not
    // call this function again.
    if (!tsrn_err_state_shelve(&saved)) {
        strings_step.result = 0;
        return;
    }
    strings_step.result = tsrn_err_load_crypto_strings();
    tsrn_err_state_unshelve(saved);
}
void skip_crypto_strings() { strings_step.result = 1; }

void load_tls_strings()
{
    // With no loader registered the step still succeeds, and a loader set afterwards is not
    // called. It must therefore be registered before the first request for these strings.
    int (*loader)(void) = tls_strings_loader.load();
    if (loader != nullptr)
        loader();
    tls_strings_step.result = 1;
}
void skip_tls_strings() { tls_strings_step.result = 1; }

void add_ciphers()
{
    evp_add_all_ciphers();
    ciphers_step.result = 1;
}
void skip_ciphers() { ciphers_step.result = 1; }
void add_digests()
{
    evp_add_all_digests();
    digests_step.result = 1;
}
void skip_digests() { digests_step.result = 1; }

// Set only under the initialisation lock, but read by whichever thread wins
// the configuration run-once (possibly one that came without settings).
std::atomic<const TESSARN_INIT_SETTINGS *> config_settings{nullptr};
// Once this is 1, tsrn_conf_load_at_init returns success without loading anything.
int configured = 0;

void load_config() { config_step.result = tsrn_conf_load_at_init(config_settings.load()); }
void skip_config()
{
    tsrn_conf_disable_at_init();
    config_step.result = 1;
}

void init_async() { async_step.result = async_init(); }

// The result check is needed because the run-once itself succeeds on later calls even when fn had
// failed.
bool run_step(Step &s, void (*fn)(void))
{
    return CRYPTO_THREAD_run_once(&s.once, fn) && s.result != 0;
}

}  // namespace

extern "C" {

int tsrn_conf_load_at_init(const TESSARN_INIT_SETTINGS *settings)
{
    if (__atomic_load_n(&configured, __ATOMIC_ACQUIRE))
        return 1;
    const char *filename = settings != nullptr ? settings->filename : nullptr;
    const char *appname = settings != nullptr ? settings->appname : nullptr;
    // The same flags that TESSARN_INIT_new stores, so null settings and fresh settings load alike.
    unsigned long flags = settings != nullptr ? settings->flags : 0x32;
    int ret = tsrn_conf_modules_load_file_at_init(filename, appname, flags);
    // Set whatever ret is, so a configuration that failed to load is not tried again.
    __atomic_store_n(&configured, 1, __ATOMIC_RELEASE);
    return ret;
}

void tsrn_conf_disable_at_init(void)
{
    __atomic_store_n(&configured, 1, __ATOMIC_RELEASE);
}

void tsrn_init_set_tls_strings_loader(int (*loader)(void))
{
    tls_strings_loader.store(loader);
}

int tsrn_init_cleanup_requested(void)
{
    return __atomic_load_n(&cleanup_requested, __ATOMIC_ACQUIRE);
}

int TESSARN_init_crypto(uint64_t opts, const TESSARN_INIT_SETTINGS *settings)
{
    if (__atomic_load_n(&stopped, __ATOMIC_ACQUIRE)) {
        // Raising an error makes the error queue ask for the base step, which would come back
        // here; a base request therefore fails quietly.
        if (!(opts & TESSARN_INIT_BASE))
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_INIT_FAIL);
        return 0;
    }
    if (opts == TESSARN_INIT_BASE && base_done.load(std::memory_order_acquire))
        return 1;
    uint64_t done;
    CRYPTO_atomic_load_u64(&done_set, &done, nullptr);
    // All requested bits must be present: with done_set 0x6, a request for 0x2 returns here, while
    // 0xA goes on because 0x8 is absent. Zero opts match trivially and return 1 without running
    // anything.
    if ((done & opts) == opts)
        return 1;
    if (running_base_here())
        return 0;
    if (!CRYPTO_THREAD_run_once(&base_once, do_base) || !base_ok)
        return 0;
    // A request that contains the base bit ends here whatever other bits it carries, so that bit
    // never reaches done_set.
    if (opts & TESSARN_INIT_BASE)
        return 1;
    CRYPTO_atomic_load_u64(&done_set, &done, done_lock);
    if ((done & opts) == opts)
        return 1;

    // In each pair the skip is tested before the load, so when one call asks for both, the skip
    // wins the shared run-once.
    if ((opts & TESSARN_INIT_SKIP_CRYPTO_STRINGS) && !run_step(strings_step, skip_crypto_strings))
        return 0;
    if ((opts & TESSARN_INIT_CRYPTO_STRINGS) && !run_step(strings_step, load_crypto_strings))
        return 0;
    if ((opts & TESSARN_INIT_SKIP_TLS_STRINGS) && !run_step(tls_strings_step, skip_tls_strings))
        return 0;
    if ((opts & TESSARN_INIT_TLS_STRINGS) && !run_step(tls_strings_step, load_tls_strings))
        return 0;
    if ((opts & TESSARN_INIT_SKIP_CIPHER_NAMES) && !run_step(ciphers_step, skip_ciphers))
        return 0;
    if ((opts & TESSARN_INIT_CIPHER_NAMES) && !run_step(ciphers_step, add_ciphers))
        return 0;
    if ((opts & TESSARN_INIT_SKIP_DIGEST_NAMES) && !run_step(digests_step, skip_digests))
        return 0;
    if ((opts & TESSARN_INIT_DIGEST_NAMES) && !run_step(digests_step, add_digests))
        return 0;
    // Fork handlers: this platform has fork(), so the set-up is real.
    if ((opts & TESSARN_INIT_FORK_HANDLERS) && !tsrn_init_fork_handlers())
        return 0;
    if ((opts & TESSARN_INIT_SKIP_CONFIG) && !run_step(config_step, skip_config))
        return 0;
    // The bits to be written to done_set at the end. A nested call drops the configuration bit,
    // since it has not seen that step finish.
    uint64_t record = opts;
    if (opts & TESSARN_INIT_CONFIG) {
        if (CRYPTO_THREAD_get_local(&in_config_key) != nullptr) {
            // A module that calls back into initialisation while the
            // configuration loads on this thread: do not recurse.
            record &= ~TESSARN_INIT_CONFIG;
        } else {
            static int marker;
            // Must come before the run-once: a nested call that entered the same run-once on this
            // thread would wait for itself.
            if (!CRYPTO_THREAD_set_local(&in_config_key, &marker))
                return 0;
            int ok;
            if (settings == nullptr) {
                ok = CRYPTO_THREAD_run_once(&config_step.once, load_config);
            } else {
                if (!CRYPTO_THREAD_write_lock(init_lock))
                    return 0;
                config_settings.store(settings);
                ok = CRYPTO_THREAD_run_once(&config_step.once, load_config);
                // Cleared only after the run-once returns, which also waits for a load running on
                // another thread. The caller's settings are thus not read after this call has
                // ended.
                config_settings.store(nullptr);
                CRYPTO_THREAD_unlock(init_lock);
            }
            if (!ok || config_step.result < 1)
                return 0;
        }
    }
    if ((opts & TESSARN_INIT_ASYNC_JOBS) && !run_step(async_step, init_async))
        return 0;
    uint64_t ignored;
    // Reached only when the requested steps have succeeded; a failure above returns without
    // recording any bit.
    return CRYPTO_atomic_or_u64(&done_set, record, &ignored, done_lock);
}

void TESSARN_cleanup(void)
{
    // Tears nothing down; it only raises the flag that tsrn_init_cleanup_requested reports.
    __atomic_store_n(&cleanup_requested, 1, __ATOMIC_RELEASE);
}

TESSARN_INIT_SETTINGS *TESSARN_INIT_new(void)
{
    TESSARN_INIT_SETTINGS *s =
        static_cast<TESSARN_INIT_SETTINGS *>(TSRN_zalloc(sizeof(TESSARN_INIT_SETTINGS)));
    if (s != nullptr)
        s->flags = 0x32;
    return s;
}

int TESSARN_INIT_set_config_filename(TESSARN_INIT_SETTINGS *settings, const char *filename)
{
    // The copy is made before the old name is freed, so a failed allocation leaves the settings
    // unchanged. A null name clears the field.
    char *copy = nullptr;
    if (filename != nullptr && (copy = TSRN_strdup(filename)) == nullptr)
        return 0;
    TSRN_free(const_cast<char *>(settings->filename));
    settings->filename = copy;
    return 1;
}

int TESSARN_INIT_set_config_appname(TESSARN_INIT_SETTINGS *settings, const char *appname)
{
    char *copy = nullptr;
    if (appname != nullptr && (copy = TSRN_strdup(appname)) == nullptr)
        return 0;
    TSRN_free(const_cast<char *>(settings->appname));
    settings->appname = copy;
    return 1;
}

void TESSARN_INIT_set_config_file_flags(TESSARN_INIT_SETTINGS *settings, unsigned long flags)
{
    settings->flags = (uint32_t)flags;
}

void TESSARN_INIT_free(TESSARN_INIT_SETTINGS *settings)
{
    if (settings == nullptr)
        return;
    // Both names are copies made by the setters and belong to the settings object.
    TSRN_free(const_cast<char *>(settings->filename));
    TSRN_free(const_cast<char *>(settings->appname));
    TSRN_free(settings);
}

}  // extern "C"
