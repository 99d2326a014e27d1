# Installs the build into PREFIX and checks what a host finds there: the pkg-config file gives
# the project's version and a module directory that holds the modules and the transliteration
# library, and a C host built with its flags alone converts through an installed module. The
# modules and icvconv report the same version. The two examples, built as their comments say,
# convert the sample with the installed pkg-config file and with the build tree's: one through
# the module in moduledir, one through iconv(3) with the bridge in gconvdir.
# It installs under umask 002, as many users have it: icvconv must still trust the directories
# the install made.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND sh -c "umask 002 && exec \"$0\" --install \"$1\" --prefix \"$2\""
                        ${CMAKE_COMMAND} ${BUILD_DIR} ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()

file(GLOB_RECURSE pc_files ${PREFIX}/*/icv-cp949.pc)
list(LENGTH pc_files n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one installed icv-cp949.pc, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
function(pkg_config out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
                          ${PKG_CONFIG} ${ARGN} icv-cp949
                  RESULT_VARIABLE rc OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN} failed")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

pkg_config(version --modversion)
if(NOT version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config gives version '${version}', the project ${VERSION}")
endif()
pkg_config(module_dir --variable=moduledir)
file(REAL_PATH ${module_dir} module_dir)
file(REAL_PATH ${PREFIX} real_prefix)
if(NOT module_dir STREQUAL "${real_prefix}/lib/iconv")
  message(FATAL_ERROR "moduledir is ${module_dir}, not under ${real_prefix}")
endif()
foreach(module "MS-CP949%UTF-8.so" "UTF-8%MS-CP949.so")
  if(NOT EXISTS "${module_dir}/${module}")
    message(FATAL_ERROR "no ${module} in the module directory ${module_dir}")
  endif()
  file(STRINGS "${module_dir}/${module}" stamp REGEX "module version")
  if(NOT stamp MATCHES "module version ${VERSION}$")
    message(FATAL_ERROR "${module} carries '${stamp}', not version ${VERSION}")
  endif()
endforeach()
# The transliteration library lies beside the modules, under the name the modules look for.
if(NOT EXISTS "${module_dir}/${TRANSLIT_FILE_NAME}")
  message(FATAL_ERROR "no transliteration library ${TRANSLIT_FILE_NAME} in ${module_dir}")
endif()
# The installed modules find it beside them: the euro sign, which MS-CP949 lacks, becomes "EUR".
file(WRITE ${PREFIX}/euro.txt "5€")
execute_process(COMMAND ${PREFIX}/bin/icvconv -s -f UTF-8 -t MS-CP949 --non-id=translit
                        ${PREFIX}/euro.txt
                OUTPUT_VARIABLE transliterated RESULT_VARIABLE rc)
if(NOT transliterated STREQUAL "5EUR")
  message(FATAL_ERROR "the installed modules transliterate the euro sign to '${transliterated}'")
endif()

execute_process(COMMAND ${PREFIX}/bin/icvconv --version OUTPUT_VARIABLE icvconv_version
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT icvconv_version MATCHES "^icvconv ${VERSION}[\n ]")
  message(FATAL_ERROR "icvconv --version gives '${icvconv_version}', not ${VERSION}")
endif()

pkg_config(cflags --cflags)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
# A sanitizer build's modules need the host built with the same sanitizer.
separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
# build_c(<executable> <source> <flags>...): a C host, built strictly with the installed flags.
function(build_c executable source)
  execute_process(COMMAND ${CC} -std=c99 -Wall -Wextra -pedantic -Werror ${sanitize} ${cflags}
                          ${ARGN} ${source} -o ${executable} -ldl
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${source} does not build against the installed header: ${err}")
  endif()
endfunction()

set(host ${PREFIX}/c_host)
build_c(${host} ${C_HOST_SOURCE})
execute_process(COMMAND ${host} "${module_dir}/MS-CP949%UTF-8.so"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C host failed: ${err}")
endif()

# The examples, with the installed pkg-config file and with the build tree's.
file(READ ${EXAMPLES_DIR}/sample.utf8.txt expected)
foreach(pc_dir ${pc_dir} ${BUILD_PC_DIR})
  pkg_config(cflags --cflags)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  pkg_config(module_dir --variable=moduledir)
  pkg_config(gconv_dir --variable=gconvdir)
  foreach(example convert_with_module convert_with_iconv)
    set(executable ${PREFIX}/${example})
    build_c(${executable} ${EXAMPLES_DIR}/${example}.c "-DMODULE_DIR=\"${module_dir}\"")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env GCONV_PATH=${gconv_dir} ${executable}
                    INPUT_FILE ${EXAMPLES_DIR}/sample.cp949.txt
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
      message(FATAL_ERROR "examples/${example}.c with ${pc_dir}/icv-cp949.pc gives status ${rc} "
                          "and '${out}' ${err}")
    endif()
  endforeach()
endforeach()
