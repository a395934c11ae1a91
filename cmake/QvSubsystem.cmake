# Helpers shared by the subsystem folders.
#
#   qv_subsystem(<name> [DEPS <subsystem>...] [LIBS <library>...])
# builds every .cpp of src/<name> into the static library qv_<name>.
#
#   qv_subsystem(<name> ... TESTS <folder>) also links qv_<name> into the test
# programs of tests/<folder>; a subsystem that lives in a subfolder of
# another one (src/image/dic) uses it for the tests it keeps beside its
# parent's.
#
#   qv_test_link(<test program> <library>...) links extra libraries (test
# peers) into one test program; call it before the tests are made.
#
#   qv_tests(<name>)
# makes one test program of every tests/<name>/*Test.cpp; a folder may add
# its own CMakeLists.txt (read after the programs exist) for fixtures or
# extra settings.

set_property(GLOBAL PROPERTY QV_LIBRARIES "")

function(qv_subsystem name)
  cmake_parse_arguments(ARG "" "TESTS" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(qv_${name} STATIC ${sources})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(qv_${name} PUBLIC qv_${dep})
  endforeach()
  target_link_libraries(qv_${name} PUBLIC ${ARG_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QV_LIBRARIES qv_${name})
  if(ARG_TESTS)
    set_property(GLOBAL APPEND PROPERTY QV_TEST_LIBS_${ARG_TESTS} qv_${name})
  endif()
endfunction()

# qv_lazy_library(<target> <define> <library>) gives the target the absolute
# path of the file the library's SONAME names (as the dynamic linker would
# map it), for core/LazyLibrary.h.
function(qv_lazy_library target define library)
  find_library(QV_LAZY_${library} NAMES ${library} REQUIRED)
  file(REAL_PATH ${QV_LAZY_${library}} file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^ \n]+)" match "${dump}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no SONAME in ${file}")
  endif()
  get_filename_component(dir ${file} DIRECTORY)
  target_compile_definitions(${target} PRIVATE ${define}="${dir}/${CMAKE_MATCH_1}")
endfunction()

function(qv_test_link target)
  set_property(GLOBAL APPEND PROPERTY QV_TEST_LINK_${target} ${ARGN})
endfunction()

function(qv_shared_library)
  get_property(libs GLOBAL PROPERTY QV_LIBRARIES)
  set(anchor ${PROJECT_BINARY_DIR}/QuorvantAPI_module.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// The library is made of the subsystem archives linked below.\n")
  endif()
  add_library(QuorvantAPI SHARED ${anchor})
  # crypto++ goes into the library from its PIC archive, ahead of the
  # archives that name it: its own symbol references then bind at link time
  # (some 30,000 fewer for the loader) and only the members in use come in.
  find_library(QV_CRYPTOPP_ARCHIVE NAMES libcrypto++.a libcryptopp.a)
  if(QV_CRYPTOPP_ARCHIVE)
    target_link_libraries(QuorvantAPI PRIVATE ${QV_CRYPTOPP_ARCHIVE})
    target_link_options(QuorvantAPI PRIVATE -Wl,--as-needed)
  endif()
  # Every object of every subsystem goes in; the archives then bring only
  # their outside dependencies.
  foreach(lib IN LISTS libs)
    target_sources(QuorvantAPI PRIVATE $<TARGET_OBJECTS:${lib}>)
    target_link_libraries(QuorvantAPI PRIVATE ${lib})
  endforeach()
  # Only the C interface is exported; nothing of the archives or dependencies.
  target_link_options(QuorvantAPI PRIVATE -Wl,--exclude-libs,ALL)
  # The version script keeps even the standard library's inline templates
  # out of the dynamic symbol table.
  set(exports ${PROJECT_SOURCE_DIR}/src/api/QuorvantAPI.map)
  if(EXISTS ${exports})
    target_link_options(QuorvantAPI PRIVATE -Wl,--version-script=${exports})
    set_property(TARGET QuorvantAPI APPEND PROPERTY LINK_DEPENDS ${exports})
  endif()
  # The C++ runtime goes in from its archives, its symbols hidden by the
  # version script: the loader then neither maps libstdc++ and libgcc_s nor
  # binds their some 4,000 symbols in each process. The interface is C; the
  # window module gets records of the same compiler's layouts and both sides
  # allocate with malloc. Sanitizer builds keep the shared runtime, whose
  # operator new the sanitizers replace.
  # Vtables name __cxa_pure_virtual weakly, which brings no archive member:
  # asked for by name it is bound inside, and a pure call aborts with its
  # message instead of jumping to address 0.
  if(NOT (QV_SANITIZE OR QV_TSAN OR QV_FUZZ))
    target_link_options(QuorvantAPI PRIVATE -static-libstdc++ -static-libgcc -Wl,--undefined=__cxa_pure_virtual)
  endif()
  # Sections nothing reaches from the exports or the initialisers stay out:
  # half of the vtables and pointer tables the loader would relocate, and
  # the pages they dirty, in every process.
  target_link_options(QuorvantAPI PRIVATE -Wl,--gc-sections)
  # Relative relocations packed (DT_RELR): a few kilobytes to read at load
  # instead of half a megabyte.
  # (QV_LINKER_PACKS_RELOCS: checked once at the top.)
  if(QV_LINKER_PACKS_RELOCS)
    target_link_options(QuorvantAPI PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  # clang links its sanitizer and coverage runtimes into executables only: an
  # instrumented library takes them from the program that loads it.
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (QV_SANITIZE OR QV_FUZZ)))
    target_link_options(QuorvantAPI PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(QuorvantAPI PROPERTIES OUTPUT_NAME QuorvantAPI)
endfunction()

function(qv_tests name)
  set(dir ${PROJECT_SOURCE_DIR}/tests/${name})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    set(target test_${name}_${base})
    add_executable(${target} ${src})
    get_property(extra GLOBAL PROPERTY QV_TEST_LIBS_${name})
    get_property(peers GLOBAL PROPERTY QV_TEST_LINK_${target})
    target_link_libraries(${target} PRIVATE qv_${name} ${extra} ${peers} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(QV_SANITIZE)
      # A program run by hand gets the sanitizer options ctest sets below.
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/SanitizerDefaults.cpp)
      target_link_options(${target} PRIVATE
        -Wl,--export-dynamic-symbol=__asan_default_options
        -Wl,--export-dynamic-symbol=__ubsan_default_options)
    endif()
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  endforeach()
  # A folder's own CMakeLists.txt comes last, so it can add to the programs above.
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir} ${PROJECT_BINARY_DIR}/tests/${name})
  endif()
endfunction()
