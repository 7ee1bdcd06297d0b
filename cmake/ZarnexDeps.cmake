# Third-party dependencies, gathered into one interface target.
find_package(Python 3.11 REQUIRED COMPONENTS Interpreter Development.Module)

if(NOT pybind11_DIR)
  execute_process(COMMAND "${Python_EXECUTABLE}" -m pybind11 --cmakedir
    OUTPUT_VARIABLE _pybind11_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    set(pybind11_DIR "${_pybind11_dir}")
  endif()
endif()
find_package(pybind11 2.10 CONFIG REQUIRED)
if(pybind11_VERSION VERSION_GREATER_EQUAL 2.11)
  message(FATAL_ERROR "pybind11 ${pybind11_VERSION} found; the bindings need the 2.10 line")
endif()

find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(BZip2 REQUIRED)
find_package(Threads REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_path(LIBXC_INCLUDE_DIR xc.h REQUIRED)
find_library(LIBXC_LIBRARY NAMES xc REQUIRED)

# libcint is the compiled library shipped inside the pyscf wheel.
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c "import os, pyscf; print(os.path.join(os.path.dirname(pyscf.__file__), 'lib', 'deps', 'lib'))"
  OUTPUT_VARIABLE ZARNEX_LIBCINT_DIR OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT EXISTS "${ZARNEX_LIBCINT_DIR}/libcint.so")
  message(FATAL_ERROR "libcint not found: pyscf must be installed for ${Python_EXECUTABLE} (looked in '${ZARNEX_LIBCINT_DIR}')")
endif()
add_library(zarnex_libcint SHARED IMPORTED)
set_target_properties(zarnex_libcint PROPERTIES
  IMPORTED_LOCATION "${ZARNEX_LIBCINT_DIR}/libcint.so"
  IMPORTED_NO_SONAME TRUE)
# The installed module finds libcint in the pyscf package beside it; build-tree
# binaries use the copy found here.
set(ZARNEX_MODULE_RPATH "$ORIGIN/pyscf/lib/deps/lib")
if(NOT ZARNEX_LIBCINT_DIR MATCHES "pip-build-env")
  list(APPEND ZARNEX_MODULE_RPATH "${ZARNEX_LIBCINT_DIR}")
endif()

add_library(zarnex_deps INTERFACE)
target_include_directories(zarnex_deps SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR} ${LIBXC_INCLUDE_DIR})
target_link_libraries(zarnex_deps INTERFACE
  Eigen3::Eigen OpenMP::OpenMP_CXX spdlog::spdlog fmt::fmt CURL::libcurl BZip2::BZip2
  Threads::Threads ${LIBXC_LIBRARY} zarnex_libcint)
target_compile_definitions(zarnex_deps INTERFACE SPDLOG_FMT_EXTERNAL)
