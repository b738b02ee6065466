# safe_math_portable_test.cc includes internal/safe_math.h with the portable
# implementation forced by a macro set before the include; in the same unit
# as safe_math_test.cc the header would be read only once, with one of the
# two implementations. It stays a translation unit of its own.
set_source_files_properties(${d}/safe_math_portable_test.cc PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
