// Program entry: the command line picks the machine or the batch tool.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/Options.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds only. A sound-server plugin (PulseAudio, PipeWire) that
// ALSA loads, fails to connect with and unloads again leaves what it
// allocated behind, and its frames can no longer be named. Full stacks at
// each allocation keep the ALSA library's frames in them, so that exactly the
// allocations made inside ALSA (and the plugins it loads) are left out of the
// leak report; the station's own code is never reached through ALSA.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libasound.so\n"; }
// Quiet about it: the list of suppressions used would land on the station's
// standard error, which the tests read.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  using namespace skedola;
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  if (!parseOptions(args, options, error)) {
    std::fprintf(stderr, "skedola: %s\nTry 'skedola --help'.\n", error.c_str());
    return 2;
  }
  switch (options.kind) {
    case RunKind::Help: std::fputs(usageText().c_str(), stdout); return finishStandardOutput();
    case RunKind::Version: std::fputs(versionText().c_str(), stdout); return finishStandardOutput();
    case RunKind::Decode: return runDecode(options);
    case RunKind::Encode: return runEncode(options);
    case RunKind::Skim: return runSkim(options);
    case RunKind::ListPorts: return runListPorts(options);
    case RunKind::ListAudio: return runListAudio(options);
    default: try { return runInteractive(options);
      } catch (const std::bad_alloc&) {
        // Unwound: the machine has let go of the ports and of the terminal.
        std::fputs("skedola: out of memory\n", stderr);
        return 2;
      }
  }
}
