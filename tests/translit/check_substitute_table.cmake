# Reruns the transliteration table generator into the build tree and compares its output byte for
# byte with the committed table. Skipped (by the test's SKIP_REGULAR_EXPRESSION) when Python's
# Unicode data is of another version than the committed table's, which would differ anyway.
file(STRINGS "${COMMITTED}" recorded REGEX "Unicode Character Database [0-9.]+")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" recorded "${recorded}")
execute_process(
  COMMAND "${PYTHON}" -c "import unicodedata; print(unicodedata.unidata_version)"
  OUTPUT_VARIABLE installed OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Python cannot report its Unicode version")
endif()
if(NOT installed STREQUAL recorded)
  message("Unicode data of another version: Python has ${installed}, the table ${recorded}")
  return()
endif()
execute_process(COMMAND "${PYTHON}" "${GENERATOR}" --output "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed (${rc})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${COMMITTED}"
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} differs from a fresh run of the generator (${OUTPUT})")
endif()
