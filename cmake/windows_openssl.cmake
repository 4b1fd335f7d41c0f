# OpenSSL for the Windows build's libcurl, so that the Windows executable's TLS verifier is the
# Linux build's. Debian ships no mingw build of it, so it is built here from the upstream tarball
# of Debian's source package, once per build tree, as static libraries only: no programs, no
# tests, no loadable modules or engines, none of the legacy algorithms.
include(ExternalProject)
include(ProcessorCount)

set(openssl_source_dir ${CMAKE_BINARY_DIR}/openssl/src/openssl-build)
set(kestrelvane_openssl_include_dir ${openssl_source_dir}/include)
set(kestrelvane_openssl_crypto ${openssl_source_dir}/libcrypto.a)
set(kestrelvane_openssl_ssl ${openssl_source_dir}/libssl.a)

ProcessorCount(openssl_jobs)
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  set(openssl_jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
elseif(openssl_jobs EQUAL 0)
  set(openssl_jobs 2)
endif()

ExternalProject_Add(openssl-build
  PREFIX ${CMAKE_BINARY_DIR}/openssl
  SOURCE_DIR ${openssl_source_dir}
  DOWNLOAD_COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/debian-upstream-source.sh openssl <SOURCE_DIR>
  BUILD_IN_SOURCE ON
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env CC=gcc-posix
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32-
    no-shared no-tests no-legacy no-engine no-module
  BUILD_COMMAND make -j${openssl_jobs} build_libs
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${kestrelvane_openssl_crypto} ${kestrelvane_openssl_ssl})
