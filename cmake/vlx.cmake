# Compile options shared by every target of the project.
add_library(vlx_options INTERFACE)
target_include_directories(vlx_options INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_options(vlx_options INTERFACE -Wall -Wextra -Wno-unused-parameter -Wformat=2)
target_compile_definitions(vlx_options INTERFACE VLX_VERSION=1000 VLX_BUILD=697)
if(VLX_SANITIZE)
  target_compile_options(vlx_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(vlx_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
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

# vlx_library(<name> [DEPS <targets...>]): a static library of every .cpp in the calling folder.
function(vlx_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC vlx_options ${ARG_DEPS})
endfunction()

# vlx_test(<name> [DEPS <targets...>]): one GoogleTest binary of every .cpp in the calling tests folder.
function(vlx_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE vlx_options vlx_test_support ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VLX_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VLX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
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
