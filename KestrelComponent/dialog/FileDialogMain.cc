// KESTRELFileDialog: the component's file chooser, a GTK 3 "open" dialog in a
// process of its own so the service never links or initialises GTK.
//
//   KESTRELFileDialog <timeout seconds>
//
// stdin: five texts, each ended by a NUL byte: title, filter name, filter
// patterns ("*.p12;*.pfx"), folder shown first, file selected first. They
// come from a page, so they never reach GTK's option parser (gtk_init gets no
// arguments). stdout: the chosen path and a NUL byte. Exit 0 chosen,
// 1 cancelled or timed out, 2 no display or unusable input.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int kFieldCount = 5;

bool readFields(std::vector<std::string>* fields) {
  std::string input;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    input.append(chunk, static_cast<size_t>(n));
    if (input.size() > kMaxInput) return false;
  }
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) return false;
    fields->push_back(input.substr(start, end - start));
    start = end + 1;
  }
  if (fields->size() != kFieldCount) return false;
  for (const std::string& field : *fields)
    if (!g_utf8_validate(field.data(), static_cast<gssize>(field.size()), nullptr)) return false;
  return true;
}

gboolean timedOut(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

void addPatterns(GtkFileChooser* chooser, const std::string& name, const std::string& patterns) {
  GtkFileFilter* filter = gtk_file_filter_new();
  std::string shown;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find_first_of(";,", start);
    if (end == std::string::npos) end = patterns.size();
    std::string pattern = patterns.substr(start, end - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    if (!pattern.empty()) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      shown += (shown.empty() ? "" : ";") + pattern;
    }
    start = end + 1;
  }
  gtk_file_filter_set_name(filter, (name.empty() ? shown : name).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_filter_set_name(all, "All files");
  gtk_file_chooser_add_filter(chooser, all);
}

}  // namespace

int main(int argc, char** argv) {
  int timeout = argc > 1 ? std::atoi(argv[1]) : 600;
  if (timeout <= 0) timeout = 600;
  std::vector<std::string> fields;
  if (!readFields(&fields)) return 2;
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  const std::string& title = fields[0];
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.empty() ? "Open" : title.c_str(), nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  if (!fields[2].empty()) addPatterns(chooser, fields[1], fields[2]);
  if (!fields[3].empty()) gtk_file_chooser_set_current_folder(chooser, fields[3].c_str());
  if (!fields[3].empty() && !fields[4].empty() && fields[4].find('/') == std::string::npos) {
    std::string initial = fields[3] + "/" + fields[4];
    gtk_file_chooser_select_filename(chooser, initial.c_str());
  }
  g_timeout_add_seconds(static_cast<guint>(timeout), timedOut, dialog);
  int result = gtk_dialog_run(GTK_DIALOG(dialog));
  int code = 1;
  if (result == GTK_RESPONSE_ACCEPT) {
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    if (chosen != nullptr) {
      std::string out(chosen);
      out.push_back('\0');
      size_t done = 0;
      while (done < out.size()) {
        ssize_t n = ::write(1, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      code = done == out.size() ? 0 : 1;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  return code;
}
