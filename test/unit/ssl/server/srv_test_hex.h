// Hex texts of the server tests' fixtures as bytes.
#pragma once

#include <string>
#include <vector>

inline std::vector<unsigned char> srv_hex(const std::string &h)
{
    std::vector<unsigned char> b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}
