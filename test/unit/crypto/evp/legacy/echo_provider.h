// A provider that echoes parameters: every key type of the control table
// has a key manager, signature, key exchange and asymmetric cipher named
// after it; whatever parameter an operation context or generation context
// is given is kept in one store, and gets are answered from that store.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tessarn/core.h"

struct EchoValue {
    unsigned int type = 0;
    std::vector<unsigned char> bytes;
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    long long number() const;
};

// The store (one for the process; tests clear it).
std::map<std::string, EchoValue> &echo_store();
void echo_put_text(const std::string &key, const std::string &value);
void echo_put_bytes(const std::string &key, const std::string &value);
void echo_put_int(const std::string &key, int value);

extern "C" int echo_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                                  const TSRN_DISPATCH_ENTRY **out, void **provctx);
