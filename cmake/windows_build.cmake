# The Windows executable and its test programs, cross-built in a tree of their own beside the
# Linux build (build/windows), so that one build and one test run cover both. Tests that run
# them go through scripts/wine-run.sh with the prefix below.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/windows_suites.cmake)

set(kestrelvane_windows_dir ${CMAKE_BINARY_DIR}/windows)
set(kestrelvane_wine_run ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
set(kestrelvane_wine_prefix ${kestrelvane_windows_dir}/wine-prefix)
set(kestrelvane_windows_launcher ${kestrelvane_windows_dir}/launcher-app/kestrelvane_launcher.exe)

set(windows_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw64.cmake
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE})
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND windows_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
ExternalProject_Add(windows-build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${kestrelvane_windows_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${windows_args}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${kestrelvane_windows_launcher})
