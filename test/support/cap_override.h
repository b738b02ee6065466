// Forces processor paths in tests: saves the capability vector, lets the test
// clear bits, and puts the vector back when the scope ends.
#pragma once

#include <array>

#include "internal/cpucap.h"

class TsrnCapScope {
public:
    TsrnCapScope();
    ~TsrnCapScope();
    TsrnCapScope(const TsrnCapScope &) = delete;
    TsrnCapScope &operator=(const TsrnCapScope &) = delete;

    // Clears one bit of one word.
    void clear(int word, int bit);
    // Clears every processor-specific bit: only portable paths remain
    // (word 0 bit 10, the "probed" marker, stays set).
    void clear_all();
    // Sets the whole vector.
    void set(const std::array<unsigned int, TSRN_CAP_WORDS> &words);
    // The vector as it was when the scope began.
    const std::array<unsigned int, TSRN_CAP_WORDS> &saved() const { return saved_; }

private:
    std::array<unsigned int, TSRN_CAP_WORDS> saved_{};
};
