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
# The tests/*_test.cpp files of the calling folder are linked into one test
# executable per label: <prefix>_tests (label LABEL, default 'unit'),
# <prefix>_process_tests for *_process_test.cpp and <prefix>_gui_tests for
# *_gui_test.cpp. ctest still gets one entry per test case, each run in a
# process of its own. Each such file is also an object library
# <prefix>_<name>, so a folder can give one file compile definitions or
# dependencies. A file that installs a global test environment
# (AddGlobalTestEnvironment) would impose it on the whole executable, so it
# becomes an executable <prefix>_<name> of its own. Every test executable is
# built after the libraries and programs that tests load by name
# (quma_test_modules).
# Test sources are built without optimisation and debug information: they
# are compiled far more often than they run, and the code under test keeps
# the build type's flags.
set(QUMA_TEST_COMPILE_OPTIONS -O0 -g0)

function(quma_tests prefix)
  cmake_parse_arguments(Q "" "LABEL" "LIBS" ${ARGN})
  if(NOT Q_LABEL)
    set(Q_LABEL unit)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  set(groups)
  set(libs ${Q_LIBS} quma_testsupport GTest::gtest GTest::gmock)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(t ${prefix}_${name})
    if(name MATCHES "_process_test$")
      set(group process)
    elseif(name MATCHES "_gui_test$")
      set(group gui)
    else()
      set(group ${Q_LABEL})
    endif()
    file(READ ${src} text)
    if(text MATCHES "AddGlobalTestEnvironment")
      add_executable(${t} ${src})
      target_compile_options(${t} PRIVATE ${QUMA_TEST_COMPILE_OPTIONS})
      target_link_libraries(${t} PRIVATE ${libs})
      quma_register_tests(${t} ${group})
    else()
      add_library(${t} OBJECT ${src})
      target_compile_options(${t} PRIVATE ${QUMA_TEST_COMPILE_OPTIONS})
      target_link_libraries(${t} PUBLIC ${libs})
      list(APPEND groups ${group})
      list(APPEND members_${group} ${t})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    if(group STREQUAL Q_LABEL)
      set(exe ${prefix}_tests)
    else()
      set(exe ${prefix}_${group}_tests)
    endif()
    add_executable(${exe})
    target_link_libraries(${exe} PRIVATE ${members_${group}} ${libs})
    quma_register_tests(${exe} ${group})
  endforeach()
endfunction()

function(quma_register_tests exe label)
  set_target_properties(${exe} PROPERTIES QUMA_TEST_EXECUTABLE ON)
  add_dependencies(${exe} quma_test_modules)
  gtest_discover_tests(${exe} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()

# The libraries and programs that tests load or start by name: every shared
# library and program target of the tree. quma_collect_modules() is called
# once at the end of the top-level CMakeLists.txt.
add_custom_target(quma_test_modules)
function(quma_collect_modules)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(tested ${t} QUMA_TEST_EXECUTABLE)
      if((type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "EXECUTABLE")
         AND NOT tested)
        add_dependencies(quma_test_modules ${t})
      endif()
    endforeach()
  endwhile()
endfunction()

# quma_fuzzers(<prefix> [DIR fuzz] SOURCES ... LIBS ...)
# With QUMA_BUILD_FUZZ (clang): every <DIR>/*_fuzz.cpp of the calling folder
# becomes the libFuzzer target <prefix>_<name>. The library's SOURCES are
# compiled into it so that they are instrumented too.
function(quma_fuzzers prefix)
  if(NOT QUMA_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(Q "" "DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT Q_DIR)
    set(Q_DIR fuzz)
  endif()
  file(GLOB fuzzers ${CMAKE_CURRENT_SOURCE_DIR}/${Q_DIR}/*_fuzz.cpp)
  foreach(src ${fuzzers})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${prefix}_${name} ${src} ${Q_SOURCES})
    target_include_directories(${prefix}_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${prefix}_${name} PRIVATE ${Q_LIBS})
    target_compile_options(${prefix}_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${prefix}_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
endfunction()

# quma_benchmarks(<prefix> LIBS ...)
# With QUMA_BUILD_BENCH: every bench/*_bench.cpp of the calling folder becomes
# the Google Benchmark program <prefix>_<name> (outside ./test).
function(quma_benchmarks prefix)
  if(NOT QUMA_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  file(GLOB benches ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(src ${benches})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${prefix}_${name} ${src})
    target_include_directories(${prefix}_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${prefix}_${name} PRIVATE ${Q_LIBS} benchmark::benchmark)
  endforeach()
endfunction()
