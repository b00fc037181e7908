# Build helpers shared by every folder. A folder owns its CMakeLists.txt and declares its targets with
# these functions; the top level finds folders by themselves, so adding a folder never edits another one.

function(zk_add_subdirs_recursive dir)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${dir}/CMakeLists.txt)
  list(SORT lists)
  foreach(f ${lists})
    get_filename_component(d ${f} DIRECTORY)
    if(NOT d STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${d})
      add_subdirectory(${d} ${CMAKE_BINARY_DIR}/tree/${rel})
    endif()
  endforeach()
endfunction()

# A missing oracle library of the tests: a status line, or, under ZK_REQUIRE_ORACLES (what the test script
# builds with), an error that fails the configure after it has named every missing one.
function(zk_oracle_missing library tests)
  if(ZK_REQUIRE_ORACLES)
    message(SEND_ERROR "${library} not found: ${tests} would not be built (ZK_REQUIRE_ORACLES)")
  else()
    message(STATUS "${library} not found: ${tests} are not built")
  endif()
endfunction()

# zk_library(<name> [SOURCES ...] [DEPS ...])
# Without SOURCES every .cpp/.h of the folder is taken. Static and position independent, so the tools
# library can link the same code again.
function(zk_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  list(FILTER A_SOURCES INCLUDE REGEX "\\.(cpp|c|h)$")
  set(cpp ${A_SOURCES})
  list(FILTER cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT cpp)
    # A folder whose code has not landed yet: a header-only target keeps its dependants linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# zk_loadable_library(<target> DIR <folder> [BESIDE_TESTS]): makes a shared library <target>.so in
# <folder> that shows only its exports; the copies of platform/, imaging/ and common/ linked into it keep
# their own globals apart from the host's. BESIDE_TESTS also links it into the test programs' folder (their
# program folder), as it lies beside the viewer.
function(zk_loadable_library name)
  cmake_parse_arguments(A "BESIDE_TESTS" "DIR" "" ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${A_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
  if(A_BESIDE_TESTS AND ZK_TESTS)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZK_TEST_DIR}
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${name}> ${ZK_TEST_DIR}/${name}.so)
  endif()
endfunction()

# zk_test(<name> LABEL unit|gui|e2e [SOURCES ...] [DEPS ...] [TIMEOUT s])
# Without SOURCES every *_test.cpp of the folder is taken. unit and gui run on the offscreen platform,
# e2e under its own Xvfb with real processes.
function(zk_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 900)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zk_testmain ${A_DEPS})
  # Under the sanitizers the tests' own code compiles without optimising: the expanded test macros cost
  # the optimiser most of the build, and the product code they drive keeps its flags and its checks.
  if(ZK_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZK_TEST_DIR})
  if(A_LABEL STREQUAL "e2e")
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(env "ZK_BIN_DIR=${ZK_BIN_DIR}" "ZK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(NOT A_LABEL STREQUAL "e2e")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# zk_fuzz(<name> SOURCE <file> [DEPS ...] [CORPUS <dir>]), the corpus being the folder's corpus/ by default.
# Always builds <name>_replay, which feeds every file of the corpus to the target and runs as a unit test;
# with ZK_FUZZ (clang) also builds the libFuzzer binary <name>.
function(zk_fuzz name)
  cmake_parse_arguments(A "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  # One replay main for every target, compiled once.
  if(NOT TARGET zk_fuzz_replay_main)
    add_library(zk_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/fuzz/support/ReplayMain.cpp)
    target_include_directories(zk_fuzz_replay_main PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  add_executable(${name}_replay ${A_SOURCE} $<TARGET_OBJECTS:zk_fuzz_replay_main>)
  target_link_libraries(${name}_replay PRIVATE ${A_DEPS})
  target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZK_TEST_DIR})
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${A_CORPUS})
  set_tests_properties(${name}_replay PROPERTIES LABELS unit TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
  if(ZK_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${A_SOURCE})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endfunction()

# zk_bench(<name> [SOURCES ...] [DEPS ...]): a Google Benchmark program in build/bench.
function(zk_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
