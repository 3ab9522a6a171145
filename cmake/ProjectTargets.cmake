# Helpers every folder uses to declare its targets, so that labels, time-outs and the
# sanitizer passes' build lists are set in one place.

include(GoogleTest)

# Tests whose labels do not match this pattern are not even configured; the sanitizer
# presets set it so that their build trees hold only the binaries their pass runs.
set(TORVO_TEST_LABELS ".*" CACHE STRING "Regular expression selecting the test labels to build")
set(TORVO_TEST_TIMEOUT 120 CACHE STRING "Default time-out of one test, in seconds")
option(TORVO_BUILD_BENCHMARKS "Build the benchmark programs" ON)
# The one folder of the shared test fixtures, made by tools/fixtures/make-fixtures.sh and shared
# by every build tree of the checkout (tests/fixtures/CMakeLists.txt).
set(TORVO_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/build/fixtures")

# Builds every configured test binary and what they need, nothing else.
add_custom_target(check-targets)

# add_project_test(<target> SOURCES <files...> LINKS <libs...> LABELS <labels...>
#                  [DEPENDS <targets...>] [TIMEOUT <seconds>] [FIXTURES <fixtures...>])
# FIXTURES names CTest fixtures the tests require (e.g. streams, tests/fixtures/CMakeLists.txt).
function(add_project_test target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINKS;LABELS;DEPENDS;FIXTURES" ${ARGN})
    if(NOT ARG_LABELS)
        message(FATAL_ERROR "add_project_test(${target}): LABELS is required")
    endif()
    set(selected FALSE)
    foreach(label IN LISTS ARG_LABELS)
        if(label MATCHES "^(${TORVO_TEST_LABELS})$")
            set(selected TRUE)
        endif()
    endforeach()
    if(NOT selected)
        return()
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT ${TORVO_TEST_TIMEOUT})
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gmock GTest::gtest_main)
    if(ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
    add_dependencies(check-targets ${target})
    gtest_discover_tests(${target}
        TEST_LIST ${target}_TESTS
        PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        DISCOVERY_TIMEOUT 30)
    # A label list cannot pass through the discovery's PROPERTIES intact, so the labels are set
    # by a script that CTest runs after it has read the discovered tests.
    set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
    file(WRITE "${labels_script}"
        "if(${target}_TESTS)\n"
        "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
        "endif()\n")
    if(ARG_FIXTURES)
        file(APPEND "${labels_script}"
            "if(${target}_TESTS)\n"
            "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED \"${ARG_FIXTURES}\")\n"
            "endif()\n")
    endif()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
endfunction()

# add_project_bench(<target> SOURCES <files...> LINKS <libs...>)
function(add_project_bench target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    if(NOT TORVO_BUILD_BENCHMARKS)
        return()
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} benchmark::benchmark)
endfunction()
