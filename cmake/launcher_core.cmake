# launcher-core for a project that builds it beside the main build (the fuzz targets): the main
# build's dependencies and sources, in the including project's tree.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS ON)  # statement expressions carry the error-propagation macro
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

set(kestrelvane_repo ${CMAKE_CURRENT_LIST_DIR}/..)
include(${kestrelvane_repo}/cmake/dependencies.cmake)

add_subdirectory(${kestrelvane_repo}/launcher-core ${CMAKE_BINARY_DIR}/launcher-core)
# The fuzz targets include their support header spelled from the repository root.
target_include_directories(launcher-core PUBLIC ${kestrelvane_repo})
