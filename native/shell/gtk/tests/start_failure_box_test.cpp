// The box of a failed start, as the teacher meets it on a computer whose
// system language is not French.
#include "start_failure_box.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <clocale>
#include <string>
#include <vector>

#include "kerbelle/gtk/gtk_backend.hpp"

namespace kerbelle::gtk {
namespace {

const std::string kText =
    "Kerbelle n'a pas pu démarrer : le dossier du journal « /home/x/logs » n'a pas pu être créé : un "
    "fichier porte déjà ce nom.";

// The buttons of the box's action area, by their labels.
std::vector<std::string> button_labels(GtkWidget* box) {
  GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  if (close == nullptr) return {};
  std::vector<std::string> labels;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(close)));
  for (GList* l = children; l; l = l->next) {
    if (GTK_IS_BUTTON(l->data)) labels.emplace_back(gtk_button_get_label(GTK_BUTTON(l->data)));
  }
  g_list_free(children);
  return labels;
}

class StartFailureBoxTest : public ::testing::Test {
 protected:
  // After GTK's set-up, which takes the locale from the environment: GTK's
  // own labels are then English.
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    saved_ = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, "C");
  }
  void TearDown() override { std::setlocale(LC_MESSAGES, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(StartFailureBoxTest, ItsOnlyButtonReadsFermerWhateverTheLocale) {
  GtkWidget* box = new_start_failure_box("Kerbelle", kText);
  EXPECT_EQ(button_labels(box), std::vector<std::string>{"Fermer"});
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  EXPECT_EQ(std::string(text), kText);
  g_free(text);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Kerbelle");
  gtk_widget_destroy(box);
}

// The start then ends instead of waiting for a box that no one can answer.
TEST_F(StartFailureBoxTest, ASessionEndClosesTheShownBox) {
  struct Seen {
    std::vector<std::string> buttons;
    std::string title;
  } seen;
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* s = static_cast<Seen*>(p);
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
          if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            s->buttons = button_labels(GTK_WIDGET(l->data));
            s->title = gtk_window_get_title(GTK_WINDOW(l->data));
          }
        }
        g_list_free(all);
        if (s->buttons.empty()) return G_SOURCE_CONTINUE;
        ::raise(SIGTERM);
        return G_SOURCE_REMOVE;
      },
      &seen);
  show_start_failure("Kerbelle", kText);
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"Fermer"});
  EXPECT_EQ(seen.title, "Kerbelle");
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) EXPECT_FALSE(GTK_IS_MESSAGE_DIALOG(l->data)) << "the box is left";
  g_list_free(all);
}

}  // namespace
}  // namespace kerbelle::gtk
