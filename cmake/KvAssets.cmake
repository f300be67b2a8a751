# Read-only assets go next to the programs: "res/", "skin/" and the language files.
# Skin and button pictures are drawn by tools/draw_skin (our own artwork) at build time.
# Git keeps no empty folders, so a source folder without files is absent from a fresh clone:
# copy only what exists.
file(GLOB KV_LANG_FILES ${CMAKE_SOURCE_DIR}/lang/*.ini)
set(kv_asset_copies)
foreach(folder res skin)
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
    list(APPEND kv_asset_copies
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/${folder} ${KV_BIN_DIR}/${folder})
  endif()
endforeach()
add_custom_target(kv_assets ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_BIN_DIR}/res ${KV_BIN_DIR}/skin
  ${kv_asset_copies}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KV_LANG_FILES} ${KV_BIN_DIR}/
  COMMENT "Copying assets to the program folder"
  VERBATIM)

if(TARGET draw_skin)
  set(KV_SKIN_IMAGES
    ${KV_BIN_DIR}/skin/frame.png
    ${KV_BIN_DIR}/skin/CLOSE_DN.png
    ${KV_BIN_DIR}/skin/list_bar.png
    ${KV_BIN_DIR}/res/list_bar.png
    ${KV_BIN_DIR}/skin/brisolt_button.png
    ${KV_BIN_DIR}/skin/brisolt_button_hot.png
    ${KV_BIN_DIR}/skin/brisolt_close.png
    ${KV_BIN_DIR}/skin/brisolt_close_bar.png
    ${KV_BIN_DIR}/skin/brisolt_icon.png
    ${KV_BIN_DIR}/res/tree_icon_app_mgr.png)
  foreach(id 128 132 133 134 135 298 299 377 433 434 450 451 452 453 454 455 456 457 458 466 473 474 8433 8434 8435)
    list(APPEND KV_SKIN_IMAGES ${KV_BIN_DIR}/res/bmp/${id}.png)
  endforeach()
  # The main window's tool bar, login and exit dialogs (tools/draw_skin/ShellPictures.cpp).
  foreach(name loginbg buttonBack button_over close_Ex close_Ex_over LExit Topbottom
          001 001_over 002 002_over 003 003_over 004 004_over 005 005_over
          006 006_over 007 007_over 008 008_over 009 009_over 010 010_over)
    list(APPEND KV_SKIN_IMAGES ${KV_BIN_DIR}/res/${name}.png)
  endforeach()
  # The live view's buttons (tools/draw_skin/LiveViewPictures.cpp); two stand for them all.
  list(APPEND KV_SKIN_IMAGES ${KV_BIN_DIR}/res/down013_over.png ${KV_BIN_DIR}/res/toolbottom_1.png)
  # The map's tool bar and spot marks (tools/draw_skin/EmapPictures.cpp); two stand for them all.
  list(APPEND KV_SKIN_IMAGES ${KV_BIN_DIR}/res/toolbottom.png ${KV_BIN_DIR}/res/emap/spot_channel.png)
  # The PTZ and preset pages (tools/draw_skin/PtzPictures.cpp); two stand for them all.
  list(APPEND KV_SKIN_IMAGES ${KV_BIN_DIR}/res/up.png ${KV_BIN_DIR}/res/PTZBottom.png)
  add_custom_command(OUTPUT ${KV_SKIN_IMAGES}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:draw_skin> ${KV_BIN_DIR}
    DEPENDS draw_skin
    COMMENT "Drawing the skin pictures"
    VERBATIM)
  add_custom_target(kv_skin_images ALL DEPENDS ${KV_SKIN_IMAGES})
  add_dependencies(kv_assets kv_skin_images)
endif()
