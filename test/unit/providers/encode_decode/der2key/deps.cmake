# The decoder tests call one decoder's entries directly and read the
# providers' decoder tables.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/crypto/encode_decode
                                            ${CMAKE_SOURCE_DIR}/providers/encode_decode)
