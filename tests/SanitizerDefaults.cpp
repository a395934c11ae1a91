// Sanitizer options of every test program, the same as the test command
// sets: a program run by hand (all its tests in one process) then behaves
// as under ctest. An allocation no allocator can give hands back null, as
// malloc does, where the sanitizer would end the program. The environment's
// options still win. The runtime looks these up in the program's dynamic
// symbols: they are exported although the build hides symbols by default.
#define QV_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used))

QV_SANITIZER_HOOK const char* __asan_default_options() {
  return "allocator_may_return_null=1:detect_leaks=1";
}
QV_SANITIZER_HOOK const char* __ubsan_default_options() { return "print_stacktrace=1"; }
