# vokari_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [HEADLESS] [JACK]
#                 [TIMEOUT s])
# Builds one GoogleTest program and registers it with CTest. HEADLESS runs it inside a
# private JACK server and virtual display (tests/env/headless), so it may start the real
# programs; every such test gets its own server and display. JACK marks a test that starts
# JACK servers or clients itself.
# Tests with JACK clients (HEADLESS or JACK) each run with a /dev/shm of their own
# (tests/env/own-shm), where the machine allows it: libjack names a client's socket in
# /dev/shm after the client and the user only, not the server, so two clients of one name
# ("vokari") starting at once on two servers could take each other's socket. Where it does
# not (not root), they run one at a time instead.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tests/env/own-shm --check RESULT_VARIABLE own_shm_check
  OUTPUT_QUIET ERROR_QUIET)
if(own_shm_check EQUAL 0)
  set(VOKARI_JACK_TEST_WRAPPER ${CMAKE_CURRENT_LIST_DIR}/../tests/env/own-shm)
  message(STATUS "vokari: the tests with JACK clients run side by side, each with a /dev/shm of its own")
else()
  set(VOKARI_JACK_TEST_WRAPPER "")
  message(STATUS "vokari: the tests with JACK clients run one at a time (no /dev/shm of their own here)")
endif()

# vokari_jack_test(NAME): marks a test whose command VOKARI_JACK_TEST_WRAPPER wraps: one at
# a time with the other JACK tests when there is no wrapper.
function(vokari_jack_test name)
  if(NOT VOKARI_JACK_TEST_WRAPPER)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK jack_clients)
  endif()
endfunction()

function(vokari_add_test)
  cmake_parse_arguments(T "HEADLESS;JACK" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    VOKARI_BINARY_DIR="${PROJECT_BINARY_DIR}" VOKARI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_HEADLESS)
    add_test(NAME ${T_NAME}
      COMMAND ${VOKARI_JACK_TEST_WRAPPER} ${PROJECT_SOURCE_DIR}/tests/env/headless run -- $<TARGET_FILE:${T_NAME}>)
  elseif(T_JACK)
    add_test(NAME ${T_NAME} COMMAND ${VOKARI_JACK_TEST_WRAPPER} $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_HEADLESS OR T_JACK)
    vokari_jack_test(${T_NAME})
  endif()
  if(T_ENV)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()
