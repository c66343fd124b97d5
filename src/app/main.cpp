// Program entry: the command line picks the machine or the batch tool.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Options.h"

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
    case RunKind::Help: std::fputs(usageText().c_str(), stdout); return 0;
    case RunKind::Version: std::fputs(versionText().c_str(), stdout); return 0;
    case RunKind::Decode: return runDecode(options);
    case RunKind::Encode: return runEncode(options);
    case RunKind::ListPorts: return runListPorts(options);
    default: return runInteractive(options);
  }
}
