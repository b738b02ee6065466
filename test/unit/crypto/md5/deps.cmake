target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
target_compile_definitions(${tname} PRIVATE
    HASH_VECTORS_DIR="${CMAKE_SOURCE_DIR}/../shared/vectors/wycheproof")
