// Password reading through a reader the application installs: length
// limits, the optional second entry for verification, and wiping of every
// copy that is not handed back.
#include <string.h>

#include <atomic>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"

namespace {

// Install the reader before threads read passwords.
std::atomic<EVP_PASSWORD_READER *> g_reader{nullptr};
std::atomic<void *> g_reader_arg{nullptr};
constexpr int kMaxPassword = 511;

}  // namespace

extern "C" {

void EVP_set_password_reader(EVP_PASSWORD_READER *reader, void *arg)
{
    g_reader_arg.store(arg, std::memory_order_relaxed);
    g_reader.store(reader, std::memory_order_release);
}

int EVP_ReadPasswordString(char *buf, int minlen, int maxlen, const char *prompt, int verify)
{
    EVP_PASSWORD_READER *reader = g_reader.load(std::memory_order_acquire);
    void *arg = g_reader_arg.load(std::memory_order_relaxed);
    if (buf == nullptr || maxlen <= 0 || reader == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
        return -1;
    }
    if (prompt == nullptr)
        prompt = EVP_GetPasswordPrompt();
    // At most 511 characters and the terminator.
    int cap = maxlen - 1 < kMaxPassword ? maxlen - 1 : kMaxPassword;
    char again[kMaxPassword + 1];
    int ret = -1;
    buf[0] = '\0';
    if (reader(buf, cap + 1, prompt, 0, arg) >= 0) {
        buf[cap] = '\0';
        int len = static_cast<int>(strlen(buf));
        ret = len >= minlen ? 0 : -1;
        if (ret == 0 && verify) {
            again[0] = '\0';
            ret = reader(again, cap + 1, prompt, 1, arg) >= 0 ? 0 : -1;
            again[cap] = '\0';
            if (ret == 0 && strcmp(buf, again) != 0)
                ret = -1;
        }
    }
    TESSARN_wipe(again, sizeof(again));
    if (ret != 0)
        TESSARN_wipe(buf, static_cast<size_t>(maxlen));
    return ret;
}

}  // extern "C"
