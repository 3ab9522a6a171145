# Run after a test binary is linked: writes the full names of its tests, one a line, to OUT.
#     cmake -D EXE=<test binary> -D OUT=<file> -P GTestList.cmake
# The file changes only when the list does, so CTest's view of the tests follows the binary.
# The tests' own runs check for leaks; the listing need not, and LeakSanitizer's sweep at exit is
# a third of a sanitized binary's listing time, paid at every link.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
set(suite "")
foreach(line IN LISTS lines)
    # "Suite." or "Prefix/Suite.  # TypeParam = ...", then "  Test" or "  Test/0  # GetParam() = ...".
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
        set(suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "^  ([^ #]+)( +#.*)?$")
        string(APPEND names "${suite}.${CMAKE_MATCH_1}\n")
    endif()
endforeach()
file(WRITE "${OUT}.new" "${names}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
