// Fuzz target for the URL parser. The first input byte chooses which parts
// are asked for; the rest is the URL. Checks that a success fills every part
// that was asked for (the path always starting with '/', the port within
// 0..65535 and matching its string) and that a failure leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

void check(bool cond)
{
    if (!cond)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mask = data[0];
    const std::string url(reinterpret_cast<const char *>(data + 1), size - 1);

    char *scheme = nullptr, *user = nullptr, *host = nullptr, *port = nullptr;
    char *path = nullptr, *query = nullptr, *frag = nullptr;
    int port_num = -1;
    char **outs[] = {&scheme, &user, &host, &port, &path, &query, &frag};
    char **args[7];
    for (int i = 0; i < 7; i++)
        args[i] = (mask & (1u << i)) != 0 ? outs[i] : nullptr;
    int *pnum = (mask & 0x80) != 0 ? &port_num : nullptr;

    int ok = TSRN_parse_url(url.c_str(), args[0], args[1], args[2], args[3], pnum, args[4],
                            args[5], args[6]);
    for (int i = 0; i < 7; i++) {
        if (args[i] == nullptr)
            check(*outs[i] == nullptr);
        else
            check((ok == 1) == (*args[i] != nullptr));
    }
    if (ok == 1) {
        if (path != nullptr)
            check(path[0] == '/');
        if (pnum != nullptr)
            check(port_num >= 0 && port_num <= 65535);
        if (pnum != nullptr && port != nullptr)
            check(atoi(port) == port_num);
    } else if (pnum != nullptr) {
        check(port_num == 0);
    }
    for (char **o : outs)
        TSRN_free(*o);
    ERR_clear_error();
    return 0;
}
