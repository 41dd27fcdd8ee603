# Run after the site is built (cmake -DSITE=DIR -DTEMPLATE=sw.js.in [-DTERSER=terser
# -DSCRIPTS=a.js,b.js] -P site_files.cmake): minifies the named scripts in place with TERSER, when
# given (the build copies their readable sources first); writes DIR/sw.js with the SHA-256 of every
# file the page uses and the build's name (a hash over them all), and next to every text and
# program file a gzip'd copy (NAME.gz) that a server can send as it is (nginx gzip_static, Caddy's
# precompressed). The install screen's pictures (screenshots/) are not kept for offline use.
if(NOT SITE OR NOT TEMPLATE)
  message(FATAL_ERROR "usage: cmake -DSITE=DIR -DTEMPLATE=sw.js.in -P site_files.cmake")
endif()
# The program's size goes into tilt.js (its loading bar's total when the server sends the file
# compressed); written in place, so a second run changes nothing.
if(EXISTS ${SITE}/tilt.js AND EXISTS ${SITE}/tiltsandbox.wasm)
  file(SIZE ${SITE}/tiltsandbox.wasm wasm_bytes)
  file(READ ${SITE}/tilt.js js)
  string(REGEX REPLACE "const WASM_BYTES = [0-9]+;" "const WASM_BYTES = ${wasm_bytes};" sized "${js}")
  if(NOT sized STREQUAL js)
    file(WRITE ${SITE}/tilt.js "${sized}")
  endif()
endif()
# After the size is in: the minifier folds the constant into the code that reads it. Debian's
# terser finds its modules in Debian's folder, which a Node from elsewhere does not search.
if(TERSER AND SCRIPTS)
  string(REPLACE "," ";" scripts "${SCRIPTS}")
  set(node_path "/usr/share/nodejs")
  if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
    set(node_path "$ENV{NODE_PATH}:/usr/share/nodejs")
  endif()
  foreach(f ${scripts})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${node_path}
                            ${TERSER} ${SITE}/${f} --compress --mangle --ecma 2020 -o ${SITE}/${f}
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "terser ${f} failed: ${err}")
    endif()
  endforeach()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
list(FILTER files EXCLUDE REGEX "^screenshots/|\\.gz$|^sw\\.js$|(^|/)\\.")
list(SORT files)
set(entries "")
set(lines "")
foreach(f ${files})
  file(SHA256 ${SITE}/${f} sha)
  list(APPEND entries "\"${f}\": \"${sha}\"")
  string(APPEND lines "${f} ${sha}\n")
endforeach()
string(SHA256 build "${lines}")
string(SUBSTRING ${build} 0 16 TILT_BUILD)
list(JOIN entries ",\n  " TILT_FILES)
set(TILT_FILES "{\n  ${TILT_FILES},\n}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)

# gzip -n: no name or time in the header, so the same file always gives the same bytes.
foreach(f ${files} sw.js)
  if(f MATCHES "\\.(html|js|css|wasm|webmanifest|json)$")
    execute_process(COMMAND gzip -9 -n -f -k ${SITE}/${f} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip ${f} failed")
    endif()
  endif()
endforeach()
