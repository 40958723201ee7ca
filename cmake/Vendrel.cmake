# Shared build settings for our own targets.

set(VENDREL_WARNINGS -Wall -Wextra)
if(VENDREL_WERROR)
  list(APPEND VENDREL_WARNINGS -Werror)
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
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${VENDREL_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# vendrel_tests(<folder-tag> LIBS libs...)
# One GoogleTest program per *_test.cpp in the calling folder.
function(vendrel_tests tag)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(stem "${src}" NAME_WE)
    set(exe "${tag}_${stem}")
    add_executable(${exe} "${src}")
    target_compile_options(${exe} PRIVATE ${VENDREL_WARNINGS})
    target_compile_definitions(${exe} PRIVATE
      VENDREL_TESTDATA_DEFAULT="${VENDREL_TESTDATA}"
      VENDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VENDREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/cache;MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/cache/mesa")
  endforeach()
endfunction()
