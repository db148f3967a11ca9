# One headless bot run of the game in a fresh data directory: GAME, SEED, LEVELS, DIR.
# In the sanitizer build any report ends the program with a non-zero status, which fails the test.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(
  COMMAND "${GAME}" --headless --autoplay --levels ${LEVELS} --seed ${SEED} --seconds 2000 --data-dir "${DIR}"
  RESULT_VARIABLE status)
file(REMOVE_RECURSE "${DIR}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "seed ${SEED}: the game ended with status '${status}'")
endif()
