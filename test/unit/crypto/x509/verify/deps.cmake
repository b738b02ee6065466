# The chains made by certtool (scripts/x509_verify/regenerate.sh) and the
# step interface of the verification code.
tessarn_require_vectors(x509_verify/expected.txt x509_verify/root.pem x509_verify/inter.pem
                        x509_verify/leaf.pem x509_verify/crowd.pem x509_verify/crowd_leaf.pem)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/crypto/x509)
