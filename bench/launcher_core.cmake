# launcher-core for the projects that build it beside the main build (the fuzz targets and the
# bench probe): the main build's dependencies and sources, in the including project's tree.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS ON)  # statement expressions carry the error-propagation macro
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

set(kestrelvane_repo ${CMAKE_CURRENT_LIST_DIR}/..)
include(${kestrelvane_repo}/cmake/dependencies.cmake)

add_subdirectory(${kestrelvane_repo}/launcher-core ${CMAKE_BINARY_DIR}/launcher-core)
# The probe compiles the program's own sources and the fuzz targets include their support header,
# both spelled from the repository root.
target_include_directories(launcher-core PUBLIC ${kestrelvane_repo})
