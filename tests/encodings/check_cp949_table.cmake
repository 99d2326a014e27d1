# Reruns the CP949 table generator into the build tree and compares what it writes byte for byte
# with the committed pairs, MS-CP949's and the two that CP949 adds. Skipped (by the test's
# SKIP_REGULAR_EXPRESSION) when the charmap is absent.
if(NOT EXISTS "${CHARMAP}")
  message("CP949 charmap absent (${CHARMAP}); install the Debian package locales to run this test")
  return()
endif()
execute_process(
  COMMAND "${PYTHON}" "${GENERATOR}" --charmap "${CHARMAP}" --output "${OUTPUT}"
          --euro-output "${EURO_OUTPUT}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed (${rc})")
endif()
foreach(pair "${OUTPUT}|${COMMITTED}" "${EURO_OUTPUT}|${EURO_COMMITTED}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 fresh)
  list(GET pair 1 committed)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${fresh}" "${committed}"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${committed} differs from a fresh run of the generator (${fresh})")
  endif()
endforeach()

# A charmap that lost a character must stop the generator, not yield a smaller table.
set(tampered "${OUTPUT}.tampered-charmap")
execute_process(
  COMMAND "${PYTHON}" -c
    "import gzip, sys; lines = gzip.open(sys.argv[1], 'rt').read().splitlines(True); open(sys.argv[2], 'w').writelines(l for l in lines if '/xb0/xa1' not in l)"
    "${CHARMAP}" "${tampered}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${tampered}")
endif()
execute_process(
  COMMAND "${PYTHON}" "${GENERATOR}" --charmap "${tampered}" --output "${OUTPUT}.from-tampered"
          --euro-output "${EURO_OUTPUT}.from-tampered"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "CHECK FAILED: 17045 pairs")
  message(FATAL_ERROR "the generator accepted a charmap without 0xB0A1 (${rc}: ${err})")
endif()
