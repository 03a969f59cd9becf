# The compiler flags of the fuzz tree, included by the top level before src/: every unit is built for
# libFuzzer's coverage with AddressSanitizer and UndefinedBehaviorSanitizer, and undefined behaviour
# stops the run as a crash does. Only the harnesses link libFuzzer's own main (tests/fuzz/CMakeLists.txt).
# Sets VELKORA_FUZZ_FLAGS_WORK, false where the compiler cannot link a harness (gcc, or clang without
# its libFuzzer runtime: on Debian the packages clang-16 and libclang-rt-16-dev).
include(CheckCXXSourceCompiles)
set(VELKORA_SANITIZERS "address,undefined")
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,${VELKORA_SANITIZERS}")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,${VELKORA_SANITIZERS}")
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }
]] VELKORA_FUZZ_FLAGS_WORK)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT VELKORA_FUZZ_FLAGS_WORK)
    message(WARNING "${CMAKE_CXX_COMPILER} cannot link a libFuzzer harness with ${VELKORA_SANITIZERS}: "
                    "no fuzz harnesses are built (clang 16 and its runtime: clang-16, libclang-rt-16-dev)")
    return()
endif()
add_compile_options(-fsanitize=fuzzer-no-link,${VELKORA_SANITIZERS} -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=${VELKORA_SANITIZERS})
