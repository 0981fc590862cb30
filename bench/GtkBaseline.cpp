// A GTK 3 window with a menu and an ayatana indicator whose menu is the same: what the desktop
// front end shows at least, with the display opened as the program opens it. Its peak resident
// memory is the baseline of the desktop program's; SIGTERM ends it with status 0.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <initializer_list>

namespace {

GtkWidget* Menu() {
  GtkWidget* menu = gtk_menu_new();
  for (const char* label : {"Computer 1", "Computer 2", "Computer 3", "Computer 4", "Auto-scan", "Preferences…"})
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(label));
  gtk_widget_show_all(menu);
  return menu;
}

gboolean Quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char* argv[]) {
  // As the program opens its display: without GDK's probe of GLX, which would load libGL and Mesa.
  g_setenv("GDK_GL", "disable", TRUE);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Orrendel");
  gtk_window_set_default_size(GTK_WINDOW(window), 128, 128);
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* item = gtk_menu_item_new_with_label("Orrendel");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), Menu());
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  gtk_container_add(GTK_CONTAINER(window), bar);
  gtk_widget_show_all(window);
  AppIndicator* indicator =
      app_indicator_new("org.orrendel.Baseline", "computer", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator, GTK_MENU(Menu()));
  g_unix_signal_add(SIGTERM, Quit, nullptr);
  gtk_main();
  g_object_unref(indicator);
  return 0;
}
