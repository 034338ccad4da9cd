# Writes build_info.cpp: the git revision the build comes from and the build
# type, for --version. Run at every build; the file is rewritten only when
# its text changes, so an unchanged revision compiles and links nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DBUILD_TYPE=... -P build_info.cmake
set(revision unknown)
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  # Only a checkout of zarven itself names the revision, not a source
  # folder that happens to lie inside some other repository.
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${SOURCE_DIR}" source_real)
  if(top)
    file(REAL_PATH "${top}" top)
  endif()
  if(status EQUAL 0 AND head AND top STREQUAL source_real)
    set(revision ${head})
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND revision "-modified")
    endif()
  endif()
endif()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE unknown)
endif()
set(text "// Written by packaging/build_info.cmake at build time.
#include \"shell/version.h\"

const char* zv::build_revision() { return \"${revision}\"; }
const char* zv::build_type() { return \"${BUILD_TYPE}\"; }
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
