// A DER element written by hand: tag, definite length (short form, or long
// form up to 65535 bytes) and content. For tests that build structures the
// library then reads.
#ifndef TESSARN_TEST_SUPPORT_DER_WRITER_H
#define TESSARN_TEST_SUPPORT_DER_WRITER_H

#include <cstddef>
#include <vector>

namespace der_writer {

inline std::vector<unsigned char> der(unsigned char tag, const std::vector<unsigned char> &content)
{
    std::vector<unsigned char> out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back((unsigned char)n);
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, (unsigned char)n});
    } else {
        out.insert(out.end(), {0x82, (unsigned char)(n >> 8), (unsigned char)n});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

}  // namespace der_writer

#endif
