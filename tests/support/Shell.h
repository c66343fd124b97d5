// Running shell commands and the real binary from tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace skedola::test {

// A string quoted for the shell.
std::string shellQuote(const std::string& s);
// Runs a shell command; its output (stdout and stderr) and exit status, or -1
// when it did not exit normally.
int run(const std::string& command, std::string* output = nullptr);
bool haveTmux();
std::string slurp(const std::filesystem::path& p);
// Polls until `done`, with a limit generous for a loaded machine (15 s);
// never a timing assertion.
bool eventually(const std::function<bool()>& done);

}  // namespace skedola::test
