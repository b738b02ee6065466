tessarn_require_vectors(
    acvp/SLH-DSA-keyGen-FIPS205.json
    acvp/SLH-DSA-sigGen-FIPS205.prompt.json
    acvp/SLH-DSA-sigGen-FIPS205.expectedResults.json
    acvp/SLH-DSA-sigVer-FIPS205.prompt.json
    acvp/SLH-DSA-sigVer-FIPS205.expectedResults.json)
# Nettle's SHA-2 and SHAKE serve as the independent oracle of the hash
# family checks.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
