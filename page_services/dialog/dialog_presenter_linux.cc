// The GTK form of the message dialog: a top-level window of the dialog type
// with the kind's icon, the message and the buttons in the set's order. It
// sizes itself to its content and has no owner unless one is asked for; an
// owner is found among the application's windows by its role, which the
// backend sets to the window's label.
//
// A plain GtkWindow rather than GtkDialog: GtkDialog reports every dialog
// without a transient parent on standard error, and an unowned dialog is
// what host callers ask for.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <memory>
#include <set>

#include "page_services/dialog/dialog_presenter.h"

namespace tavrin::page_services::dialog {
namespace {

constexpr const char* kWidgetName = "tavrin-message-dialog";
constexpr const char* kButtonIdKey = "tavrin-dialog-button-id";
constexpr int kMessageWidthChars = 60;

struct OpenDialog;
using Registry = std::set<OpenDialog*>;

// One dialog on screen. Lives until its window is destroyed.
struct OpenDialog {
  GtkWidget* window = nullptr;
  std::function<void(int)> done;
  std::shared_ptr<Registry> registry;

  // The first answer counts.
  void finish(int id) {
    if (!done) return;
    auto d = std::move(done);
    done = nullptr;
    d(id);
  }
  void finish_and_close(int id) {
    finish(id);
    gtk_widget_destroy(window);
  }
};

GtkWindow* find_window_by_role(const std::string& role) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    const char* r = gtk_window_get_role(window);
    if (r && role == r && gtk_widget_get_visible(GTK_WIDGET(window))) {
      found = window;
      break;
    }
  }
  g_list_free(windows);
  return found;
}

void on_button_clicked(GtkButton* button, gpointer data) {
  int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kButtonIdKey));
  static_cast<OpenDialog*>(data)->finish_and_close(id);
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  static_cast<OpenDialog*>(data)->finish_and_close(kIdCancel);
  return TRUE;
}

// The close box; the window is then destroyed by GTK.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<OpenDialog*>(data)->finish(kIdCancel);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  open->finish(kIdCancel);
  open->registry->erase(open);
}

GtkWidget* make_body(const DialogForm& form) {
  GtkWidget* image = gtk_image_new_from_icon_name(std::string(icon_name(form.kind)).c_str(),
                                                  GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(image, GTK_ALIGN_START);

  // Plain text: a message is never read as markup.
  GtkWidget* label = gtk_label_new(form.message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kMessageWidthChars);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  return row;
}

class GtkDialogPresenter final : public DialogPresenter {
 public:
  void present(DialogForm form, std::function<void(int)> done) override {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) {
      done(kIdCancel);
      return;
    }
    auto* open = new OpenDialog{window, std::move(done), registry_};
    registry_->insert(open);

    GtkWindow* w = GTK_WINDOW(window);
    gtk_widget_set_name(window, kWidgetName);
    gtk_window_set_title(w, form.title.c_str());
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);
    // Not resizable: the window takes the size of its content.
    gtk_window_set_resizable(w, FALSE);
    GtkWindow* owner = form.owner ? find_window_by_role(form.owner->label) : nullptr;
    if (owner) {
      gtk_window_set_transient_for(w, owner);
      gtk_window_set_modal(w, TRUE);
      gtk_window_set_destroy_with_parent(w, TRUE);
      gtk_window_set_position(w, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
      gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    }

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    GtkWidget* first = nullptr;
    for (const auto& b : form.buttons) {
      // Labels exactly as given: no mnemonic underscores.
      GtkWidget* button = gtk_button_new_with_label(b.label.c_str());
      g_object_set_data(G_OBJECT(button), kButtonIdKey, GINT_TO_POINTER(b.id));
      g_signal_connect(button, "clicked", G_CALLBACK(on_button_clicked), open);
      gtk_container_add(GTK_CONTAINER(buttons), button);
      if (!first) first = button;
    }

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_container_set_border_width(GTK_CONTAINER(column), 18);
    gtk_box_pack_start(GTK_BOX(column), make_body(form), TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(column), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);

    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), open);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), open);
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy), open,
                          [](gpointer data, GClosure*) { delete static_cast<OpenDialog*>(data); },
                          GConnectFlags{});

    gtk_widget_show_all(window);
    // The first button answers Return, as the default of a message box.
    if (first) {
      gtk_widget_set_can_default(first, TRUE);
      gtk_widget_grab_default(first);
      gtk_widget_grab_focus(first);
    }
    gtk_window_present(w);
  }

  void close_all() override {
    auto open = *registry_;
    for (OpenDialog* dialog : open) {
      if (registry_->contains(dialog)) dialog->finish_and_close(kIdCancel);
    }
  }

 private:
  // Shared with the open dialogs, which may outlive the presenter.
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace

std::shared_ptr<DialogPresenter> make_platform_presenter() {
  return std::make_shared<GtkDialogPresenter>();
}

}  // namespace tavrin::page_services::dialog
