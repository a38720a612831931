# Run as a script at build time: makes the export list of one library from its
# published header, and the linker version script that exports exactly it.
#   cmake -DCC=<gcc> -DHEADER=<include/X.h> -DROOT=<source dir> -DLIST=<X.exports>
#         -DMAP=<X.map> -P exportlist.cmake
# The header is compiled as C with -aux-info, which prints one prototype per
# function declared; only the prototypes of the header itself count (a header
# may include another library's header for its records).
get_filename_component(work ${LIST} DIRECTORY)
set(aux ${LIST}.aux)
execute_process(
  COMMAND ${CC} -x c -std=c11 -fsyntax-only -I${ROOT} -aux-info ${aux} -include ${HEADER} /dev/null
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${HEADER} is not a valid C header:\n${err}")
endif()
file(STRINGS ${aux} lines)
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^/\\* ([^:]+):[0-9]+:N?C \\*/ extern [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*) \\(")
    if(CMAKE_MATCH_1 STREQUAL HEADER)
      list(APPEND names ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "${HEADER} declares no entry")
endif()
list(SORT names)
list(REMOVE_DUPLICATES names)
list(JOIN names "\n" text)
file(WRITE ${LIST}.new "${text}\n")
file(COPY_FILE ${LIST}.new ${LIST} ONLY_IF_DIFFERENT)
list(JOIN names ";\n    " body)
file(WRITE ${MAP}.new "{\n  global:\n    ${body};\n  local:\n    *;\n};\n")
file(COPY_FILE ${MAP}.new ${MAP} ONLY_IF_DIFFERENT)
file(REMOVE ${aux} ${LIST}.new ${MAP}.new)
