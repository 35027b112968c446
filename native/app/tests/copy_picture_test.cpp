/*
 * Exercises copy_picture(src, dest, resize). With resize it decodes the source, turns it by its
 * EXIF orientation, reduces it and re-encodes it in the destination's format. Without resize it
 * copies the bytes and prints one "Copy …" line. It returns true, returns false for a source with
 * no extension, or throws an exception whose text starts "Error " in French. A fixture gives each
 * test a fresh temporary folder, and run() turns either outcome into a string. Table tests cover
 * sizes, orientations, PNG sample layouts and file names. Single tests cover metadata, modes, NUL
 * bytes, links, leftover work files and imports killed midway. It also tests path_extension and
 * quoted_form.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/path_forms.hpp"
#include "kerbelle/picture/codec.hpp"
#include "picture_fixtures.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
namespace pic = kerbelle::picture;
using namespace pic::testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class CopyPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, hence the writable buffer; it returns null on failure.
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-copy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps teardown from throwing if removal fails.
    fs::remove_all(dir_, ec);
  }

  std::string put(const std::string& name, const Bytes& bytes) {
    write_bytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // The reply: "true", "false" or the failure text.
  static std::string run(const std::string& src, const std::string& dest, bool resize = true) {
    try {
      // Failures arrive as exceptions; their what() is the French text that the tables compare.
      return copy_picture(src, dest, resize) ? "true" : "false";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  fs::path dir_;
};

Bytes jpeg_of(const pic::Picture& p) { return pic::encode(pic::Format::jpeg, p); }
Bytes png_of(const pic::Picture& p) { return pic::encode(pic::Format::png, p); }
Bytes grey_jpeg(pic::Size size) { return jpeg_of(solid(size, {3, 1}, {180, 170, 160})); }

struct SizeCase {
  pic::Size stored;
  std::optional<int> orientation;
  pic::Size written;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.stored.width << "x" << c.stored.height << " orientation " << c.orientation.value_or(0);
}

class WrittenSize : public CopyPictureTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WrittenSize, FollowsTheStoredWidthAndTheTurn) {
  const SizeCase& c = GetParam();
  Bytes jpeg = grey_jpeg(c.stored);
  // The EXIF block with the orientation tag is spliced into the encoded JPEG.
  if (c.orientation) jpeg = with_exif(jpeg, orientation_block(static_cast<std::uint32_t>(*c.orientation)));
  ASSERT_EQ(run(put("IMG_01.jpg", jpeg), at("out.jpg")), "true");
  EXPECT_EQ(pic::read_size(pic::Format::jpeg, read_bytes(at("out.jpg"))), c.written);
}

// The rows show a box 827 wide with the stored picture's proportions, into which the turned
// picture is fitted. Only pictures wider than 827 are reduced. Example: 1600×900 gives a box of
// 827 × 900·827/1600 ≈ 465. Turned upright it is 900×1600, so its height becomes 465 and its width
// 465·900/1600 ≈ 262. 3000×4000 at orientation 1 keeps width 827, giving height 4000·827/3000 ≈
// 1103. 800×1200 is only turned. No side goes below 1.
INSTANTIATE_TEST_SUITE_P(
    Table, WrittenSize,
    ::testing::Values(SizeCase{{4000, 3000}, std::nullopt, {827, 620}}, SizeCase{{4000, 3000}, 1, {827, 620}},
                      SizeCase{{4000, 3000}, 6, {465, 620}}, SizeCase{{4000, 3000}, 8, {465, 620}},
                      SizeCase{{3000, 4000}, 1, {827, 1103}}, SizeCase{{3000, 4000}, 6, {827, 620}},
                      SizeCase{{1600, 900}, 6, {262, 465}}, SizeCase{{900, 1600}, 6, {827, 465}},
                      SizeCase{{827, 600}, 1, {827, 600}}, SizeCase{{800, 1200}, 6, {1200, 800}},
                      SizeCase{{828, 600}, 1, {827, 599}}, SizeCase{{1000, 3}, 1, {667, 2}},
                      SizeCase{{2000, 1}, 1, {1, 1}},
                      // The box height 413.5 only in exact arithmetic: 414 in single precision.
                      SizeCase{{1154, 577}, 6, {207, 414}}));

// Where the four quadrants of the source land, top left, top right, bottom
// left, bottom right.
struct Arrangement {
  Rgb tl, tr, bl, br;
};
// Quadrant colours as the source stores them.
constexpr Arrangement kAsStored{kRed, kGreen, kBlue, kYellow};
// kHalfTurn is a half turn. kClockwise is a quarter turn clockwise: what was bottom left ends top
// left.
constexpr Arrangement kHalfTurn{kYellow, kBlue, kGreen, kRed};
constexpr Arrangement kClockwise{kBlue, kRed, kYellow, kGreen};
constexpr Arrangement kCounterClockwise{kGreen, kYellow, kRed, kBlue};

struct OrientationCase {
  std::string name;
  bool png;  // the block travels in an eXIf chunk instead
  Bytes tiff;
  Arrangement expected;
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }

// Picks the nearest of the four colours by squared RGB distance, so compression drift does not
// matter. The start value 1<<30 is above any possible distance, which is at most 3·255².
Rgb nearest_colour(Rgb c) {
  Rgb best = kRed;
  int best_d = 1 << 30;
  for (Rgb k : {kRed, kGreen, kBlue, kYellow}) {
    const int d = (c.r - k.r) * (c.r - k.r) + (c.g - k.g) * (c.g - k.g) + (c.b - k.b) * (c.b - k.b);
    if (d < best_d) best = k, best_d = d;
  }
  return best;
}

class Orientation : public CopyPictureTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(Orientation, TurnsTheQuadrantsWhereTheyBelong) {
  const OrientationCase& c = GetParam();
  // Small enough to keep its size, and wide enough to be reduced (and decoded
  // at a smaller DCT scale).
  for (pic::Size size : {pic::Size{64, 48}, pic::Size{1000, 600}}) {
    SCOPED_TRACE(size.width);
    const pic::Picture source = quadrants(size.width, size.height);
    const std::string src = c.png ? put("q.png", with_png_chunk(png_of(source), "eXIf", c.tiff))
                                  : put("q.JPG", with_exif(jpeg_of(source), c.tiff));
    const std::string dest = at(c.png ? "out.png" : "out.jpg");
    ASSERT_EQ(run(src, dest), "true");
    const pic::Picture out = pic::decode(c.png ? pic::Format::png : pic::Format::jpeg, read_bytes(dest));
    const std::uint32_t w = out.size.width, h = out.size.height;
    // Samples the quarter points, the centres of the quadrants, away from the borders that
    // compression blurs.
    EXPECT_EQ(nearest_colour(rgb_at(out, w / 4, h / 4)), c.expected.tl);
    EXPECT_EQ(nearest_colour(rgb_at(out, 3 * w / 4, h / 4)), c.expected.tr);
    EXPECT_EQ(nearest_colour(rgb_at(out, w / 4, 3 * h / 4)), c.expected.bl);
    EXPECT_EQ(nearest_colour(rgb_at(out, 3 * w / 4, 3 * h / 4)), c.expected.br);
  }
}

// TIFF field-type codes: BYTE, ASCII, SHORT, LONG and SSHORT.
constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kSignedShort = 8;

// The rows show the rules. Orientation is read as BYTE, SHORT or LONG, in either byte order, and
// only from the first directory. Mirrored values 2, 4, 5 and 7 turn like 1, 3, 6 and 8, without
// mirroring. ASCII and signed types, 0 and 9 leave the picture as stored, and a PNG's eXIf chunk
// is never read.
INSTANTIATE_TEST_SUITE_P(
    Cases, Orientation,
    ::testing::Values(
        OrientationCase{"One", false, orientation_block(1), kAsStored},
        OrientationCase{"TwoMirroredStaysAsStored", false, orientation_block(2), kAsStored},
        OrientationCase{"Three", false, orientation_block(3), kHalfTurn},
        OrientationCase{"FourLikeThree", false, orientation_block(4), kHalfTurn},
        OrientationCase{"FiveLikeSix", false, orientation_block(5), kClockwise},
        OrientationCase{"Six", false, orientation_block(6), kClockwise},
        OrientationCase{"SevenLikeEight", false, orientation_block(7), kCounterClockwise},
        OrientationCase{"Eight", false, orientation_block(8), kCounterClockwise},
        OrientationCase{"SixAsByte", false, orientation_block(6, kByte), kClockwise},
        OrientationCase{"SixAsLong", false, orientation_block(6, kLong), kClockwise},
        OrientationCase{"SixBigEndian", false, tiff_block({{kOrientationTag, kShort, 1, 6}}, {}, true),
                        kClockwise},
        OrientationCase{"SixInTheThumbnailsDirectoryOnly", false,
                        tiff_block({{0x010f, kAscii, 4, 0x006d6143}}, {{kOrientationTag, kShort, 1, 6}}),
                        kAsStored},
        OrientationCase{"SixTypedAscii", false, orientation_block(6, kAscii), kAsStored},
        OrientationCase{"SixTypedSignedShort", false, orientation_block(6, kSignedShort), kAsStored},
        OrientationCase{"Zero", false, orientation_block(0), kAsStored},
        OrientationCase{"Nine", false, orientation_block(9), kAsStored},
        OrientationCase{"PngNeverReadsItsExif", true, orientation_block(6), kAsStored}),
    [](const auto& info) { return info.param.name; });

struct LayoutCase {
  std::string name;
  pic::Layout layout;
  std::vector<std::uint16_t> sample;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutKept : public CopyPictureTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutKept, ThroughTurningAndResampling) {
  const LayoutCase& c = GetParam();
  // 40×30 keeps its size; 900×50 goes through the reduction.
  for (pic::Size size : {pic::Size{40, 30}, pic::Size{900, 50}}) {
    SCOPED_TRACE(size.width);
    ASSERT_EQ(run(put("p.png", png_of(solid(size, c.layout, c.sample))), at("out.png")), "true");
    const pic::Picture out = pic::decode(pic::Format::png, read_bytes(at("out.png")));
    EXPECT_EQ(out.layout, c.layout);
    // The middle pixel's samples: a solid picture stays that colour, which a
    // lost byte, a byte-order swap or a premultiplied alpha would not.
    const std::size_t mid =
        (std::size_t{out.size.height / 2} * out.size.width + out.size.width / 2) * out.layout.pixel_bytes();
    for (int ch = 0; ch < c.layout.channels; ++ch) {
      int v = out.pixels[mid + ch * c.layout.bytes_per_sample];
      // 16-bit samples are read with memcpy in the machine's byte order. The expected values
      // therefore hold only if the decoded buffer stores samples that way.
      if (c.layout.bytes_per_sample == 2) {
        std::uint16_t s;
        std::memcpy(&s, &out.pixels[mid + ch * 2], 2);
        v = s;
      }
      // A tolerance of one absorbs the rounding of resampling.
      EXPECT_NEAR(v, c.sample[ch], 1) << "channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Png, LayoutKept,
                         ::testing::Values(LayoutCase{"Grey8", {1, 1}, {77}},
                                           LayoutCase{"Grey16", {1, 2}, {0x1234}},
                                           LayoutCase{"GreyAlpha8", {2, 1}, {77, 128}},
                                           LayoutCase{"GreyAlpha16", {2, 2}, {0x1234, 0x8001}},
                                           LayoutCase{"Rgb8", {3, 1}, {200, 100, 50}},
                                           LayoutCase{"Rgb16", {3, 2}, {0xc812, 0x6434, 0x3256}},
                                           LayoutCase{"Rgba8", {4, 1}, {200, 100, 50, 128}},
                                           LayoutCase{"Rgba16", {4, 2}, {0xc812, 0x6434, 0x3256, 0x8001}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CopyPictureTest, GreyJpegStaysGrey) {
  const std::string src = put("g.jpeg", jpeg_of(solid({1200, 900}, {1, 1}, {90})));
  ASSERT_EQ(run(src, at("out.jpeg")), "true");
  const pic::Picture out = pic::decode(pic::Format::jpeg, read_bytes(at("out.jpeg")));
  // One channel of 8 bits stays one channel; it is not widened to RGB.
  EXPECT_EQ(out.layout, (pic::Layout{1, 1}));
  // 1200×900 fits a box of 827 × 900·827/1200 ≈ 620.
  EXPECT_EQ(out.size, (pic::Size{827, 620}));
}

TEST_F(CopyPictureTest, WritesNoMetadataOfTheSource) {
  const Bytes tiff = tiff_block({{0x010f, kAscii, 4, 0x006d6143}, {kOrientationTag, kShort, 1, 1}});
  ASSERT_EQ(run(put("a.jpg", with_exif(grey_jpeg({300, 200}), tiff)), at("out.jpg")), "true");
  const auto markers = jpeg_markers(read_bytes(at("out.jpg")));
  ASSERT_FALSE(markers.empty());
  // APP1 to APP15 markers carry metadata such as EXIF; APP0 is allowed.
  for (std::uint8_t m : markers) EXPECT_FALSE(m >= 0xe1 && m <= 0xef) << "APP" << (m - 0xe0) << " written";

  ASSERT_EQ(run(put("a.png", with_png_chunk(png_of(quadrants(30, 20)), "eXIf", tiff)), at("out.png")),
            "true");
  const Bytes png = read_bytes(at("out.png"));
  // Searches the raw bytes for the chunk name.
  EXPECT_EQ(std::string(png.begin(), png.end()).find("eXIf"), std::string::npos);
}

TEST_F(CopyPictureTest, PlainCopyIsByteForByteAfterItsLine) {
  const Bytes jpeg = with_exif(grey_jpeg({1000, 700}), orientation_block(6));
  // A quote, a backslash and a newline in the name exercise the escaping of the printed line.
  const std::string src = put("a \"b\" \\c\n.jpg", jpeg);
  const std::string dest = at("copy.jpg");
  write_bytes(dest, {1, 2, 3});  // replaced
  ::testing::internal::CaptureStdout();
  // A plain copy, byte for byte, so the EXIF orientation travels with it unapplied.
  EXPECT_EQ(run(src, dest, false), "true");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Copy " + quoted_form(src) + " to " + quoted_form(dest) + "\n");
  EXPECT_EQ(read_bytes(dest), jpeg);
  // Each of the quote, the backslash and the newline is escaped with a backslash.
  EXPECT_THAT(quoted_form(src), ::testing::EndsWith("/a \\\"b\\\" \\\\c\\n.jpg\""));
}

TEST_F(CopyPictureTest, PlainCopyFailurePrintsItsLineFirst) {
  ::testing::internal::CaptureStdout();
  // The line is printed before the source is read; the failure then leaves no destination.
  const std::string reply = run(at("absent.jpg"), at("copy.jpg"), false);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), StartsWith("Copy \""));
  EXPECT_THAT(reply, StartsWith("Error Le fichier choisi « " + at("absent.jpg") +
                                " » ne peut pas être lu : ce chemin n'existe pas"));
  EXPECT_FALSE(fs::exists(at("copy.jpg")));
}

struct NameCase {
  std::string name;
  std::string src;    // file name in the test folder
  // The switch below also handles 'x' (plain text), 'f' (a named pipe) and 'd' (a folder).
  char content;       // 'j' JPEG, 'p' PNG, 'e' empty, 't' truncated JPEG, 'q' truncated PNG, '-' no file
  std::string dest;   // file name in the test folder
  std::string reply;  // "true", "false" or the start of the failure text
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class Names : public CopyPictureTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Names, DecideTheFormatsAndTheReply) {
  const NameCase& c = GetParam();
  const Bytes jpeg = jpeg_of(quadrants(400, 300)), png = png_of(quadrants(100, 80));
  Bytes content;
  // 'e', 'f' and 'd' leave `content` empty; the pipe and the folder are made after the switch.
  switch (c.content) {
    case 'j':
      content = jpeg;
      break;
    case 'p':
      content = png;
      break;
    case 't':
      // The JPEG is cut at three quarters and the PNG at half, so each holds a valid start and
      // stops early.
      content.assign(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 3 / 4));
      break;
    case 'q':
      content.assign(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
      break;
    case 'x':
      content = {'B', 'o', 'n', 'j', 'o', 'u', 'r', '\n'};
      break;
    default:
      break;
  }
  std::string src = at(c.src);
  if (c.content == 'f') {
    ASSERT_EQ(::mkfifo(src.c_str(), 0600), 0);
  } else if (c.content == 'd') {
    fs::create_directory(src);
  } else if (c.content != '-') {
    put(c.src, content);
  }
  fs::create_directories(dir_ / "out");
  const std::string dest = (dir_ / "out" / c.dest).string();
  ::testing::internal::CaptureStdout();
  const std::string reply = run(src, dest);
  // Unlike a plain copy, a resizing import prints nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::string expected = c.reply;
  // Replaces every "{src}" and "{dest}" in the expected text with the real paths.
  for (const auto& [name, path] : {std::pair{"{src}", src}, std::pair{"{dest}", dest}}) {
    for (std::string::size_type at; (at = expected.find(name)) != std::string::npos;)
      expected.replace(at, std::string_view(name).size(), path);
  }
  EXPECT_THAT(reply, StartsWith(expected));
  // Whatever the reply, nothing but the destination is ever written.
  std::vector<std::string> written;
  // On success only the destination appears in "out"; on any failure nothing is written there.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) written.push_back(e.path().string());
  if (c.reply == "true") {
    EXPECT_EQ(written, std::vector<std::string>{dest});
  } else {
    EXPECT_EQ(written, std::vector<std::string>{});
  }
}

// The rows show the naming rules. The extension is the text after the last dot of the last
// component, and a backslash also separates components. A leading dot alone is no extension, but
// "..jpg" has "jpg". No extension gives false even for a missing file, so it is decided before
// reading. A trailing dot gives the empty extension, which is refused. The content must match the
// source's extension, and the destination's extension sets the written format.
INSTANTIATE_TEST_SUITE_P(
    Cases, Names,
    ::testing::Values(
        NameCase{"UpperCaseJpg", "IMG_01.JPG", 'j', "x.JPG", "true"},
        NameCase{"MixedCaseJpeg", "a.JpEg", 'j', "x.jpeg", "true"},
        NameCase{"Png", "a.PNG", 'p', "x.png", "true"}, NameCase{"PngToJpeg", "a.png", 'p', "x.jpg", "true"},
        NameCase{"OnlyADotFirstHasNoExtension", ".jpg", 'j', "x.jpg", "false"},
        NameCase{"NoDotHasNoExtension", "photo", 'j', "x.jpg", "false"},
        NameCase{"BackSlashSeparates", "photo.jpg\\IMG", 'j', "x.jpg", "false"},
        NameCase{"TwoLeadingDotsKeepTheExtension", "..jpg", 'j', "x.jpg", "true"},
        NameCase{"NoExtensionMissingFileIsStillFalse", "absent", '-', "x.jpg", "false"},
        NameCase{"TrailingDotIsTheEmptyExtension", "photo.", 'j', "x.jpg",
                 "Error L'extension «  » ne désigne"},
        NameCase{"JpegBytesNamedPng", "a.png", 'j', "x.png",
                 "Error Le fichier contient une image JPEG, alors que son extension annonce une image PNG"},
        NameCase{"PngBytesNamedJpg", "a.jpg", 'p', "x.jpg",
                 "Error Le fichier contient une image PNG, alors que son extension annonce une image JPEG"},
        NameCase{"TextNamedJpg", "a.jpg", 'x', "x.jpg", "Error Le fichier n'est pas une image JPEG"},
        NameCase{"TextNamedPng", "a.png", 'x', "x.png", "Error Le fichier n'est pas une image PNG"},
        NameCase{"UnknownSourceFormat", "a.gif", 'j', "x.gif", "Error L'extension « gif » ne désigne"},
        NameCase{"EmptyJpeg", "a.jpg", 'e', "x.jpg", "Error Le fichier est vide"},
        NameCase{"EmptyPng", "a.png", 'e', "x.png", "Error Le fichier est vide"},
        NameCase{"TruncatedJpeg", "a.jpg", 't', "x.jpg",
                 "Error Le fichier est tronqué : l'image s'arrête avant sa fin"},
        NameCase{"TruncatedPng", "a.png", 'q', "x.png",
                 "Error Le fichier est tronqué : l'image s'arrête avant sa fin"},
        NameCase{"NamedPipeIsNotWaitedFor", "pipe.jpg", 'f', "x.jpg",
                 "Error La source n'est pas un fichier ordinaire"},
        // The system's own words only after a French sentence.
        NameCase{
            "Folder", "folder.jpg", 'd', "x.jpg",
            "Error Le fichier choisi « {src} » ne peut pas être lu : un dossier se trouve là où un fichier "
            "est attendu. Détail technique : Is a directory (os error 21)"},
        NameCase{
            "MissingSource", "absent.jpg", '-', "x.jpg",
            "Error Le fichier choisi « {src} » ne peut pas être lu : ce chemin n'existe pas (le disque où "
            "il se trouve est peut-être débranché). Détail technique : No such file or directory (os error "
            "2)"},
        NameCase{"DestinationGif", "a.jpg", 'j', "x.gif", "Error L'extension « gif » ne désigne"},
        NameCase{"DestinationWithoutExtension", "a.jpg", 'j', "x",
                 "Error La destination n'a pas d'extension"},
        NameCase{"DestinationInAMissingFolder", "a.jpg", 'j', "missing/x.jpg",
                 "Error Le fichier « {dest} » ne peut pas être écrit : ce chemin n'existe pas (le "
                 "disque où il se trouve est peut-être débranché). Détail technique : No such file or "
                 "directory (os error 2)"}),
    [](const auto& info) { return info.param.name; });

// The size is refused from the header alone. 60000·60000 = 3.6 billion is over 200 million, and
// 65535 exceeds the 65 500 side limit. 20000·10001 = 200 020 000 is just over the budget.
TEST_F(CopyPictureTest, PicturesAboveThePixelBudgetAreRefusedFromTheHeader) {
  const Bytes jpeg = grey_jpeg({64, 64});
  EXPECT_EQ(
      run(put("big.jpg", with_jpeg_size(jpeg, 60000, 60000)), at("out.jpg")),
      "Error L'image est trop grande : 60000 × 60000 pixels, plus que les 200 millions de pixels acceptés");
  EXPECT_EQ(run(put("big.jpg", with_jpeg_size(jpeg, 65535, 65535)), at("out.jpg")),
            "Error L'image est trop grande : plus de 65 500 pixels de côté, au-delà de ce que le format JPEG "
            "permet "
            "de lire");
  const Bytes png = with_png_size(png_of(quadrants(64, 64)), 20000, 10001);
  EXPECT_THAT(run(put("big.png", png), at("out.png")), HasSubstr("20000 × 10001 pixels"));
  EXPECT_FALSE(fs::exists(at("out.jpg")));
  EXPECT_FALSE(fs::exists(at("out.png")));
}

TEST_F(CopyPictureTest, ReplacesAnExistingDestinationAndMayReplaceItsSource) {
  const std::string src = put("a.jpg", with_exif(grey_jpeg({1600, 900}), orientation_block(6)));
  // A source may be its own destination. 1600×900 at orientation 6 gives 262×465, as in the size
  // table.
  ASSERT_EQ(run(src, src), "true");
  EXPECT_EQ(pic::read_size(pic::Format::jpeg, read_bytes(src)), (pic::Size{262, 465}));
  // Nothing but the picture is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A pupil's photograph is this account's alone, whatever the umask, the
// source's mode and the mode of the picture it replaces.
TEST_F(CopyPictureTest, ThePictureWrittenIs0600) {
  // The source is made 0644 so that a copied mode would show.
  const std::string src = put("photo.jpg", grey_jpeg({100, 80}));
  ::chmod(src.c_str(), 0644);
  // umask returns the previous mask, which is restored after the loops.
  const mode_t before = ::umask(022);
  // Two masks × resize or plain copy × new or replacing a 0664 file: each of the 8 cases must
  // leave 0600.
  for (const mode_t mask : {022, 002}) {
    for (const bool resize : {false, true}) {
      for (const bool replaces : {false, true}) {
        const std::string dest = at("picture.jpg");
        std::error_code ec;
        fs::remove(dest, ec);
        if (replaces) {
          put("picture.jpg", grey_jpeg({10, 10}));
          ::chmod(dest.c_str(), 0664);
        }
        ::umask(mask);
        EXPECT_EQ(run(src, dest, resize), "true");
        ::umask(022);
        struct stat st {};
        ASSERT_EQ(::stat(dest.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u)
            << "umask " << std::oct << mask << (resize ? ", reduced" : ", copied")
            << (replaces ? ", replacing" : "");
      }
    }
  }
  ::umask(before);
}

TEST_F(CopyPictureTest, APathWithANulIsRefusedBeforeAnythingHappens) {
  const std::string src = put("a.jpg", grey_jpeg({100, 80}));
  const std::string cut = at("out.jpg");
  for (bool resize : {true, false}) {
    // The length argument keeps the NUL, which a plain C string would end at. A NUL in either path
    // must be refused, in both modes.
    EXPECT_THAT(run(src, cut + std::string("\0.png", 5), resize),
                StartsWith("Error Le chemin contient un caractère NUL"));
    EXPECT_THAT(run(src + std::string("\0x", 2), cut, resize),
                StartsWith("Error Le chemin contient un caractère NUL"));
  }
  EXPECT_FALSE(fs::exists(cut));
}

TEST_F(CopyPictureTest, NoWorkFileIsWrittenThroughAPlantedLink) {
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  const std::string target = put("victim.txt", {'k', 'e', 'e', 'p'});
  // A link stands where a work file might be made in TMPDIR and points at a file that must stay
  // untouched.
  fs::create_symlink(target, tmp / "kerbelle_tmp.jpg");
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const std::string reply = run(put("a.jpg", grey_jpeg({1000, 800})), at("out.jpg"));
  // TMPDIR is restored right after the call, before any check.
  old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_EQ(reply, "true");
  EXPECT_EQ(read_bytes(target), (Bytes{'k', 'e', 'e', 'p'}));
  // Only the planted link remains in the folder: no work file is left there.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 1);
}

struct ExtensionCase {
  std::string path;
  std::optional<std::string> extension;
};

TEST(PathExtension, FollowsTheLastComponent) {
  const ExtensionCase cases[] = {
      {"/a/b/photo.jpg", "jpg"},
      {"/a/b/photo.JPG", "JPG"},
      {"photo.tar.gz", "gz"},
      {"/a/b/.jpg", std::nullopt},
      {"/a/b/..", std::nullopt},
      {"/a/b/.", std::nullopt},
      {"/a/b/photo.", ""},
      {"/a.d/photo", std::nullopt},
      {"C:\\photos\\IMG.JPG", "JPG"},
      {"C:\\ph.otos\\IMG", std::nullopt},
      {"/a/b/..jpg", "jpg"},
      {"/a/b/", std::nullopt},
  };
  for (const ExtensionCase& c : cases) {
    const auto ext = path_extension(c.path);
    // path_extension's result is turned into an optional string to compare with the table.
    EXPECT_EQ(ext ? std::optional<std::string>(std::string(*ext)) : std::nullopt, c.extension) << c.path;
  }
}

TEST(Quoted, EscapesWhatWouldNotReadBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\élève\\a.jpg", R"("C:\\Users\\élève\\a.jpg")"},
      {"say \"cheese\"", R"("say \"cheese\"")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string("nul\0", 4) + "\x7f" + "\x01", R"("nul\0\u{7f}\u{1}")"},
      {"zero\u200bwidth \u2028", R"("zero\u{200b}width \u{2028}")"},
      {"bad\xff", R"("bad\xff")"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quoted_form(text), expected);
}

}  // namespace
}  // namespace kerbelle::app

namespace kerbelle::app {
namespace {

// Names in `dir` that look like a temporary file of an import.
std::vector<std::string> leftovers(const fs::path& dir) {
  // Any name starting with a dot counts, including hidden files that are not the import's; callers
  // compare against the names expected to stay.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".")) out.push_back(name);
  }
  return out;
}

TEST_F(CopyPictureTest, ALinkAtTheDestinationIsReplacedAndItsTargetKept) {
  const std::string src = put("a.jpg", grey_jpeg({900, 600}));
  for (bool resize : {true, false}) {
    const std::string victim = put("outside.jpg", {'k', 'e', 'e', 'p'});
    const std::string dest = at(resize ? "linked-resized.jpg" : "linked-copied.jpg");
    // The destination is a link to another file; the import must replace the link with a regular
    // file, not write through it.
    fs::create_symlink(victim, dest);
    EXPECT_EQ(run(src, dest, resize), "true");
    EXPECT_EQ(read_bytes(victim), (Bytes{'k', 'e', 'e', 'p'})) << resize;
    EXPECT_FALSE(fs::is_symlink(dest)) << resize;
    // Reduced, or copied as it was.
    EXPECT_EQ(pic::read_size(pic::Format::jpeg, read_bytes(dest)).width, resize ? 827u : 900u) << resize;
  }
}

TEST_F(CopyPictureTest, AnImportRemovesTheTemporaryFilesOfKilledImportsAndNothingElse) {
  const fs::path pictures = dir_ / "pictures";
  fs::create_directories(pictures);
  // The two names the import must remove.
  const std::vector<std::string> theirs = {".kerbelle-import-a1B2c3.tmp",
                                           ".0b7c2f4e-8d1a-4c3e-9f2b-6a5d4c3b2a19.jpg.Xy12Zq"};
  for (const std::string& name : theirs) write_bytes(pictures / name, {1});
  // Not of this command: a hidden file of the teacher's, other names, a link and a folder of the pattern.
  const std::vector<std::string> kept = {".notes.backup", ".kerbelle-import-a1B2c3.tmp.keep",
                                         ".kerbelle-import-ab.tmp", ".kerbelle-import-zzzzzz.tmp",
                                         ".kerbelle-import-folder.tmp"};
  // Each kept entry differs from the removed ones: an extra suffix, a shorter middle, another
  // name, a link, or a folder.
  write_bytes(pictures / kept[0], {2});
  write_bytes(pictures / kept[1], {2});
  write_bytes(pictures / kept[2], {2});
  fs::create_symlink(dir_ / "elsewhere", pictures / kept[3]);
  fs::create_directories(pictures / kept[4]);
  const std::string src = put("a.png", png_of(quadrants(40, 30)));
  for (bool resize : {true, false}) {
    EXPECT_EQ(run(src, (pictures / (resize ? "r.png" : "c.png")).string(), resize), "true");
    std::vector<std::string> left = leftovers(pictures);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    // Checked after each mode, so the second import must also leave the kept entries.
    EXPECT_EQ(left, expected) << resize;
  }
}

// A child process importing a large picture, killed at random instants; the
// destination is then the old file or the new one whole, and the next import
// leaves no temporary file.
TEST_F(CopyPictureTest, AKilledImportLeavesNoTornFileAndTheNextImportNoTemporaryFile) {
  const fs::path pictures = dir_ / "pictures";
  fs::create_directories(pictures);
  const std::string big = put("big.jpg", grey_jpeg({4000, 3000}));
  // 48u<<20 is 50 331 648 bytes named .png but not a picture. Only the plain copy reads it, so
  // that copy lasts long enough for a kill to land mid-write.
  Bytes large(48u << 20, 0x5a);
  const std::string blob = put("large.png", large);
  const Bytes old{'o', 'l', 'd'};
  std::mt19937 random(std::random_device{}());
  for (bool resize : {true, false}) {
    const std::string src = resize ? big : blob;
    const fs::path dest = pictures / "dest.png";
    const auto start = std::chrono::steady_clock::now();
    // The first, unkilled run measures the whole operation; kill instants are drawn uniformly
    // between 0 and that many microseconds.
    ASSERT_EQ(run(src, dest.string(), resize), "true");
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();
    const Bytes written = read_bytes(dest);
    std::uniform_int_distribution<long> instant(0, whole);
    int with_temporary = 0;
    for (int round = 0; round < 8; ++round) {
      write_bytes(dest, old);
      const pid_t pid = ::fork();
      // The child exits with _exit, so the test framework's exit handlers do not run in it.
      if (pid == 0) {
        try {
          copy_picture(src, dest.string(), resize);
        } catch (...) {
        }
        ::_exit(0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      const Bytes now = read_bytes(dest);
      // The replacement is all or nothing: the destination holds the old bytes or the whole new
      // file.
      EXPECT_TRUE(now == old || now == written) << "torn destination of " << now.size() << " bytes";
      if (!leftovers(pictures).empty()) ++with_temporary;
      EXPECT_EQ(run(put("small.png", png_of(quadrants(20, 10))), (pictures / "next.png").string()), "true");
      // The next import into the same folder must clear any work file the killed one left.
      EXPECT_TRUE(leftovers(pictures).empty()) << "round " << round;
    }
    // Said, not asserted: how many kills fell while a temporary file stood.
    std::cout << (resize ? "import" : "copy") << ": " << with_temporary
              << " of 8 kills left a temporary file\n";
  }
}

}  // namespace
}  // namespace kerbelle::app
