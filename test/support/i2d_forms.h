// The three ways an i2d-style writer is called: measured (no output), into
// a buffer it allocates, and in place (the pointer left past the bytes, the
// byte after them untouched).
#ifndef TESSARN_TEST_SUPPORT_I2D_FORMS_H
#define TESSARN_TEST_SUPPORT_I2D_FORMS_H

#include <gtest/gtest.h>

#include <vector>

#include "tessarn/crypto.h"

template <typename T>
void expect_i2d_forms(int (*i2d)(const T *, unsigned char **), const T *obj,
                      const std::vector<unsigned char> &want)
{
    const int n = static_cast<int>(want.size());
    EXPECT_EQ(i2d(obj, nullptr), n);
    unsigned char *allocated = nullptr;
    ASSERT_EQ(i2d(obj, &allocated), n);
    EXPECT_EQ(std::vector<unsigned char>(allocated, allocated + n), want);
    TSRN_free(allocated);
    std::vector<unsigned char> in_place(want.size() + 1, 0xAA);
    unsigned char *p = in_place.data();
    ASSERT_EQ(i2d(obj, &p), n);
    EXPECT_EQ(p, in_place.data() + n);
    EXPECT_EQ(std::vector<unsigned char>(in_place.begin(), in_place.end() - 1), want);
    EXPECT_EQ(in_place.back(), 0xAA);
}

#endif
