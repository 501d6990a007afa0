# A table as cmake/Layering.cmake writes it, for the tree beside it:
# lower_lib (lower) depends on nothing, inner_lib (lower/inner) on lower_lib,
# upper_lib (upper) on lower_lib; upper/tool.cc belongs to upper_tool, which
# links nothing.
list(APPEND "LIB_lower" lower_lib)
list(APPEND "ALLOWED_lower" )
list(APPEND "LIB_lower/inner" inner_lib)
list(APPEND "ALLOWED_lower/inner" lower)
list(APPEND "LIB_upper" upper_lib)
list(APPEND "ALLOWED_upper" lower)
set("TARGET_upper/tool.cc" upper_tool)
set("ALLOWED_upper/tool.cc" "")
set(FOLDERS lower;lower/inner;upper)
