// A load on the machine for the timing benchmarks: `threads` threads that
// spin until the load is dropped or `boundSeconds` have passed (so that a
// benchmark that dies leaves no spinning behind for long), each at nice 19
// when `niced`.
#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace skedola::bench {

class BusyLoad {
 public:
  BusyLoad(unsigned threads, double boundSeconds, bool niced = false) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::duration<double>(boundSeconds);
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back([this, niced, bound] {
        if (niced) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 100000; ++k) spin = spin + 1;
          if (std::chrono::steady_clock::now() > bound) break;
        }
      });
  }
  ~BusyLoad() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace skedola::bench
