// The desktop shell on GTK 3: the tray icon is a StatusNotifierItem made by
// libayatana-appindicator3 (the tray host draws the icon and shows the menu
// itself), balloons are libnotify notifications, message boxes are
// GtkMessageDialogs. onActivate is never reported here: the indicator hands a
// host's activation only to a visible entry of the menu, and every click on
// the icon opens the menu, which holds the same choices. GTK is touched only by the thread that owns the GLib main
// context: the thread in run(), or the caller itself while no loop runs.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/desktop_gtk_internal.h"
#include "platform/desktop_shell.h"
#include "platform/folders.h"

namespace platform {

namespace {

constexpr const char* kCommandKey = "penwright-command";
constexpr int kIconIds[] = {101, 104, 105};

// The program's own name: the indicator's id, the notifications' application
// name and the dialogs' window class.
std::string programName() {
  if (auto path = programPath()) {
    auto slash = path->rfind('/');
    return slash == std::string::npos ? *path : path->substr(slash + 1);
  }
  return "penwright";
}

// Draws Han text in the shapes of its language (see languageTagFor).
void tagLanguage(GtkLabel* label, const std::string& text) {
  std::string tag = desktop::languageTagFor(text, pango_language_to_string(pango_language_get_default()));
  if (tag.empty()) return;
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_language_new(pango_language_from_string(tag.c_str())));
  gtk_label_set_attributes(label, attributes);
  pango_attr_list_unref(attributes);
}

// Writes the icon pictures into a new private folder for the tray host, which
// looks icons up by name in a folder (the indicator's icon theme path).
class IconFolder {
 public:
  ~IconFolder() {
    if (path_.empty()) return;
    for (int id : kIconIds) ::unlink((path_ + "/" + desktop::iconName(id) + ".png").c_str());
    ::rmdir(path_.c_str());
  }

  bool ready() {
    if (!path_.empty()) return true;
    auto base = userTempDirectory();
    if (!base) return false;
    std::string pattern = *base + "/penwright-icons-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;  // made 0700
    path_ = pattern;
    for (int id : kIconIds) {
      if (!writeIcon(id)) return false;
    }
    return true;
  }

  const std::string& path() const { return path_; }

 private:
  bool writeIcon(int id) {
    std::string file = path_ + "/" + desktop::iconName(id) + ".png";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string_view png = desktop::iconPng(id);
    size_t done = 0;
    while (done < png.size()) {
      ssize_t n = ::write(fd, png.data() + done, png.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == png.size();
  }

  std::string path_;
};

GdkPixbuf* iconPixbuf(int iconId) {
  std::string_view png = desktop::iconPng(iconId);
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

class GtkDesktopShell final : public DesktopShell {
 public:
  GtkDesktopShell() : loop_(g_main_loop_new(nullptr, FALSE)), name_(programName()) {}

  ~GtkDesktopShell() override {
    // After run(): nobody else owns the context any more.
    GMainContext* context = g_main_context_default();
    g_main_context_acquire(context);
    {
      std::lock_guard lock(mutex_);
      phase_ = Phase::kEnded;
      if (drainSource_ != 0) g_source_remove(drainSource_);
      if (quitSource_ != 0) g_source_remove(quitSource_);
      drainSource_ = quitSource_ = 0;
      tasks_.clear();
    }
    if (menuSource_ != 0) g_source_remove(menuSource_);
    for (auto& box : boxes_) {
      g_signal_handlers_disconnect_by_data(box->dialog, box.get());
      gtk_widget_destroy(box->dialog);
    }
    boxes_.clear();
    dropIndicator();
    if (menu_ != nullptr) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
    if (bus_ != nullptr) g_object_unref(bus_);
    g_main_context_release(context);
    g_main_loop_unref(loop_);
  }

  void run(DesktopShellEvents& events) override {
    {
      std::lock_guard lock(mutex_);
      if (phase_ != Phase::kBefore) return;
      if (quitRequested_) {
        // Quit before run: no loop, and what was posted for it never runs.
        phase_ = Phase::kEnded;
        tasks_.clear();
        return;
      }
      phase_ = Phase::kRunning;
      if (!tasks_.empty()) scheduleDrainLocked();
    }
    // A caller may be using GTK outside the loop this very moment.
    while (!g_main_context_acquire(g_main_context_default())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    events_ = &events;
    menuDirty_ = true;
    if (menu_ != nullptr) refreshMenu();
    g_main_loop_run(loop_);
    std::deque<Task> left;
    {
      std::lock_guard lock(mutex_);
      phase_ = Phase::kEnded;
      left.swap(tasks_);
      if (drainSource_ != 0) g_source_remove(drainSource_);
      if (quitSource_ != 0) g_source_remove(quitSource_);
      drainSource_ = quitSource_ = 0;
    }
    // The shell's own work still runs, so callers waiting for it are
    // answered; the callers' posted tasks end with the loop, and so do
    // reports (events_ is gone first).
    events_ = nullptr;
    for (Task& task : left) {
      if (task.shellWork) runGuarded(task.work);
    }
    g_main_context_release(g_main_context_default());
  }

  void quit() override {
    std::lock_guard lock(mutex_);
    quitRequested_ = true;
    if (phase_ == Phase::kRunning) scheduleQuitLocked();
  }

  void post(std::function<void()> task) override {
    if (!task) return;
    enqueue(Task{std::move(task), false});
  }

  bool addTrayIcon(int iconId, const std::string& tip) override {
    return call<bool>([this, iconId, tip] { return addIconNow(iconId, tip); }, false);
  }

  void setTrayIcon(int iconId) override {
    callOrQueue([this, iconId] {
      iconId_ = iconId;
      if (indicator_ != nullptr) {
        app_indicator_set_icon_full(indicator_, desktop::iconName(iconId).c_str(), tip_.c_str());
      }
    });
  }

  void removeTrayIcon() override {
    callOrQueue([this] { dropIndicator(); });
  }

  void menuChanged() override {
    callOrQueue([this] {
      menuDirty_ = true;
      scheduleMenuRefresh();
    });
  }

  void popUpMenu() override {
    callOrQueue([this] {
      // The menu comes from the caller's events, which exist only in run():
      // a request from before run() waits for it.
      if (events_ == nullptr) {
        enqueue(Task{[this] { popUpNow(); }, true});
      } else {
        popUpNow();
      }
    });
  }

  bool showBalloon(const std::string& text) override {
    return call<bool>([this, text] { return balloonNow(text); }, false);
  }

  void showMessageBox(const std::string& caption, const std::string& text, int iconId,
                      std::function<void()> onClosed) override {
    callOrQueue([this, caption, text, iconId, onClosed = std::move(onClosed)]() mutable {
      boxNow(caption, text, iconId, std::move(onClosed));
    });
  }

  void closeMessageBox(const std::string& caption) override {
    callOrQueue([this, caption] {
      std::vector<GtkWidget*> matching;
      for (auto& box : boxes_) {
        if (box->caption == caption) matching.push_back(box->dialog);
      }
      // Destroying runs onBoxDestroyed, which edits boxes_.
      for (GtkWidget* dialog : matching) gtk_widget_destroy(dialog);
    });
  }

 private:
  enum class Phase { kBefore, kRunning, kEnded };

  struct Task {
    std::function<void()> work;
    bool shellWork;  // the shell's own work (not a caller's post)
  };

  struct Box {
    GtkDesktopShell* shell;
    std::string caption;
    GtkWidget* dialog;
    std::function<void()> onClosed;
  };

  static void runGuarded(const std::function<void()>& work) noexcept {
    try {
      work();
    } catch (...) {
      // Nothing may cross back into GLib; the caller's task failed alone.
    }
  }

  // ---- handing work to the loop thread ----

  // Runs work now when this thread may touch GTK (it runs the loop, or no loop
  // runs); else queues it for the loop thread.
  void callOrQueue(std::function<void()> work) {
    for (;;) {
      if (g_main_context_acquire(g_main_context_default())) {
        runGuarded(work);
        g_main_context_release(g_main_context_default());
        return;
      }
      if (enqueue(Task{work, true})) return;
      // The loop ended in between: its context is free now.
    }
  }

  template <class R>
  R call(std::function<R()> work, R failed) {
    for (;;) {
      GMainContext* context = g_main_context_default();
      if (g_main_context_acquire(context)) {
        R result = failed;
        try {
          result = work();
        } catch (...) {
        }
        g_main_context_release(context);
        return result;
      }
      struct Reply {
        std::mutex mutex;
        std::condition_variable done;
        bool ready = false;
        R value;
      };
      auto reply = std::make_shared<Reply>();
      reply->value = failed;
      bool queued = false;
      {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::kRunning) {
          tasks_.push_back(Task{[work, reply] {
                                  R value = reply->value;
                                  try {
                                    value = work();
                                  } catch (...) {
                                  }
                                  std::lock_guard replyLock(reply->mutex);
                                  reply->value = value;
                                  reply->ready = true;
                                  reply->done.notify_all();
                                },
                                true});
          scheduleDrainLocked();
          queued = true;
        }
      }
      if (queued) {
        std::unique_lock replyLock(reply->mutex);
        reply->done.wait(replyLock, [&] { return reply->ready; });
        return reply->value;
      }
      // Another thread holds the context outside a loop: wait for it briefly.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // False when the loop has ended (the work was not queued).
  bool enqueue(Task task) {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::kEnded) return false;
    tasks_.push_back(std::move(task));
    if (phase_ == Phase::kRunning) scheduleDrainLocked();
    return true;
  }

  void scheduleDrainLocked() {
    if (drainSource_ == 0) drainSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkDesktopShell::drain, this, nullptr);
  }

  void scheduleQuitLocked() {
    // Quitting from inside the loop: a quit before g_main_loop_run starts would be lost.
    if (quitSource_ == 0) quitSource_ = g_idle_add_full(G_PRIORITY_HIGH, &GtkDesktopShell::quitLoop, this, nullptr);
  }

  static gboolean drain(gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    std::deque<Task> tasks;
    {
      std::lock_guard lock(shell->mutex_);
      shell->drainSource_ = 0;
      tasks.swap(shell->tasks_);
    }
    for (Task& task : tasks) runGuarded(task.work);
    return G_SOURCE_REMOVE;
  }

  static gboolean quitLoop(gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    {
      std::lock_guard lock(shell->mutex_);
      shell->quitSource_ = 0;
    }
    g_main_loop_quit(shell->loop_);
    return G_SOURCE_REMOVE;
  }

  // Hands a report to the caller on the loop thread: at once inside run(),
  // else when run() starts.
  void deliver(std::function<void()> report) {
    if (events_ != nullptr) {
      runGuarded(report);
    } else {
      enqueue(Task{std::move(report), false});
    }
  }

  // ---- tray icon and menu (context owner only) ----

  bool addIconNow(int iconId, const std::string& tip) {
    if (!icons_.ready()) return false;
    iconId_ = iconId;
    tip_ = tip;
    if (indicator_ == nullptr) {
      if (bus_ == nullptr) {
        // The indicator talks to the tray host over the session bus; taking
        // the shared connection here makes a failure visible.
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus_ == nullptr) {
          g_warning("no session bus for the tray icon: %s", error != nullptr ? error->message : "unknown error");
          if (error != nullptr) g_error_free(error);
        }
      }
      if (menu_ == nullptr) {
        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
        menuDirty_ = true;
      }
      refreshMenu();
      indicator_ = app_indicator_new_with_path(name_.c_str(), desktop::iconName(iconId).c_str(),
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icons_.path().c_str());
      if (indicator_ == nullptr) return false;
      hostLost_ = false;
      g_signal_connect(indicator_, "connection-changed", G_CALLBACK(&GtkDesktopShell::onConnectionChanged), this);
      app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    }
    app_indicator_set_icon_full(indicator_, desktop::iconName(iconId).c_str(), tip.c_str());
    app_indicator_set_title(indicator_, tip.c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return true;
  }

  void dropIndicator() {
    if (indicator_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(indicator_, this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }

  static void onConnectionChanged(AppIndicator*, gboolean connected, gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    try {
      if (!connected) {
        shell->hostLost_ = true;
        return;
      }
      if (!shell->hostLost_) return;
      // The indicator registers itself again when the watcher comes back.
      shell->hostLost_ = false;
      shell->deliver([shell] {
        if (shell->events_ != nullptr) shell->events_->onIconRestored(true);
      });
    } catch (...) {
    }
  }

  static void onItemActivate(GtkMenuItem* item, gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    try {
      auto command = static_cast<uint32_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey)));
      // GTK has already flipped a check item; the model decides how it looks
      // next (the refresh puts the marks back where the model has them).
      shell->scheduleMenuRefresh();
      shell->deliver([shell, command] {
        if (shell->events_ != nullptr) shell->events_->onCommand(command);
      });
    } catch (...) {
    }
  }

  // The rebuild waits for an idle moment: the menu must not be torn down
  // inside the signal of one of its own items.
  void scheduleMenuRefresh() {
    if (menuSource_ != 0 || events_ == nullptr) return;
    menuSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkDesktopShell::refreshMenuIdle, this, nullptr);
  }

  static gboolean refreshMenuIdle(gpointer self) {
    auto* shell = static_cast<GtkDesktopShell*>(self);
    shell->menuSource_ = 0;
    try {
      shell->refreshMenu();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
  }

  // Asks the caller for the menu and rebuilds it when it differs from the one shown.
  void refreshMenu() {
    if (menu_ == nullptr || events_ == nullptr) return;
    std::vector<MenuEntry> model;
    try {
      model = events_->menu();
    } catch (...) {
      return;
    }
    if (!menuDirty_ && desktop::sameMenu(model, shownMenu_)) {
      // Same entries: keep the items (and the ids a host knows them by).
      syncChecks(GTK_MENU_SHELL(menu_), model);
      return;
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* at = children; at != nullptr; at = at->next) gtk_widget_destroy(GTK_WIDGET(at->data));
    g_list_free(children);
    fillMenu(GTK_MENU_SHELL(menu_), model);
    shownMenu_ = std::move(model);
    menuDirty_ = false;
  }

  static void syncChecks(GtkMenuShell* shell, const std::vector<MenuEntry>& entries) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GList* at = children;
    for (const MenuEntry& entry : entries) {
      if (at == nullptr) break;
      GtkWidget* item = GTK_WIDGET(at->data);
      if (entry.kind == MenuEntry::Kind::kSubmenu) {
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (submenu != nullptr) syncChecks(GTK_MENU_SHELL(submenu), entry.children);
      } else if (GTK_IS_CHECK_MENU_ITEM(item) &&
                 gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != (entry.checked ? TRUE : FALSE)) {
        g_signal_handlers_block_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                        reinterpret_cast<gpointer>(&GtkDesktopShell::onItemActivate), nullptr);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        g_signal_handlers_unblock_matched(item, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                          reinterpret_cast<gpointer>(&GtkDesktopShell::onItemActivate), nullptr);
      }
      at = at->next;
    }
    g_list_free(children);
  }

  void fillMenu(GtkMenuShell* shell, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
      GtkWidget* item = nullptr;
      switch (entry.kind) {
        case MenuEntry::Kind::kSeparator:
          item = gtk_separator_menu_item_new();
          break;
        case MenuEntry::Kind::kSubmenu: {
          item = gtk_menu_item_new_with_label(entry.text.c_str());
          GtkWidget* submenu = gtk_menu_new();
          fillMenu(GTK_MENU_SHELL(submenu), entry.children);
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
          break;
        }
        case MenuEntry::Kind::kItem:
          if (entry.checkable) {
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
            // Before the handler is connected: setting the state emits "activate".
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
          } else {
            item = gtk_menu_item_new_with_label(entry.text.c_str());
          }
          g_object_set_data(G_OBJECT(item), kCommandKey, GUINT_TO_POINTER(entry.command));
          g_signal_connect(item, "activate", G_CALLBACK(&GtkDesktopShell::onItemActivate), this);
          break;
      }
      if (entry.kind != MenuEntry::Kind::kSeparator) {
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        if (GTK_IS_LABEL(label)) tagLanguage(GTK_LABEL(label), entry.text);
      }
      gtk_widget_show(item);
      gtk_menu_shell_append(shell, item);
    }
  }

  // A menu needs a triggering event to take the pointer; without a click
  // here, one is made at the pointer's place.
  void popUpNow() {
    if (events_ == nullptr) return;  // the loop has ended
    if (menu_ == nullptr) {
      menu_ = gtk_menu_new();
      g_object_ref_sink(menu_);
      menuDirty_ = true;
    }
    refreshMenu();
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    gint x = 0, y = 0;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, &x, &y);
    GdkWindow* window = under != nullptr ? under : gdk_get_default_root_window();
    if (under == nullptr) gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    event->button.button = 3;
    event->button.x = x;
    event->button.y = y;
    gdk_event_set_device(event, pointer);
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), event);
    gdk_event_free(event);
  }

  // ---- balloon and message box ----

  bool balloonNow(const std::string& text) {
    if (!notify_is_initted() && !notify_init(name_.c_str())) return false;
    NotifyNotification* note = notify_notification_new(text.c_str(), nullptr, nullptr);
    if (note == nullptr) return false;
    GError* error = nullptr;
    bool shown = notify_notification_show(note, &error) != FALSE;
    if (error != nullptr) g_error_free(error);
    g_object_unref(note);
    return shown;
  }

  void boxNow(const std::string& caption, const std::string& text, int iconId, std::function<void()> onClosed) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    if (GdkPixbuf* icon = iconPixbuf(iconId)) {
      gtk_window_set_icon(GTK_WINDOW(dialog), icon);
      g_object_unref(icon);
    }
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* at = labels; at != nullptr; at = at->next) {
      if (GTK_IS_LABEL(at->data)) tagLanguage(GTK_LABEL(at->data), text);
    }
    g_list_free(labels);
    auto box = std::make_unique<Box>(Box{this, caption, dialog, std::move(onClosed)});
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    g_signal_connect(dialog, "destroy", G_CALLBACK(&GtkDesktopShell::onBoxDestroyed), box.get());
    boxes_.push_back(std::move(box));
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_present(GTK_WINDOW(dialog));
  }

  static void onBoxDestroyed(GtkWidget*, gpointer data) {
    auto* box = static_cast<Box*>(data);
    GtkDesktopShell* shell = box->shell;
    try {
      std::function<void()> onClosed = std::move(box->onClosed);
      shell->boxes_.remove_if([box](const std::unique_ptr<Box>& b) { return b.get() == box; });
      if (onClosed) shell->deliver(std::move(onClosed));
    } catch (...) {
    }
  }

  GMainLoop* loop_;
  const std::string name_;

  // Shared between threads, under mutex_.
  std::mutex mutex_;
  Phase phase_ = Phase::kBefore;
  bool quitRequested_ = false;
  std::deque<Task> tasks_;
  guint drainSource_ = 0;
  guint quitSource_ = 0;

  // Owned by the thread that owns the main context.
  DesktopShellEvents* events_ = nullptr;
  IconFolder icons_;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<MenuEntry> shownMenu_;
  bool menuDirty_ = true;
  guint menuSource_ = 0;
  bool hostLost_ = false;
  int iconId_ = 101;
  std::string tip_;
  std::list<std::unique_ptr<Box>> boxes_;
};

}  // namespace

std::unique_ptr<DesktopShell> openDesktopShell() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return nullptr;
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    g_set_prgname(programName().c_str());
    ready = gtk_init_check(nullptr, nullptr) != FALSE;
  });
  if (!ready) return nullptr;
  try {
    return std::make_unique<GtkDesktopShell>();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace platform
