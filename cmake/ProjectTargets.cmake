# Helpers every folder uses to declare its targets, so that labels, time-outs and the
# sanitizer passes' build lists are set in one place.

# Tests whose labels do not match this pattern are not even configured; the sanitizer
# presets set it so that their build trees hold only the binaries their pass runs.
set(TORVO_TEST_LABELS ".*" CACHE STRING "Regular expression selecting the test labels to build")
set(TORVO_TEST_TIMEOUT 120 CACHE STRING "Default time-out of one test, in seconds")
option(TORVO_BUILD_BENCHMARKS "Build the benchmark programs" ON)
# Compile options of the test sources alone (the test binaries and the precompiled header they
# share). Every preset but fuzz compiles them at -O0: the tests spend their time in the libraries,
# which keep the tree's level, and a test source compiles in a half to a third of the time without
# optimisation, in the sanitizer trees and in the default tree alike (docs/performance.md, CI). The
# default preset compiles them without debug information as well (-g0): a failing expectation
# names its file and line without it, and the line tables were about a sixteenth of the test
# units' compile time. The sanitizer and fuzz presets keep -g1, whose reports need the test code's
# lines in their stacks.
set(TORVO_TEST_COMPILE_OPTIONS "" CACHE STRING "Compile options of the test binaries' own sources")
# The unity batch of our libraries (below, "Build time").
set(TORVO_LIBRARY_UNITY_BATCH_SIZE 0 CACHE STRING "Unity batch of the libraries (0: one unit per library)")
# The one folder of the shared test fixtures, made by tools/fixtures/make-fixtures.sh and shared
# by every build tree of the checkout (tests/fixtures/CMakeLists.txt).
set(TORVO_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/build/fixtures")

# Builds every configured test binary and what they need, nothing else.
add_custom_target(check-targets)

# ---- Test binaries
# One test binary per subsystem and label set, not one per test file: tests/network has one
# binary for its `network;parsers` tests and one for its `network;threads` tests, and so on. A
# sanitizer tree configures only the binaries whose labels it runs (TORVO_TEST_LABELS), so the
# label sets stay in binaries of their own; fewer binaries mean fewer links, fewer discovery runs
# and larger unity units.
#
# To add a test file, put it into the SOURCES of the binary of its folder whose LABELS are the
# test's own (and merge that binary's LINKS, DEPENDS, FIXTURES and compile definitions with what
# the file needs; TIMEOUT is the longest any of its tests needs). Give a file a binary of its own
# only when it cannot share a process image with the others: a different environment for the
# whole process (tests/codec/audio), a first-use state (network_handle_test), a Qt application
# of another kind. A new add_project_test call works as it always has and gets the unity build
# and the precompiled headers below like every other target.
#
# FIXTURES brings in the tools that make those fixtures (TORVO_FIXTURE_TOOLS below), so a
# sanitizer tree builds them only when a test it runs needs them.

# ---- Build time: unity builds and precompiled headers
# The compiler cache and the linker are chosen in cmake/BuildSpeed.cmake.
# The presets set CMAKE_UNITY_BUILD, so every target compiles its sources in batches of
# CMAKE_UNITY_BUILD_BATCH_SIZE files. A source that cannot share a unit (a name of its anonymous
# namespace that another file of the target defines too) is better renamed; otherwise mark it
#     set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# with a comment saying why.
#
# Our libraries (declared outside tools/, tests/ and bench/) compile as one unit each
# (TORVO_LIBRARY_UNITY_BATCH_SIZE, 0): every unit parses its target's headers and instantiates
# and optimises the templates it uses once more, so fewer units are less work in every tree:
# about 40 % of the libraries' compile with g++ at -O2, nearly half in the thread-safety tree,
# which only parses (docs/performance.md, CI). The longest unit, the screen control's, stays well
# inside the build's critical path on eight cores. The programs and test binaries keep batches
# of eight.
#
# The heavy outside headers are precompiled once per kind and build tree and shared by every
# target that uses them (torvo_precompile_all at the end of the top-level CMakeLists.txt): the
# GoogleTest kind for targets that link GTest, the Qt kinds for those that link Qt6::Core, Gui or
# Widgets, the FFmpeg kind for those that link libavcodec, libavutil or libswscale through
# pkg-config. A target needs nothing to get them; only the header lists live here.
set(TORVO_PCH_HEADERS_gtest
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread> <vector>)
set(TORVO_PCH_HEADERS_qtcore <QCoreApplication> <QObject> <QString> <QTimer> <QEvent>)
set(TORVO_PCH_HEADERS_qtgui ${TORVO_PCH_HEADERS_qtcore}
    <QGuiApplication> <QImage> <QPainter> <QFont> <QRect> <QSize>)
set(TORVO_PCH_HEADERS_qtwidgets ${TORVO_PCH_HEADERS_qtgui} <QApplication> <QWidget>)
# FFmpeg's headers are C and need extern "C", which a header list cannot say. Our own headers are
# named from the source root, so that the precompiled header's source is the same in every clone.
set(TORVO_PCH_HEADERS_ffmpeg <cmake/pch/FFmpeg.h>)

# The tools that make each fixture of tests/fixtures/CMakeLists.txt, built for every test that
# requires the fixture.
set(TORVO_FIXTURE_TOOLS_watermark-streams h264mark)
set(TORVO_FIXTURE_TOOLS_codec-streams h264mark)
set(TORVO_FIXTURE_TOOLS_storage-images strgtool)

# ---- Peer programs
# Programs of ours that tests run beside the code under test: the fixture makers, the oracles
# that read back what the code wrote (strgtool, mp4check, netprobe), the stand-ins that talk to
# it (eventsend, monitorstub, mkupgrade), and torvo2, whose file app_parsers_test reads. A
# sanitizer tree checks the code its tests run in process, not these, so it runs the copies of
# the tree TORVO_PEER_TREE names (the presets: the default tree) instead of compiling sanitized
# ones of its own. The programs whose own parsing a test checks (recsim, strginspect, h264trace)
# are not on the list: they stay sanitized. Without that tree configured, every tree builds its
# own copies, as before.
set(TORVO_PEER_TREE "" CACHE PATH "A build tree of this checkout whose peer programs the tests run")
set(TORVO_PEER_PROGRAMS h264mark lnfkit strgtool mp4check netprobe mkupgrade eventsend monitorstub torvo2)
set(TORVO_PEER_TREE_USED FALSE)
if(TORVO_PEER_TREE AND NOT TORVO_PEER_TREE STREQUAL PROJECT_BINARY_DIR
   AND EXISTS "${TORVO_PEER_TREE}/CMakeCache.txt")
    file(STRINGS "${TORVO_PEER_TREE}/CMakeCache.txt" peer_home REGEX "^CMAKE_HOME_DIRECTORY:")
    if(peer_home STREQUAL "CMAKE_HOME_DIRECTORY:INTERNAL=${PROJECT_SOURCE_DIR}")
        set(TORVO_PEER_TREE_USED TRUE)
        # Always run: the peer tree's own build decides what is out of date (a no-op when its
        # programs are current, as after scripts/test.sh's default build).
        add_custom_target(peer-programs
            COMMAND ${CMAKE_COMMAND} --build "${TORVO_PEER_TREE}" --target ${TORVO_PEER_PROGRAMS}
            COMMENT "Building the peer programs in ${TORVO_PEER_TREE}"
            VERBATIM)
        message(STATUS "Peer programs: ${TORVO_PEER_TREE}")
    endif()
endif()

# torvo_peer_program(<tool> <variable>): the path tests name <tool> by, its target file or,
# with a peer tree, its copy there (the same place inside that tree).
function(torvo_peer_program tool variable)
    if(TORVO_PEER_TREE_USED AND tool IN_LIST TORVO_PEER_PROGRAMS)
        get_target_property(dir ${tool} BINARY_DIR)
        file(RELATIVE_PATH dir "${PROJECT_BINARY_DIR}" "${dir}")
        set(${variable} "${TORVO_PEER_TREE}/${dir}/${tool}" PARENT_SCOPE)
    else()
        set(${variable} "$<TARGET_FILE:${tool}>" PARENT_SCOPE)
    endif()
endfunction()

# _torvo_use_peer_programs(<target> <definitions variable> <depends variable>): with a peer
# tree, the target's definitions name the peer programs' copies there and it waits for
# peer-programs instead of depending on those programs of this tree.
function(_torvo_use_peer_programs target definitions_var depends_var)
    if(NOT TORVO_PEER_TREE_USED)
        return()
    endif()
    set(definitions "${${definitions_var}}")
    set(depends "${${depends_var}}")
    set(uses FALSE)
    foreach(tool IN LISTS TORVO_PEER_PROGRAMS)
        if(tool IN_LIST depends OR definitions MATCHES "\\$<TARGET_FILE:${tool}>")
            torvo_peer_program(${tool} path)
            string(REPLACE "$<TARGET_FILE:${tool}>" "${path}" definitions "${definitions}")
            list(REMOVE_ITEM depends ${tool})
            set(uses TRUE)
        endif()
    endforeach()
    if(uses)
        add_dependencies(${target} peer-programs)
    endif()
    set(${definitions_var} "${definitions}" PARENT_SCOPE)
    set(${depends_var} "${depends}" PARENT_SCOPE)
endfunction()

# The compile usage of a target: the targets it links and, through their interfaces, everything
# they pass on to it (link-only entries excluded), as a list in <out>.
function(_torvo_compile_closure out target)
    set(seen)
    get_target_property(pending ${target} LINK_LIBRARIES)
    if(NOT pending)
        set(pending)
    endif()
    while(pending)
        list(POP_FRONT pending item)
        if(item MATCHES "^\\$<" OR item IN_LIST seen)
            continue()
        endif()
        # Imported targets are seen only in the folder that found them: such a name is kept
        # as it stands (the kinds go by the names), and only our own targets are walked.
        if(NOT TARGET "${item}")
            if(item MATCHES "::")
                list(APPEND seen "${item}")
            endif()
            continue()
        endif()
        list(APPEND seen "${item}")
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
            list(APPEND pending "${aliased}")
            continue()
        endif()
        get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND pending ${interface})
        endif()
    endwhile()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The precompiled-header kinds a target gets, from what it links, as a list in <out>.
function(_torvo_pch_kinds out target)
    _torvo_compile_closure(closure ${target})
    set(kinds)
    # A benchmark that reaches GoogleTest through a test support library keeps out of the test
    # binaries' header, which would bring their optimisation level into its timed code.
    get_target_property(benchmark ${target} TORVO_BENCHMARK)
    if(closure MATCHES "GTest::" AND NOT benchmark)
        list(APPEND kinds gtest)
    endif()
    if("Qt6::Widgets" IN_LIST closure)
        list(APPEND kinds qtwidgets)
    elseif("Qt6::Gui" IN_LIST closure)
        list(APPEND kinds qtgui)
    elseif("Qt6::Core" IN_LIST closure)
        list(APPEND kinds qtcore)
    endif()
    # pkg_check_modules(<prefix>) keeps the libraries it found in the cache as <prefix>_LIBRARIES.
    foreach(item IN LISTS closure)
        if(item MATCHES "^PkgConfig::(.+)$")
            if("$CACHE{${CMAKE_MATCH_1}_LIBRARIES}" MATCHES "avcodec|avutil|swscale")
                list(APPEND kinds ffmpeg)
                break()
            endif()
        endif()
    endforeach()
    set(${out} "${kinds}" PARENT_SCOPE)
endfunction()

# The targets declared in <dir> and every folder below it, as a list in <out>.
function(_torvo_targets_below out dir)
    set(all)
    set(dirs "${dir}")
    while(dirs)
        list(POP_FRONT dirs current)
        get_property(children DIRECTORY "${current}" PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${children})
        get_property(targets DIRECTORY "${current}" PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND all ${targets})
    endwhile()
    set(${out} "${all}" PARENT_SCOPE)
endfunction()

# Making a precompiled header costs about as much as compiling this many units that use it
# saves (g++ 12, GoogleTest: 5.4 s to make, 0.9 s saved per unit).
set(TORVO_PCH_MIN_UNITS 6)

# Gives every target of the directory tree below <dir> the precompiled headers of its kinds. A
# precompiled header serves only code compiled with the same code-model flags and definitions,
# so executables (-fPIE) and libraries (-fPIC) have one each, and so has each combination of
# kinds (the Qt headers check the QT_*_LIB definitions their users get). Each is compiled once,
# in a small holder target, and shared from there. A combination whose users compile fewer than
# TORVO_PCH_MIN_UNITS units would cost more than it saves: its test binaries take the
# GoogleTest kind alone (extra definitions do not touch it) unless they link Qt, whose -fPIC
# the GoogleTest kind's -fPIE cannot serve; the others go without.
function(torvo_precompile_all dir)
    set(users)
    set(tree_path_users)
    set(precompiled)
    _torvo_targets_below(targets "${dir}")
    foreach(target IN LISTS targets)
        get_target_property(tree_paths ${target} TORVO_TREE_PATHS)
        if(tree_paths)
            list(APPEND tree_path_users ${target})
        endif()
        get_target_property(type ${target} TYPE)
        get_target_property(sources ${target} SOURCES)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$"
           OR NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
            continue()
        endif()
        _torvo_pch_kinds(kinds ${target})
        if(NOT kinds)
            continue()
        endif()
        if(type STREQUAL "EXECUTABLE")
            set(flavour exe)
        else()
            set(flavour lib)
        endif()
        # The units a target compiles: its unity batches and the sources kept out of them.
        set(batched 0)
        set(apart 0)
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.(cpp|cc|cxx)$")
                get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
                if(skip)
                    math(EXPR apart "${apart} + 1")
                else()
                    math(EXPR batched "${batched} + 1")
                endif()
            endif()
        endforeach()
        get_target_property(unity ${target} UNITY_BUILD)
        get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
        if(unity AND batch STREQUAL "0")
            set(batch 100000)
        endif()
        if(unity AND batch GREATER 0)
            math(EXPR units "${apart} + (${batched} + ${batch} - 1) / ${batch}")
        else()
            math(EXPR units "${apart} + ${batched}")
        endif()
        list(JOIN kinds "_" key)
        set(key "${key}_${flavour}")
        list(APPEND users_${key} ${target})
        math(EXPR units_${key} "0${units_${key}} + ${units}")
        set(kinds_${key} "${kinds}")
        if(NOT key IN_LIST users)
            list(APPEND users ${key})
        endif()
    endforeach()
    foreach(key IN LISTS users)
        if(units_${key} LESS TORVO_PCH_MIN_UNITS AND key MATCHES "^gtest_.+_exe$" AND NOT key MATCHES "_qt")
            list(APPEND users_gtest_exe ${users_${key}})
            math(EXPR units_gtest_exe "0${units_gtest_exe} + ${units_${key}}")
            set(kinds_gtest_exe gtest)
            set(users_${key})
        endif()
    endforeach()
    if(users_gtest_exe AND NOT "gtest_exe" IN_LIST users)
        list(APPEND users gtest_exe)
    endif()
    # A tree that turns precompiled headers off (the thread-safety check's: clang's hold the paths
    # of the tree that made them, so a clone in another folder missed the compiler cache on every
    # unit using one) makes no holders; its users include the run-time paths' header directly.
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
        set(users)
    endif()
    foreach(key IN LISTS users)
        if(NOT users_${key} OR units_${key} LESS TORVO_PCH_MIN_UNITS)
            continue()
        endif()
        message(VERBOSE "Precompiled headers ${key}: ${units_${key}} units of ${users_${key}}")
        set(holder torvo_pch_${key})
        set(source "${PROJECT_BINARY_DIR}/pch/${holder}.cpp")
        set(headers)
        foreach(kind IN LISTS kinds_${key})
            list(APPEND headers ${TORVO_PCH_HEADERS_${kind}})
        endforeach()
        if(key MATCHES "_exe$")
            file(CONFIGURE OUTPUT "${source}" CONTENT "int main() { return 0; }\n")
            add_executable(${holder} EXCLUDE_FROM_ALL "${source}")
        else()
            file(CONFIGURE OUTPUT "${source}" CONTENT "// Holds the shared precompiled header.\n")
            add_library(${holder} OBJECT EXCLUDE_FROM_ALL "${source}")
        endif()
        set_target_properties(${holder} PROPERTIES UNITY_BUILD OFF)
        if(TORVO_PCH_LAUNCHER)
            set_target_properties(${holder} PROPERTIES CXX_COMPILER_LAUNCHER "${TORVO_PCH_LAUNCHER}")
        endif()
        target_include_directories(${holder} PRIVATE "${PROJECT_SOURCE_DIR}")
        # The holder compiles with the include folders and definitions its users get.
        if("gtest" IN_LIST kinds_${key})
            target_link_libraries(${holder} PRIVATE GTest::gmock GTest::gtest)
            if(key MATCHES "_exe$")
                target_compile_options(${holder} PRIVATE ${TORVO_TEST_COMPILE_OPTIONS})
            endif()
        endif()
        foreach(qt IN ITEMS Core Gui Widgets)
            string(TOLOWER "qt${qt}" kind)
            if(kind IN_LIST kinds_${key})
                find_package(Qt6 REQUIRED COMPONENTS ${qt})
                target_link_libraries(${holder} PRIVATE Qt6::${qt})
            endif()
        endforeach()
        if("ffmpeg" IN_LIST kinds_${key})
            find_package(PkgConfig REQUIRED)
            pkg_check_modules(TORVO_PCH_LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil)
            target_link_libraries(${holder} PRIVATE PkgConfig::TORVO_PCH_LIBAV)
        endif()
        # A unit that uses a precompiled header may include nothing before it, so the header of
        # the run-time paths comes in through the precompiled header where a user needs it.
        foreach(target IN LISTS users_${key})
            if(target IN_LIST tree_path_users)
                list(APPEND headers <cmake/TreePaths.h>)
                break()
            endif()
        endforeach()
        target_precompile_headers(${holder} PRIVATE ${headers})
        # g++ 12 forgets that the headers of a precompiled header are system headers, so the
        # bounds false alarms it raises inside libstdc++ after inlining (and silences for headers
        # included the usual way) would stop the build. Bounds are checked in earnest by the
        # address sanitizer pass.
        set(quiet $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds$<SEMICOLON>-Wno-stringop-overflow$<SEMICOLON>-Wno-stringop-overread>)
        target_compile_options(${holder} PRIVATE ${quiet})
        foreach(target IN LISTS users_${key})
            target_precompile_headers(${target} REUSE_FROM ${holder})
            target_compile_options(${target} PRIVATE ${quiet})
            # g++ refuses a header made at another optimisation or debug level, so a program
            # that links GoogleTest without being a test binary (a journey driver) compiles as
            # the test binaries do.
            if("gtest" IN_LIST kinds_${key} AND key MATCHES "_exe$" AND TORVO_TEST_COMPILE_OPTIONS)
                get_target_property(options ${target} COMPILE_OPTIONS)
                if(NOT options)
                    set(options)
                endif()
                foreach(option IN LISTS TORVO_TEST_COMPILE_OPTIONS)
                    if(NOT option IN_LIST options)
                        target_compile_options(${target} PRIVATE ${option})
                    endif()
                endforeach()
            endif()
        endforeach()
        list(APPEND precompiled ${users_${key}})
    endforeach()
    foreach(target IN LISTS tree_path_users)
        if(NOT target IN_LIST precompiled)
            target_compile_options(${target} PRIVATE -include "${PROJECT_SOURCE_DIR}/cmake/TreePaths.h")
        endif()
    endforeach()
endfunction()

# Gives every target of the directory tree below <dir> that asks for a unity build (the presets
# set CMAKE_UNITY_BUILD) unity sources of our own in place of CMake's. CMake 3.25's include each
# source by its absolute path, so the same unit differs from clone to clone and the compiler
# cache can hit only after preprocessing it again; ours name each source by its path from the
# source root, found through the include path, which is the same in every clone and leaves the
# file names that exceptions and logs record (through -ffile-prefix-map) as they were. The
# batches are CMake's: the target's sources in their order, UNITY_BUILD_BATCH_SIZE at a time,
# each language apart, the sources marked SKIP_UNITY_BUILD_INCLUSION and those the build makes
# compiled on their own. A source two targets share is compiled through unity sources in both
# (it is a header to them).
function(torvo_unity_all dir)
    _torvo_targets_below(targets "${dir}")
    foreach(target IN LISTS targets)
        get_target_property(unity ${target} UNITY_BUILD)
        get_target_property(type ${target} TYPE)
        if(NOT unity OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        _torvo_unity_target(${target})
    endforeach()
endfunction()

function(_torvo_unity_target target)
    get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
    if(batch STREQUAL "0")
        set(batch 100000)
    elseif(NOT batch GREATER 0)
        set(batch 8)
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(unity_dir "${binary_dir}/CMakeFiles/${target}.unity")
    set(batched)
    foreach(language IN ITEMS cxx c)
        if(language STREQUAL "cxx")
            set(pattern "\\.(cpp|cc|cxx)$")
        else()
            set(pattern "\\.c$")
        endif()
        set(members)
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "${pattern}" OR source MATCHES "^\\$<")
                continue()
            endif()
            # Source properties are looked up by absolute path: a relative one would be taken as
            # relative to the folder calling this.
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
            get_source_file_property(skip "${path}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
            get_source_file_property(generated "${path}" TARGET_DIRECTORY ${target} GENERATED)
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_tree)
            cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
            if(skip OR generated OR NOT in_tree OR in_build)
                continue()
            endif()
            list(APPEND members "${path}")
        endforeach()
        list(LENGTH members total)
        set(start 0)
        set(index 0)
        while(start LESS total)
            list(SUBLIST members ${start} ${batch} chunk)
            math(EXPR start "${start} + ${batch}")
            set(content "/* generated by cmake/ProjectTargets.cmake */\n")
            foreach(path IN LISTS chunk)
                file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
                string(APPEND content "#include \"${relative}\"\n")
            endforeach()
            set(unity_source "${unity_dir}/unity_${index}.${language}")
            file(CONFIGURE OUTPUT "${unity_source}" CONTENT "${content}" @ONLY)
            target_sources(${target} PRIVATE "${unity_source}")
            list(APPEND batched ${chunk})
            math(EXPR index "${index} + 1")
        endwhile()
    endforeach()
    if(batched)
        set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
        target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endfunction()

# torvo_path_definitions(<target> <NAME="value">...): the target's private compile definitions.
# A value naming a file of this checkout (a path under the source tree, or a generator expression
# such as $<TARGET_FILE:strgtool>) becomes the path relative to the build tree, looked up at run
# time (cmake/TreePaths.h), so that the objects are the same in every clone; other values, such
# as /usr/bin/python3, stay as they are. The value is then a `const char*` expression rather than
# a string literal: write `DIR + std::string("/file")`, not `DIR "/file"`.
function(torvo_path_definitions target)
    set(definitions)
    set(relocated FALSE)
    foreach(definition IN LISTS ARGN)
        if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
            set(name "${CMAKE_MATCH_1}")
            set(value "${CMAKE_MATCH_2}")
            set(relative)
            if(value MATCHES "^\\$<")
                set(relative "$<PATH:RELATIVE_PATH,${value},${PROJECT_BINARY_DIR}>")
            elseif(IS_ABSOLUTE "${value}")
                cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${value}" NORMALIZE inside)
                if(inside)
                    file(RELATIVE_PATH relative "${PROJECT_BINARY_DIR}" "${value}")
                endif()
            endif()
            if(NOT "${relative}" STREQUAL "")
                set(definition "${name}=torvo_tree::inBuildTree(\"${relative}\")")
                set(relocated TRUE)
            endif()
        endif()
        list(APPEND definitions "${definition}")
    endforeach()
    target_compile_definitions(${target} PRIVATE ${definitions})
    if(relocated)
        set_property(TARGET ${target} PROPERTY TORVO_TREE_PATHS TRUE)
    endif()
endfunction()

# Qt's test library gives its users their source and build folders as definitions of absolute
# paths (QT_TESTCASE_SOURCEDIR and QT_TESTCASE_BUILDDIR, for QFINDTESTDATA, which we do not use):
# they would make every clone's objects differ for the compiler cache. Its users take the
# library, its headers and its one other definition without them.
function(_torvo_link_libraries target)
    set(links)
    foreach(link IN LISTS ARGN)
        if(link STREQUAL "Qt6::Test")
            list(APPEND links "$<LINK_ONLY:Qt6::Test>")
            target_include_directories(${target} SYSTEM PRIVATE
                "$<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>")
            target_compile_definitions(${target} PRIVATE QT_TESTLIB_LIB)
        else()
            list(APPEND links "${link}")
        endif()
    endforeach()
    target_link_libraries(${target} PRIVATE ${links})
endfunction()

# add_project_test(<target> SOURCES <files...> LINKS <libs...> LABELS <labels...>
#                  [DEPENDS <targets...>] [TIMEOUT <seconds>] [COST <seconds>]
#                  [FIXTURES <fixtures...>] [DEFINITIONS <NAME=value...>]
#                  [FULL_TIER <gtest filter> FULL_TIER_TIMEOUT <seconds>])
# FIXTURES names CTest fixtures the tests require (e.g. streams, tests/fixtures/CMakeLists.txt).
# DEFINITIONS are the binary's private compile definitions: the paths of its peers and fixtures.
# COST is about each test's seconds, for binaries whose tests take many: CTest starts the costly
# ones first, and a clean clone has no timings of earlier runs to go by.
# FULL_TIER names the tests whose long loops CI bounds (tests/support/TestTier.h): CTest also
# runs them as <target>:full-tier with their larger counts, labelled journey-full, which only
# `scripts/test.sh --full` runs.
set(TORVO_TESTS_DIR "${PROJECT_SOURCE_DIR}/tests")
function(add_project_test target)
    cmake_parse_arguments(ARG "" "TIMEOUT;COST;FULL_TIER;FULL_TIER_TIMEOUT"
        "SOURCES;LINKS;LABELS;DEPENDS;FIXTURES;DEFINITIONS" ${ARGN})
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
    # Every binary under tests/ carries the watchdog that bounds each test of a batch; test
    # binaries in the product's folders (the fuzzers' replays) may not compile test code.
    cmake_path(IS_PREFIX TORVO_TESTS_DIR "${CMAKE_CURRENT_SOURCE_DIR}" under_tests)
    if(under_tests)
        list(APPEND ARG_SOURCES ${TORVO_TESTS_DIR}/support/TestWatchdog.cpp)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    _torvo_link_libraries(${target} ${ARG_LINKS} GTest::gmock GTest::gtest_main)
    target_compile_options(${target} PRIVATE ${TORVO_TEST_COMPILE_OPTIONS})
    foreach(fixture IN LISTS ARG_FIXTURES)
        list(APPEND ARG_DEPENDS ${TORVO_FIXTURE_TOOLS_${fixture}})
    endforeach()
    _torvo_use_peer_programs(${target} ARG_DEFINITIONS ARG_DEPENDS)
    if(ARG_DEFINITIONS)
        torvo_path_definitions(${target} ${ARG_DEFINITIONS})
    endif()
    if(ARG_DEPENDS)
        list(REMOVE_DUPLICATES ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
    add_dependencies(check-targets ${target})
    # The binary lists its tests once linked; CTest makes its tests from that list each time it
    # runs (cmake/GTestEntries.cmake), one per test or one per suite.
    set(test_list "${CMAKE_CURRENT_BINARY_DIR}/${target}.gtests")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${test_list}
                -P ${PROJECT_SOURCE_DIR}/cmake/GTestList.cmake
        VERBATIM)
    set(entries_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake")
    string(CONCAT entries
        "set(TORVO_GTEST_TARGET [==[${target}]==])\n"
        "set(TORVO_GTEST_EXE [==[$<TARGET_FILE:${target}>]==])\n"
        "set(TORVO_GTEST_LIST [==[${test_list}]==])\n"
        "set(TORVO_GTEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
        "set(TORVO_GTEST_TIMEOUT ${ARG_TIMEOUT})\n"
        "set(TORVO_GTEST_COST [==[${ARG_COST}]==])\n"
        "set(TORVO_GTEST_LABELS [==[${ARG_LABELS}]==])\n"
        "set(TORVO_GTEST_FIXTURES [==[${ARG_FIXTURES}]==])\n"
        "include([==[${PROJECT_SOURCE_DIR}/cmake/GTestEntries.cmake]==])\n"
        "set(${target}_TESTS \${TORVO_GTEST_ENTRIES})\n")
    file(GENERATE OUTPUT "${entries_script}" CONTENT "${entries}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${entries_script}")
    if(ARG_FULL_TIER)
        if(NOT ARG_FULL_TIER_TIMEOUT)
            message(FATAL_ERROR "add_project_test(${target}): FULL_TIER needs FULL_TIER_TIMEOUT")
        endif()
        set(full "${target}:full-tier")
        add_test(NAME "${full}" COMMAND ${target} "--gtest_filter=${ARG_FULL_TIER}")
        set_tests_properties("${full}" PROPERTIES
            LABELS "${ARG_LABELS};journey-full"
            ENVIRONMENT "TORVO_TEST_TIER=full;TORVO_TEST_TIMEOUT=${ARG_FULL_TIER_TIMEOUT}"
            WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" TIMEOUT ${ARG_FULL_TIER_TIMEOUT})
        if(ARG_FIXTURES)
            set_tests_properties("${full}" PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
        endif()
    endif()
endfunction()

# add_project_bench(<target> SOURCES <files...> LINKS <libs...> [DEFINITIONS <NAME=value...>]
#                   [SMOKE_LABELS <labels...> SMOKE_TIMEOUT <seconds> [SMOKE_FIXTURES <fixtures...>]
#                    [SMOKE_ENVIRONMENT <NAME=value...>]])
# With SMOKE_LABELS, CTest runs `<target> --smoke` as bench.<target>.smoke, labelled bench-smoke
# and the labels given: a short run that checks every part works, asserting no speed.
# The target `benchmarks` builds every benchmark (`scripts/test.sh --full` does);
# torvo_benchmarks_outside_all leaves those without a smoke run out of `all`.
add_custom_target(benchmarks)
function(add_project_bench target)
    cmake_parse_arguments(ARG "" "SMOKE_TIMEOUT"
        "SOURCES;LINKS;DEFINITIONS;SMOKE_LABELS;SMOKE_FIXTURES;SMOKE_ENVIRONMENT" ${ARGN})
    if(NOT TORVO_BUILD_BENCHMARKS)
        return()
    endif()
    add_executable(${target} ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES TORVO_BENCHMARK ON)
    add_dependencies(benchmarks ${target})
    set_property(DIRECTORY APPEND PROPERTY TORVO_BENCHMARKS ${target})
    _torvo_link_libraries(${target} ${ARG_LINKS} benchmark::benchmark)
    if(ARG_DEFINITIONS)
        torvo_path_definitions(${target} ${ARG_DEFINITIONS})
    endif()
    if(ARG_SMOKE_LABELS)
        set(smoke bench.${target}.smoke)
        add_test(NAME ${smoke} COMMAND ${target} --smoke)
        set_tests_properties(${smoke} PROPERTIES LABELS "bench-smoke;${ARG_SMOKE_LABELS}" TIMEOUT ${ARG_SMOKE_TIMEOUT})
        if(ARG_SMOKE_FIXTURES)
            set_tests_properties(${smoke} PROPERTIES FIXTURES_REQUIRED "${ARG_SMOKE_FIXTURES}")
        endif()
        if(ARG_SMOKE_ENVIRONMENT)
            set_tests_properties(${smoke} PROPERTIES ENVIRONMENT "${ARG_SMOKE_ENVIRONMENT}")
        endif()
    endif()
endfunction()

# torvo_benchmarks_outside_all(): called at the end of a folder of benchmarks, once every smoke
# run of it is declared (some folders add theirs by hand). A benchmark no test of the tree runs
# as bench.<target>.smoke is built only when asked for, by name or through `benchmarks`: the
# test command's default build compiles only what its tests run.
function(torvo_benchmarks_outside_all)
    get_property(benchmarks DIRECTORY PROPERTY TORVO_BENCHMARKS)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(target IN LISTS benchmarks)
        if(NOT "bench.${target}.smoke" IN_LIST tests)
            set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
        endif()
    endforeach()
endfunction()

# ---- Fuzz targets
# A fuzz target is one source defining LLVMFuzzerTestOneInput, built two ways. In the `fuzz`
# tree (compiled with -fsanitize=fuzzer-no-link) it links libFuzzer and gets a CTest campaign,
# label `fuzz`, bounded by a run count: its working corpus grows in the build tree, seeded from
# CORPUS and from the saved findings, so the checked-in folders never change under a campaign.
# Everywhere else the same source is linked into the replay driver (tools/fuzz/FuzzReplay.cpp),
# a test of LABELS that runs the seeds, every saved finding and REPLAY_COUNT seeded mutations.
# NO_REPLAY leaves the replay to a test of the target's own folder.
#
# add_project_fuzz(<target> SOURCES <files...> LINKS <libs...> CORPUS <dir> RUNS <count>
#                  [LABELS <labels...>] [REPLAY_COUNT <count>] [TIMEOUT <seconds>] [NO_REPLAY]
#                  [FLAGS <libFuzzer flags...>])
# FLAGS go to the campaign's libFuzzer command line only; the replay drivers ignore them.
set(TORVO_FUZZ_FINDINGS_DIR "${PROJECT_SOURCE_DIR}/tools/fuzz/findings")
if(CMAKE_CXX_FLAGS MATCHES "fuzzer-no-link")
    set(TORVO_FUZZ_TREE TRUE)
    add_custom_target(fuzz-targets)
else()
    set(TORVO_FUZZ_TREE FALSE)
endif()

function(add_project_fuzz target)
    cmake_parse_arguments(ARG "NO_REPLAY" "CORPUS;RUNS;REPLAY_COUNT;TIMEOUT" "SOURCES;LINKS;LABELS;FLAGS" ${ARGN})
    if(NOT ARG_CORPUS OR NOT ARG_RUNS)
        message(FATAL_ERROR "add_project_fuzz(${target}): CORPUS and RUNS are required")
    endif()
    get_filename_component(corpus "${ARG_CORPUS}" ABSOLUTE)
    set(findings "${TORVO_FUZZ_FINDINGS_DIR}/${target}")
    if(TORVO_FUZZ_TREE)
        add_executable(${target} ${ARG_SOURCES})
        target_link_libraries(${target} PRIVATE ${ARG_LINKS})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        add_dependencies(fuzz-targets ${target})
        if(NOT "fuzz" MATCHES "^(${TORVO_TEST_LABELS})$")
            return()
        endif()
        set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}.corpus")
        set(crashes "${CMAKE_CURRENT_BINARY_DIR}/${target}.findings")
        file(MAKE_DIRECTORY "${work}" "${crashes}")
        set(seeds "${corpus}")
        if(IS_DIRECTORY "${findings}")
            list(APPEND seeds "${findings}")
        endif()
        if(NOT ARG_TIMEOUT)
            set(ARG_TIMEOUT 7200)
        endif()
        add_test(NAME fuzz.${target}
            COMMAND ${target} -runs=${ARG_RUNS} -timeout=10 -print_final_stats=1 ${ARG_FLAGS}
                    -artifact_prefix=${crashes}/ ${work} ${seeds})
        set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz TIMEOUT ${ARG_TIMEOUT})
    elseif(NOT ARG_NO_REPLAY)
        if(NOT ARG_LABELS)
            message(FATAL_ERROR "add_project_fuzz(${target}): LABELS is required for the replay driver")
        endif()
        if(NOT ARG_REPLAY_COUNT)
            set(ARG_REPLAY_COUNT 1000)
        endif()
        set(timeout)
        if(ARG_TIMEOUT)
            set(timeout TIMEOUT ${ARG_TIMEOUT})
        endif()
        add_project_test(${target}_replay_test
            SOURCES ${PROJECT_SOURCE_DIR}/tools/fuzz/FuzzReplay.cpp ${ARG_SOURCES}
            LINKS ${ARG_LINKS}
            LABELS ${ARG_LABELS}
            ${timeout})
        if(TARGET ${target}_replay_test)
            target_compile_definitions(${target}_replay_test PRIVATE
                TORVO_FUZZ_TARGET="${target}" TORVO_FUZZ_REPLAY_COUNT=${ARG_REPLAY_COUNT})
            torvo_path_definitions(${target}_replay_test
                TORVO_FUZZ_CORPUS="${corpus}" TORVO_FUZZ_FINDINGS="${findings}")
        endif()
    endif()
endfunction()

# torvo_add_libraries_target(<name>): a target that builds every library of ours (each declared
# outside tools/, tests/ and bench/) and nothing else, which the thread-safety check builds
# (tests/thread-safety); the libraries get their unity batch, TORVO_LIBRARY_UNITY_BATCH_SIZE.
function(torvo_add_libraries_target name)
    set(libraries)
    set(dirs "${PROJECT_SOURCE_DIR}")
    while(dirs)
        list(POP_FRONT dirs current)
        get_property(children DIRECTORY "${current}" PROPERTY SUBDIRECTORIES)
        foreach(child IN LISTS children)
            if(NOT child MATCHES "^${PROJECT_SOURCE_DIR}/(tools|tests|bench)(/|$)")
                list(APPEND dirs "${child}")
            endif()
        endforeach()
        get_property(targets DIRECTORY "${current}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$" AND NOT target MATCHES "^torvo_pch_")
                list(APPEND libraries ${target})
            endif()
        endforeach()
    endwhile()
    add_custom_target(${name})
    add_dependencies(${name} ${libraries})
    set_target_properties(${libraries} PROPERTIES UNITY_BUILD_BATCH_SIZE ${TORVO_LIBRARY_UNITY_BATCH_SIZE})
endfunction()

# torvo_uses_velmora_objects(<target>): the target casts and calls the screen control's data
# objects, classes of libvelmora.so whose type information stays inside it (its version script
# exports C entry points only). UBSan's vptr check reads that type information at every cast and
# call on them, so with it the target cannot link: it goes without that one check where the
# undefined-behaviour sanitizer is on.
function(torvo_uses_velmora_objects target)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
        target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endif()
endfunction()
