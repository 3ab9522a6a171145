# Read by CTest for each test binary (add_project_test writes the variables it needs): one CTest
# test per GoogleTest test, named Suite.Test, as a developer runs them; with TORVO_CTEST_BATCH=suite
# in the environment, one per suite, named binary:Suite; with TORVO_CTEST_BATCH=binary
# (scripts/test.sh), one per binary, named as the binary, which runs all its tests with one
# process start. The verdict is the same; only the grain of the report differs (a failure's
# output still names the failing test). A skipped test is reported as skipped only in the first
# form: a batch that also passed or failed tests is reported by its other tests.
#     TORVO_GTEST_TARGET, _EXE, _LIST, _DIR, _TIMEOUT, _COST, _LABELS, _FIXTURES in; the entries out
#     in TORVO_GTEST_ENTRIES.
set(TORVO_GTEST_ENTRIES "")
if(NOT EXISTS "${TORVO_GTEST_LIST}")
    add_test("${TORVO_GTEST_TARGET}_NOT_BUILT" "${TORVO_GTEST_TARGET}_NOT_BUILT")
    set(TORVO_GTEST_ENTRIES "${TORVO_GTEST_TARGET}_NOT_BUILT")
    return()
endif()
file(STRINGS "${TORVO_GTEST_LIST}" torvo_gtest_names)

# torvo_gtest_entry(NAME FILTER COUNT [ARGS...]): one CTest test running the tests FILTER names.
macro(torvo_gtest_entry name filter count)
    add_test("${name}" "${TORVO_GTEST_EXE}" "--gtest_filter=${filter}" ${ARGN})
    math(EXPR torvo_gtest_timeout "${TORVO_GTEST_TIMEOUT} * ${count}")
    set_tests_properties("${name}" PROPERTIES
        WORKING_DIRECTORY "${TORVO_GTEST_DIR}" TIMEOUT ${torvo_gtest_timeout}
        LABELS "${TORVO_GTEST_LABELS}"
        # Each test's own bound inside a batch (tests/support/TestWatchdog.cpp).
        ENVIRONMENT "TORVO_TEST_TIMEOUT=${TORVO_GTEST_TIMEOUT}")
    if(TORVO_GTEST_FIXTURES)
        set_tests_properties("${name}" PROPERTIES FIXTURES_REQUIRED "${TORVO_GTEST_FIXTURES}")
    endif()
    if(TORVO_GTEST_COST)
        math(EXPR torvo_gtest_cost "${TORVO_GTEST_COST} * ${count}")
        set_tests_properties("${name}" PROPERTIES COST ${torvo_gtest_cost})
    endif()
    list(APPEND TORVO_GTEST_ENTRIES "${name}")
endmacro()

# Disabled tests are not run in the batched forms (nor counted, as CTest does not run them either).
if("$ENV{TORVO_CTEST_BATCH}" STREQUAL "binary")
    set(torvo_gtest_count 0)
    foreach(torvo_gtest_name IN LISTS torvo_gtest_names)
        if(NOT torvo_gtest_name MATCHES "(^|[/.])DISABLED_")
            math(EXPR torvo_gtest_count "${torvo_gtest_count} + 1")
        endif()
    endforeach()
    if(torvo_gtest_count GREATER 0)
        torvo_gtest_entry("${TORVO_GTEST_TARGET}" "*" "${torvo_gtest_count}")
    endif()
elseif("$ENV{TORVO_CTEST_BATCH}" STREQUAL "suite")
    set(torvo_gtest_suites "")
    foreach(torvo_gtest_name IN LISTS torvo_gtest_names)
        if(torvo_gtest_name MATCHES "(^|[/.])DISABLED_")
            continue()
        endif()
        string(REGEX REPLACE "\\.[^.]*$" "" torvo_gtest_suite "${torvo_gtest_name}")
        if(NOT DEFINED "torvo_gtest_count_${torvo_gtest_suite}")
            list(APPEND torvo_gtest_suites "${torvo_gtest_suite}")
            set("torvo_gtest_count_${torvo_gtest_suite}" 0)
        endif()
        math(EXPR "torvo_gtest_count_${torvo_gtest_suite}" "${torvo_gtest_count_${torvo_gtest_suite}} + 1")
    endforeach()
    foreach(torvo_gtest_suite IN LISTS torvo_gtest_suites)
        torvo_gtest_entry("${TORVO_GTEST_TARGET}:${torvo_gtest_suite}" "${torvo_gtest_suite}.*"
                          "${torvo_gtest_count_${torvo_gtest_suite}}")
        unset("torvo_gtest_count_${torvo_gtest_suite}")
    endforeach()
else()
    foreach(torvo_gtest_name IN LISTS torvo_gtest_names)
        torvo_gtest_entry("${torvo_gtest_name}" "${torvo_gtest_name}" 1 --gtest_also_run_disabled_tests)
        set_tests_properties("${torvo_gtest_name}" PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        if(torvo_gtest_name MATCHES "(^|[/.])DISABLED_")
            set_tests_properties("${torvo_gtest_name}" PROPERTIES DISABLED TRUE)
        endif()
    endforeach()
endif()
