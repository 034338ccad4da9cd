# Checks that every coded error has one name, in engine/error_codes.h: no
# other file of the engine writes a code as a bare number, and no two names
# of the enumeration share a value.
#   cmake -DSOURCE_DIR=<project>/src -P check_error_codes.cmake
# A code is six digits from one of the code groups (1000xx to 1109xx memory,
# objects, arguments, files and sound; 120xxx arrays; 160xxx expressions;
# 900xxx and 901xxx internal errors). Comments may name codes by number; a
# quantity of six digits in one of these ranges that is not a code is
# written with a digit separator (100'000).

cmake_minimum_required(VERSION 3.20)

set(CODE "(10[0-9]|110|120|160|90[0-9])[0-9][0-9][0-9]")
set(failures "")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(path IN LISTS sources)
  if(path STREQUAL "engine/error_codes.h")
    continue()
  endif()
  # Split into lines by hand: semicolons and brackets would otherwise be
  # read as list syntax.
  file(READ "${SOURCE_DIR}/${path}" text)
  string(REGEX REPLACE "[][;\\]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code_part "${line}")
    # A bare code: not part of a name, a hexadecimal or real literal, or a
    # longer number.
    if(" ${code_part} " MATCHES "[^0-9A-Za-z_'.]${CODE}[^0-9A-Za-z_'.]")
      string(APPEND failures "  ${path}:${number}: ${line}\n")
    endif()
  endforeach()
endforeach()

file(STRINGS "${SOURCE_DIR}/engine/error_codes.h" names REGEX "= *[0-9]+")
set(seen "")
foreach(line IN LISTS names)
  string(REGEX MATCH "([A-Z_0-9]+) *= *([0-9]+)" pair "${line}")
  set(name "${CMAKE_MATCH_1}")
  set(value "${CMAKE_MATCH_2}")
  if(value IN_LIST seen)
    string(APPEND failures "  engine/error_codes.h: ${value} has a second name, ${name}\n")
  endif()
  list(APPEND seen "${value}")
endforeach()

if(failures)
  message(FATAL_ERROR "Error codes must be named once, in engine/error_codes.h:\n${failures}")
endif()
list(LENGTH seen count)
message(STATUS "${count} error codes, each with one name")
