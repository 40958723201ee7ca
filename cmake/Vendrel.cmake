# Shared build settings for our own targets.

set(VENDREL_WARNINGS -Wall -Wextra)
if(VENDREL_WERROR)
  list(APPEND VENDREL_WARNINGS -Werror)
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# ccache when it is installed, unless a launcher was given: a rebuild of an
# unchanged file then costs nothing. It caches files built with the test
# programs' precompiled headers only when told to trust them (no file of
# ours uses __DATE__ or __TIME__), and clang's only without their time stamp.
find_program(VENDREL_CCACHE ccache)
foreach(lang C CXX)
  if(VENDREL_CCACHE AND NOT CMAKE_${lang}_COMPILER_LAUNCHER)
    set(CMAKE_${lang}_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros "${VENDREL_CCACHE}")
  endif()
endforeach()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH ${CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH} -Xclang -fno-pch-timestamp)
endif()

# mold, else lld, when the compiler can link with it: a build links
# hundreds of test programs, and the default linker takes three times as long.
option(VENDREL_FAST_LINKER "Link with mold or lld when available" ON)
set(VENDREL_LINKER_FLAG "")
if(VENDREL_FAST_LINKER)
  check_linker_flag(CXX -fuse-ld=mold VENDREL_LINK_HAS_MOLD)
  if(VENDREL_LINK_HAS_MOLD)
    set(VENDREL_LINKER_FLAG -fuse-ld=mold)
  else()
    check_linker_flag(CXX -fuse-ld=lld VENDREL_LINK_HAS_LLD)
    if(VENDREL_LINK_HAS_LLD)
      set(VENDREL_LINKER_FLAG -fuse-ld=lld)
    endif()
  endif()
  if(VENDREL_LINKER_FLAG)
    add_link_options(${VENDREL_LINKER_FLAG})
  endif()
endif()

# Debug information compressed in objects and programs: a build holds
# hundreds of test programs, and uncompressed it fills small CI disks.
check_cxx_compiler_flag(-gz VENDREL_HAS_GZ)
set(CMAKE_REQUIRED_LINK_OPTIONS ${VENDREL_LINKER_FLAG})
check_linker_flag(CXX -gz VENDREL_LINK_HAS_GZ)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(VENDREL_HAS_GZ AND VENDREL_LINK_HAS_GZ)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

# The crash report finds a frame's source line through each unit's address
# ranges table, which clang leaves out unless asked.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-gdwarf-aranges)
endif()

if(VENDREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# vendrel_component(<name> [DEPS libs...])
# A static library from every .c/.cpp below the calling folder, so adding a
# file to a component never needs a CMake edit.
function(vendrel_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.c" "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    # A component with no code yet still gives its dependants a target.
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.c")
    file(WRITE "${empty}" "typedef int vendrel_empty_unit;\n")
    set(sources "${empty}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${VENDREL_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# vendrel_existing_targets(<out> libs...): the libraries that exist, so a
# component's tests can name the libraries they will need before those land.
function(vendrel_existing_targets out)
  set(result)
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      list(APPEND result ${lib})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vendrel_skip(<what>...): targets or tests left out because SDL3 or Dear
# ImGui are not set up; the top level names them all in one message.
function(vendrel_skip)
  set_property(GLOBAL APPEND PROPERTY VENDREL_SKIPPED ${ARGN})
endfunction()

# vendrel_tests(<folder-tag> LIBS libs... [NEEDS_SDL3 regex...] [THREADS regex...] [GL regex...]
#               [ALONE regex...])
# The *_test.cpp files below the calling folder make one program,
# <tag>_tests: a build then compiles each file once and links a handful of
# programs rather than one per file. Test sources matching a NEEDS_SDL3
# pattern are built only with SDL3. Sources matching a THREADS pattern start
# threads: they make a program of their own, <tag>_threads_tests, labelled
# "threads" and collected in the target vendrel_threads_tests, which CI
# builds and runs under ThreadSanitizer (so that tree compiles only them).
# Sources matching a GL pattern drive OpenGL through Mesa, whose drivers keep
# allocations until exit and are unloaded before the leak check runs: they
# make <tag>_gl_tests, whose leak check is off, so the others keep theirs.
# Sources matching an ALONE pattern set process-wide state for all their
# tests before main (environment switches read once per process): each stays
# a program of its own, <tag>_<file name>.
# Extra compile options for the test programs alone (the libraries they test
# keep the build type's): CI compiles them lighter, since test files are most
# of a build's compile time and their own code is not what runs long.
# The test programs' precompiled headers are CI's choice, not the default:
# with clang they are about 20 MB a program. g++'s are 120 MB each (2.9 GB
# for the tree) and save about 3 of 12 CPU seconds a test file at -O2 less
# the 14 each header takes to make (some 6 CPU minutes for the tree), and
# g++ 12 reports libstdc++'s false -Warray-bounds alarms through them (the
# same headers included as text give none), so g++ builds never use them.
set(VENDREL_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for the test programs")
option(VENDREL_TEST_PCH "Precompile the headers most test files include, once per test program (clang only)" OFF)
set(VENDREL_TEST_PCH_IN_USE OFF)
if(VENDREL_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VENDREL_TEST_PCH_IN_USE ON)
elseif(VENDREL_TEST_PCH)
  message(STATUS "VENDREL_TEST_PCH is left out with ${CMAKE_CXX_COMPILER_ID}: it is for clang builds")
endif()

function(vendrel_tests tag)
  cmake_parse_arguments(ARG "" "" "LIBS;NEEDS_SDL3;THREADS;GL;ALONE" ${ARGN})
  find_package(GTest REQUIRED)
  vendrel_existing_targets(libs ${ARG_LIBS})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  list(SORT tests)
  if(NOT VENDREL_HAVE_SDL3)
    foreach(pattern IN LISTS ARG_NEEDS_SDL3)
      set(dropped ${tests})
      list(FILTER dropped INCLUDE REGEX "${pattern}")
      list(FILTER tests EXCLUDE REGEX "${pattern}")
      foreach(src IN LISTS dropped)
        get_filename_component(stem "${src}" NAME_WE)
        vendrel_skip("${tag}_${stem}")
      endforeach()
    endforeach()
  endif()
  set(kinds tests threads_tests gl_tests)
  foreach(kind IN LISTS kinds)
    set(sources_${kind})
  endforeach()
  foreach(src IN LISTS tests)
    set(kind tests)
    foreach(pattern IN LISTS ARG_ALONE)
      if(src MATCHES "${pattern}")
        get_filename_component(stem "${src}" NAME_WE)
        set(kind ${stem})
        list(APPEND kinds ${stem})
      endif()
    endforeach()
    foreach(pattern IN LISTS ARG_GL)
      if(src MATCHES "${pattern}")
        set(kind gl_tests)
      endif()
    endforeach()
    foreach(pattern IN LISTS ARG_THREADS)
      if(src MATCHES "${pattern}")
        set(kind threads_tests)
      endif()
    endforeach()
    list(APPEND sources_${kind} "${src}")
  endforeach()
  foreach(kind IN LISTS kinds)
    set(exe "${tag}_${kind}")
    if(NOT sources_${kind})
      continue()
    endif()
    add_executable(${exe} ${sources_${kind}})
    # The tests' X servers are started through it (tests/support/x_server.h).
    add_dependencies(${exe} with_x_server)
    if(kind STREQUAL "gl_tests")
      target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/no_leak_check.cpp")
    endif()
    target_compile_options(${exe} PRIVATE ${VENDREL_WARNINGS} ${VENDREL_TEST_COMPILE_OPTIONS})
    if(VENDREL_TEST_PCH_IN_USE)
      target_precompile_headers(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/common_headers.h")
    endif()
    target_compile_definitions(${exe} PRIVATE
      VENDREL_TESTDATA_DEFAULT="${VENDREL_TESTDATA}"
      VENDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VENDREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${exe} PRIVATE ${libs} GTest::gtest GTest::gtest_main)
    # Mesa keeps its shader cache below XDG_CACHE_HOME: one per build folder.
    set(props ENVIRONMENT "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/cache")
    if(kind STREQUAL "threads_tests")
      list(APPEND props LABELS threads)
      set_property(GLOBAL APPEND PROPERTY VENDREL_THREAD_TESTS ${exe})
    endif()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endforeach()
endfunction()

# vendrel_test_program(<name> <source> LIBS libs... [TOP]): a program the
# tests start (a driver, a probe, a title), in this folder's build folder or,
# with TOP, the build folder's top where the tests look for it.
function(vendrel_test_program name source)
  cmake_parse_arguments(ARG "TOP" "" "LIBS" ${ARGN})
  add_executable(${name} "${source}")
  target_compile_options(${name} PRIVATE ${VENDREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_TOP)
    set(dir "${CMAKE_BINARY_DIR}")
  else()
    set(dir "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${dir}")
endfunction()

# vendrel_benchmarks(<tag> LIBS libs...)
# One Google Benchmark program per *_bench.cpp below the calling folder.
function(vendrel_benchmarks tag)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  vendrel_existing_targets(libs ${ARG_LIBS})
  file(GLOB_RECURSE benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp")
  foreach(src IN LISTS benches)
    get_filename_component(stem "${src}" NAME_WE)
    add_executable(bench_${stem} "${src}")
    target_compile_options(bench_${stem} PRIVATE ${VENDREL_WARNINGS})
    target_compile_definitions(bench_${stem} PRIVATE VENDREL_TESTDATA_DEFAULT="${VENDREL_TESTDATA}")
    target_link_libraries(bench_${stem} PRIVATE ${libs} benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endfunction()
