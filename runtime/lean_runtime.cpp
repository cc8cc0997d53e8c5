// The shipped programs are built without exceptions (their code throws none and
// catches none, but one file of the installer that keeps its own error type inside
// itself). These definitions stand in for the C++ library's own, which would link
// the library's exception classes, its message formatting and the demangler into
// every program only to report a failure that ends the program anyway: here it ends
// at once, as an uncaught exception would have.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace std {

void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
void __throw_ios_failure(const char*) { std::abort(); }
void __throw_ios_failure(const char*, int) { std::abort(); }
void __throw_system_error(int) { std::abort(); }
void __throw_future_error(int) { std::abort(); }
void __throw_bad_function_call() { std::abort(); }

}  // namespace std

// The default handler of std::terminate names the exception, which needs the
// demangler; a GUI program has no console to show it on.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// Memory that cannot be had ends the program, as the library's std::bad_alloc would
// with nobody to catch it (none of the programs sets a new handler).
void* operator new(std::size_t size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) std::abort();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }

// Guards of function-local statics, on the Windows interlocked calls instead of the
// POSIX threads library that the compiler's own guards would link. The guard's first
// byte says "initialised" (the compiler reads it before calling here); its second
// word is the lock held by the one thread that runs the initialiser.
namespace {
struct Guard {
  volatile char done;
  char unused[3];
  volatile LONG busy;
};
static_assert(sizeof(Guard) == 8, "a static's guard is 64 bits");
}  // namespace

extern "C" int __cxa_guard_acquire(Guard* guard) {
  for (;;) {
    if (guard->done != 0) {
      MemoryBarrier();
      return 0;
    }
    if (InterlockedCompareExchange(&guard->busy, 1, 0) == 0) {
      if (guard->done == 0) return 1;
      InterlockedExchange(&guard->busy, 0);
      MemoryBarrier();
      return 0;
    }
    SwitchToThread();
  }
}

extern "C" void __cxa_guard_release(Guard* guard) {
  MemoryBarrier();
  guard->done = 1;
  InterlockedExchange(&guard->busy, 0);
}

extern "C" void __cxa_guard_abort(Guard* guard) { InterlockedExchange(&guard->busy, 0); }
