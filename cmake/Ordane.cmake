# Project-wide compile settings, applied to our own targets only.
add_library(ordane_options INTERFACE)
target_compile_options(ordane_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(ORDANE_WERROR)
  target_compile_options(ordane_options INTERFACE -Werror)
endif()

if(ORDANE_BUILD_FUZZ)
  # libFuzzer needs clang, and our code needs std::expected, which clang only has with libc++.
  # Every object is instrumented for coverage and checked by ASan and UBSan; only the fuzz
  # executables link libFuzzer itself (ordane_fuzz in fuzz/CMakeLists.txt).
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "ORDANE_BUILD_FUZZ needs clang 16 or later (configure with "
                        "-DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16)")
  endif()
  if(NOT ORDANE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ORDANE_BUILD_FUZZ brings its own sanitizers; leave ORDANE_SANITIZE empty")
  endif()
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++> -O1 -fno-omit-frame-pointer
                      -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-stdlib=libc++ -fsanitize=address,undefined)
elseif(ORDANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ORDANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ORDANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORDANE_SANITIZE must be address, thread or empty")
endif()

# ordane_library(NAME SOURCES... LIBS...) — one static library per subsystem folder.
function(ordane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ordane_options ${ARG_PRIVATE_LIBS})
endfunction()

# ordane_test(NAME LABELS... SOURCES... LIBS... [TIMEOUT s]) — one GoogleTest executable,
# registered with CTest as one test so that suites sharing a real peer start it once.
function(ordane_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ordane_test_support GTest::gtest GTest::gmock ordane_options)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "ORDANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORDANE_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
