# velto_library(NAME <target> ALIAS <ns::name> [DEPS ...] [PRIVATE_DEPS ...])
# Sources are every .cpp under src/ of the calling folder; public headers live
# under include/.
function(velto_library)
  cmake_parse_arguments(ARG "" "NAME;ALIAS" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(NOT srcs)
    message(STATUS "${ARG_NAME}: no sources yet, skipped")
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${srcs})
  add_library(${ARG_ALIAS} ALIAS ${ARG_NAME})
  target_include_directories(${ARG_NAME}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${ARG_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# velto_tests(PREFIX <prefix> LABEL <label> [QT] [SOURCES ...] [DEPS ...])
# One test program, <prefix>_tests, from every *_test.cpp under tests/ of the
# calling folder: compiling and linking one program per file would cost a
# two-core machine more than the tests themselves. Each test is still its own
# CTest entry, labelled <label>, so `ctest -R <Suite>` and `ctest -j` work as
# before. With QT the files are QtTest classes registered with
# VELTO_QTEST_MAIN (tests/support/qt); the CTest entry of each is
# <prefix>_<file name>. SOURCES are further files of the program, such as
# hooks that must be defined once per program.
function(velto_tests)
  cmake_parse_arguments(ARG "QT" "PREFIX;LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT VELTO_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
  if(NOT srcs)
    return()
  endif()
  set(target "${ARG_PREFIX}_tests")
  add_executable(${target} ${srcs} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  if(ARG_QT)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/qt/qtest_main.cpp")
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/qt")
    target_link_libraries(${target} PRIVATE Qt6::Test)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    foreach(src IN LISTS srcs)
      get_filename_component(stem "${src}" NAME_WE)
      add_test(NAME ${ARG_PREFIX}_${stem} COMMAND ${target} ${stem})
      set_tests_properties(${ARG_PREFIX}_${stem} PROPERTIES LABELS ${ARG_LABEL}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    # Listing the tests starts the program once; generous for a loaded machine.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 300 PROPERTIES LABELS ${ARG_LABEL})
  endif()
endfunction()
