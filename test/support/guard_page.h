// A buffer whose last byte sits right before an inaccessible page, so that
// any read or write past the end faults at once.
#pragma once

#include <cstddef>
#include <cstdint>

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t len);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    uint8_t *data() { return data_; }
    size_t size() const { return len_; }

private:
    uint8_t *map_ = nullptr;
    size_t map_len_ = 0;
    uint8_t *data_ = nullptr;
    size_t len_ = 0;
};
