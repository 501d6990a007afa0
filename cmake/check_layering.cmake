# Fails when a product source includes a header of a library its target does
# not depend on, or a header from outside the product libraries (tests, fuzz,
# benchmarks). The table of folders and allowed dependencies comes from the
# targets themselves (cmake/Layering.cmake writes it at configure time).
#
#   cmake -DTABLE=<build>/layering_table.cmake -DSOURCE_DIR=<tree> -P check_layering.cmake
cmake_minimum_required(VERSION 3.25)
include("${TABLE}")

# The library folder a repository path belongs to: the deepest one holding it,
# or "" when none does.
function(owner_folder path out)
  set(best "")
  foreach(folder IN LISTS FOLDERS)
    string(LENGTH "${folder}" len)
    string(LENGTH "${best}" best_len)
    if(len GREATER best_len)
      string(FIND "${path}" "${folder}/" at)
      if(at EQUAL 0)
        set(best "${folder}")
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The top-level folders of the tree: a quoted include starting with one of
# them names a file of this repository.
file(GLOB entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(top_dirs "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE_DIR}/${entry}" AND NOT entry MATCHES "^\\.|^build")
    list(APPEND top_dirs "${entry}")
  endif()
endforeach()

set(found "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cc"
       "${SOURCE_DIR}/${folder}/*.c" "${SOURCE_DIR}/${folder}/*.inc")
  foreach(file IN LISTS files)
    if(DEFINED "ALLOWED_${file}")
      set(allowed ${ALLOWED_${file}})
      set(who "${TARGET_${file}}")
    else()
      set(allowed ${ALLOWED_${folder}})
      set(who "${LIB_${folder}}")
      list(JOIN who ", " who)
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    unset(content)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "\"([^\"]+)\"")
        continue()
      endif()
      set(header "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "/.*" "" top "${header}")
      if(NOT top IN_LIST top_dirs OR header STREQUAL top)
        continue()
      endif()
      owner_folder("${header}" owner)
      if(owner STREQUAL folder OR (NOT owner STREQUAL "" AND owner IN_LIST allowed))
        continue()
      endif()
      # Only now read the whole file, for the line number: the newlines
      # before the first occurrence of the line.
      if(NOT DEFINED content)
        file(READ "${SOURCE_DIR}/${file}" content)
      endif()
      string(FIND "${content}" "${line}" at)
      string(SUBSTRING "${content}" 0 ${at} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines number)
      math(EXPR number "${number} + 1")
      if(owner STREQUAL "")
        string(APPEND found "${file}:${number}: \"${header}\" is in no product library\n")
      else()
        set(owner_libs ${LIB_${owner}})
        list(JOIN owner_libs " or " owner_libs)
        string(APPEND found "${file}:${number}: \"${header}\" belongs to ${owner_libs}, which ${who} does not link\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT found STREQUAL "")
  # One line per finding, file:line first, unwrapped.
  message(NOTICE "${found}")
  message(FATAL_ERROR "includes across undeclared library dependencies (above): declare the dependency "
                      "with target_link_libraries, or move the code.")
endif()
