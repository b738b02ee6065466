// The verification steps that decide the outcome of a test case, named in
// the failure messages so that a failing case points at its step.
#ifndef TESSARN_TEST_X509_VERIFY_STEPS_H
#define TESSARN_TEST_X509_VERIFY_STEPS_H

#include <string>

namespace verify_steps {

enum Step : unsigned {
    kBuild = 0x1,       // chain building and trust
    kSigTime = 0x2,     // signatures and validity periods
    kExtensions = 0x4,  // CA status, path length, critical extensions
    kNames = 0x8,       // name constraints
    kPolicy = 0x10,     // policy cache and tree
};

inline std::string step_names(unsigned steps)
{
    static const char *const names[] = {"chain building", "signatures and validity",
                                        "extension checks", "name constraints", "policy"};
    std::string out;
    for (unsigned i = 0; i < 5; i++)
        if (steps & (1u << i))
            out += (out.empty() ? "" : ", ") + std::string(names[i]);
    return out;
}

}  // namespace verify_steps

#endif
