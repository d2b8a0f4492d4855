# One interface target that carries the language standard, warnings and shared defines.
add_library(vantorq_options INTERFACE)
target_compile_features(vantorq_options INTERFACE cxx_std_20)
target_compile_options(vantorq_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(vantorq_options INTERFACE
  VANTORQ_VERSION="${PROJECT_VERSION}"
  VANTORQ_CLOUD_URL="${VANTORQ_CLOUD_URL}"
  VANTORQ_CLOUD_WEB="${VANTORQ_CLOUD_WEB}"
  VANTORQ_RELEASE_API="${VANTORQ_RELEASE_API}"
  VANTORQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set(CMAKE_CXX_EXTENSIONS OFF)

# ccache, when installed, makes rebuilds of unchanged sources (a second build tree,
# a fresh clone on the same machine) nearly free.
find_program(VANTORQ_CCACHE ccache)
# Paths inside the source folder are hashed relative to the build folder and the
# build folder itself is left out of the hash, so the GUI-off tree, the full tree
# and other clones share the cache for the sources they compile alike.
if(VANTORQ_CCACHE)
  set(VANTORQ_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    ${VANTORQ_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${VANTORQ_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VANTORQ_LAUNCHER})
endif()
