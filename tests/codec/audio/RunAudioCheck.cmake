# Runs audio_check and checks that it exits 0 and prints what the test expects; with WAV, also
# that the tone it played on the wave back end is in that file, as CHECKER (a python3 script)
# judges it.
# -DPROGRAM=<audio_check> -DEXPECT=<regular expression> [-DWAV=<file> -DPYTHON=<python3> -DCHECKER=<script>]
if(DEFINED WAV)
    file(REMOVE "${WAV}")  # a file from an earlier run proves nothing
endif()
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE result OUTPUT_VARIABLE output)
message(STATUS "audio_check said:\n${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "audio_check exited with ${result}")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "audio_check's output does not match '${EXPECT}'")
endif()
if(DEFINED WAV)
    execute_process(COMMAND "${PYTHON}" "${CHECKER}" "${WAV}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the tone in ${WAV} is not the one played")
    endif()
endif()
