# Fails when a product library defines, or a product source declares, a test
# hook (a name with "ForTesting" or "_for_testing"): hooks live in test-only
# targets, where no product program can reach them.
#
#   cmake -DNM=<nm> -DLIBS=<lib>|<lib>... -DSOURCE_DIR=<tree> -P product_hooks.cmake
set(pattern "ForTesting|_for_testing")
set(found "")

string(REPLACE "|" ";" libs "${LIBS}")
foreach(lib IN LISTS libs)
  # grep, not a CMake regex over the whole symbol table: that takes seconds.
  execute_process(COMMAND "${NM}" --defined-only -C "${lib}"
                  COMMAND grep -E "${pattern}"
                  OUTPUT_VARIABLE hits RESULTS_VARIABLE results ERROR_QUIET)
  list(GET results 0 nm_result)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${lib}")
  endif()
  string(REGEX REPLACE "\n$" "" hits "${hits}")
  string(REPLACE "\n" ";" hits "${hits}")
  foreach(hit IN LISTS hits)
    string(APPEND found "  ${lib}: ${hit}\n")
  endforeach()
endforeach()

set(product_dirs app crypto extension libs libs_MAC platform ZODKit)
foreach(dir IN LISTS product_dirs)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${dir}/*.h" "${SOURCE_DIR}/${dir}/*.cc")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" hits REGEX "${pattern}")
    foreach(hit IN LISTS hits)
      string(APPEND found "  ${source}: ${hit}\n")
    endforeach()
  endforeach()
endforeach()

if(NOT found STREQUAL "")
  message(FATAL_ERROR "test hooks in product code:\n${found}")
endif()
