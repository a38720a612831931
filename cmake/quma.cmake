include(GoogleTest)

# Helpers shared by every folder.

# quma_deliverable(<target> SHARED|EXECUTABLE [SOURCES ...] [LIBS ...]
#                  [EXPORTS include/<Library>.h])
# A deliverable is built from an object library <target>_obj, so that the
# folder's tests can link the same objects without going through the hidden
# exports. Shared deliverables hide everything but their QUMA_EXPORT entries;
# with EXPORTS, the published header is the library's export list (see
# quma_exports).
function(quma_deliverable target kind)
  cmake_parse_arguments(Q "" "EXPORTS" "SOURCES;LIBS" ${ARGN})
  if(NOT Q_SOURCES)
    set(Q_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/stub.cpp)
  endif()
  add_library(${target}_obj OBJECT ${Q_SOURCES})
  target_include_directories(${target}_obj PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target}_obj PUBLIC quma_base quma_platform ${Q_LIBS})
  set_target_properties(${target}_obj PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(kind STREQUAL "SHARED")
    add_library(${target} SHARED $<TARGET_OBJECTS:${target}_obj>)
    set_target_properties(${target} PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  else()
    add_executable(${target} $<TARGET_OBJECTS:${target}_obj>)
  endif()
  target_link_libraries(${target} PUBLIC quma_base quma_platform ${Q_LIBS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(Q_EXPORTS)
    quma_exports(${target} ${Q_EXPORTS} OBJECTS ${target}_obj)
  endif()
endfunction()

# quma_exports(<target> include/<Library>.h [OBJECTS <object library>])
# The published header of a shared library is its one export list: every
# function it declares is an entry, and nothing else is exported.
# - At build time the header is compiled as C and its declarations make
#   <build>/exports/<target>.exports and the linker version script
#   <target>.map, with which the library is linked.
# - The library's own sources are compiled with the header included first, so
#   a definition whose signature differs from the header does not compile.
# - The test <target>_exports compares the library's dynamic symbols with the
#   list, and checks that its objects mark no entry for export that the header
#   lacks.
find_program(QUMA_EXPORT_CC NAMES gcc cc REQUIRED)
find_program(QUMA_READELF NAMES readelf REQUIRED)
set(QUMA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
function(quma_exports target header)
  cmake_parse_arguments(Q "" "OBJECTS" "" ${ARGN})
  if(NOT Q_OBJECTS)
    set(Q_OBJECTS ${target})
  endif()
  get_filename_component(header ${header} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  set(dir ${CMAKE_BINARY_DIR}/exports)
  set(list ${dir}/${target}.exports)
  set(map ${dir}/${target}.map)
  add_custom_command(OUTPUT ${list} ${map}
    COMMAND ${CMAKE_COMMAND} -DCC=${QUMA_EXPORT_CC} -DHEADER=${header} -DROOT=${PROJECT_SOURCE_DIR}
            -DLIST=${list} -DMAP=${map} -P ${QUMA_CMAKE_DIR}/exportlist.cmake
    DEPENDS ${header} ${QUMA_CMAKE_DIR}/exportlist.cmake
    COMMENT "Export list of ${target}")
  add_custom_target(${target}_exportlist DEPENDS ${list} ${map})
  add_dependencies(${target} ${target}_exportlist)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  target_compile_options(${Q_OBJECTS} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${header}>")
  file(GENERATE OUTPUT ${dir}/${target}.objects
       CONTENT "$<JOIN:$<TARGET_OBJECTS:${Q_OBJECTS}>,\n>\n")
  add_test(NAME ${target}_exports
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DREADELF=${QUMA_READELF}
            -DLIBRARY=$<TARGET_FILE:${target}> -DLIST=${list} -DOBJECTS=${dir}/${target}.objects
            -P ${QUMA_CMAKE_DIR}/checkexports.cmake)
  set_tests_properties(${target}_exports PROPERTIES LABELS unit)
endfunction()

# quma_tests(<prefix> LIBS ... [LABEL unit|process|gui])
# Every tests/*_test.cpp of the calling folder becomes its own test
# executable <prefix>_<name>; its cases are registered with ctest one by one.
# Files named *_process_test.cpp get the label 'process', *_gui_test.cpp 'gui'.
function(quma_tests prefix)
  cmake_parse_arguments(Q "" "LABEL" "LIBS" ${ARGN})
  if(NOT Q_LABEL)
    set(Q_LABEL unit)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(t ${prefix}_${name})
    add_executable(${t} ${src})
    target_link_libraries(${t} PRIVATE ${Q_LIBS} quma_testsupport GTest::gtest GTest::gmock)
    set(label ${Q_LABEL})
    if(name MATCHES "_process_test$")
      set(label process)
    elseif(name MATCHES "_gui_test$")
      set(label gui)
    endif()
    gtest_discover_tests(${t} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
