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
  # The command-line and network modules are shared objects made of these same libraries.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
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

# The programs and modules `ordane` starts or loads on demand live in their own folder, found
# from the running program: beside it in the build tree, ORDANE_HELPER_DIR from it once
# installed (relative, so that the installed tree can be moved as a whole).
set(ORDANE_INSTALL_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/ordane")
if(IS_ABSOLUTE "${ORDANE_INSTALL_HELPER_DIR}")
  set(ORDANE_HELPER_DIR "${ORDANE_INSTALL_HELPER_DIR}")
else()
  file(RELATIVE_PATH ORDANE_HELPER_DIR "/${CMAKE_INSTALL_BINDIR}" "/${ORDANE_INSTALL_HELPER_DIR}")
endif()
# Where the build puts every program and module, so that they find each other as installed ones do.
set(ORDANE_PROGRAM_DIR "${PROJECT_BINARY_DIR}/src/app")

# ordane_module(NAME OUTPUT SOURCES... LIBS...) — a shared object loaded with dlopen. The
# static libraries inside it stay private to it (their symbols are not exported), so that it
# never binds to, or is bound by, another copy of them in the process.
function(ordane_module name output)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${output}
    LIBRARY_OUTPUT_DIRECTORY ${ORDANE_PROGRAM_DIR} CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ordane_options)
  # Only the libraries the module calls are loaded with it.
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--as-needed -Wl,-z,defs)
endfunction()
