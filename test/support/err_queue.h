// Reading the calling thread's error queue in tests.
#ifndef TESSARN_TEST_SUPPORT_ERR_QUEUE_H
#define TESSARN_TEST_SUPPORT_ERR_QUEUE_H

#include <string>
#include <utility>

#include "tessarn/err.h"

namespace tsrn_test {

// Library and reason of the newest error, left on the queue.
inline std::pair<int, int> last_error()
{
    unsigned long e = ERR_peek_last_error();
    return {ERR_GET_LIB(e), ERR_GET_REASON(e)};
}

// Empties the queue; whether it held an error with this library and reason.
inline bool has_error(int lib, int reason)
{
    unsigned long e;
    bool found = false;
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == lib && ERR_GET_REASON(e) == reason)
            found = true;
    return found;
}

// The newest error's library, reason and text data, left on the queue.
struct LastErrorData {
    int lib = 0, reason = 0;
    std::string data;
};

inline LastErrorData last_error_data()
{
    const char *data = nullptr;
    int flags = 0;
    const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    LastErrorData r{ERR_GET_LIB(e), ERR_GET_REASON(e), ""};
    if (data != nullptr && (flags & ERR_TXT_STRING) != 0)
        r.data = data;
    return r;
}

}  // namespace tsrn_test

#endif
