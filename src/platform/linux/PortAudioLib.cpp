/*
 * Opens the PortAudio library at run time and fills one pointer for each function in the header's
 * list, which also defines the pointers here. The outcome of the first attempt is kept for the
 * life of the process, so a failed load is not tried again.
 */
#include "platform/linux/PortAudioLib.h"

#include <dlfcn.h>

#include <mutex>

namespace skedola {

#define SKEDOLA_PORTAUDIO_DEFINE(name) decltype(&::name) name = nullptr;
SKEDOLA_PORTAUDIO_FUNCTIONS(SKEDOLA_PORTAUDIO_DEFINE)
#undef SKEDOLA_PORTAUDIO_DEFINE

namespace {

std::string loadAll() {
  // Kept loaded to the end: its threads and handlers may outlive any one user.
  void* library = dlopen("libportaudio.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    return std::string("the sound system did not start (") + (why ? why : "libportaudio.so.2 not found") +
           ")";
  }
// Returns from loadAll at the first missing name, leaving the pointers after it null.
#define SKEDOLA_PORTAUDIO_FIND(name)                                 \
  name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (!name) return "the sound system did not start (no " #name " in libportaudio.so.2)";
  SKEDOLA_PORTAUDIO_FUNCTIONS(SKEDOLA_PORTAUDIO_FIND)
#undef SKEDOLA_PORTAUDIO_FIND
  return {};
}

}  // namespace

bool loadPortAudio(std::string& error) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] { failure = loadAll(); });
  if (!failure.empty()) error = failure;
  return failure.empty();
}

}  // namespace skedola
