# Compiler flags shared by every target.

add_compile_options(-Wall -Wextra -Werror -Wformat=2)

# Product code (libraries and programs, not tests, fuzz harnesses or
# benchmarks) is held to stricter warnings: shadowed names, implicit narrowing
# and sign changes, and functions with external linkage but no declaration.
# The top-level CMakeLists.txt applies them to the product folders only.
set(SMX_PRODUCT_WARNINGS -Wshadow -Wconversion -Wsign-conversion -Wmissing-declarations)

# Declare the OpenSSL 3.0 API level: functions deprecated in 3.0 then carry the
# deprecated attribute, and -Werror turns every use into a build error. The one
# file that truly needs a deprecated call opts out with
# smx_allow_deprecated(<source>), in the folder of the target that compiles it.
add_compile_definitions(OPENSSL_API_COMPAT=30000)

function(smx_allow_deprecated)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wno-error=deprecated-declarations;-Wno-deprecated-declarations")
endfunction()

if(SMX_FUZZ)
  # libFuzzer needs clang. Every library a fuzz target links is compiled with
  # coverage counters and the sanitizers, so the fuzzer is guided by branches
  # inside the parsers (not only by the harness) and AddressSanitizer sees
  # their memory errors; -fsanitize=fuzzer (libFuzzer's main) is added only
  # to the fuzz programs themselves (fuzz/CMakeLists.txt).
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SMX_FUZZ needs clang: CC=clang CXX=clang++ cmake ... -DSMX_FUZZ=ON")
  endif()
  if(NOT SMX_SANITIZE STREQUAL "" AND NOT SMX_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "SMX_FUZZ already uses AddressSanitizer; SMX_SANITIZE must be empty or address")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(SMX_SANITIZE STREQUAL "address")
  set(_smx_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(SMX_SANITIZE STREQUAL "thread")
  set(_smx_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT SMX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SMX_SANITIZE must be empty, address or thread")
endif()
if(_smx_san)
  add_compile_options(${_smx_san})
  add_link_options(${_smx_san})
endif()
