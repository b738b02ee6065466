// Helpers shared by the property sources.
#ifndef TESSARN_CRYPTO_PROPERTY_LOCAL_H
#define TESSARN_CRYPTO_PROPERTY_LOCAL_H

#include <string.h>

namespace tsrn_prop {

// Error data quotes the caller's text back from the point of failure.
// Property strings can carry values a caller would rather not see in logs,
// so at most kEchoMax bytes are quoted, followed by "..." when cut.
constexpr size_t kEchoMax = 48;

class EchoText {
public:
    explicit EchoText(const char *s) : EchoText(s, strnlen(s, kEchoMax + 1)) {}
    EchoText(const char *s, size_t n)
    {
        if (n > kEchoMax) {
            memcpy(buf_, s, kEchoMax);
            memcpy(buf_ + kEchoMax, "...", 4);
        } else {
            memcpy(buf_, s, n);
            buf_[n] = '\0';
        }
    }
    const char *str() const { return buf_; }

private:
    char buf_[kEchoMax + 4];
};

}  // namespace tsrn_prop

#endif
