// The screen is read with Xlib on a connection of its own and encoded with
// gdk-pixbuf. GDK itself is not used: it belongs to the thread of the GTK
// loop, and the screenshot is taken on a watcher thread.
#include "platform/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Position and width of a channel given by its mask in a pixel value.
struct Channel {
  int shift = 0;
  unsigned long max = 0;
};

Channel channelOf(unsigned long mask) {
  Channel channel;
  if (mask == 0) return channel;
  while (((mask >> channel.shift) & 1) == 0) ++channel.shift;
  channel.max = mask >> channel.shift;
  return channel;
}

unsigned char scale(unsigned long pixel, const Channel& channel) {
  if (channel.max == 0) return 0;
  return static_cast<unsigned char>(((pixel >> channel.shift) & channel.max) * 255 / channel.max);
}

// The root window as packed RGB rows; empty when it cannot be read.
std::vector<unsigned char> readScreen(Display* display, int* width, int* height) {
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, root, &attributes) == 0) return {};
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  *width = attributes.width;
  *height = attributes.height;
  std::vector<unsigned char> rgb(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
  const Channel red = channelOf(image->red_mask);
  const Channel green = channelOf(image->green_mask);
  const Channel blue = channelOf(image->blue_mask);
  size_t out = 0;
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgb[out++] = scale(pixel, red);
      rgb[out++] = scale(pixel, green);
      rgb[out++] = scale(pixel, blue);
    }
  }
  XDestroyImage(image);
  return rgb;
}

gboolean writeAll(const gchar* data, gsize count, GError** error, gpointer target) {
  const int fd = *static_cast<int*>(target);
  while (count > 0) {
    ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(errno), std::strerror(errno));
      return FALSE;
    }
    data += written;
    count -= static_cast<gsize>(written);
  }
  return TRUE;
}

bool savePng(const std::vector<unsigned char>& rgb, int width, int height, const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height,
                                               width * 3, nullptr, nullptr);
  if (pixbuf == nullptr) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    g_object_unref(pixbuf);
    return false;
  }
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save_to_callback(pixbuf, writeAll, &fd, "png", &error, nullptr) != FALSE;
  if (error != nullptr) g_error_free(error);
  g_object_unref(pixbuf);
  saved = ::close(fd) == 0 && saved;
  // A half-written picture is worse than none; the file is ours (O_EXCL).
  if (!saved) ::unlink(path.c_str());
  return saved;
}

}  // namespace

bool captureScreenPng(const std::string& path) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0' || path.empty()) return false;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return false;
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  try {
    rgb = readScreen(display, &width, &height);
  } catch (...) {
    // Out of memory for the picture.
    rgb.clear();
  }
  XCloseDisplay(display);
  if (rgb.empty()) return false;
  return savePng(rgb, width, height, path);
}

}  // namespace platform
