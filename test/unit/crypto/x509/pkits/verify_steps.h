// The verification steps that decide the outcome of a test case, and those
// still built as placeholders that pass everything: cases needing one of
// them are skipped until it lands (the list shrinks as they do).
#ifndef TESSARN_TEST_X509_VERIFY_STEPS_H
#define TESSARN_TEST_X509_VERIFY_STEPS_H

namespace verify_steps {

enum Step : unsigned {
    kBuild = 0x1,       // chain building and trust
    kSigTime = 0x2,     // signatures and validity periods
    kExtensions = 0x4,  // CA status, path length, critical extensions
    kNames = 0x8,       // name constraints
    kPolicy = 0x10,     // policy cache and tree
};

constexpr unsigned kPlaceholders = kSigTime | kExtensions | kNames | kPolicy;

}  // namespace verify_steps

#endif
