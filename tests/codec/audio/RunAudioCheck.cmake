# Runs audio_check and checks that it exits 0 and prints what the test expects.
# -DPROGRAM=<audio_check> -DEXPECT=<regular expression>
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE result OUTPUT_VARIABLE output)
message(STATUS "audio_check said:\n${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "audio_check exited with ${result}")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "audio_check's output does not match '${EXPECT}'")
endif()
