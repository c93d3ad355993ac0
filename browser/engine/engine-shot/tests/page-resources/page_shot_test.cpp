// page-shot resources on a page of PNG, JPEG, GIF, WebP and SVG images (lazy
// attributes, backgrounds from a sheet in another folder, masks) served by
// nginx-light and read from disk: the sizes it reports are those of
// ImageMagick's identify (SVG by its size attributes).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "fixtures.h"

namespace {

using namespace page_resources_test;

// "KIND WIDTH HEIGHT" per image line of page-shot resources, sorted.
std::multiset<std::string> image_sizes(const std::string& output) {
  // A multiset, because two images may have the same size and both must be counted. Reading stops
  // at the "--- css" line, so style text cannot be taken for an image line.
  std::multiset<std::string> out;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line) && line != "--- css";) {
    std::istringstream words(line);
    std::string kind, node, w, h;
    // The node number is read only to step over it: "image 7 31 17" is kept as "image 31 17".
    words >> kind >> node >> w >> h;
    if (kind == "image" || kind == "bg" || kind == "mask") out.insert(kind + " " + w + " " + h);
  }
  return out;
}

// Builds a small site in a temporary folder before each test. The tests then run the tool on it
// and compare its output with sizes obtained independently of the engine.
class PageShot : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = dir / "site";
    std::filesystem::create_directories(root + "/img");
    std::filesystem::create_directories(root + "/css");
    // Each image: its path, ImageMagick's drawing arguments and the output
    // format prefix ("" lets the file name choose).
    struct Image {
      const char* name;
      const char* draw;
      const char* format;
    };
    // Every image has a different size, so picking the wrong file for an element changes the
    // result. The PNG24 and PNG32 prefixes fix the pixel format, the latter with an alpha channel
    // for the mask.
    const Image images[] = {{"img/a.png", "-size 31x17 gradient:red-blue", "PNG24:"},
                            {"img/b.jpg", "-size 23x11 xc:orange", ""},
                            {"img/c.gif", "-size 9x13 xc:green", ""},
                            {"img/d.webp", "-size 14x6 xc:purple", ""},
                            {"img/bg.png", "-size 40x3 xc:navy", "PNG24:"},
                            {"img/m.png", "-size 6x6 xc:black", "PNG32:"}};
    for (const Image& image : images) {
      // For the first entry this runs "convert -size 31x17 gradient:red-blue PNG24:", followed
      // directly by the path of img/a.png. A failure ends the setup.
      ASSERT_TRUE(core_net_test::run(std::string("convert ") + image.draw + " " + image.format + root + "/" + image.name));
    }
    write_file(root + "/img/e.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20px' height='10'><rect width='20' height='10'/></svg>");
    write_file(root + "/img/f.svg", "<svg viewBox='0 0 30 12'><circle r='4'/></svg>");
    // The addresses are relative to the css folder. Resolved against the page instead, ../img
    // would point outside the site.
    write_file(root + "/css/s.css", "#b{background:url(../img/bg.png) no-repeat} #m{-webkit-mask:url(../img/m.png)}");
    // Each img takes another route to its file: plain src, data-src behind a spacer,
    // data-lazy-src, and srcset behind a short data URL, where the 1x candidate d.webp is
    // expected. The last one names a.png by a file URL, which counts only when the page itself is
    // read from disk.
    write_file(root + "/page.html",
               "<link rel=stylesheet href=css/s.css><img src=img/a.png><img src=spacer.gif data-src=img/b.jpg>"
               "<img data-lazy-src=img/c.gif><img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' "
               "srcset='img/d.webp 1x, img/a.png 2x'><img src=img/e.svg><img src=img/f.svg>"
               "<div id=b>b</div><div id=m>m</div><img src='file://" + root + "/img/a.png'>");
  }
  // The raster sizes come from ImageMagick, so "image 31 17" is expected for a.png. The SVG sizes
  // are written out by hand.
  std::multiset<std::string> identified() {
    std::multiset<std::string> want;
    for (const char* name : {"a.png", "b.jpg", "c.gif", "d.webp"}) {
      want.insert("image " + command_output("identify -format '%w %h' " + (dir / "site/img/") + name));
    }
    want.insert("bg " + command_output("identify -format '%w %h' " + (dir / "site/img/bg.png")));
    want.insert("mask " + command_output("identify -format '%w %h' " + (dir / "site/img/m.png")));
    want.insert("image 20 10");   // e.svg: its width and height attributes
    want.insert("image 30 12");   // f.svg: its viewBox
    return want;
  }
  // Belongs to the fixture and so outlives the Nginx object that a test creates in its body and
  // that keeps its files in here.
  TempDir dir;
};

// a.png is expected only once: a page that came over HTTP must not load the image behind the file
// URL.
TEST_F(PageShot, ServedPageReportsIdentifySizes) {
  Nginx nginx(dir, dir / "site");
  ASSERT_TRUE(nginx.running());
  const std::string out = command_output(std::string(PAGE_SHOT_TOOL) + " resources " + nginx.base() + "/page.html");
  EXPECT_EQ(image_sizes(out), identified()) << out;
  // The sheet is listed under its absolute URL, and the url() inside it is printed in absolute
  // form too.
  EXPECT_NE(out.find("sheet " + nginx.base() + "/css/s.css\n"), std::string::npos);
  EXPECT_NE(out.find("url(" + nginx.base() + "/img/bg.png)"), std::string::npos);
}

TEST_F(PageShot, FilePageReadsItsLocalFiles) {
  const std::string out = command_output(std::string(PAGE_SHOT_TOOL) + " resources " + (dir / "site/page.html"));
  auto want = identified();
  // Read from disk, the page may use the file URL, so the size of a.png is expected a second time.
  want.insert("image " + command_output("identify -format '%w %h' " + (dir / "site/img/a.png")));
  EXPECT_EQ(image_sizes(out), want) << out;
}

// Each output line starts with the position of its URL among the arguments. The missing file at
// position 1 prints nothing, and the repeated URL still gets a line of its own.
TEST_F(PageShot, ParallelFetchPrintsIndexAndSize) {
  Nginx nginx(dir, dir / "site");
  ASSERT_TRUE(nginx.running());
  const std::string out = command_output(std::string(PAGE_SHOT_TOOL) + " fetch " + nginx.base() + "/css/s.css " + nginx.base() +
                              "/missing " + nginx.base() + "/css/s.css");
  // Compared without regard to order, as parallel fetches need not finish in the order given.
  std::multiset<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.insert(l);
  const std::string size = std::to_string(std::filesystem::file_size(dir / "site/css/s.css"));
  EXPECT_EQ(lines, (std::multiset<std::string>{"0 " + size, "2 " + size}));
}

}  // namespace
