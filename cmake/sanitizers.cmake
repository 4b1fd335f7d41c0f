# A build under a sanitizer, for the tests: KESTRELVANE_SANITIZER=address (AddressSanitizer with
# UndefinedBehaviorSanitizer, stopping at the first report) or thread (ThreadSanitizer). Every
# target of the tree is instrumented, and every program of it carries the runtime's options, so
# that a test, or a program a test starts, runs the same under ctest, alone or as a child.
set(KESTRELVANE_SANITIZER "" CACHE STRING "Instrument the build: address (with undefined behaviour) or thread")
set_property(CACHE KESTRELVANE_SANITIZER PROPERTY STRINGS "" address thread)
# A module loaded into a program that is not built with the sanitizer (the web process) or ahead
# of its runtime (a preloaded test library) stays uninstrumented.
function(kestrelvane_not_sanitized target)
  if(NOT KESTRELVANE_SANITIZER)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fno-sanitize=all)
  target_link_options(${target} PRIVATE -fno-sanitize=all)
endfunction()
if(NOT KESTRELVANE_SANITIZER)
  return()
endif()

if(KESTRELVANE_SANITIZER STREQUAL "address")
  set(kestrelvane_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(KESTRELVANE_SANITIZER STREQUAL "thread")
  set(kestrelvane_sanitizer_flags -fsanitize=thread)
  # asio's completion of a posted task ends in a memory fence, which ThreadSanitizer does not
  # model and GCC warns of; the hand-off is also ordered by the pool's mutex, which it does see.
  add_compile_options(-Wno-tsan)
else()
  message(FATAL_ERROR "KESTRELVANE_SANITIZER is address or thread, not '${KESTRELVANE_SANITIZER}'")
endif()
add_compile_options(${kestrelvane_sanitizer_flags} -fno-omit-frame-pointer)
add_link_options(${kestrelvane_sanitizer_flags})

# The suppressions file, one section per runtime ("[lsan]"), written out as one file per runtime.
set(suppressions_source ${CMAKE_SOURCE_DIR}/tests/sanitizers/suppressions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${suppressions_source})
set(suppressions_dir ${CMAKE_BINARY_DIR}/sanitizers)
file(STRINGS ${suppressions_source} suppression_lines)
set(section "")
foreach(runtime IN ITEMS asan lsan ubsan tsan)
  set(${runtime}_suppressions "")
endforeach()
foreach(line IN LISTS suppression_lines)
  if(line MATCHES "^\\[([a-z]+)\\]$")
    set(section ${CMAKE_MATCH_1})
  elseif(section AND NOT line MATCHES "^#" AND NOT line STREQUAL "")
    string(APPEND ${section}_suppressions "${line}\n")
  endif()
endforeach()
foreach(runtime IN ITEMS asan lsan ubsan tsan)
  file(WRITE ${suppressions_dir}/${runtime}.supp "${${runtime}_suppressions}")
endforeach()

# The runtime's options, linked into every executable of the tree.
add_library(sanitizer-options OBJECT ${CMAKE_SOURCE_DIR}/tests/sanitizers/default_options.cpp)
target_compile_definitions(sanitizer-options PRIVATE KESTRELVANE_SUPPRESSIONS="${suppressions_dir}")
link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:$<TARGET_OBJECTS:sanitizer-options>>)
