include(GoogleTest)

# Test programs, their fixtures, fuzz replays and the simulators spend their time in the
# libraries they drive, not in their own code: in sanitizer builds every target with a source in
# a tests/ or fuzz/ folder or under tools/ compiles without optimisation, which halves the build
# of this test-heavy tree; so do the benchmarks, which a sanitizer build only compiles (they are
# run from the Release build of `make bench`). Libraries keep the build's own level. Called once,
# after every folder.
function(voldex_unoptimise_test_code dir)
  if(NOT (VOLDEX_SANITIZE OR VOLDEX_TSAN))
    return()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    voldex_unoptimise_test_code(${sub})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    foreach(src ${sources})
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} OUTPUT_VARIABLE abs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
      if(rel MATCHES "(^|/)(tests|fuzz)/" OR rel MATCHES "^(tools|bench)/")
        target_compile_options(${t} PRIVATE -O0)
        break()
      endif()
    endforeach()
  endforeach()
endfunction()

# Most sources of every library, simulator and test program parse the same large headers (Qt,
# GoogleTest, cpp-httplib, nlohmann/json, the SDK's own): in unity builds (VOLDEX_UNITY_BUILD) each
# target's sources are compiled in batches of VOLDEX_UNITY_BATCH, so each batch parses them once.
# A source marked SKIP_UNITY_BUILD_INCLUSION (gSOAP's output) compiles alone. Called once, after
# every folder.
function(voldex_unity_build dir)
  if(NOT VOLDEX_UNITY_BUILD)
    return()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    voldex_unity_build(${sub})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$")
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VOLDEX_UNITY_BATCH})
      # A test's fixture in an anonymous namespace, with its tests outside it, is one file's own
      # type; in a batch GCC takes the including file for the main one and warns about it.
      target_compile_options(${t} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
endfunction()

# The test programs and benchmarks find the clone, the build folder and the programs built there at
# run time (voldex_test_paths.h: VOLDEX_SOURCE_DIR, VOLDEX_BINARY_DIR, VOLDEX_TEST_TMPDIR), so no
# compile definition carries a folder of this clone and the compiler cache serves every clone.
add_library(voldex_test_paths STATIC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/support/voldex_test_paths.cpp)
target_include_directories(voldex_test_paths PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
# The record of a program a test waited for in vain (program_record.h): its threads' stacks, its
# output and its log, in the failure's output. Every way a test runs a program and waits for it
# (sim::SimProcess; for a QProcess of the application tests, voldextest::WaitForProgram of
# program_wait.h) takes it when the wait runs out.
add_library(voldex_program_record STATIC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/support/program_record.cpp)
target_link_libraries(voldex_program_record PUBLIC voldex_test_paths)
if(VOLDEX_BUILD_APP AND VOLDEX_BUILD_TESTS)
  add_library(voldex_program_wait STATIC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/support/program_wait.cpp)
  target_link_libraries(voldex_program_wait PUBLIC voldex_program_record Qt6::Core GTest::gtest)
endif()
# A program built here, as the value of a compile definition (VOLDEX_RECORDER_SIM=${VOLDEX_RUN_recorder-sim}):
# its path below the build folder, which voldextest::BuiltProgram() completes at run time.
foreach(program camera-sim cloud-sim link-sim p2p-device recorder-sim sdk-cli t2u-peer voldex voldex-profile
                wsd-responder wsdd-plugin-responder)
  set(VOLDEX_RUN_${program}
      "::voldextest::BuiltProgram(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${CMAKE_BINARY_DIR}>\")")
endforeach()
# The tools the tests run from the system: the same path in every clone.
set(VOLDEX_TEST_DEFINITIONS
  VOLDEX_FFMPEG="${FFMPEG_PROGRAM}"
  VOLDEX_FFPROBE="${FFPROBE_PROGRAM}")

# Every test program parses the GoogleTest and GoogleMock headers; one precompiled copy, built
# with the test programs' own flags, saves that in each of them (and brings voldex_test_paths.h).
# Qt's libraries ask for position-independent code, which a precompiled header must share, so
# the Qt test programs (OWN_MAIN) get a copy of their own.
function(voldex_add_gtest_pch name)
  add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/gtest_pch.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock Threads::Threads voldex_test_paths ${ARGN})
  target_compile_definitions(${name} PRIVATE ${VOLDEX_TEST_DEFINITIONS})
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <voldex_test_paths.h>)
  if(VOLDEX_SANITIZE OR VOLDEX_TSAN)
    target_compile_options(${name} PRIVATE -O0)
  endif()
endfunction()
if(VOLDEX_BUILD_TESTS AND NOT VOLDEX_FUZZ)
  voldex_add_gtest_pch(voldex_gtest_pch)
  if(VOLDEX_BUILD_APP)
    voldex_add_gtest_pch(voldex_gtest_pch_qt Qt6::Core)
  endif()
endif()

# The wrapper that runs a test program in a network namespace of its own (see voldex_add_gtest).
set(VOLDEX_OWN_NETNS ${CMAKE_SOURCE_DIR}/tests/support/own-netns)
# Where the wrapper can make a namespace (root, or a user namespace), each such program has ports
# of its own and needs no resource lock: the holders of one lock run side by side. Where it cannot,
# the programs share the machine's ports and their locks keep them apart.
execute_process(COMMAND unshare --net true RESULT_VARIABLE netns_root OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND unshare --net --map-root-user true RESULT_VARIABLE netns_user OUTPUT_QUIET ERROR_QUIET)
if(netns_root EQUAL 0 OR netns_user EQUAL 0)
  set(VOLDEX_OWN_NETNS_WORKS TRUE)
else()
  set(VOLDEX_OWN_NETNS_WORKS FALSE)
  message(WARNING "No network namespace can be made here (neither root nor user namespaces): the tests "
                  "with fixed ports share the machine's and run one at a time; two clones' test runs on "
                  "this machine would meet on those ports.")
endif()

# voldex_own_netns_lock(<test> <resource>...): the resource locks of a test that runs through the
# wrapper, set only where the wrapper cannot make a namespace.
function(voldex_own_netns_lock test)
  if(NOT VOLDEX_OWN_NETNS_WORKS)
    set_property(TEST ${test} PROPERTY RESOURCE_LOCK ${ARGN})
  endif()
endfunction()

# The environment every test runs in, so that `ctest` in the build folder behaves as `make test`:
# the sanitizers' options and the leak suppressions. Each is put in front of what the caller's
# environment or the test itself sets, so a later option (the caller's, the test's) wins.
# intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block that happens to start 16 bytes
# into a page for an old glibc's block with a header, reads a bogus range from before it, and the
# leak check at exit then dies scanning it ("Tracer caught signal 11") now and then, in any program
# that loads a library with thread-local data (Mesa, Qt's plugins). The leak check then skips
# dynamic TLS.
set(VOLDEX_ASAN_OPTIONS
  "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0:check_initialization_order=1:intercept_tls_get_addr=0")
set(VOLDEX_TEST_ENVIRONMENT_MODIFICATION
  "ASAN_OPTIONS=string_prepend:${VOLDEX_ASAN_OPTIONS}:"
  "UBSAN_OPTIONS=string_prepend:print_stacktrace=1:halt_on_error=1:"
  "LSAN_OPTIONS=string_prepend:suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0:")
if(VOLDEX_TSAN)
  list(APPEND VOLDEX_TEST_ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_prepend:halt_on_error=1:")
endif()

# A test that skips (a capability this machine lacks, such as root for network namespaces) shows in
# CTest as skipped, never as passed, and `make test` fails when any test did not run
# (scripts/run-tests). A GoogleTest program in which tests skipped and none failed ends with the
# line below (tests/support/gtest_skip_note.cpp, linked into every GoogleTest program by
# voldex_note_test_skips), so a failure beside a skip still reads as a failure; any other test
# program skips by exiting with VOLDEX_SKIP_RETURN_CODE.
set(VOLDEX_SKIP_REGULAR_EXPRESSION "voldex test: [0-9]+ skipped, none failed")
set(VOLDEX_SKIP_RETURN_CODE 77)
if(VOLDEX_BUILD_TESTS AND NOT VOLDEX_FUZZ)
  add_library(voldex_gtest_skip_note OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/support/gtest_skip_note.cpp)
  target_link_libraries(voldex_gtest_skip_note PRIVATE GTest::gtest)
endif()

# Gives every test of the current folder registered with add_test() (by voldex_add_gtest, the fuzz
# replays or the folder itself) the sanitizer environment above and the skip rules, once the folder
# is read: a test's own ENVIRONMENT_MODIFICATION, set after add_test(), is kept after the defaults.
# Tests that GoogleTest discovers at run time get them from voldex_add_gtest().
function(voldex_default_test_environment)
  get_property(scheduled DIRECTORY PROPERTY VOLDEX_TEST_ENVIRONMENT_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY VOLDEX_TEST_ENVIRONMENT_SCHEDULED TRUE)
    cmake_language(DEFER CALL _voldex_apply_test_environment)
  endif()
endfunction()
function(_voldex_apply_test_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t ${tests})
    get_test_property(${t} ENVIRONMENT_MODIFICATION own)
    if(NOT own)
      set(own "")
    endif()
    set_property(TEST ${t} PROPERTY ENVIRONMENT_MODIFICATION ${VOLDEX_TEST_ENVIRONMENT_MODIFICATION} ${own})
    set_tests_properties(${t} PROPERTIES SKIP_REGULAR_EXPRESSION "${VOLDEX_SKIP_REGULAR_EXPRESSION}"
                                         SKIP_RETURN_CODE ${VOLDEX_SKIP_RETURN_CODE})
  endforeach()
endfunction()

# Called once, after every folder: links the skip note into every GoogleTest program of the tree,
# and stops the configure step when a folder registers tests with add_test() without the defaults
# above (call voldex_default_test_environment() there).
function(voldex_note_test_skips dir)
  if(NOT TARGET voldex_gtest_skip_note)
    return()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    voldex_note_test_skips(${sub})
  endforeach()
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(scheduled DIRECTORY ${dir} PROPERTY VOLDEX_TEST_ENVIRONMENT_SCHEDULED)
  if(tests AND NOT scheduled)
    message(FATAL_ERROR "${dir}: its tests (${tests}) get no sanitizer options and no skip rules; "
                        "call voldex_default_test_environment() there")
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND libs MATCHES "(^|;)GTest::gtest(_main)?(;|$)")
      target_link_libraries(${t} PRIVATE voldex_gtest_skip_note)
    endif()
  endforeach()
endfunction()

# voldex_test_processors(<test> <n>): the test keeps about N processors busy (its decoders, its
# simulators, the program of a journey). `make test` runs twice as many tests as there are build
# jobs, because most of them wait on their peers; CTest counts a test's PROCESSORS against that
# number (one that asks for more than the run has runs alone), so the busy ones never share the
# machine with so many others that one of them, or a journey's program beside them, is left a
# few per cent of a processor and runs past its waits.
#   2: one processor's worth of the run (a journey; a suite of several streams decoded at once);
#   4: half the run, alone on CI's two cores (sixteen streams decoded under the sanitizers).
function(voldex_test_processors test n)
  set_property(TEST ${test} PROPERTY PROCESSORS ${n})
endfunction()

# voldex_add_gtest(<target> SOURCES ... [LIBS ...] [RESOURCE_LOCK ...] [LABELS ...] [ENVIRONMENT ...]
#                  [TIMEOUT s] [PROCESSORS n] [RUN_SERIAL] [NO_DISCOVER] [OWN_MAIN])
# A GoogleTest program. By default every TEST becomes a CTest test (discovered just before it runs,
# so nothing runs at build time). NO_DISCOVER registers the whole program as one test, for suites
# whose fixtures are costly to build per process. OWN_MAIN: the sources bring main() (Qt tests).
# RESOURCE_LOCK names shared resources (fixed port ranges, the SDK's media ports); such a program
# runs in a network namespace of its own (tests/support/own-netns), so no other test, of this run or
# another on the machine, holds its ports; only where no namespace can be made does CTest keep the
# holders of a lock apart. PROCESSORS: see voldex_test_processors. RUN_SERIAL
# for timing-sensitive suites. LABELS and RESOURCE_LOCK are
# lists (one label or resource each). The program runs on Qt's offscreen platform; ENVIRONMENT
# (NAME=value ...) comes after that and the sanitizer defaults, so it wins.
# gtest_discover_tests() flattens list values; the properties named in <names> (values in p_<name> of
# the caller) are set on the discovered tests (named in <target>_TESTS by its include file) by a file
# of our own included after it.
function(_voldex_discovered_test_properties target names)
  set(script "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES")
  foreach(name IN LISTS names)
    string(APPEND script "\n    ${name} [==[${p_${name}}]==]")
  endforeach()
  string(APPEND script ")\nendif()\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(voldex_add_gtest target)
  cmake_parse_arguments(T "RUN_SERIAL;NO_DISCOVER;OWN_MAIN" "TIMEOUT;PROCESSORS" "SOURCES;LIBS;RESOURCE_LOCK;LABELS;ENVIRONMENT"
                        ${ARGN})
  if(NOT VOLDEX_BUILD_TESTS)
    return()
  endif()
  add_executable(${target} ${T_SOURCES})
  if(VOLDEX_TSAN)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/tsan_suppressions.cpp)
  endif()
  if(T_OWN_MAIN)
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads voldex_test_paths)
  else()
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads voldex_test_paths)
  endif()
  target_compile_definitions(${target} PRIVATE ${VOLDEX_TEST_DEFINITIONS})
  if(T_OWN_MAIN AND TARGET voldex_gtest_pch_qt)
    target_precompile_headers(${target} REUSE_FROM voldex_gtest_pch_qt)
  else()
    target_precompile_headers(${target} REUSE_FROM voldex_gtest_pch)
  endif()
  if(T_RESOURCE_LOCK)
    # Both the test list and every run of the program go through it.
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${VOLDEX_OWN_NETNS})
  endif()
  # A whole program's suite as one test gets room for a busy machine.
  if(NOT T_TIMEOUT AND T_NO_DISCOVER)
    set(T_TIMEOUT 900)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The list-valued properties (a test's environment, labels and resources): their names, and
  # each one's value in p_<name>.
  set(names ENVIRONMENT)
  set(p_ENVIRONMENT QT_QPA_PLATFORM=offscreen ${T_ENVIRONMENT})
  if(NOT VOLDEX_OWN_NETNS_WORKS)
    set(p_RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  set(p_LABELS ${T_LABELS})
  foreach(name RESOURCE_LOCK LABELS)
    if(p_${name})
      list(APPEND names ${name})
    endif()
  endforeach()
  if(T_RUN_SERIAL)
    list(APPEND names RUN_SERIAL)
    set(p_RUN_SERIAL TRUE)
  endif()
  if(T_PROCESSORS)
    list(APPEND names PROCESSORS)
    set(p_PROCESSORS ${T_PROCESSORS})
  endif()
  if(T_NO_DISCOVER)
    add_test(NAME ${target} COMMAND ${target})
    # A whole suite takes longer than one case: with no timings of an earlier run (a fresh build
    # folder), CTest starts the costlier tests first, so they do not end the run alone.
    set_tests_properties(${target} PROPERTIES TIMEOUT ${T_TIMEOUT} COST 50)
    foreach(name IN LISTS names)
      set_property(TEST ${target} PROPERTY ${name} ${p_${name}})
    endforeach()
    # The sanitizer defaults, once the folder is read (in front of any ENVIRONMENT_MODIFICATION the
    # folder sets on this test itself).
    voldex_default_test_environment()
  else()
    # NO_PRETTY_VALUES: a parameterised test is named by its suite, test and the case name of its
    # instantiation, never by a dump of the parameter's bytes. A test that skips itself
    # (GTEST_SKIP, e.g. one that needs root) shows as skipped, not passed (see above).
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_REGULAR_EXPRESSION "${VOLDEX_SKIP_REGULAR_EXPRESSION}")
    list(APPEND names ENVIRONMENT_MODIFICATION)
    set(p_ENVIRONMENT_MODIFICATION ${VOLDEX_TEST_ENVIRONMENT_MODIFICATION})
    _voldex_discovered_test_properties(${target} "${names}")
  endif()
endfunction()

# voldex_add_fuzzer(<name> SOURCES ... [LIBS ...] CORPUS <dir>)
# A libFuzzer target (the sources define LLVMFuzzerTestOneInput). With VOLDEX_FUZZ it is built as a
# real fuzzer for `make fuzz`; otherwise it is linked with a small replay main and its corpus is
# replayed as a CTest test, so every build checks the saved inputs.
function(voldex_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VOLDEX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VOLDEX_FUZZERS "${name}|${F_CORPUS}")
  elseif(VOLDEX_BUILD_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tools/fuzz_replay/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME fuzz_replay_${name} COMMAND ${name}_replay ${F_CORPUS})
    set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 120 LABELS fuzz_replay)
    voldex_default_test_environment()
  endif()
endfunction()

function(voldex_finish_fuzzers)
  if(NOT VOLDEX_FUZZ)
    return()
  endif()
  get_property(fuzzers GLOBAL PROPERTY VOLDEX_FUZZERS)
  set(lines "")
  set(targets "")
  foreach(entry ${fuzzers})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 n)
    list(GET parts 1 c)
    string(APPEND lines "$<TARGET_FILE:${n}> ${c}\n")
    list(APPEND targets ${n})
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${lines}")
  add_custom_target(fuzzers DEPENDS ${targets})
endfunction()

# voldex_add_bench(<name> SOURCES ... [LIBS ...] [GBENCH] [ARGS ...])
# A benchmark program for `make bench` (Release). GBENCH links Google Benchmark and its main.
# Programs that compare against a reference tool (ffmpeg, ...) run it themselves and print both.
function(voldex_add_bench name)
  cmake_parse_arguments(B "GBENCH" "" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT VOLDEX_BUILD_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} Threads::Threads voldex_test_paths)
  if(B_GBENCH)
    target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  endif()
  target_compile_definitions(${name} PRIVATE ${VOLDEX_TEST_DEFINITIONS})
  # Benchmarks share the test programs' fixtures, which take voldex_test_paths.h for granted.
  target_precompile_headers(${name} PRIVATE <voldex_test_paths.h>)
  list(JOIN B_ARGS " " args)
  set_property(GLOBAL APPEND PROPERTY VOLDEX_BENCHES "$<TARGET_FILE:${name}> ${args}")
  set_property(GLOBAL APPEND PROPERTY VOLDEX_BENCH_TARGETS ${name})
endfunction()

function(voldex_finish_benches)
  if(NOT VOLDEX_BUILD_BENCH)
    return()
  endif()
  get_property(benches GLOBAL PROPERTY VOLDEX_BENCHES)
  get_property(targets GLOBAL PROPERTY VOLDEX_BENCH_TARGETS)
  list(JOIN benches "\n" lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/benches.txt CONTENT "${lines}\n")
  # A sanitizer build only compiles and links the benchmarks (they run from `make bench`): their
  # own code needs neither the checks nor debug information there.
  if(VOLDEX_SANITIZE OR VOLDEX_TSAN)
    foreach(t ${targets})
      target_compile_options(${t} PRIVATE -fno-sanitize=all -g0)
    endforeach()
  endif()
  if(targets)
    add_custom_target(benches DEPENDS ${targets})
  else()
    add_custom_target(benches)
  endif()
endfunction()
