# Installed programs find their images in share/vantorq/assets, relative to the
# folder of the executable, so an installed tree can be moved as a whole.
include(GNUInstallDirs)
set(VANTORQ_ASSETS_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/vantorq/assets)
file(RELATIVE_PATH VANTORQ_ASSETS_FROM_BIN
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${VANTORQ_ASSETS_INSTALL_DIR})

# Release file names: each platform's archive ends the way the update check
# expects (updates::ASSETS): vantorq-VERSION-Linux.tar.gz, -Windows.exe, -macOS.zip.
if(WIN32)
  set(VANTORQ_PLATFORM Windows)
  set(VANTORQ_ARCHIVE_EXT .exe)
elseif(APPLE)
  set(VANTORQ_PLATFORM macOS)
  set(VANTORQ_ARCHIVE_EXT .zip)
else()
  set(VANTORQ_PLATFORM Linux)
  set(VANTORQ_ARCHIVE_EXT .tar.gz)
endif()
set(VANTORQ_PACKAGE_FILE_NAME vantorq-${PROJECT_VERSION}-${VANTORQ_PLATFORM})

# One interface target that carries the language standard, warnings and shared defines.
add_library(vantorq_options INTERFACE)
target_compile_features(vantorq_options INTERFACE cxx_std_20)
target_compile_options(vantorq_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(vantorq_options INTERFACE
  VANTORQ_VERSION="${PROJECT_VERSION}"
  VANTORQ_CLOUD_URL="${VANTORQ_CLOUD_URL}"
  VANTORQ_CLOUD_WEB="${VANTORQ_CLOUD_WEB}"
  VANTORQ_RELEASE_API="${VANTORQ_RELEASE_API}")
set(CMAKE_CXX_EXTENSIONS OFF)

# LLVM's linker, when the compiler takes it, links the many test programs in a
# quarter of the time GNU ld takes.
option(VANTORQ_LLD "Link with lld when the compiler supports -fuse-ld=lld" ON)
if(VANTORQ_LLD AND NOT WIN32 AND NOT APPLE)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VANTORQ_HAVE_LLD)
  if(VANTORQ_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# ccache, when installed, makes rebuilds of unchanged sources (a second build tree,
# a fresh clone on the same machine) nearly free.
find_program(VANTORQ_CCACHE ccache)
# Paths inside the source folder are hashed relative to the build folder and the
# build folder itself is left out of the hash, so the GUI-off tree, the full tree
# and other clones share the cache for the sources they compile alike.
if(VANTORQ_CCACHE)
  # The tests' precompiled headers are cached too: ccache takes a file compiled
  # with one only when told that its macros and __DATE__/__TIME__ don't matter.
  set(VANTORQ_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros ${VANTORQ_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${VANTORQ_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VANTORQ_LAUNCHER})
endif()

# Shared modules (src/vantorq/module_loader.h): the network client (libcurl,
# OpenSSL) and the workbook writer (libxlsxwriter, libzip) are built as
# modules that a program loads when it first needs them, so that starting the
# desktop program maps and relocates neither stack. They are installed in
# lib/vantorq and found relative to the executable. In the build tree they are
# put where the programs (built one folder below src/) find them the same way;
# tests and benchmarks find them through their build run path.
#
# The installed programs and the modules get no build run path at all: for one
# that installing rewrites, CMake ends it with an empty entry, which the loader
# reads as the current folder, so a program started from the build tree would
# load a library of a name it needs from whatever folder it was started in.
if(UNIX AND NOT APPLE)
  option(VANTORQ_MODULES "Load the network and workbook parts as modules when first needed" ON)
else()
  set(VANTORQ_MODULES OFF)
endif()
set(VANTORQ_MODULES_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/vantorq)
file(RELATIVE_PATH VANTORQ_MODULES_FROM_BIN
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${VANTORQ_MODULES_INSTALL_DIR})
get_filename_component(VANTORQ_MODULE_DIR ${PROJECT_BINARY_DIR}/src/launcher/${VANTORQ_MODULES_FROM_BIN} ABSOLUTE)
if(VANTORQ_MODULES)
  list(APPEND CMAKE_BUILD_RPATH ${VANTORQ_MODULE_DIR})
endif()

# vantorq_add_module(TARGET FILE_NAME SOURCES...): a module FILE_NAME.so whose
# one exported symbol is its entry (VANTORQ_MODULE_ENTRY), installed with the
# desktop programs. The static libraries it takes in are compiled as
# position-independent code.
function(vantorq_add_module target file_name)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${VANTORQ_MODULE_DIR} CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    SKIP_BUILD_RPATH ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_options(${target} PRIVATE LINKER:--as-needed LINKER:--no-undefined LINKER:--exclude-libs,ALL)
  install(TARGETS ${target} LIBRARY DESTINATION ${VANTORQ_MODULES_INSTALL_DIR} COMPONENT desktop)
endfunction()
