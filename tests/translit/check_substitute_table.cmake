# Reruns the transliteration table generator into the build tree and compares its output byte for
# byte with the committed table; and checks that it refuses choices that could not be used. Skipped (by the test's SKIP_REGULAR_EXPRESSION) when Python's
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

# A choice that could not be used stops the generator: for a character that MS-CP949 has, one that
# the derived families make anyway, one that leaves MS-CP949, a second one for a character.
file(READ "${CHOSEN}" chosen)
foreach(case "U+AC00 \"x\"|MS-CP949 has U.AC00" "U+00A0 \" \"|the NFKC family gives U.00A0"
             "U+2023 U+20AC|MS-CP949 lacks U.20AC" "U+2022 \"-\"|U.2022 chosen twice")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 line)
  list(GET case 1 expected)
  file(WRITE "${OUTPUT}.chosen" "${chosen}${line}\n")
  execute_process(COMMAND "${PYTHON}" "${GENERATOR}" --chosen "${OUTPUT}.chosen"
                          --output "${OUTPUT}.refused" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "CHECK FAILED: .*${expected}")
    message(FATAL_ERROR "the generator accepted '${line}' (${rc}: ${err})")
  endif()
endforeach()
