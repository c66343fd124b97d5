#include <cstdio>

#include "app/Options.h"

namespace skedola {

// Placeholder until this tool is built.
int runEncode(const Options&) {
  std::fputs("skedola: not available yet\n", stderr);
  return 2;
}

}  // namespace skedola
