# kv_add_gtest(<name> SOURCES ... [LIBS ...] [GUI] [XVFB] [TSAN] [ASAN] [LABELS ...] [TIMEOUT s])
#   GUI   the test needs a QApplication: it links the Qt test main and runs offscreen.
#   XVFB  the test needs an X server: each test (and the listing of them) runs under xvfb-run.
#   TSAN  the test is also built and run in the ThreadSanitizer build.
#   ASAN  the test is also built and run in the AddressSanitizer build.
# In a sanitizer build only tests flagged for that sanitizer exist; they all hang
# under the target kv_sanitized_tests.
#
# Every test executable reuses a precompiled header (GoogleTest, GoogleMock, the standard
# headers; with GUI also Qt's widgets) built once, instead of parsing them in each source file.
# A header serves only sources compiled alike, so there are three: kv_test_pch for tests
# compiled as position-independent executables, kv_test_support for tests that link Qt (Qt
# asks for position-independent code) and kv_test_pch_qt for widget tests.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them (to find a missing #include).
enable_testing()
include(GoogleTest)
if(NOT TARGET kv_sanitized_tests)
  add_custom_target(kv_sanitized_tests)
endif()

set(KV_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string>
  <thread> <utility> <vector>)
# Not QtTest: Qt defines its QT_TESTCASE_BUILDDIR per test folder.
set(KV_TEST_PCH_QT_HEADERS <QtWidgets/QtWidgets>)

# Makes a target build the precompiled header that tests reuse (QT: the one of the widget
# tests).
function(kv_test_precompile target)
  cmake_parse_arguments(P "QT" "" "" ${ARGN})
  set(headers ${KV_TEST_PCH_HEADERS})
  if(P_QT)
    list(APPEND headers ${KV_TEST_PCH_QT_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  # A header the compiler cannot use is reported, so that a test quietly parsing it again
  # shows; it stays a warning, since the build is still right.
  target_compile_options(${target} PUBLIC -Winvalid-pch -Wno-error=invalid-pch)
endfunction()

# Sets out to TRUE when linking these libraries brings Qt's usage requirements (and with them
# position-independent code) to a target.
function(kv_links_qt out)
  set(queue ${ARGN})
  set(seen)
  set(${out} FALSE PARENT_SCOPE)
  while(queue)
    list(POP_FRONT queue lib)
    if(lib IN_LIST seen OR lib MATCHES "LINK_ONLY")
      continue()
    endif()
    list(APPEND seen ${lib})
    if(lib MATCHES "^Qt6::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${lib})
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND queue ${deps})
      endif()
    endif()
  endwhile()
endfunction()

function(kv_add_gtest name)
  cmake_parse_arguments(T "GUI;XVFB;TSAN;ASAN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(KV_SANITIZE STREQUAL "thread" AND NOT T_TSAN)
    return()
  endif()
  if(KV_SANITIZE STREQUAL "address" AND NOT T_ASAN)
    return()
  endif()
  if(T_GUI AND NOT KV_BUILD_GUI)
    return()
  endif()
  if(NOT T_TIMEOUT)
    # A bound on a hang, not a speed goal: a test of 15 s of CPU under AddressSanitizer at -O0
    # takes two minutes on a machine loaded four times over.
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  kv_links_qt(qt ${T_LIBS})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE kv_test_support_gui ${T_LIBS})
    target_precompile_headers(${name} REUSE_FROM kv_test_pch_qt)
  elseif(qt)
    target_link_libraries(${name} PRIVATE kv_test_support ${T_LIBS})
    target_precompile_headers(${name} REUSE_FROM kv_test_support)
  else()
    target_link_libraries(${name} PRIVATE kv_test_support ${T_LIBS})
    target_precompile_headers(${name} REUSE_FROM kv_test_pch)
  endif()
  if(T_GUI OR qt)
    # The generated file that gathers the test's moc output needs none of the test headers.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  else()
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)  # no Qt, nothing to moc
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  if(T_ASAN)
    list(APPEND labels asan)
  endif()
  if(T_XVFB)
    # gtest_discover_tests puts the emulator in front of the listing and of every test.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/xvfb_run.sh)
    list(APPEND labels xvfb)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;KV_SOURCE_DIR=${CMAKE_SOURCE_DIR};KV_BIN_DIR=${KV_BIN_DIR};TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests (CMake 3.25) flattens list-valued PROPERTIES, which loses every
  # environment entry but the first, every label but the first and the time-out. Set them on
  # the discovered tests from a script that CTest includes after the discovery script. A test
  # that calls GTEST_SKIP is told as skipped, not as passed.
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "foreach(kv_test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${kv_test}\" PROPERTIES LABELS \"${labels}\" TIMEOUT ${T_TIMEOUT} ENVIRONMENT \"${env}\"\n"
    "    SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
  if(KV_SANITIZE)
    add_dependencies(kv_sanitized_tests ${name})
  endif()
endfunction()
