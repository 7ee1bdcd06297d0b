# Optimised build with warnings.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

# Architecture flags of the library: "host" (default) tunes for what the build
# machine has (AVX2/FMA when present), "portable" adds none (the kernels then take
# their plain path), anything else is used as the flags themselves.
set(ZARNEX_ARCH "host" CACHE STRING "Architecture flags: host, portable, or the compiler flags to use")
set(ZARNEX_ARCH_FLAGS "")
if(ZARNEX_ARCH STREQUAL "host")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND EXISTS /proc/cpuinfo)
    file(READ /proc/cpuinfo _zarnex_cpuinfo)
    if(_zarnex_cpuinfo MATCHES " avx2" AND _zarnex_cpuinfo MATCHES " fma" AND _zarnex_cpuinfo MATCHES " bmi2")
      set(ZARNEX_ARCH_FLAGS -march=x86-64-v3)
    endif()
  endif()
elseif(NOT ZARNEX_ARCH STREQUAL "portable")
  separate_arguments(ZARNEX_ARCH_FLAGS UNIX_COMMAND "${ZARNEX_ARCH}")
endif()
message(STATUS "pyzarnex architecture flags (ZARNEX_ARCH=${ZARNEX_ARCH}): ${ZARNEX_ARCH_FLAGS}")

function(zarnex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter ${ZARNEX_ARCH_FLAGS})
endfunction()

# Warnings only: for code that must build without the architecture flags.
function(zarnex_warnings_portable target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
