#include <string>
#include <vector>

#include "kerbelle/app/context.hpp"
#include "kerbelle/app/startup.hpp"
#include "kerbelle/gtk/gtk_backend.hpp"

int main(int argc, char** argv) {
  kerbelle::app::Startup startup;
  startup.make_backend = kerbelle::gtk::make_gtk_backend;
  startup.make_context = [] { return kerbelle::app::build_app_context(); };
  // Kept only so that a restart starts the program the same way.
  startup.argv.assign(argv, argv + argc);
  startup.single_instance = true;
  startup.tell_failure = [](const std::string& text) { kerbelle::gtk::show_start_failure("Kerbelle", text); };
  // Handed to the running program, whose window this start then shows, if one runs.
  startup.startup_id = kerbelle::gtk::take_startup_id();
  return kerbelle::app::run_application(startup);
}
