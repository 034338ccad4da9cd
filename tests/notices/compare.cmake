# THIRD_PARTY_NOTICES in the source tree is the text print_notices writes
# from the table that /info shows.
#   cmake -DPRINT=<print_notices> -DNOTICES=<THIRD_PARTY_NOTICES> -P compare.cmake
execute_process(COMMAND ${PRINT} OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "print_notices failed: ${status}")
endif()
file(READ ${NOTICES} kept)
if(NOT printed STREQUAL kept)
  message(FATAL_ERROR "THIRD_PARTY_NOTICES differs from the notices of /info; "
                      "refresh it with: build/tests/print_notices > THIRD_PARTY_NOTICES")
endif()
