# Compile options shared by every target of the project.
add_library(vlx_options INTERFACE)
target_include_directories(vlx_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_options(vlx_options INTERFACE -Wall -Wextra -Wno-unused-parameter -Wformat=2)
target_compile_definitions(vlx_options INTERFACE VLX_VERSION=1000 VLX_BUILD=697)
# GCC 12 with optimisation warns inside std::string, std::vector and std::variant code it inlined (a member "may be
# used uninitialized", a copy "out of the bounds" of a string): some eighty warnings of a Release build, every one in
# the library's headers or a length it could not follow. Those flow warnings are off there; the unoptimised test
# build, which never raised them, checks the same code with AddressSanitizer and UBSan as it runs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(vlx_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized -Wno-array-bounds
                         -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict -Wno-format-truncation>)
endif()
if(VLX_SANITIZE)
  target_compile_options(vlx_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(vlx_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
  # The test build's programs are linked at a fixed address: a sanitized position-independent binary spends half a
  # second of every start applying its relocations, and the tests start over a thousand processes. Other builds keep
  # the default, position-independent programs.
  target_link_options(vlx_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # Its debug information is compressed, in the objects and in the programs: several gigabytes less on the disk, which
  # on a test machine can be nearly full; the sanitizers' stack traces read it the same.
  target_compile_options(vlx_options INTERFACE -gz)
  target_link_options(vlx_options INTERFACE -gz)
endif()
# The fuzz build (scripts/run-fuzz.sh): every library and every fuzz target with the same sanitizers, any finding
# stops the run, and libFuzzer's coverage in all project code, so that a target is guided by the libraries it drives.
if(VLX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VLX_FUZZ needs clang with libFuzzer, but the C++ compiler is ${CMAKE_CXX_COMPILER_ID} "
                        "(${CMAKE_CXX_COMPILER}); configure a new build folder with CC=clang-16 CXX=clang++-16")
  endif()
  # RapidJSON 1.1's value stack adds an offset to its still-null pointer before the first allocation (harmless,
  # changed upstream); clang's pointer-overflow check would stop every run that reads JSON there.
  target_compile_options(vlx_options INTERFACE -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all
                         -fno-sanitize=pointer-overflow -fno-omit-frame-pointer)
  target_link_options(vlx_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_custom_target(vlx_fuzz_targets)
endif()
# LLVM's linker, where installed, links the large test and service programs three to four times faster.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VLX_HAVE_LLD)
if(VLX_HAVE_LLD)
  target_link_options(vlx_options INTERFACE -fuse-ld=lld)
endif()

# The standard headers nearly every file includes are precompiled once for all libraries, and with GoogleTest once
# for all test binaries: parsing them again in each of some 700 files was a large share of the build. Each set is
# made by a small target of its own with the same options that the others reuse (the definitions the libraries add
# are none that these headers read). Other third-party headers stay out, so that a file still names what it uses;
# CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
set(VLX_STD_PCH <algorithm> <atomic> <chrono> <cstdint> <cstdio> <functional> <map> <memory> <mutex> <string>
    <thread> <vector>)
set(VLX_PCH_ANCHOR ${CMAKE_BINARY_DIR}/generated/vlx_pch_anchor.cpp)
file(CONFIGURE OUTPUT ${VLX_PCH_ANCHOR} CONTENT "// Compiled only to make the shared precompiled headers.\n")

# vlx_reuse_pch(<target> <owner> <kind> <headers...>): <target> reuses the precompiled <headers> of <owner>, made
# at first use by an object library (kind LIBRARY) or a program (kind PROGRAM: test programs are compiled
# position-independent for a program, not a library, and the two precompiled forms do not mix).
function(vlx_reuse_pch target owner kind)
  if(NOT TARGET ${owner})
    if(kind STREQUAL "PROGRAM")
      add_executable(${owner} ${VLX_PCH_ANCHOR})
      target_link_libraries(${owner} PRIVATE vlx_options vlx_test_support GTest::gtest GTest::gtest_main GTest::gmock)
      target_compile_definitions(${owner} PRIVATE VLX_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VLX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    else()
      add_library(${owner} OBJECT ${VLX_PCH_ANCHOR})
      target_link_libraries(${owner} PRIVATE vlx_options)
    endif()
    target_precompile_headers(${owner} PRIVATE ${ARGN})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# vlx_library(<name> [DEPS <targets...>] [PARTS <sub-folders...>] [EXCLUDE <files...>] [ALONE <files...>]): a static
# library of every .cpp in the calling folder and in the sub-folders named as its parts (the library graph lists them
# with it). With VLX_UNITY the files are compiled several to a unit, except the ALONE ones, whose file-local names
# would clash with another file's in the same unit.
function(vlx_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;PARTS;ALONE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(part IN LISTS ARG_PARTS)
    file(GLOB part_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${part}/*.cpp)
    list(APPEND srcs ${part_srcs})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${name} STATIC ${srcs})
  foreach(file IN LISTS ARG_ALONE)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${name}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  set_target_properties(${name} PROPERTIES VLX_PARTS "${ARG_PARTS}")
  target_link_libraries(${name} PUBLIC vlx_options ${ARG_DEPS})
  vlx_reuse_pch(${name} vlx_pch_library LIBRARY ${VLX_STD_PCH})
endfunction()

# vlx_test(<name> [DEPS <targets...>]): one GoogleTest binary of every .cpp in the calling tests folder.
function(vlx_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE vlx_options vlx_test_support ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VLX_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VLX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  vlx_reuse_pch(${name} vlx_pch_test PROGRAM <gtest/gtest.h> <gmock/gmock.h> ${VLX_STD_PCH})
  # A test binary's files are compiled eight to a unit: what GoogleTest and the standard library instantiate in every
  # test file is then compiled once per unit, which halves the tests' compile time. So helpers at a test file's top
  # level need names of their own within their binary.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  vlx_test_suites(${name})
endfunction()

# vlx_test_suites(<target>): after each link, lists the binary's suites and gives ctest one entry per suite
# (cmake/gtest_suites.cmake); ctest reads the list through the folder's TEST_INCLUDE_FILES.
function(vlx_test_suites name)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_BINARY=$<TARGET_FILE:${name}> -DTEST_PREFIX=${name}
            -DWORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -DTIMEOUT=600 -DOUT=${list_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake
    BYPRODUCTS ${list_file} VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nelse()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# vlx_fuzz_target(<name> SOURCES <files...> DEPS <targets...>): a libFuzzer program (VLX_FUZZ only) that links the
# project libraries it drives; part of the target vlx_fuzz_targets and of the list vlx_write_fuzz_list writes. Its
# seed inputs, when it has any, are the files in seeds/<name> beside the calling CMakeLists.txt.
function(vlx_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vlx_options ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(vlx_fuzz_targets ${name})
  set_property(GLOBAL APPEND PROPERTY VLX_FUZZ_TARGETS ${name})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
    set_property(GLOBAL PROPERTY VLX_FUZZ_SEEDS_${name} ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  endif()
endfunction()

# vlx_write_fuzz_list(<file>): one line "<name> <program path> [<seed folder>]" per fuzz target, written at generate
# time.
function(vlx_write_fuzz_list out)
  get_property(names GLOBAL PROPERTY VLX_FUZZ_TARGETS)
  set(text "")
  foreach(name IN LISTS names)
    get_property(seeds GLOBAL PROPERTY VLX_FUZZ_SEEDS_${name})
    string(STRIP "${name} $<TARGET_FILE:${name}> ${seeds}" line)
    string(APPEND text "${line}\n")
  endforeach()
  file(GENERATE OUTPUT ${out} CONTENT "${text}")
endfunction()
