# libcurl for the Windows build: Debian ships no mingw build of it, so it is built here from
# Debian's source package of the version that the Linux build links, once per build tree, as a
# static library with OpenSSL for TLS (cmake/windows_openssl.cmake; its trust is the system's
# certificate store, which the client asks libcurl to read) and only what the launcher asks of
# it: HTTP and HTTPS, through proxies; no other protocol, no compression.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/windows_openssl.cmake)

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
  -DCURL_USE_SCHANNEL=OFF
  -DCURL_USE_OPENSSL=ON
  # FindOpenSSL's names for the libraries under mingw.
  -DOPENSSL_INCLUDE_DIR=${kestrelvane_openssl_include_dir}
  -DLIB_EAY=${kestrelvane_openssl_crypto}
  -DSSL_EAY=${kestrelvane_openssl_ssl}
  # No bundle file: the trust is the system's store.
  -DCURL_CA_BUNDLE=none
  -DCURL_CA_PATH=none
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
  DEPENDS openssl-build
  BUILD_BYPRODUCTS ${curl_library})

# Under the name that the Linux build's package gives it.
file(MAKE_DIRECTORY ${curl_install_dir}/include)
add_library(kestrelvane-curl STATIC IMPORTED GLOBAL)
set_target_properties(kestrelvane-curl PROPERTIES
  IMPORTED_LOCATION ${curl_library}
  INTERFACE_INCLUDE_DIRECTORIES ${curl_install_dir}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES
    "${kestrelvane_openssl_ssl};${kestrelvane_openssl_crypto};ws2_32;crypt32;secur32;bcrypt;normaliz;advapi32;user32")
add_dependencies(kestrelvane-curl curl-build)
add_library(CURL::libcurl ALIAS kestrelvane-curl)
