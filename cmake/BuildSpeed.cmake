# What makes a build cheaper without changing what it builds: a compiler cache shared by every
# clone of this machine, and a faster linker. Each is used when installed (scripts/deps.sh
# installs both) and left out otherwise, so a machine without them builds as before.

# ---- Compiler cache
# One cache outside the clone, so that a clean clone in another folder (CI's) finds what the
# developer's own build compiled. The paths ccache hashes are made relative to the source root
# (CCACHE_BASEDIR) and the working folder is left out of the hash (CCACHE_NOHASHDIR): every
# preset compiles with -g or -g1, and the debug information's paths are already relative through
# -ffile-prefix-map. The precompiled headers need their macros and time stamps taken as they are.
# A hit hashes every file the unit includes. The inode cache keeps each file's hash by device,
# inode and time, so one hash serves every unit that includes the file (a hit of a test unit:
# 2.0 s -> 0.06 s). A precompiled header is hashed through the sum beside it (TORVO_PCH_LAUNCHER).
option(TORVO_COMPILER_CACHE "Compile through ccache when it is installed" ON)
find_program(TORVO_CCACHE_PROGRAM ccache)
mark_as_advanced(TORVO_CCACHE_PROGRAM)
if(TORVO_COMPILER_CACHE AND TORVO_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    if(DEFINED ENV{CCACHE_DIR})
        set(cache_dir "$ENV{CCACHE_DIR}")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(cache_dir "$ENV{XDG_CACHE_HOME}/torvo/ccache")
    else()
        set(cache_dir "$ENV{HOME}/.cache/torvo/ccache")
    endif()
    set(TORVO_CCACHE_DIR "${cache_dir}" CACHE PATH "The compiler cache shared by every clone")
    # Every preset's objects fit: the default tree takes about 2 GiB compressed, the sanitizer
    # and thread-safety trees less.
    set(TORVO_CCACHE_MAXSIZE "16G" CACHE STRING "The compiler cache's size cap")
    # The settings go in through env(1) rather than `cmake -E env`: a hit takes about 0.07 s of
    # ccache's, and cmake's own start-up added 0.1-0.2 s of CPU to every compile on top.
    find_program(TORVO_ENV_PROGRAM env)
    mark_as_advanced(TORVO_ENV_PROGRAM)
    if(TORVO_ENV_PROGRAM)
        set(env_program ${TORVO_ENV_PROGRAM})
    else()
        set(env_program ${CMAKE_COMMAND} -E env)
    endif()
    set(launcher ${env_program}
        "CCACHE_DIR=${TORVO_CCACHE_DIR}"
        "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
        CCACHE_NOHASHDIR=1
        CCACHE_INODECACHE=1
        "CCACHE_MAXSIZE=${TORVO_CCACHE_MAXSIZE}"
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_PCH_EXTSUM=1
        ${TORVO_CCACHE_PROGRAM})
    # The cap also holds for ccache run by hand on this cache (its own default is 5 GB, and a
    # clean-up to that size would evict the precompiled headers, whose every new compile differs
    # in bytes and so makes every unit that uses them miss).
    if(NOT EXISTS "${TORVO_CCACHE_DIR}/ccache.conf")
        file(WRITE "${TORVO_CCACHE_DIR}/ccache.conf" "max_size = ${TORVO_CCACHE_MAXSIZE}\n")
    endif()
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    # A unit that uses a precompiled header is keyed on the sum cmake/pch-sum.sh writes beside
    # it (CCACHE_PCH_EXTSUM), not on the header's bytes, which differ at every compile.
    # The script's digest on the holders' command lines makes them run again when it changes.
    set(pch_sum "${PROJECT_SOURCE_DIR}/cmake/pch-sum.sh")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${pch_sum}")
    file(SHA256 "${pch_sum}" pch_recipe)
    set(TORVO_PCH_LAUNCHER bash "${pch_sum}" "${PROJECT_SOURCE_DIR}" ${pch_recipe} ${launcher} --)
    message(STATUS "Compiler cache: ${TORVO_CCACHE_PROGRAM} in ${TORVO_CCACHE_DIR}")
endif()

# ---- Linker
# lld links the test binaries several times faster than GNU ld; g++ 12 and clang 14 both take
# -fuse-ld=lld. (Debian 12's mold is faster still, but it puts the 4-byte aligned notes, our
# version note among them, into the 8-byte aligned note segment, where no reader finds them.)
option(TORVO_FAST_LINKER "Link with lld when it is installed" ON)
find_program(TORVO_LLD_PROGRAM ld.lld)
mark_as_advanced(TORVO_LLD_PROGRAM)
if(TORVO_FAST_LINKER AND TORVO_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
    # g++ gives a function whose cold part ends up empty a frame description of no length, and
    # lld (14, as Debian 12 has it) lists it in the unwinder's search table, where it can stand for the
    # function placed at the same address: an exception thrown there then finds no handler and
    # ends the program (tests/control's control.unwind_table). GNU ld leaves such entries out;
    # with lld, g++ keeps each function in one piece.
    add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-reorder-blocks-and-partition>
                        $<$<COMPILE_LANG_AND_ID:C,GNU>:-fno-reorder-blocks-and-partition>)
    message(STATUS "Linker: ${TORVO_LLD_PROGRAM}")
endif()
