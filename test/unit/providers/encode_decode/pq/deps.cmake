tessarn_require_vectors(
    acvp/ML-DSA-keyGen-FIPS204.json
    acvp/ML-KEM-keyGen-FIPS203.json
    wycheproof/mldsa_44_verify_test.json
    wycheproof/mldsa_65_verify_test.json
    wycheproof/mldsa_87_verify_test.json)
