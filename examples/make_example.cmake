# Runs one example script headless in a folder of its own: its "New File" save becomes WLD, its
# picture (example-NAME.png) NAME.png in OUT. Called by examples/CMakeLists.txt (cmake -P).
set(work ${OUT}/work-${NAME})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/scenes)
execute_process(COMMAND ${PROGRAM} --headless --script ${SCRIPT} --dir ${work}/scenes
                WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${work}/scenes/Scene000.wld OR NOT EXISTS ${work}/example-${NAME}.png)
  message(FATAL_ERROR "the example ${NAME} did not draw and save its world (exit ${rc}): ${err}")
endif()
file(RENAME ${work}/scenes/Scene000.wld ${WLD})
file(RENAME ${work}/example-${NAME}.png ${OUT}/${NAME}.png)
file(REMOVE_RECURSE ${work})
