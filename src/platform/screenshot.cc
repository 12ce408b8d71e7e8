/*
 * Grabs the root window's pixels through Xlib, repacks them as tight 8-bit RGB rows and writes
 * those with libpng. The display connection lives for one call and closes on every return path
 * through its owner. Each step that can fail returns an error at once, so the caller gets a
 * ScreenCapture only after the PNG writer has finished. The pixel buffer is the only thing passed
 * from the X half to the PNG half.
 */
#include "platform/screenshot.h"

#include "platform/x11.h"

#include <png.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace kestrune::platform {

namespace {

// Counts the zero bits below the mask's lowest set bit, so a masked pixel can be moved down to bit
// 0: 0xFF0000 gives 16, 0xFF gives 0. The test for a zero mask keeps the loop from running
// forever.
int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Expects rgb to hold h rows of w * 3 bytes with no padding between them.
Result<void> write_png(const std::filesystem::path& file, int w, int h, const std::vector<unsigned char>& rgb) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "wb"), std::fclose);
  if (!f) return Error("Cannot write " + file.string() + ": " + std::strerror(errno));
  // With no error callbacks given, libpng reports a failure by jumping to the setjmp point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return Error("Cannot start the PNG writer.");
  }
  // Must come before the first libpng call that can fail. A jump lands here with a nonzero value;
  // the file was opened earlier, so its owner still closes it on this return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Error("Writing the PNG file failed: " + file.string());
  }
  png_init_io(png, f.get());
  // Screens are large and flat: fast compression keeps a capture quick.
  png_set_compression_level(png, 1);
  // Stores each byte as the difference from the same channel one pixel to the left, so runs of one
  // colour become zeros that even level 1 packs well.
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * w * 3));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

}  // namespace

Result<ScreenCapture> capture_screen_png(const std::filesystem::path& file) {
  auto d = XDisplay::open();
  if (!d) return d.error();
  Display* dpy = d->get();
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, root, &attrs)) return Error("Cannot read the screen size.");
  XImage* img = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                          AllPlanes, ZPixmap);
  if (!img) return Error("Cannot capture the screen.");
  // Copied out because the image is destroyed before the size is last used.
  const int w = img->width, h = img->height;
  const int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  // Only 32-bit pixels in little-endian order are read straight from memory; other layouts go
  // through the slower XGetPixel.
  const bool fast = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
  for (int y = 0; y < h; ++y) {
    unsigned char* out = rgb.data() + static_cast<size_t>(y) * w * 3;
    // Source rows are stepped by bytes_per_line, since X may pad them; output rows are exactly w *
    // 3 bytes.
    const auto* row = reinterpret_cast<const uint32_t*>(img->data + static_cast<size_t>(y) * img->bytes_per_line);
    for (int x = 0; x < w; ++x) {
      const unsigned long px = fast ? row[x] : XGetPixel(img, x, y);
      out[x * 3 + 0] = static_cast<unsigned char>((px & img->red_mask) >> rs);
      out[x * 3 + 1] = static_cast<unsigned char>((px & img->green_mask) >> gs);
      out[x * 3 + 2] = static_cast<unsigned char>((px & img->blue_mask) >> bs);
    }
  }
  // Frees the pixel data together with the image, so no row pointer may be used after this.
  XDestroyImage(img);
  auto written = write_png(file, w, h, rgb);
  if (!written) return written.error();
  return ScreenCapture{w, h, 0, 0};
}

}  // namespace kestrune::platform
