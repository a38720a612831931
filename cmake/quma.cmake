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

# quma_precompile(<target> CORE|WIDGETS)
# The standard and Qt headers that nearly every file of a Qt-heavy target
# includes are compiled once per target instead of once per file: about half
# of such a target's compile time. Not for targets whose files are compiled
# with a forced first include (the export lists): a precompiled header must
# come first. A file with compile options of its own opts out with
# SKIP_PRECOMPILE_HEADERS.
option(QUMA_PRECOMPILE "Precompile the common headers of the Qt-heavy targets" ON)
function(quma_precompile target kind)
  if(NOT QUMA_PRECOMPILE)
    return()
  endif()
  set(headers <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib> <filesystem>
      <fstream> <functional> <map> <memory> <optional> <string> <vector>
      <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList>
      <QtCore/QTimer> <QtCore/QVariant>)
  if(kind STREQUAL "WIDGETS")
    list(APPEND headers <QtGui/QImage> <QtGui/QKeyEvent> <QtGui/QMouseEvent> <QtGui/QPainter>
         <QtWidgets/QApplication> <QtWidgets/QCheckBox> <QtWidgets/QComboBox>
         <QtWidgets/QDialog> <QtWidgets/QGridLayout> <QtWidgets/QGroupBox>
         <QtWidgets/QHBoxLayout> <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMenu>
         <QtWidgets/QMenuBar> <QtWidgets/QMessageBox> <QtWidgets/QPushButton>
         <QtWidgets/QSpinBox> <QtWidgets/QTabWidget> <QtWidgets/QToolButton>
         <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)
  elseif(NOT kind STREQUAL "CORE")
    message(FATAL_ERROR "quma_precompile: CORE or WIDGETS, not ${kind}")
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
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
  quma_label_test(${target}_exports unit)
endfunction()

# quma_tests(<prefix> LIBS ... [LABEL unit|process|gui])
# The tests/*_test.cpp files of the calling folder are linked into one test
# executable per label: <prefix>_tests (label LABEL, default 'unit'),
# <prefix>_process_tests for *_process_test.cpp and <prefix>_gui_tests for
# *_gui_test.cpp. ctest still gets one entry per test case, each run in a
# process of its own. A global test environment applies to the whole
# executable: the files that name the same shared environment
# (QUMA_TEST_ENVIRONMENT(ns::Type), testsupport/environment.h) are linked into
# <prefix>_<type>_tests (or <prefix>_<type>_<label>_tests), and a file that
# calls AddGlobalTestEnvironment itself becomes an executable <prefix>_<name>
# of its own. Every test executable is built after the libraries and programs
# that tests load by name (quma_test_modules). quma_test_target(<var> <prefix>
# <name>) gives the target that builds tests/<name>.cpp, for definitions and
# dependencies (they apply to the whole executable).
#
# Test sources are built without optimisation and debug information: they
# are compiled far more often than they run, and the code under test keeps
# the build type's flags. Most of a test source's compile time goes to the
# same headers (GoogleTest, Qt), so the files of one executable are compiled
# together, up to QUMA_TEST_BATCH files in one unit (a generated file that
# includes them). The files of one executable therefore must not define the
# same name at file scope, in an anonymous namespace or not; a file with
# compile properties of its own is compiled alone. A test whose fixture lies
# in an anonymous namespace is fine in a unit (-Wno-subobject-linkage: GCC
# warns about it in any file but the one compiled).
set(QUMA_TEST_COMPILE_OPTIONS -O0 -g0 -Wno-subobject-linkage)
set(QUMA_TEST_BATCH 8 CACHE STRING "Test sources compiled together in one unit (1: each alone)")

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
    if(text MATCHES "QUMA_TEST_ENVIRONMENT\\(([A-Za-z0-9_:]+)\\)")
      # Files that share an environment share an executable.
      string(REGEX REPLACE ".*::" "" env ${CMAKE_MATCH_1})
      string(TOLOWER ${env} env)
      if(group STREQUAL Q_LABEL)
        set(exe ${prefix}_${env}_tests)
      else()
        set(exe ${prefix}_${env}_${group}_tests)
      endif()
      set(label ${group})
      set(group ${env}_${group})
      list(APPEND groups ${group})
      list(APPEND members_${group} ${src})
      set(exe_${group} ${exe})
      set(label_${group} ${label})
      set_property(GLOBAL PROPERTY QUMA_TEST_TARGET_${t} ${exe})
    elseif(text MATCHES "AddGlobalTestEnvironment")
      add_executable(${t} ${src})
      target_compile_options(${t} PRIVATE ${QUMA_TEST_COMPILE_OPTIONS})
      target_link_libraries(${t} PRIVATE ${libs})
      quma_register_tests(${t} ${group})
      set_property(GLOBAL PROPERTY QUMA_TEST_TARGET_${t} ${t})
    else()
      if(group STREQUAL Q_LABEL)
        set(exe ${prefix}_tests)
      else()
        set(exe ${prefix}_${group}_tests)
      endif()
      list(APPEND groups ${group})
      list(APPEND members_${group} ${src})
      set(exe_${group} ${exe})
      set(label_${group} ${group})
      set_property(GLOBAL PROPERTY QUMA_TEST_TARGET_${t} ${exe})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    set(exe ${exe_${group}})
    add_executable(${exe})
    quma_test_batches(${exe} ${members_${group}})
    target_compile_options(${exe} PRIVATE ${QUMA_TEST_COMPILE_OPTIONS})
    target_link_libraries(${exe} PRIVATE ${libs})
    quma_register_tests(${exe} ${label_${group}})
  endforeach()
endfunction()

# quma_test_batches(<target> <sources>...): adds the sources to the target in
# units of up to QUMA_TEST_BATCH files. A unit includes its files by their
# path below the project folder (on every test's include path), so that the
# unit's text is the same in every checkout and a shared compiler cache serves
# them all.
function(quma_test_batches target)
  set(batched)
  foreach(src IN LISTS ARGN)
    get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${src} COMPILE_OPTIONS)
    if(defs OR opts OR QUMA_TEST_BATCH LESS_EQUAL 1)
      target_sources(${target} PRIVATE ${src})
    else()
      list(APPEND batched ${src})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count EQUAL 0)
    return()
  endif()
  # As many units as the batch size needs, the files spread evenly over them.
  math(EXPR units "(${count} + ${QUMA_TEST_BATCH} - 1) / ${QUMA_TEST_BATCH}")
  set(index 0)
  foreach(unit RANGE 1 ${units})
    math(EXPR end "${count} * ${unit} / ${units}")
    set(content "// Generated by quma_test_batches: test sources of ${target} compiled as one unit.\n")
    while(index LESS end)
      list(GET batched ${index} src)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
      string(APPEND content "#include \"${rel}\"\n")
      math(EXPR index "${index} + 1")
    endwhile()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${unit}.cpp)
    file(CONFIGURE OUTPUT ${out} CONTENT "${content}" @ONLY)
    target_sources(${target} PRIVATE ${out})
  endforeach()
  # The units show as their files in IDEs.
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batched})
endfunction()

# quma_test_target(<var> <prefix> <name>): the target that builds the test
# source tests/<name>.cpp of quma_tests(<prefix> ...).
function(quma_test_target var prefix name)
  get_property(t GLOBAL PROPERTY QUMA_TEST_TARGET_${prefix}_${name})
  if(NOT t)
    message(FATAL_ERROR "No test source ${name} under quma_tests(${prefix})")
  endif()
  set(${var} ${t} PARENT_SCOPE)
endfunction()

# Time-outs of single tests by label, in seconds. No test is meant to run
# long (the slowest take about fifteen seconds on a loaded machine): a test
# that hangs fails on its own after this time instead of holding the whole
# run until ctest's general limit.
set(QUMA_TEST_TIMEOUT_unit 60)
set(QUMA_TEST_TIMEOUT_process 120)
set(QUMA_TEST_TIMEOUT_gui 120)

# quma_test_timeout(<var> <label>): the time-out of a test with that label.
function(quma_test_timeout var label)
  if(NOT DEFINED QUMA_TEST_TIMEOUT_${label})
    message(FATAL_ERROR "No time-out for the test label '${label}'")
  endif()
  set(${var} ${QUMA_TEST_TIMEOUT_${label}} PARENT_SCOPE)
endfunction()

# quma_label_test(<test> <label>): label and time-out of a test added with
# add_test.
function(quma_label_test test label)
  quma_test_timeout(timeout ${label})
  set_tests_properties(${test} PROPERTIES LABELS ${label} TIMEOUT ${timeout})
  if(QUMA_TEST_ENVIRONMENT)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${QUMA_TEST_ENVIRONMENT}")
  endif()
endfunction()

function(quma_register_tests exe label)
  set_target_properties(${exe} PROPERTIES QUMA_TEST_EXECUTABLE ON)
  add_dependencies(${exe} quma_test_modules)
  quma_test_timeout(timeout ${label})
  set(environment)
  if(QUMA_TEST_ENVIRONMENT)
    set(environment ENVIRONMENT "${QUMA_TEST_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${exe} PROPERTIES LABELS ${label} TIMEOUT ${timeout} ${environment}
                       DISCOVERY_TIMEOUT 60)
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

# quma_fuzzers(<prefix> [DIR fuzz] LIBS ... [SOURCES ...])
# With QUMA_BUILD_FUZZ (clang): every <DIR>/*_fuzz.cpp of the calling folder
# becomes the libFuzzer target <prefix>_<name>, linked with LIBS (object
# libraries reach the library's internals) and the fuzzer's main. A fuzz
# build instruments every library of the tree (see the top CMakeLists.txt),
# so what the target links is instrumented as much as the target itself.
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
    target_link_options(${prefix}_${name} PRIVATE -fsanitize=fuzzer)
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
    target_link_libraries(${prefix}_${name} PRIVATE ${Q_LIBS} quma_benchmachine benchmark::benchmark)
  endforeach()
endfunction()
