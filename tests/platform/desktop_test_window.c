/* A small real X client for the desktop tests: a window with a label, a
 * "Send" button, a "Message" entry and a "Dark mode" check box. It reports
 * what happens to it on standard output, one line per event. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

/* GTK hands on_send only the button that fired, so the label is kept here for it. main creates the
   label before it connects any handler, so the pointer is set by the first click. */
static GtkWidget* status_label;

static void on_send(GtkButton* b, gpointer d) {
  (void)b; (void)d;
  gtk_label_set_text(GTK_LABEL(status_label), "sent");
  printf("clicked Send\n");
  /* Standard output is normally block buffered when it goes to a pipe. Without a flush in each
     handler, a reader waiting for a line would see nothing until the buffer filled or the process
     ended. */
  fflush(stdout);
}
static void on_changed(GtkEditable* e, gpointer d) {
  (void)d;
  /* Prints the whole text after each change, not the edit itself, so keyboard typing gives a line
     per step on the way to the final text. */
  printf("entry:%s\n", gtk_entry_get_text(GTK_ENTRY(e)));
  fflush(stdout);
}
static void on_toggled(GtkToggleButton* t, gpointer d) {
  (void)d;
  printf("dark:%d\n", gtk_toggle_button_get_active(t));
  fflush(stdout);
}
static gboolean on_button(GtkWidget* w, GdkEventButton* ev, gpointer d) {
  (void)w; (void)d;
  /* GTK sends double and triple presses through this same signal as event types of their own. The
     test on the type keeps the output at one line per physical press. The coordinates count from
     the screen's corner, not the window's. */
  if (ev->type == GDK_BUTTON_PRESS) printf("button:%u at %d,%d\n", ev->button, (int)ev->x_root, (int)ev->y_root);
  fflush(stdout);
  /* FALSE lets other handlers see the event too; the program only watches. */
  return FALSE;
}
static gboolean on_scroll(GtkWidget* w, GdkEventScroll* ev, gpointer d) {
  (void)w; (void)d;
  /* Prints the enum's number: GDK_SCROLL_UP gives 0, GDK_SCROLL_DOWN gives 1. */
  printf("scroll:%d\n", (int)ev->direction);
  fflush(stdout);
  return FALSE;
}
static gboolean on_mapped(GtkWidget* w, GdkEvent* ev, gpointer d) {
  (void)w; (void)ev; (void)d;
  /* Printed once the window is on the screen, so a reader can hold back its input until this line. */
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  /* Read before gtk_init, which may remove the options it knows from argv. */
  const char* title = argc > 1 ? argv[1] : "Kestrune Test Window";
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), title);
  gtk_window_set_default_size(GTK_WINDOW(win), 320, 200);
  gtk_window_move(GTK_WINDOW(win), 0, 0);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  status_label = gtk_label_new("idle");
  GtkWidget* send = gtk_button_new_with_label("Send");
  GtkWidget* entry = gtk_entry_new();
  /* An entry has no caption to take a name from, so the name that an accessibility search finds is
     set by hand. */
  atk_object_set_name(gtk_widget_get_accessible(entry), "Message");
  GtkWidget* dark = gtk_check_button_new_with_label("Dark mode");
  gtk_box_pack_start(GTK_BOX(box), status_label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), send, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), dark, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_widget_add_events(win, GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK);
  g_signal_connect(send, "clicked", G_CALLBACK(on_send), NULL);
  g_signal_connect(entry, "changed", G_CALLBACK(on_changed), NULL);
  g_signal_connect(dark, "toggled", G_CALLBACK(on_toggled), NULL);
  g_signal_connect(win, "button-press-event", G_CALLBACK(on_button), NULL);
  g_signal_connect(win, "scroll-event", G_CALLBACK(on_scroll), NULL);
  g_signal_connect(win, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
