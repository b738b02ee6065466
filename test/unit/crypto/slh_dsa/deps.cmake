tessarn_require_vectors(
    acvp/SLH-DSA-keyGen-FIPS205.json
    acvp/SLH-DSA-sigGen-FIPS205.prompt.json
    acvp/SLH-DSA-sigGen-FIPS205.expectedResults.json
    acvp/SLH-DSA-sigVer-FIPS205.prompt.json
    acvp/SLH-DSA-sigVer-FIPS205.expectedResults.json)
