# Include folders that hold only what a library may use. Includes keep their spelling from the
# repository root ("launcher-core/patch/patch.hpp"), but a library whose include folders do not hold
# another library's files cannot include them.
include_guard(GLOBAL)

# kestrelvane_include_root(<variable> <name> <path>...): makes the folder <name> in the build tree
# in which each <path> (a folder or a file, relative to the repository root) stands, as a link,
# at its own relative path, and nothing else does; sets <variable> to the folder.
function(kestrelvane_include_root variable name)
  get_filename_component(repository ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${repository}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  set(${variable} ${root} PARENT_SCOPE)
endfunction()
