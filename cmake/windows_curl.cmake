# libcurl for the Windows build: Debian ships no mingw build of it, so it is built here from
# Debian's source package of the version that the Linux build links, once per build tree, as a
# static library with Schannel (the system's certificate store) for TLS and only what the
# launcher asks of it: HTTP and HTTPS, through proxies; no other protocol, no compression.
include(ExternalProject)

execute_process(
  COMMAND dpkg-query -W -f=\${source:Version} libcurl4-openssl-dev
  OUTPUT_VARIABLE kestrelvane_curl_version
  RESULT_VARIABLE curl_query_result
  ERROR_QUIET)
if(curl_query_result OR kestrelvane_curl_version STREQUAL "")
  message(FATAL_ERROR "libcurl4-openssl-dev is not installed (scripts/install-deps.sh installs it): "
                      "the Windows build takes the version of its libcurl from it")
endif()

set(curl_install_dir ${CMAKE_BINARY_DIR}/curl/install)
set(curl_library ${curl_install_dir}/lib/libcurl.a)
set(curl_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw64.cmake
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${curl_install_dir}
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_CURL_EXE=OFF
  -DBUILD_TESTING=OFF
  -DHTTP_ONLY=ON
  -DCURL_USE_SCHANNEL=ON
  -DCURL_USE_OPENSSL=OFF
  -DCURL_ZLIB=OFF
  -DCURL_BROTLI=OFF
  -DCURL_ZSTD=OFF
  -DUSE_NGHTTP2=OFF
  -DCURL_USE_LIBSSH2=OFF
  -DCURL_USE_LIBPSL=OFF
  -DUSE_LIBIDN2=OFF
  # International host names as the Linux build's libcurl takes them, through the system's own
  # conversion.
  -DUSE_WIN32_IDN=ON
  -DENABLE_UNICODE=ON)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND curl_args -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
ExternalProject_Add(curl-build
  PREFIX ${CMAKE_BINARY_DIR}/curl
  DOWNLOAD_COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/debian-source.sh curl ${kestrelvane_curl_version} <SOURCE_DIR>
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${curl_args}
  BUILD_BYPRODUCTS ${curl_library})

# Under the name that the Linux build's package gives it.
file(MAKE_DIRECTORY ${curl_install_dir}/include)
add_library(kestrelvane-curl STATIC IMPORTED GLOBAL)
set_target_properties(kestrelvane-curl PROPERTIES
  IMPORTED_LOCATION ${curl_library}
  INTERFACE_INCLUDE_DIRECTORIES ${curl_install_dir}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;secur32;bcrypt;normaliz;advapi32")
add_dependencies(kestrelvane-curl curl-build)
add_library(CURL::libcurl ALIAS kestrelvane-curl)
