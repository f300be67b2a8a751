# Read-only assets go next to the programs: "res/", "skin/" and the language files.
# Skin and button pictures are drawn by tools/draw_skin (our own artwork) at build time.
file(GLOB KV_LANG_FILES ${CMAKE_SOURCE_DIR}/lang/*.ini)
add_custom_target(kv_assets ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_BIN_DIR}/res ${KV_BIN_DIR}/skin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/res ${KV_BIN_DIR}/res
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/skin ${KV_BIN_DIR}/skin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KV_LANG_FILES} ${KV_BIN_DIR}/
  COMMENT "Copying assets to the program folder"
  VERBATIM)
