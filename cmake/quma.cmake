include(GoogleTest)

# Helpers shared by every folder.

# quma_deliverable(<target> SHARED|EXECUTABLE [SOURCES ...] [LIBS ...])
# A deliverable is built from an object library <target>_obj, so that the
# folder's tests can link the same objects without going through the hidden
# exports. Shared deliverables hide everything but their QUMA_EXPORT entries.
function(quma_deliverable target kind)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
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
