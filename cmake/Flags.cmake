# Compiler flags shared by every target.

add_compile_options(-Wall -Wextra -Werror -Wformat=2)

# Declare the OpenSSL 3.0 API level: functions deprecated in 3.0 then carry the
# deprecated attribute, and -Werror turns every use into a build error. The one
# file that truly needs a deprecated call opts out with
# smx_allow_deprecated(<source>... [TARGET_DIRECTORY <target>]). Source
# properties are seen only by targets of the directory that sets them: a
# folder adding sources to a target made in its parent names that target.
add_compile_definitions(OPENSSL_API_COMPAT=30000)

function(smx_allow_deprecated)
  cmake_parse_arguments(A "" "TARGET_DIRECTORY" "" ${ARGN})
  set(scope "")
  if(A_TARGET_DIRECTORY)
    set(scope TARGET_DIRECTORY ${A_TARGET_DIRECTORY})
  endif()
  set_source_files_properties(${A_UNPARSED_ARGUMENTS} ${scope}
    PROPERTIES COMPILE_OPTIONS "-Wno-error=deprecated-declarations;-Wno-deprecated-declarations")
endfunction()

if(SMX_SANITIZE STREQUAL "address")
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
