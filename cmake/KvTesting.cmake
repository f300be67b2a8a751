# kv_add_gtest(<name> SOURCES ... [LIBS ...] [GUI] [TSAN] [ASAN] [LABELS ...] [TIMEOUT s])
#   GUI   the test needs a QApplication: it links the Qt test main and runs offscreen.
#   TSAN  the test is also built and run in the ThreadSanitizer build.
#   ASAN  the test is also built and run in the AddressSanitizer build.
# In a sanitizer build only tests flagged for that sanitizer exist; they all hang
# under the target kv_sanitized_tests.
enable_testing()
include(GoogleTest)
if(NOT TARGET kv_sanitized_tests)
  add_custom_target(kv_sanitized_tests)
endif()

function(kv_add_gtest name)
  cmake_parse_arguments(T "GUI;TSAN;ASAN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE kv_test_support_gui ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE kv_test_support ${T_LIBS})
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  if(T_ASAN)
    list(APPEND labels asan)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;KV_SOURCE_DIR=${CMAKE_SOURCE_DIR};KV_BIN_DIR=${KV_BIN_DIR};TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests (CMake 3.25) flattens list-valued PROPERTIES, which loses every
  # environment entry but the first, every label but the first and the time-out. Set them on
  # the discovered tests from a script that CTest includes after the discovery script.
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "foreach(kv_test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${kv_test}\" PROPERTIES LABELS \"${labels}\" TIMEOUT ${T_TIMEOUT} ENVIRONMENT \"${env}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
  if(KV_SANITIZE)
    add_dependencies(kv_sanitized_tests ${name})
  endif()
endfunction()
