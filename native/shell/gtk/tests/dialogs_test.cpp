// Native dialogs answer the page when they close; here the test closes them
// as a user would, by their response.
#include <gtk/gtkunixprint.h>
#include <signal.h>

#include <fstream>

#include "commands.hpp"
#include "gtk_shell_fixture.hpp"

namespace kerbelle::gtk::testing {
namespace {

using shell::Json;

template <class T>
T* find_toplevel(GType type) {
  GList* all = gtk_window_list_toplevels();
  T* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = static_cast<T*>(l->data);
    }
  }
  g_list_free(all);
  return found;
}

int visible_dialogs() {
  int n = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    n += GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data));
  g_list_free(all);
  return n;
}

TEST_F(GtkShellTest, MessageDialogsAnswerWithTheButtonPressed) {
  start({window("main")});
  struct Case {
    const char* command;
    gint response;
    Json value;
  };
  const Case cases[] = {
      {"ask", GTK_RESPONSE_YES, true},
      {"ask", GTK_RESPONSE_NO, false},
      {"confirm", GTK_RESPONSE_CANCEL, false},
      {"confirm", GTK_RESPONSE_DELETE_EVENT, false},  // closed by its window button
      {"message", GTK_RESPONSE_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.response));
    js("main", std::string("window.answer = call('plugin:dialog|") + c.command +
                   "', json({message: 'Supprimer la classe ?', title: 'Confirmation', kind: 'warning',"
                   " okLabel: 'Valider'})); return 0;");
    GtkMessageDialog* dialog = nullptr;
    ASSERT_TRUE(
        pump_until([&] { return (dialog = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)); }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Confirmation");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), backend().window_by_label("main")->window);
    const gint accept = std::string(c.command) == "ask" ? GTK_RESPONSE_YES : GTK_RESPONSE_OK;
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), accept);
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Valider");
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    EXPECT_EQ(unordered(js("main", "return await window.answer;")),
              unordered(Json({{"status", "ok"}, {"value", c.value}})));
  }
  const Json missing = js("main", "return await call('plugin:dialog|ask', json({title: 'x'}));");
  EXPECT_EQ(missing["status"], "error");
  EXPECT_TRUE(missing["value"].get<std::string>().starts_with("invalid args `message` for command `ask`"))
      << missing;
}

TEST_F(GtkShellTest, OpenShowsAChooserWithTheFiltersAndAnswersNullWhenCancelled) {
  start({window("main")});
  js("main", R"(
    window.answer = call('plugin:dialog|open', json({title: 'Choisir une image', multiple: false,
        filters: [{name: 'Image', extensions: ['png', 'jpeg']}]}));
    return 0;)");
  GtkFileChooserDialog* chooser = nullptr;
  ASSERT_TRUE(pump_until(
      [&] { return (chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)); }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choisir une image");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  ASSERT_EQ(g_slist_length(filters), 1u);
  GtkFileFilter* filter = GTK_FILE_FILTER(filters->data);
  g_slist_free(filters);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Image");
  // Extensions match in either case, as cameras name their files.
  for (const char* name : {"a.png", "B.PNG", "c.JpEg"}) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    EXPECT_TRUE(gtk_file_filter_filter(filter, &info)) << name;
  }
  GtkFileFilterInfo other{};
  other.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  other.display_name = "notes.txt";
  EXPECT_FALSE(gtk_file_filter_filter(filter, &other));

  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(js("main", "return await window.answer;"), Json({{"status", "ok"}, {"value", nullptr}}));
}

// The session's end comes while the teacher has dialogs open, two of them in
// loops of their own (the print dialog; a save's question before it replaces
// a file, asked inside the chooser's answer): every call is answered as
// cancelled and the loop ends; a second signal, after it, is let go.
TEST_F(GtkShellTest, AnEndSignalAnswersEveryOpenDialogAsCancelled) {
  start({window("main")});
  const std::filesystem::path kept = temp_ / "carnet.pdf";
  std::ofstream(kept) << "a booklet printed before";
  js("main", R"(
    window.answers = Promise.all([
      call('plugin:dialog|ask', json({message: 'Supprimer la classe ?'})),
      call('plugin:dialog|confirm', json({message: 'Archiver la classe ?'})),
      call('plugin:dialog|message', json({message: 'Classe archivée'})),
      call('plugin:dialog|open', json({title: 'Choisir une image'})),
      call('plugin:dialog|save', json({title: 'Enregistrer le carnet'})),
    ]);
    return 0;)");
  ASSERT_TRUE(pump_until([] { return visible_dialogs() == 5; }));
  GtkFileChooserDialog* save = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) &&
        gtk_file_chooser_get_action(GTK_FILE_CHOOSER(l->data)) == GTK_FILE_CHOOSER_ACTION_SAVE) {
      save = GTK_FILE_CHOOSER_DIALOG(l->data);
    }
  }
  g_list_free(all);
  ASSERT_NE(save, nullptr);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(save), temp_.c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(save), "carnet.pdf");
  // The chooser takes its folder once it has read it: accepted before, it
  // would name another file and ask nothing.
  ASSERT_TRUE(pump_until([save, &kept] {
    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(save));
    const bool named = chosen != nullptr && kept == chosen;
    g_free(chosen);
    return named;
  }));
  // Both loops start inside the program's loop, as a press would start them.
  post_to_main([save] { gtk_dialog_response(GTK_DIALOG(save), GTK_RESPONSE_ACCEPT); });
  post_to_main([this] {
    webkit_web_view_evaluate_javascript(view("main"),
                                        "window.printed = window.webkit.messageHandlers.kerbelle.postMessage("
                                        "'jplugin:webview|print\\0{}').then(JSON.parse);",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  struct Watch {
    shell::Shell& app;
    bool sent = false;
    int polls = 0;
  } watch{app()};
  const guint poll = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        const bool print_shown = find_toplevel<GtkPrintUnixDialog>(GTK_TYPE_PRINT_UNIX_DIALOG) != nullptr;
        // The five, the save's question and the print dialog.
        if (!w->sent && print_shown && visible_dialogs() == 7) {
          w->sent = true;
          ::kill(::getpid(), SIGTERM);
        }
        // Not ended after 30 s: what the signal should have done, so that the
        // test fails rather than waits.
        if (++w->polls == 1500) {
          cancel_open_dialogs();
          w->app.exit(1);
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  EXPECT_EQ(app().run(), 0);
  g_source_remove(poll);
  EXPECT_TRUE(watch.sent) << "the dialogs were not all shown";
  EXPECT_LT(watch.polls, 1500) << "the signal left dialogs open";
  EXPECT_EQ(visible_dialogs(), 0);
  EXPECT_EQ(unordered(js("main", "return await window.answers;")), unordered(Json::array({
                                                                       {{"status", "ok"}, {"value", false}},
                                                                       {{"status", "ok"}, {"value", false}},
                                                                       {{"status", "ok"}, {"value", nullptr}},
                                                                       {{"status", "ok"}, {"value", nullptr}},
                                                                       {{"status", "ok"}, {"value", nullptr}},
                                                                   })));
  EXPECT_EQ(unordered(js("main", "return await window.printed;")),
            unordered(Json({{"ok", true}, {"value", nullptr}})));
  std::ifstream in(kept);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a booklet printed before");

  // The session's end sends SIGHUP after SIGTERM: the program, closing, stays to close.
  ::kill(::getpid(), SIGHUP);
  pump_until([] { return !g_main_context_pending(nullptr); });
  // A dialog asked for now is not shown: no one would answer it.
  EXPECT_EQ(unordered(js("main", "return await call('plugin:dialog|confirm', json({message: 'Encore ?'}));")),
            unordered(Json({{"status", "ok"}, {"value", false}})));
  EXPECT_EQ(visible_dialogs(), 0);
}

TEST_F(GtkShellTest, OpeningWhatNoProgramHandlesFailsWithTheSystemsText) {
  start({window("main")});
  try {
    backend().open_with_default("kerbelle-no-such-scheme://x");
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("kerbelle-no-such-scheme"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kerbelle::gtk::testing
