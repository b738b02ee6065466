# Under memcheck, the padding checks, the implicit-rejection key and the
# CRT exponentiation run with the block and the key marked undefined: a
# branch or memory index derived from them fails the run. GMP makes the key.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
tessarn_ct_harness()
# The positive control: a branch on the sign of a difference of marked
# residues must be reported.
tessarn_ct_harness_control()
