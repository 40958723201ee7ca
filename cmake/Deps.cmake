# Third-party libraries that Debian 12 does not ship: SDL3 (built into a
# prefix by scripts/setup.sh) and Dear ImGui (unpacked source, compiled here
# as vendrel_imgui). Both live in VENDREL_DEPS_DIR. When they are absent the
# build still configures; targets that need them check VENDREL_HAVE_SDL3 /
# VENDREL_HAVE_IMGUI and are skipped (vendrel_skip names them once).

if(DEFINED ENV{VENDREL_DEPS_DIR} AND NOT "$ENV{VENDREL_DEPS_DIR}" STREQUAL "")
  set(vendrel_deps_default "$ENV{VENDREL_DEPS_DIR}")
else()
  set(vendrel_deps_default "$ENV{HOME}/.cache/vendrel-deps")
endif()
set(VENDREL_DEPS_DIR "${vendrel_deps_default}" CACHE PATH
    "Where scripts/setup.sh puts SDL3 and Dear ImGui")

set(VENDREL_HAVE_SDL3 OFF)
set(VENDREL_HAVE_IMGUI OFF)

# find_package keeps the folder it found SDL3 in (SDL3_DIR) in the cache and
# never looks again, so a tree moved to another deps folder would go on
# compiling against, and loading, the SDL3 of the old one. An SDL3 from
# another deps folder's sdl3/ prefix is looked up afresh; one from anywhere
# else (given by hand) is left as it is.
cmake_path(SET vendrel_deps_now NORMALIZE "${VENDREL_DEPS_DIR}")
string(REGEX REPLACE "(.)/+$" "\\1" vendrel_deps_now "${vendrel_deps_now}")
if(SDL3_DIR)
  cmake_path(SET vendrel_sdl3_was NORMALIZE "${SDL3_DIR}")
  if(vendrel_sdl3_was MATCHES "^(.+)/sdl3/lib/cmake/SDL3/?$"
     AND NOT CMAKE_MATCH_1 STREQUAL vendrel_deps_now)
    message(STATUS "SDL3: VENDREL_DEPS_DIR changed; looking again in ${vendrel_deps_now}/sdl3 "
                   "instead of ${CMAKE_MATCH_1}/sdl3")
    unset(SDL3_DIR CACHE)
  endif()
endif()

list(APPEND CMAKE_PREFIX_PATH "${vendrel_deps_now}/sdl3")
find_package(SDL3 3.2 CONFIG QUIET COMPONENTS SDL3-shared)
if(SDL3_FOUND)
  set(VENDREL_HAVE_SDL3 ON)
  message(STATUS "SDL3 ${SDL3_VERSION}: ${SDL3_DIR}")
else()
  message(STATUS "SDL3 not found in ${VENDREL_DEPS_DIR}")
endif()

set(vendrel_imgui_dir "${VENDREL_DEPS_DIR}/imgui")
find_package(Freetype QUIET)
if(VENDREL_HAVE_SDL3 AND EXISTS "${vendrel_imgui_dir}/imgui.h" AND Freetype_FOUND)
  add_library(vendrel_imgui STATIC
    "${vendrel_imgui_dir}/imgui.cpp"
    "${vendrel_imgui_dir}/imgui_demo.cpp"
    "${vendrel_imgui_dir}/imgui_draw.cpp"
    "${vendrel_imgui_dir}/imgui_tables.cpp"
    "${vendrel_imgui_dir}/imgui_widgets.cpp"
    "${vendrel_imgui_dir}/backends/imgui_impl_sdl3.cpp"
    "${vendrel_imgui_dir}/backends/imgui_impl_opengl3.cpp"
    "${vendrel_imgui_dir}/misc/freetype/imgui_freetype.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/imgui_test_hooks.cpp")
  # SYSTEM: warnings inside ImGui's headers are not ours to fix.
  target_include_directories(vendrel_imgui SYSTEM PUBLIC
    "${vendrel_imgui_dir}" "${vendrel_imgui_dir}/backends" "${vendrel_imgui_dir}/misc/freetype")
  # The item hooks stay compiled in (idle until a handler is installed), so
  # the launcher's page tests can find items by label in the program as built.
  # 32-bit ImWchar: code points above U+FFFF (the launcher's colour emoji).
  target_compile_definitions(vendrel_imgui PUBLIC IMGUI_ENABLE_FREETYPE IMGUI_ENABLE_TEST_ENGINE IMGUI_USE_WCHAR32)
  target_link_libraries(vendrel_imgui PUBLIC SDL3::SDL3 Freetype::Freetype ${CMAKE_DL_LIBS})
  set_target_properties(vendrel_imgui PROPERTIES POSITION_INDEPENDENT_CODE ON)
  file(STRINGS "${vendrel_imgui_dir}/imgui.h" vendrel_imgui_version REGEX "^#define IMGUI_VERSION ")
  string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" vendrel_imgui_version "${vendrel_imgui_version}")
  set(VENDREL_HAVE_IMGUI ON)
  message(STATUS "Dear ImGui ${vendrel_imgui_version}: ${vendrel_imgui_dir}")
elseif(VENDREL_HAVE_SDL3)
  message(STATUS "Dear ImGui not found in ${VENDREL_DEPS_DIR} (or FreeType missing)")
endif()
