# The logo and icon files. Programs look for them in "assets" beside their
# executable (see src/vantorq/assets.h), so every build folder that holds an
# executable using them gets a copy; the installed ones use share/vantorq/assets.
set(VANTORQ_ASSET_FILES
  ${PROJECT_SOURCE_DIR}/assets/logo.png
  ${PROJECT_SOURCE_DIR}/assets/logo_96.png
  ${PROJECT_SOURCE_DIR}/assets/icon.ico)
foreach(dir src/launcher src/cli tests bench)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/${dir}/assets)
  file(COPY ${VANTORQ_ASSET_FILES} DESTINATION ${PROJECT_BINARY_DIR}/${dir}/assets)
endforeach()
