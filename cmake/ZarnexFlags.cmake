# Optimised build with warnings; AVX2/FMA when the build machine has them.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

set(ZARNEX_ARCH_FLAGS "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND EXISTS /proc/cpuinfo)
  file(READ /proc/cpuinfo _zarnex_cpuinfo)
  if(_zarnex_cpuinfo MATCHES " avx2" AND _zarnex_cpuinfo MATCHES " fma" AND _zarnex_cpuinfo MATCHES " bmi2")
    set(ZARNEX_ARCH_FLAGS -march=x86-64-v3)
  endif()
endif()

function(zarnex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter ${ZARNEX_ARCH_FLAGS})
endfunction()
