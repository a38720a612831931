# The test ClangHeaders: the headers every library includes (base/), the
# published headers (include/) and the headers the fuzz targets include,
# read by clang as one C++20 file (syntax and templates only, no code), so
# that the clang build of the fuzz targets cannot break unseen while the
# everyday build uses GCC. Where clang++ is missing, clang-tidy (the same
# front end, on a new machine of the project) reads them, with one check that
# only warns; a machine with neither skips the test.
#
# cmake -DCLANGXX=<clang++ or empty> -DCLANGTIDY=<clang-tidy or empty>
#       -DROOT=<source> -DOUT=<file to write>
#       -DINCLUDES=<include folders, separated by '|'> -P clangheaders.cmake
if((NOT CLANGXX OR NOT EXISTS "${CLANGXX}") AND (NOT CLANGTIDY OR NOT EXISTS "${CLANGTIDY}"))
  message("neither clang++ nor clang-tidy is installed: skipped")
  return()
endif()

file(GLOB headers RELATIVE ${ROOT} ${ROOT}/base/*.h ${ROOT}/include/*.h)
file(GLOB fuzzers ${ROOT}/*/fuzz/*_fuzz.cpp ${ROOT}/*/*/fuzz/*_fuzz.cpp)
foreach(fuzzer ${fuzzers})
  file(STRINGS ${fuzzer} lines REGEX "^#include \"[^\"]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    list(APPEND headers ${header})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES headers)
list(SORT headers)

set(text "")
foreach(header ${headers})
  string(APPEND text "#include \"${header}\"\n")
endforeach()
file(WRITE ${OUT} "${text}")

# The compiler's own folders (/usr/include) stay out: named again they would
# come before the C++ library's, whose headers reach the C ones behind them.
string(REPLACE "|" ";" folders "${INCLUDES}")
list(REMOVE_DUPLICATES folders)
list(REMOVE_ITEM folders /usr/include /usr/local/include)
set(flags -std=c++20 -fsyntax-only -fPIC -Wall -Wextra -I${ROOT})
foreach(folder ${folders})
  list(APPEND flags -isystem ${folder})
endforeach()
list(LENGTH headers count)
if(CLANGXX AND EXISTS "${CLANGXX}")
  message("${CLANGXX}: ${count} headers")
  execute_process(COMMAND ${CLANGXX} ${flags} ${OUT} RESULT_VARIABLE result)
else()
  message("${CLANGTIDY}: ${count} headers")
  list(REMOVE_ITEM flags -fsyntax-only)
  execute_process(COMMAND ${CLANGTIDY} --quiet --checks=-*,misc-definitions-in-headers ${OUT} -- ${flags}
                  RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang does not compile the headers (${OUT})")
endif()
