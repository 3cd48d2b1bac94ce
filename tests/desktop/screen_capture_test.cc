// Screen capture on a private Xvfb: the picture shows what is on the screen,
// and the file is created new, private and never through a link.
#include <gtest/gtest.h>
// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "desktop_test.h"
#include "platform/screen_capture.h"

namespace {

// Each test works in its own mkdtemp folder under /tmp, removed in TearDown, so file names never
// collide between tests or runs.
class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array; dir_ is set
    // only after it succeeds.
    char pattern[] = "/tmp/penwright-capture-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // When SetUp stopped before mkdtemp, dir_ is empty and nothing is removed.
    if (dir_.empty()) return;
    std::string command = "rm -rf '" + dir_ + "'";
    (void)!::system(command.c_str());
  }
  std::string dir_;
};

// Reads the file as raw bytes; a missing file gives an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ScreenCaptureTest, PictureShowsTheScreen) {
  // A pure red window at a known place (no window manager moves it).
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetWindowAttributes attributes{};
  // The same packed value the pixel lambda later builds from the PNG's first three channels.
  attributes.background_pixel = 0xFF0000;
  // override_redirect keeps any window manager from moving or decorating the window, so it stays
  // at 100,50 with size 40x30.
  attributes.override_redirect = True;
  Window window = XCreateWindow(display, DefaultRootWindow(display), 100, 50, 40, 30, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
  // The captured picture must have exactly the size of the whole default screen.
  int width = DisplayWidth(display, DefaultScreen(display));
  int height = DisplayHeight(display, DefaultScreen(display));

  std::string path = dir_ + "/shot.png";
  // The capture runs while the window is still mapped; it is destroyed only afterwards.
  ASSERT_TRUE(platform::captureScreenPng(path));
  XDestroyWindow(display, window);
  XCloseDisplay(display);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The new file must carry owner read and write only, with no group or other bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_NE(picture, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(picture), width);
  EXPECT_EQ(gdk_pixbuf_get_height(picture), height);
  // Packs the first three channels at (x, y) as 0xRRGGBB; a row starts at y times the rowstride,
  // which can be wider than width times channels.
  auto pixel = [&](int x, int y) {
    const guchar* p = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                      x * gdk_pixbuf_get_n_channels(picture);
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  // The window covers x 100 to 139 and y 50 to 79: (120,60) is inside, (100,50) is its top-left
  // pixel, (99,49) lies just above-left, and (140,80) is the first pixel past its bottom-right
  // corner.
  EXPECT_EQ(pixel(120, 60), 0xFF0000);
  EXPECT_EQ(pixel(100, 50), 0xFF0000);
  EXPECT_NE(pixel(99, 49), 0xFF0000);
  EXPECT_NE(pixel(140, 80), 0xFF0000);
  g_object_unref(picture);
}

// A file already at the path makes the capture fail and keeps its content.
TEST_F(ScreenCaptureTest, ExistingFileIsLeftAlone) {
  std::string path = dir_ + "/taken.png";
  { std::ofstream(path) << "keep me"; }
  EXPECT_FALSE(platform::captureScreenPng(path));
  EXPECT_EQ(readAll(path), "keep me");
}

// A link to an existing file and a dangling link are both refused; the target keeps its content
// and the dangling link's target is never created.
TEST_F(ScreenCaptureTest, LinkIsNotFollowed) {
  std::string target = dir_ + "/target";
  { std::ofstream(target) << "target"; }
  std::string link = dir_ + "/link.png";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(platform::captureScreenPng(link));
  EXPECT_EQ(readAll(target), "target");
  std::string dangling = dir_ + "/dangling.png";
  ASSERT_EQ(::symlink((dir_ + "/would-be-made").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(platform::captureScreenPng(dangling));
  EXPECT_NE(::access((dir_ + "/would-be-made").c_str(), F_OK), 0);
}

// A missing parent folder, an empty path and an unset DISPLAY each make the capture fail; in the
// last case no file is left behind either.
TEST_F(ScreenCaptureTest, UnwritablePlacesAndNoDisplayFail) {
  EXPECT_FALSE(platform::captureScreenPng(dir_ + "/missing/shot.png"));
  EXPECT_FALSE(platform::captureScreenPng(""));
  std::string saved = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(platform::captureScreenPng(dir_ + "/none.png"));
  ::setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_NE(::access((dir_ + "/none.png").c_str(), F_OK), 0);
}

}  // namespace
