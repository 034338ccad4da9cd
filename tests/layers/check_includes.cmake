# Checks that no room includes the header of a room above it, and that a
# room reaches another room only through that room's facade header.
#   cmake -DSOURCE_DIR=<project>/src -P check_includes.cmake
# The rooms from the bottom up are the libraries the linker sees in that
# order (src/CMakeLists.txt); the link checks there catch upward calls, this
# script catches upward includes, which would otherwise compile silently.
# One header may be included from anywhere: engine/engine.h, the state of
# the whole engine, which holds every room's state types.

# Layer of a file by its path below src/ (the longest prefix wins).
set(LAYERS
  "common/=0"
  "platform/=1"
  "archive/pack.h=2" "graphics/pixel/=2" "graphics/image/=2" "vm/command_table.h=2" "vm/command_definitions.h=2"
  "engine/error_codes.h=2" "persist/=2"
  "engine/=3"
  "vm/=4"
  "archive/=5"
  "graphics/=6"
  "gpu/=7"
  "text/=7"
  "sound/=8"
  "saves/=8"
  "media/=9"
  "devtools/=9"
  "shell/=10"
  "platform/sdl/=11"
  "engine/engine.cpp=12" "engine/handlers.cpp=12" "engine/system_variables.cpp=12" "shell/main.cpp=12")

# The headers other rooms may include. common/ and platform/ are collections
# of small independent headers and are not listed.
set(FACADES
  "engine/engine.h" "engine/errors.h" "engine/error_codes.h"
  "vm/vm.h" "archive/archive.h" "archive/pack.h" "graphics/graphics.h"
  "graphics/pixel/pixel_ops.h" "graphics/pixel/pixel_buffer.h" "graphics/image/image.h"
  "text/text.h" "sound/sound.h" "saves/saves.h" "media/media.h" "persist/persist.h" "persist/registry.h"
  "devtools/compiler_link.h" "shell/shell.h" "gpu/gpu.h" "graphics/layer_record.h")

# The room of a path below src/: its first folder, or graphics/pixel and
# graphics/image, which are libraries of their own.
function(room_of path out)
  string(REGEX MATCH "^graphics/(pixel|image)/" sub "${path}")
  if(sub)
    set(${out} "${sub}" PARENT_SCOPE)
  else()
    string(REGEX MATCH "^[a-z]+/" first "${path}")
    set(${out} "${first}" PARENT_SCOPE)
  endif()
endfunction()

function(layer_of path out)
  set(best -1)
  set(best_length 0)
  foreach(entry IN LISTS LAYERS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 prefix)
    list(GET pair 1 layer)
    string(LENGTH "${prefix}" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL prefix AND length GREATER best_length)
      set(best ${layer})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(failures "")
foreach(file IN LISTS files)
  if(file STREQUAL "engine/engine.h")
    continue()
  endif()
  layer_of("${file}" own)
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^#include \"[a-z_/]+\\.h\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(header STREQUAL "engine/engine.h")
      continue()
    endif()
    layer_of("${header}" target)
    if(target GREATER own)
      string(APPEND failures "  ${file} (layer ${own}) includes ${header} (layer ${target})\n")
    endif()
    room_of("${file}" from)
    room_of("${header}" to)
    if(NOT from STREQUAL to AND NOT to STREQUAL "common/" AND NOT to STREQUAL "platform/")
      list(FIND FACADES "${header}" facade)
      if(facade EQUAL -1)
        string(APPEND failures "  ${file} includes ${header}, which is not its room's facade\n")
      endif()
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes across rooms that break the layering:\n${failures}")
endif()
message(STATUS "Every room includes only rooms below it, through their facades.")
