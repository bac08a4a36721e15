// Thread start, names and the stack-overflow report on POSIX systems.
//
// Each prepared thread gets an alternate signal stack, so the SIGSEGV
// handler can still run when the thread's own stack is exhausted, and
// records its stack bounds and name in thread-local storage.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/core/threads.h"

namespace tavrin::app {
namespace {

constexpr std::size_t kNameMax = 64;
constexpr std::size_t kAltStackSize = 64 * 1024;

struct ThreadRecord {
  char name[kNameMax] = {};
  std::uintptr_t stack_low = 0;  // lowest usable address of the stack
  std::uintptr_t guard_size = 0;
};
thread_local ThreadRecord g_thread;

void write_all(const char* text, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, len);
    if (n <= 0) return;  // no stream, or it is closed: nothing to do
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

void on_segv(int sig, siginfo_t* info, void*) {
  auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t reach = g_thread.guard_size + 16 * page;
  if (g_thread.stack_low != 0 && addr < g_thread.stack_low + page &&
      addr + reach >= g_thread.stack_low) {
    const char* name = g_thread.name[0] ? g_thread.name : "<unnamed>";
    write_all("\nthread '", 9);
    write_all(name, std::strlen(name));
    write_all("' has overflowed its stack\n", 27);
  }
  // Let the fault happen again with the default action, so the process
  // ends as the system would have ended it.
  signal(sig, SIG_DFL);
}

void record_stack_bounds() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
    g_thread.stack_low = reinterpret_cast<std::uintptr_t>(addr);
  }
  if (pthread_attr_getguardsize(&attr, &guard) == 0) g_thread.guard_size = guard;
  pthread_attr_destroy(&attr);
}

// The calling thread's alternate signal stack, switched off and unmapped
// when the thread ends (short-lived helper threads prepare themselves too).
struct AltStack {
  void* mem = nullptr;
  ~AltStack() {
    if (mem == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(mem, kAltStackSize);
  }
};
thread_local AltStack t_alt_stack;

void install_alt_stack() {
  if (t_alt_stack.mem != nullptr) return;
  void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, kAltStackSize);
    return;
  }
  t_alt_stack.mem = mem;
}

struct StartRecord {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(arg));
  prepare_current_thread(start->name);
  start->body();
  return nullptr;
}

}  // namespace

struct NativeThread::Impl {
  pthread_t thread{};
  bool joinable = true;
};

NativeThread::NativeThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NativeThread::NativeThread(NativeThread&&) noexcept = default;
NativeThread& NativeThread::operator=(NativeThread&&) noexcept = default;
NativeThread::~NativeThread() {
  if (impl_ && impl_->joinable) pthread_detach(impl_->thread);
}

void NativeThread::join() {
  if (impl_ && impl_->joinable) {
    pthread_join(impl_->thread, nullptr);
    impl_->joinable = false;
  }
}

void install_stack_overflow_report() {
  struct sigaction sa{};
  sa.sa_sigaction = on_segv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
}

void prepare_current_thread(const std::string& name) {
  std::strncpy(g_thread.name, name.c_str(), kNameMax - 1);
  // The kernel keeps at most 15 characters of a thread name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  record_stack_bounds();
  install_alt_stack();
}

std::expected<NativeThread, Error> start_thread(std::string name, std::size_t stack_size,
                                                std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_size);
  auto start = std::make_unique<StartRecord>(StartRecord{std::move(name), std::move(body)});
  auto impl = std::make_unique<NativeThread::Impl>();
  int rc = pthread_create(&impl->thread, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected(Error{std::string(std::strerror(rc)) + " (os error " +
                                 std::to_string(rc) + ")"});
  }
  start.release();
  return NativeThread(std::move(impl));
}

}  // namespace tavrin::app
