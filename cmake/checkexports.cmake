# Run as a test: the dynamic symbols that a library defines must be exactly
# its export list, and every entry that its own objects mark for export must
# be on that list (an entry missing from the header would otherwise be hidden
# by the version script without anyone noticing).
#   cmake -DNM=<nm> -DREADELF=<readelf> -DLIBRARY=<lib.so> -DLIST=<X.exports> -DOBJECTS=<file listing objects>
#         -P checkexports.cmake
file(STRINGS ${LIST} expected)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual)
foreach(line IN LISTS lines)
  # Unique objects ('u': one definition in the whole process) and names of
  # the C++ standard library are no entries: a version script cannot make
  # the first local, and sanitizer builds keep constants of the second
  # (std::piecewise_construct) that other builds drop.
  if(line MATCHES "^([^ ]+) ([A-Za-z])")
    set(name ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_2 STREQUAL "u" AND NOT name MATCHES "^_ZN?St")
      list(APPEND actual ${name})
    endif()
  endif()
endforeach()
list(SORT actual)

set(failed FALSE)
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
if(actual)
  list(REMOVE_ITEM missing ${actual})
endif()
if(extra)
  string(REPLACE ";" "\n  " t "${extra}")
  message(SEND_ERROR "${LIBRARY} exports symbols that are not on its list:\n  ${t}")
endif()
if(missing)
  string(REPLACE ";" "\n  " t "${missing}")
  message(SEND_ERROR "${LIBRARY} lacks entries of its list:\n  ${t}")
endif()

# Entries marked for export in the library's own objects: global, default
# visibility, defined. Weak symbols (template instances of the standard
# library) are not entries and are left out.
if(OBJECTS)
  file(STRINGS ${OBJECTS} objects)
  set(marked)
  foreach(object IN LISTS objects)
    execute_process(COMMAND ${READELF} -sW ${object} OUTPUT_VARIABLE out)
    string(REPLACE "\n" ";" lines "${out}")
    foreach(line IN LISTS lines)
      # Num: Value Size Type Bind Vis Ndx Name
      if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ (FUNC|OBJECT) +GLOBAL +DEFAULT +[0-9]+ ([^ ]+)$")
        set(name ${CMAKE_MATCH_2})
        if(NOT name MATCHES "^_ZN?St")
          list(APPEND marked ${name})
        endif()
      endif()
    endforeach()
  endforeach()
  set(unlisted ${marked})
  list(REMOVE_ITEM unlisted ${expected})
  if(unlisted)
    list(REMOVE_DUPLICATES unlisted)
    string(REPLACE ";" "\n  " t "${unlisted}")
    message(SEND_ERROR "entries defined for export but not in the published header:\n  ${t}")
  endif()
endif()
list(LENGTH expected n)
message(STATUS "${n} entries, as listed")
