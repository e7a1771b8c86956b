# The C and C++ files of a tree that the tree's own checks read (the order
# of the rooms, the formatter): every .h, .cc, .c and .inc but those of the
# build folders and of the checks' own fixtures, sorted.
#   zeb_tree_sources(<tree> <out-variable>)
function(zeb_tree_sources tree out)
  file(GLOB_RECURSE files RELATIVE "${tree}" LIST_DIRECTORIES false
    "${tree}/*.h" "${tree}/*.cc" "${tree}/*.c" "${tree}/*.inc")
  list(FILTER files EXCLUDE REGEX "^(build[^/]*|python/build|r/src/cmake-build|tests/fixtures|\\.git)/")
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
