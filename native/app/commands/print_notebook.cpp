#include <string>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/shell/backend.hpp"
#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::app {

void print_notebook(shell::Shell& shell) {
  // The shell's defaults for everything but these three: the main window's
  // geometry is not this window's.
  shell::WindowConfig window;
  window.label = std::string(kPrintWindowLabel);
  window.url = "./src-print/index.html";
  window.title = "Impression";
  try {
    shell.create_window(window);
  } catch (const shell::WindowExistsError&) {
    // Still refused, but the open window, perhaps behind the main one, comes forward, and the teacher
    // reads what happened rather than the window's label.
    shell.present_window(window.label);
    throw shell::PageError("La fenêtre d'impression est déjà ouverte.");
  }
  shell.maximize_window(window.label);
}

}  // namespace kerbelle::app
