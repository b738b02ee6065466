tessarn_require_vectors(
    acvp/ML-DSA-keyGen-FIPS204.json
    acvp/ML-DSA-sigGen-FIPS204.json
    acvp/ML-DSA-sigVer-FIPS204.prompt.json
    acvp/ML-DSA-sigVer-FIPS204.expectedResults.json
    wycheproof/mldsa_44_verify_test.json
    wycheproof/mldsa_65_verify_test.json
    wycheproof/mldsa_87_verify_test.json)

# The seed corpus of the fuzz target's ML-DSA half, which a test replays.
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/mlkem_mldsa_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/mldsa_fuzz_corpus SYMBOLIC)
