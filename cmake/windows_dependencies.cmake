# The Windows build's libraries. Debian has no mingw builds of them, but fmt, toml++, Boost.URL,
# nlohmann-json and Asio build from Debian's own headers. The cross compiler sees those headers
# through a folder that holds only them, never /usr/include itself, whose glibc headers would
# shadow mingw's.
set(kestrelvane_windows_headers ${CMAKE_BINARY_DIR}/windows-headers)
file(MAKE_DIRECTORY ${kestrelvane_windows_headers})
foreach(entry fmt toml++ boost nlohmann asio asio.hpp)
  if(NOT EXISTS ${kestrelvane_windows_headers}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${kestrelvane_windows_headers}/${entry} SYMBOLIC)
  endif()
endforeach()

find_package(Threads REQUIRED)

# Targets under the names that the Linux build's packages give them, so that the libraries'
# users read the same on both.
add_library(kestrelvane-windows-headers INTERFACE)
target_include_directories(kestrelvane-windows-headers SYSTEM INTERFACE ${kestrelvane_windows_headers})

add_library(kestrelvane-fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/windows/fmt.cpp)
target_link_libraries(kestrelvane-fmt PUBLIC kestrelvane-windows-headers)
add_library(fmt::fmt ALIAS kestrelvane-fmt)

add_library(kestrelvane-boost-url STATIC ${CMAKE_CURRENT_LIST_DIR}/windows/boost_url.cpp)
target_link_libraries(kestrelvane-boost-url PUBLIC kestrelvane-windows-headers)
target_compile_definitions(kestrelvane-boost-url PUBLIC BOOST_URL_NO_LIB BOOST_ALL_NO_LIB)
add_library(Boost::url ALIAS kestrelvane-boost-url)

# toml++ compiled without its own assertions in every build type, as Debian's library that the
# Linux build links is. One of them (in the key reader of toml++ 3.3) does not hold for text that
# the reader goes on to refuse as a syntax error, a line of many "[" for one: with it, a Debug
# build would abort on such a file instead of reporting it.
add_library(kestrelvane-toml INTERFACE)
target_link_libraries(kestrelvane-toml INTERFACE kestrelvane-windows-headers)
target_compile_definitions(kestrelvane-toml INTERFACE TOML_HEADER_ONLY=1)
# A function-like macro, which compile definitions cannot carry.
target_compile_options(kestrelvane-toml INTERFACE "-DTOML_ASSERT(expr)=static_assert(true)")
add_library(PkgConfig::TOMLPP ALIAS kestrelvane-toml)

add_library(kestrelvane-json INTERFACE)
target_link_libraries(kestrelvane-json INTERFACE kestrelvane-windows-headers)
add_library(nlohmann_json::nlohmann_json ALIAS kestrelvane-json)

# Asio's Windows side needs the socket libraries even for a thread pool.
add_library(kestrelvane-asio INTERFACE)
target_link_libraries(kestrelvane-asio INTERFACE kestrelvane-windows-headers ws2_32 mswsock)
add_library(kestrelvane::asio ALIAS kestrelvane-asio)

# libcurl, the HTTP client of both builds.
include(${CMAKE_CURRENT_LIST_DIR}/windows_curl.cmake)
