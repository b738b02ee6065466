// DER building blocks shared by the attribute certificate tests.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// One element: tag, length (short form or one length byte) and body.
inline std::vector<unsigned char> tlv(unsigned char tag, const std::vector<unsigned char> &body)
{
    std::vector<unsigned char> out{tag};
    if (body.size() >= 0x80)
        out.push_back(0x81);
    out.push_back(static_cast<unsigned char>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A dNSName GeneralName.
inline std::vector<unsigned char> dns(const std::string &s)
{
    return tlv(0x82, std::vector<unsigned char>(s.begin(), s.end()));
}
