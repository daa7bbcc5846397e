# Sanitizer builds, each in a build folder of its own:
#   TROVEMARK_SANITIZE  every program and test with AddressSanitizer and UndefinedBehaviorSanitizer;
#                       undefined behaviour stops the program, so a test that meets it fails.
#   TROVEMARK_FUZZ      the same, with clang's coverage for libFuzzer, and the fuzz targets.
option(TROVEMARK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TROVEMARK_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(TROVEMARK_SANITIZE OR TROVEMARK_FUZZ)
  set(TM_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # Line tables are all a report needs; full debug information would make the build half again
  # as long.
  add_compile_options(${TM_SANITIZERS} -g1)
  # The sanitizer's dlopen stands between a program and the loader, so a RUNPATH, which
  # serves only its own object's calls, would no longer find the bundle's libraries: an
  # old-style RPATH serves every call.
  add_link_options(-fsanitize=address,undefined -Wl,--disable-new-dtags)
endif()
if(TROVEMARK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
