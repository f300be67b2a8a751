cmake_minimum_required(VERSION 3.25)

# Pins the layering of the source tree: a file may include files of its own layer and of the
# layers below it, never of a layer above. Run by CTest (cmake -DKV_SOURCE_DIR=... -P this file);
# it reads the sources as they are on disk, so files added later are checked too.
#
# The layers, lowest first: one folder is one layer, so the tree shows the layering. Entries on
# one line are one layer: folders of one layer may not include each other either. A file takes
# the layer of the longest entry its path starts with (an entry may name a subfolder).
set(KV_LAYERS
  "platform/"
  "wire/ media/"
  "alarm/"
  "record/"
  "playlib/"
  "sdk/"
  "device/"
  "hub/ playhub/"
  "recorder/"
  "skinlib/"
  "alarmui/"
  "uikit/"
  "program/"
  "deviceconfig/"
  "liveview/ devicetree/ emap/"
  "shell/ player/"
  "tools/ bench/ tests/ fuzz/")

# Includes that go up on purpose: "<including file> <included file>" with the reason.
set(KV_LAYER_EXCEPTIONS)

# Top-level folders that hold no C or C++ sources.
set(KV_NO_CODE cmake docs lang)

if(NOT KV_SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: pass -DKV_SOURCE_DIR=<source tree>")
endif()

# Entries and their layer numbers; an entry of one layer names one "unit" (the entry itself),
# so that two folders of one layer are told apart.
set(entries)
set(level 0)
foreach(line IN LISTS KV_LAYERS)
  string(REPLACE " " ";" names "${line}")
  foreach(name IN LISTS names)
    list(APPEND entries "${name}")
    set(level_of_${name} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

# The entry a path falls under: the longest entry it starts with.
function(kv_layer_entry path out)
  set(best "")
  string(LENGTH "${best}" bestLength)
  foreach(entry IN LISTS entries)
    string(LENGTH "${entry}" length)
    if(length GREATER bestLength)
      string(SUBSTRING "${path}" 0 ${length} head)
      if(head STREQUAL entry)
        set(best "${entry}")
        set(bestLength ${length})
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Every top-level folder with code must have a layer.
set(failures)
file(GLOB tops RELATIVE "${KV_SOURCE_DIR}" "${KV_SOURCE_DIR}/*")
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY "${KV_SOURCE_DIR}/${top}" OR top MATCHES "^(\\.|build)" OR top IN_LIST KV_NO_CODE)
    continue()
  endif()
  kv_layer_entry("${top}/" entry)
  if(entry STREQUAL "")
    file(GLOB_RECURSE code "${KV_SOURCE_DIR}/${top}/*.h" "${KV_SOURCE_DIR}/${top}/*.cpp" "${KV_SOURCE_DIR}/${top}/*.c")
    if(code)
      list(APPEND failures "folder ${top}/ has no layer: add it to KV_LAYERS in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endif()
endforeach()

set(scanned 0)
foreach(entry IN LISTS entries)
  # Scan each folder once, from its top-level entry; tools, benchmarks and tests may use anything.
  if(NOT entry MATCHES "^[^/]+/$" OR entry MATCHES "^(tools|bench|tests)/$")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${KV_SOURCE_DIR}"
    "${KV_SOURCE_DIR}/${entry}*.h" "${KV_SOURCE_DIR}/${entry}*.hpp" "${KV_SOURCE_DIR}/${entry}*.c"
    "${KV_SOURCE_DIR}/${entry}*.cc" "${KV_SOURCE_DIR}/${entry}*.cpp")
  foreach(file IN LISTS files)
    math(EXPR scanned "${scanned} + 1")
    kv_layer_entry("${file}" from)
    set(fromLevel ${level_of_${from}})
    file(STRINGS "${KV_SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" included "${line}")
      kv_layer_entry("${included}" to)
      if(to STREQUAL "" OR to STREQUAL from)
        continue()
      endif()
      set(toLevel ${level_of_${to}})
      if(toLevel LESS fromLevel)
        continue()
      endif()
      if("${file} ${included}" IN_LIST KV_LAYER_EXCEPTIONS)
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" fromTop "${from}")
      string(REGEX REPLACE "/.*" "" toTop "${to}")
      if(toLevel EQUAL fromLevel AND fromTop STREQUAL toTop)
        continue()
      elseif(toLevel EQUAL fromLevel)
        list(APPEND failures "${file} includes ${included}: ${from} and ${to} are one layer")
      else()
        list(APPEND failures "${file} (${from}) includes ${included} of the higher layer ${to}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no sources found under ${KV_SOURCE_DIR}")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "A lower layer includes a higher one (order in ${CMAKE_CURRENT_LIST_FILE}):\n  ${text}")
endif()
message(STATUS "layers: ${scanned} files include only their own layer and the ones below")
