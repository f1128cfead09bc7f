# Functions that declare Vantoril's libraries, tests, end-to-end tests, fuzz
# targets and benchmarks. The program functions take the
# programs' names, the source of each <name>.cpp in the calling folder, and
# the libraries they link after LIBRARIES.

# vantoril_folders(<window folders...>): the folders of the source tree, in
# the order their libraries depend on each other; the window folders
# (controls/, app/ and what needs them) only when the window program is
# built. The tests mirror the tree, so the top folder and tests/ both list
# their folders with it.
macro(vantoril_folders)
  foreach(folder numbers generator settings platform)
    add_subdirectory(${folder})
  endforeach()
  if(VANTORIL_BUILD_APP)
    foreach(folder controls app ${ARGN})
      add_subdirectory(${folder})
    endforeach()
  endif()
endmacro()

# vantoril_library(<name> <sources...> [LIBRARIES <public...>]
#                  [PRIVATE <private...>]): a static library whose users
# include its headers from the project's folder ("settings/Profile.h").
function(vantoril_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;PRIVATE")
  add_library(${name} STATIC ${arg_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_LIBRARIES} PRIVATE ${arg_PRIVATE})
endfunction()

# What every declaration shares: a program from <name>.cpp for each name,
# with the project's folder for includes and the libraries after LIBRARIES;
# the names go to <names_var>.
function(vantoril_programs names_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES")
  foreach(name ${arg_UNPARSED_ARGUMENTS})
    add_executable(${name} ${name}.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  endforeach()
  set(${names_var} ${arg_UNPARSED_ARGUMENTS} PARENT_SCOPE)
endfunction()

# vantoril_test(<name>... LIBRARIES <libraries...>): a GoogleTest program for
# each name, each of its tests a CTest test.
function(vantoril_test)
  vantoril_programs(names ${ARGN})
  foreach(name ${names})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# vantoril_e2e_test(<name>... LIBRARIES <libraries...>): a GoogleTest program
# for each name that runs the real program (its path in VANTORIL_EXECUTABLE)
# under Xvfb; its tests carry the label e2e.
function(vantoril_e2e_test)
  vantoril_programs(names ${ARGN})
  foreach(name ${names})
    add_dependencies(${name} vantoril)
    target_compile_definitions(${name} PRIVATE VANTORIL_EXECUTABLE="$<TARGET_FILE:vantoril>")
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS e2e TIMEOUT 120)
  endforeach()
endfunction()

# vantoril_fuzz_target(<name>... LIBRARIES <libraries...>): a libFuzzer target
# (clang) for each name, also run for VANTORIL_FUZZ_SECONDS as a test.
set(VANTORIL_FUZZ_SECONDS 10 CACHE STRING "How long each fuzz target runs as a test")
function(vantoril_fuzz_target)
  vantoril_programs(names ${ARGN})
  foreach(name ${names})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${VANTORIL_FUZZ_SECONDS} -rss_limit_mb=2048)
  endforeach()
endfunction()

# vantoril_benchmark(<name>... LIBRARIES <libraries...>): a benchmark program
# for each name, run by hand (see bench/README.md).
function(vantoril_benchmark)
  vantoril_programs(names ${ARGN})
endfunction()
