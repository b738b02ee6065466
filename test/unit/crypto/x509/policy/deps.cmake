# PKITS certificates, the PKITS policy paths and what NSS vfychain made of
# them (scripts/x509_verify/policy_vfychain.sh); the policy code's own
# header.
tessarn_require_vectors(pkits/certs/TrustAnchorRootCertificate.crt
                        x509_verify/policy/paths.txt x509_verify/policy/expected.txt)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/crypto/x509)
