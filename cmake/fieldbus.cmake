# Build conventions shared by every component.

add_compile_options(-Wall -Wextra)
if(FB_WERROR)
  add_compile_options(-Werror)
endif()

if(FB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(FB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT FB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "FB_SANITIZE must be empty, address or thread")
endif()

if(FB_FUZZ)
  if(NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FB_FUZZ needs clang")
  endif()
  # Coverage for every library, so the fuzzers see inside the code they call.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Public headers of every platform library are linked into one include root,
# laid out as the upstream packages install them.
set(FB_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${FB_INCLUDE_ROOT})

# fb_stage_headers(SRC_DIR [DEST subdir]): link every header below SRC_DIR
# into the include root (or a folder of it), keeping relative paths.
function(fb_stage_headers src_dir)
  cmake_parse_arguments(ARG "" "DEST" "" ${ARGN})
  set(dest ${FB_INCLUDE_ROOT})
  if(ARG_DEST)
    set(dest ${FB_INCLUDE_ROOT}/${ARG_DEST})
  endif()
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS RELATIVE ${src_dir} ${src_dir}/*.h ${src_dir}/*.hpp)
  foreach(h ${hdrs})
    get_filename_component(d ${dest}/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${d})
    file(CREATE_LINK ${src_dir}/${h} ${dest}/${h} SYMBOLIC)
  endforeach()
endfunction()

# Every test sees where the build put its programs and libraries, and the file
# that the system-log collector fills (fixture "syslog").
set(FB_SYSLOG_FILE ${CMAKE_BINARY_DIR}/syslog.log)
set(FB_TEST_ENV
  "FB_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
  "FB_LIB_DIR=${CMAKE_BINARY_DIR}/lib"
  "FB_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "FB_INCLUDE_DIR=${FB_INCLUDE_ROOT}"
  "FB_SYSLOG_FILE=${FB_SYSLOG_FILE}")

# fb_gtest(NAME SOURCES ... [LIBS ...] [LABELS ...] [FIXTURES ...] [TIMEOUT s]):
# a GoogleTest program run as one CTest test (run one case with
# `build/bin/NAME --gtest_filter=...`). Label "tsan" puts it in the
# ThreadSanitizer run; FIXTURES names CTest fixtures it needs (e.g. "syslog").
function(fb_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # programs run several times slower under the emulator
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${FB_TEST_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()

# fb_fuzz(NAME SOURCES ... [LIBS ...] CORPUS DIR [RUNS N]): a libFuzzer target
# plus a CTest case that gives it a short bounded run over its seed corpus.
function(fb_fuzz name)
  if(NOT FB_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # New inputs go to a scratch folder first in the list, never into the seed corpus.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name} COMMAND ${name} -runs=${ARG_RUNS} -seed=1 ${work} ${ARG_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# fb_bench(NAME SOURCES ... [LIBS ...]): a Google Benchmark program in bin/.
function(fb_bench name)
  if(NOT FB_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  # benchmarks that drive real processes share the tests' helpers
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endfunction()
