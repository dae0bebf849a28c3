/*
 * Runs kdtzip on the program's arguments with the terminal prompt, drawing progress only when
 * standard error is a terminal.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/KdtZip.h"
#include "cli/TerminalPrompt.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kdt::cli::RunKdtZip(args, std::cout, std::cerr,
                             std::make_shared<kdt::cli::TTerminalPrompt>(),
                             isatty(STDERR_FILENO) != 0);
}
