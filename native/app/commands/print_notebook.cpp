#include <string>

#include "kerbelle/app/commands.hpp"

namespace kerbelle::app {

void print_notebook(shell::Shell& shell) {
  // The shell's defaults for everything but these three: the main window's
  // geometry is not this window's.
  shell::WindowConfig window;
  window.label = std::string(kPrintWindowLabel);
  window.url = "./src-print/index.html";
  window.title = "Impression";
  shell.create_window(window);
  shell.maximize_window(window.label);
}

}  // namespace kerbelle::app
