# Precompiled headers: the standard and third-party headers that most files of a
# target include, parsed once per target instead of once per file. They name no
# header of the project, so editing the project's own headers rebuilds only the
# files that include them.
option(ZARNEX_PCH "Precompile the common standard and third-party headers" ON)

# Small on purpose: a large header costs every file the time to load it, which
# outweighs the parse it saves in the files that do not use it.
set(ZARNEX_PCH_STD
  <algorithm> <array> <chrono> <cmath> <complex> <cstddef> <cstdint> <exception> <functional>
  <future> <iostream> <limits> <map> <memory> <mutex> <random> <set> <sstream> <stdexcept>
  <string> <unordered_map> <utility> <vector>)

function(zarnex_precompile target)
  if(ZARNEX_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# A target whose compile flags equal those of `from` uses its precompiled headers.
function(zarnex_precompile_reuse target from)
  if(ZARNEX_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

# Unity builds: a target's sources are compiled in batches of a few files each,
# so the templates they share (gtest, Eigen, the standard library) are parsed,
# instantiated and code-generated once per batch instead of once per file.
option(ZARNEX_UNITY "Compile each target's sources in batches (unity build)" ON)

function(zarnex_unity target batch_size)
  if(ZARNEX_UNITY)
    # Relocatable: the batch files name the sources relative to the source tree,
    # so ccache serves them to every checkout alike (CMake 4.0 and later).
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size}
      UNITY_BUILD_RELOCATABLE ON)
  endif()
endfunction()
