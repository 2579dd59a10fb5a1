# Precompiled headers: parsing the standard, JSON, GoogleTest and Qt headers
# that most sources include again for every source is a tenth to a quarter of
# its compile time; with them parsed once per target a two-core machine builds
# the tree markedly faster. VELTO_PCH=OFF (in the top CMakeLists.txt) compiles
# every source on its own.
set(VELTO_PCH_STD <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <stdexcept> <string> <string_view> <thread> <vector>)

# velto_precompile(<target> [JSON] [GTEST] [QT])
# Precompiles the standard headers above for <target>, with nlohmann/json
# (JSON), GoogleTest and GoogleMock (GTEST) or the common Qt Widgets headers (QT).
function(velto_precompile target)
  cmake_parse_arguments(ARG "JSON;GTEST;QT" "" "" ${ARGN})
  if(NOT VELTO_PCH)
    return()
  endif()
  # Parsing the headers once costs about as much as parsing them for three
  # or four sources; a smaller target compiles faster without.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS 4)
    return()
  endif()
  set(headers ${VELTO_PCH_STD})
  if(ARG_JSON)
    list(APPEND headers <nlohmann/json.hpp>)
  endif()
  if(ARG_GTEST)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(ARG_QT)
    list(APPEND headers <QHBoxLayout> <QLabel> <QObject> <QPointer> <QPushButton> <QString> <QVBoxLayout>
      <QWidget>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# velto_library(NAME <target> ALIAS <ns::name> [PCH JSON|QT] [DEPS ...] [PRIVATE_DEPS ...])
# Sources are every .cpp under src/ of the calling folder; public headers live
# under include/. PCH names what velto_precompile adds to the standard headers.
function(velto_library)
  cmake_parse_arguments(ARG "" "NAME;ALIAS" "PCH;DEPS;PRIVATE_DEPS" ${ARGN})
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
  velto_precompile(${ARG_NAME} ${ARG_PCH})
endfunction()

# velto_tests(PREFIX <prefix> LABEL <label> [QT] [PCH JSON|QT] [SOURCES ...] [DEPS ...])
# One test program, <prefix>_tests, from every *_test.cpp under tests/ of the
# calling folder: compiling and linking one program per file would cost a
# two-core machine more than the tests themselves. Each test is still its own
# CTest entry, labelled <label>, so `ctest -R <Suite>` and `ctest -j` work as
# before. With QT the files are QtTest classes registered with
# VELTO_QTEST_MAIN (tests/support/qt); the CTest entry of each is
# <prefix>_<file name>. SOURCES are further files of the program, such as
# hooks that must be defined once per program; PCH is as for velto_library.
function(velto_tests)
  cmake_parse_arguments(ARG "QT" "PREFIX;LABEL" "PCH;SOURCES;DEPS" ${ARGN})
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
  # The tests' own code is cheap to run and dear to optimise (every TEST body
  # is a large function of inlined assertions): at -O1 the test sources build
  # in a fifth less time. The libraries under test keep the build's flags.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
  if(ARG_QT)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/qt/qtest_main.cpp")
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/qt")
    target_link_libraries(${target} PRIVATE Qt6::Test)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    velto_precompile(${target} ${ARG_PCH})
    foreach(src IN LISTS srcs)
      get_filename_component(stem "${src}" NAME_WE)
      add_test(NAME ${ARG_PREFIX}_${stem} COMMAND ${target} ${stem})
      set_tests_properties(${ARG_PREFIX}_${stem} PROPERTIES LABELS ${ARG_LABEL}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    velto_precompile(${target} GTEST ${ARG_PCH})
    # Listing the tests starts the program once; generous for a loaded machine.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 300 PROPERTIES LABELS ${ARG_LABEL})
  endif()
endfunction()

# velto_leak_suppressions()
# Builds the leak suppressions of scripts/lsan.supp into every program of the
# tree, for the sanitizer build: a test that starts a program with a whole
# environment of its own (as a user without keys) drops LSAN_OPTIONS, and a
# library's known leak would then fail that program's exit status.
function(velto_leak_suppressions)
  set(list "${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
  file(READ "${list}" VELTO_LSAN_SUPPRESSIONS)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list}")
  set(source "${PROJECT_BINARY_DIR}/lsan_default_suppressions.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/lsan_default_suppressions.cpp.in" "${source}" @ONLY)
  set(dirs "${PROJECT_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE "${source}")
        # On its own, so the program's batches stay as they are.
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endwhile()
endfunction()
