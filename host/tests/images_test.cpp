#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <variant>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "host/confined_open.h"
#include "host/github_colors.h"
#include "host/images.h"
#include "renderer_support.h"

namespace tavi {
namespace {

using test::encodeImage;
using test::solidImage;
using test::TempFolder;
using test::tok;

// Reduces a lookup result to one comparable string: a refusal's reason, "bitmap" or "remote".
// Every other alternative falls through to "needsDirectory".
QString reasonOf(const ImageLookup& lookup) {
    if (const auto* refused = std::get_if<UnavailableImage>(&lookup)) {
        return refused->reason;
    }
    if (std::holds_alternative<PreviewBitmap>(lookup)) {
        return "bitmap";
    }
    if (std::holds_alternative<RemoteImage>(lookup)) {
        return "remote";
    }
    return "needsDirectory";
}

// Builds "data:<type>;base64,<payload>". The tests then break individual parts of it.
QString dataUrl(const char* type, const QByteArray& bytes) {
    return QString("data:%1;base64,").arg(type) + QString::fromLatin1(bytes.toBase64());
}

// A document in a folder with a few pictures beside it.
class HostImages : public ::testing::Test {
  protected:
    // a b.png is 30 × 20 and has a space in its name, pic.png is 10 × 10, notes.txt is not a
    // picture, and secret/outside.png lies outside docs.
    HostImages() {
        folder.write("docs/doc.md", "# doc");
        folder.write("docs/images/a b.png", encodeImage(solidImage(30, 20), "png"));
        folder.write("docs/pic.png", encodeImage(solidImage(10, 10), "png"));
        folder.write("docs/notes.txt", "not a picture");
        folder.write("secret/outside.png", encodeImage(solidImage(10, 10), "png"));
    }
    // By default the lookup gets the whole pixel budget. Budget tests pass a smaller remainder.
    ImageLookup lookup(const QString& source, std::int64_t remaining = PreviewImages::pixelBudget) const {
        return PreviewImages::lookup(source, document(), remaining);
    }
    QUrl document() const { return folder.url("docs/doc.md"); }

    TempFolder folder;
};

// The source is percent-decoded, so "a%20b.png" reads "a b.png". Its cost is 30 × 4 × 20 = 2400
// bytes, four bytes per pixel.
TEST_F(HostImages, RelativePathsReadFilesBesideTheDocument) {
    const ImageLookup found = lookup("images/a%20b.png");
    ASSERT_TRUE(std::holds_alternative<PreviewBitmap>(found)) << reasonOf(found).toStdString();
    const auto& bitmap = std::get<PreviewBitmap>(found);
    EXPECT_EQ(bitmap.image.pixels.size(), QSize(30, 20));
    EXPECT_EQ(bitmap.image.width, 30);
    EXPECT_EQ(bitmap.bytes, 30 * 4 * 20);
    // Dot segments that stay inside the folder are resolved and allowed.
    EXPECT_EQ(reasonOf(lookup("./images/../pic.png")), "bitmap");
}

TEST_F(HostImages, PathsThatCannotBeTrustedAreRefusedWithoutTouchingTheDisk) {
    struct Case {
        const char* source;
        const char16_t* reason;
    };
    // Paths that climb out, or resolve to the folder itself ("." and "images/.."), are outside the
    // folder. The following are invalid paths: absolute paths, even percent-encoded; backslashes,
    // even percent-encoded; queries, fragments and NUL; malformed or non-UTF-8 escapes; and the
    // empty string. Only the last three rows reach the disk: a missing file, a directory and a
    // non-picture.
    const Case cases[] = {
        {"../secret/outside.png", u"图片在文档目录之外"},
        {"images/../../secret/outside.png", u"图片在文档目录之外"},
        {".", u"图片在文档目录之外"},
        {"images/..", u"图片在文档目录之外"},
        {"/etc/passwd", u"图片路径无效"},
        {"%2Fetc%2Fpasswd", u"图片路径无效"},
        {"images\\a b.png", u"图片路径无效"},
        {"images%5Ca.png", u"图片路径无效"},
        {"pic.png?size=2", u"图片路径无效"},
        {"pic.png#top", u"图片路径无效"},
        {"pic%00.png", u"图片路径无效"},
        {"pic%zz.png", u"图片路径无效"},
        {"pic%2", u"图片路径无效"},
        {"%FF.png", u"图片路径无效"},
        {"", u"图片路径无效"},
        {"missing.png", u"无法读取图片"},
        {"images", u"无法读取图片"},
        {"notes.txt", u"图片无效或超限"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reasonOf(lookup(c.source)), QString::fromUtf16(c.reason)) << c.source;
    }
}

// Links are resolved before the containment check. A linked file or folder pointing outside is
// refused, while a link to a picture inside is read.
TEST_F(HostImages, SymbolicLinksAreResolvedBeforeTheFolderTest) {
    const QString docs = folder.path("docs");
    ASSERT_TRUE(QFile::link(folder.path("secret/outside.png"), docs + "/escape.png"));
    ASSERT_TRUE(QFile::link(folder.path("secret"), docs + "/secret-dir"));
    ASSERT_TRUE(QFile::link(docs + "/pic.png", docs + "/alias.png"));
    EXPECT_EQ(reasonOf(lookup("escape.png")), "图片在文档目录之外");
    EXPECT_EQ(reasonOf(lookup("secret-dir/outside.png")), "图片在文档目录之外");
    EXPECT_EQ(reasonOf(lookup("alias.png")), "bitmap");

    // A document reached through a linked folder resolves its folder first.
    ASSERT_TRUE(QFile::link(docs, folder.path("linked-docs")));
    // When the document itself is reached through a linked folder, relative pictures still resolve
    // against the real folder.
    EXPECT_EQ(reasonOf(PreviewImages::lookup("pic.png", folder.url("linked-docs/doc.md"),
                                             PreviewImages::pixelBudget)),
              "bitmap");
}

// A link flipped between a hard link inside the folder and a symbolic link to a picture outside it,
// while a document of 64 such pictures is looked up again and again: the outside picture (12 × 12,
// where the inside one is 10 × 10) must never come back, whichever moment the flip hits.
TEST_F(HostImages, ALinkSwappedAfterTheCheckNeverLeadsOutOfTheFolder) {
    folder.write("outside.png", encodeImage(solidImage(12, 12), "png"));
    const std::string docs = folder.path("docs").toStdString();
    const std::string inside = docs + "/pic.png";
    const std::string race = docs + "/race.png";
    // race.png starts as a hard link to the inside picture, so it exists from the first lookup.
    ASSERT_EQ(::link(inside.c_str(), race.c_str()), 0);

    std::atomic<bool> stop = false;
    std::thread flipper([&] {
        const std::string hard = docs + "/.hard";
        const std::string soft = docs + "/.soft";
        // Each round prepares a hard link and a symbolic link under temporary names and renames
        // them over race.png. The rename swaps the name in one step, so a lookup can meet either
        // file at any point.
        while (!stop.load()) {
            ::unlink(hard.c_str());
            ::unlink(soft.c_str());
            if (::link(inside.c_str(), hard.c_str()) == 0) {
                ::rename(hard.c_str(), race.c_str());
            }
            if (::symlink("../outside.png", soft.c_str()) == 0) {
                ::rename(soft.c_str(), race.c_str());
            }
        }
    });
    int insideSeen = 0;
    int outsideSeen = 0;
    // 100 rounds of 64 lookups give 6400 chances to hit a swap between the check and the open.
    for (int document = 0; document < 100; ++document) {
        for (int image = 0; image < 64; ++image) {
            const ImageLookup found = lookup("race.png");
            if (const auto* bitmap = std::get_if<PreviewBitmap>(&found)) {
                (bitmap->image.width == 12 ? outsideSeen : insideSeen) += 1;
            }
        }
    }
    stop = true;
    flipper.join();
    // The outside picture, told apart by its width of 12, must never be decoded, and the inside
    // one must be seen at least once.
    EXPECT_EQ(outsideSeen, 0);
    EXPECT_GT(insideSeen, 0);
}

// Both ways of opening below a folder: the kernel's and the walk used where the kernel has none.
TEST(HostConfinedOpen, LinksAndEscapesFailTheOpen) {
    test::TempFolder folder;
    folder.write("docs/images/a.png", "inside");
    folder.write("outside.png", "outside");
    const std::string docs = folder.path("docs").toStdString();
    // Every symbolic link fails the open, even one whose target lies inside docs, as with
    // alias.png and linked.
    ASSERT_EQ(::symlink("../outside.png", (docs + "/escape.png").c_str()), 0);
    ASSERT_EQ(::symlink("images/a.png", (docs + "/alias.png").c_str()), 0);
    ASSERT_EQ(::symlink("images", (docs + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink(folder.path("").toStdString().c_str(), (docs + "/up").c_str()), 0);

    using namespace std::string_literals;
    struct Case {
        std::string relative;
        bool opens;
    };
    // The s-suffixed literals keep the embedded NUL inside the std::string, so the full string
    // reaches openConfined.
    const Case cases[] = {
        {"images/a.png", true},
        {"escape.png", false},
        {"alias.png", false},
        {"linked/a.png", false},
        {"up/outside.png", false},
        {"../outside.png", false},
        {"/etc/passwd", false},
        {"missing.png", false},
        // A NUL ends the name the system reads.
        {"..\0x/outside.png"s, false},
        {"images/a.png\0x"s, false},
    };
    // Both walks must agree on every case.
    for (ConfinedWalk walk : {ConfinedWalk::kernel, ConfinedWalk::components}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.relative + (walk == ConfinedWalk::kernel ? " (kernel)" : " (walk)"));
            const auto fd = openConfined(docs, c.relative, walk);
            EXPECT_EQ(fd.has_value(), c.opens);
            if (fd) {
                // The buffer is zero-filled, so after reading the six bytes of "inside" it forms a
                // terminated string for EXPECT_STREQ.
                char text[16] = {};
                EXPECT_EQ(::read(*fd, text, sizeof text), 6);
                EXPECT_STREQ(text, "inside");
                ::close(*fd);
            }
        }
    }
}

// With no local document there is no folder to confine to. An empty URL, a remote URL and an empty
// local path all end as unreadable.
TEST_F(HostImages, WithoutADocumentFolderNothingIsRead) {
    for (const QUrl& document : {QUrl(), QUrl("https://example.com/doc.md"), QUrl::fromLocalFile("")}) {
        EXPECT_EQ(reasonOf(PreviewImages::lookup("pic.png", document, PreviewImages::pixelBudget)),
                  "无法读取图片")
            << document.toString().toStdString();
    }
}

// A sparse file one byte over maximumDataBytes is refused by size.
TEST_F(HostImages, OversizedFilesAreNotRead) {
    QFile big(folder.write("docs/big.png", {}));
    ASSERT_TRUE(big.resize(PreviewImages::maximumDataBytes + 1));
    EXPECT_EQ(reasonOf(lookup("big.png")), "无法读取图片");
}

// Only EACCES and EPERM in the POSIX domain ask for the folder. ENOENT, the preview domain and
// EACCES under another domain are plain read failures.
TEST_F(HostImages, PermissionFailuresAskForTheFolder) {
    EXPECT_EQ(reasonOf(PreviewImages::readFailure(posixError(EACCES))), "needsDirectory");
    EXPECT_EQ(reasonOf(PreviewImages::readFailure(posixError(EPERM))), "needsDirectory");
    EXPECT_EQ(reasonOf(PreviewImages::readFailure(posixError(ENOENT))), "无法读取图片");
    EXPECT_EQ(reasonOf(PreviewImages::readFailure(previewError(1, "x"))), "无法读取图片");
    EXPECT_EQ(reasonOf(PreviewImages::readFailure(PreviewError{"other", EACCES, "x"})), "无法读取图片");

    // The owner-write-only mode makes the picture unreadable. The lookup runs without privileges,
    // since root would read it anyway, and the test skips where privileges cannot be dropped.
    folder.openToAll();
    QFile::setPermissions(folder.path("docs/pic.png"), QFileDevice::WriteOwner);
    const auto asked =
        test::withoutPrivileges([&] { return std::holds_alternative<NeedsDirectory>(lookup("pic.png")); });
    if (!asked) {
        GTEST_SKIP() << "cannot drop root privileges here";
    }
    EXPECT_TRUE(*asked);
}

// Scheme and host are lowercased in the RemoteImage URL.
TEST_F(HostImages, RemoteUrlsAreLinksNeverFetched) {
    const ImageLookup found = lookup("HTTPS://Example.COM/a.png");
    ASSERT_TRUE(std::holds_alternative<RemoteImage>(found));
    EXPECT_EQ(std::get<RemoteImage>(found).url.host(), "example.com");
    EXPECT_EQ(std::get<RemoteImage>(found).url.scheme(), "https");

    struct Case {
        const char* source;
        const char16_t* reason;
    };
    // http and https are both remote. Any user-info part is refused. The reserved .invalid
    // top-level domain is refused in any case, but a bare host named "invalid" is allowed. Other
    // schemes, an empty host and the opaque "https:a.png" are refused.
    const Case cases[] = {
        {"http://example.com/a.png", u"remote"},
        {"https://user:pw@example.com/a.png", u"图片地址不受支持"},
        {"https://user@example.com/a.png", u"图片地址不受支持"},
        {"https://@example.com/a.png", u"图片地址不受支持"},
        {"https://pictures.INVALID/a.png", u"图片地址无效"},
        {"https://invalid/a.png", u"remote"},
        {"file:///etc/passwd", u"图片地址不受支持"},
        {"ftp://example.com/a.png", u"图片地址不受支持"},
        {"https:///a.png", u"图片地址不受支持"},
        {"https:a.png", u"图片地址不受支持"},
        {"javascript:alert(1)", u"图片地址不受支持"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reasonOf(lookup(c.source)), QString::fromUtf16(c.reason)) << c.source;
    }
}

TEST_F(HostImages, InlinePictures) {
    const QByteArray png = encodeImage(solidImage(12, 6), "png");
    struct Case {
        QString source;
        const char16_t* reason;
    };
    // The prefix is case-insensitive, and any image type but svg+xml is accepted, since the bytes
    // decide. Percent-encoding, parameters, stray spaces, a missing comma, line breaks, truncated
    // base64, non-picture bytes and empty data are all refused.
    const Case cases[] = {
        {dataUrl("image/png", png), u"bitmap"},
        {dataUrl("IMAGE/PNG", png).replace("data:", "DATA:").replace("base64", "BASE64"), u"bitmap"},
        {dataUrl("image/jpeg", png), u"bitmap"},  // the content decides the format
        {dataUrl("image/svg+xml", png), u"内嵌图片无效"},
        {"data:image/png," + QString::fromLatin1(png.toPercentEncoding()), u"内嵌图片无效"},
        {dataUrl("image/png;charset=utf-8", png), u"内嵌图片无效"},
        {dataUrl("image/png ", png), u"内嵌图片无效"},
        {"data:image/png;base64", u"内嵌图片无效"},
        {dataUrl("image/png", png).insert(40, "\n"), u"内嵌图片无效"},
        {dataUrl("image/png", png).chopped(1), u"内嵌图片无效"},
        {dataUrl("image/png", "not a picture"), u"内嵌图片无效"},
        {dataUrl("image/png", {}), u"内嵌图片无效"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reasonOf(lookup(c.source)), QString::fromUtf16(c.reason))
            << c.source.left(60).toStdString();
    }
}

// A budget of zero or less refuses before the path is even judged, as "/etc/passwd" shows. A
// positive budget too small for the picture is refused as over the limit after reading.
TEST_F(HostImages, TheBudgetIsTestedBeforeAnythingIsRead) {
    EXPECT_EQ(reasonOf(lookup("missing.png", 0)), "图片已达预览上限");
    EXPECT_EQ(reasonOf(lookup("/etc/passwd", -5)), "图片已达预览上限");
    EXPECT_EQ(reasonOf(lookup("pic.png", 3)), "图片无效或超限");
    EXPECT_EQ(reasonOf(lookup(dataUrl("image/png", encodeImage(solidImage(4, 4), "png")), 3)),
              "内嵌图片无效");
}

// Each accepted format decodes to 16 × 8 at four bytes per pixel.
TEST(HostImageDecode, AcceptedFormats) {
    const QImage image = solidImage(16, 8);
    for (const char* format : {"png", "jpeg", "webp", "bmp", "tiff"}) {
        const auto bitmap = PreviewImages::decode(encodeImage(image, format), PreviewImages::pixelBudget);
        ASSERT_TRUE(bitmap) << format;
        EXPECT_EQ(bitmap->image.pixels.size(), QSize(16, 8)) << format;
        EXPECT_EQ(bitmap->bytes, 16 * 4 * 8) << format;
    }
    // Fixed GIF bytes, expected to decode to one pixel.
    const QByteArray gif =
        QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
    const auto decodedGif = PreviewImages::decode(gif, PreviewImages::pixelBudget);
    ASSERT_TRUE(decodedGif);
    EXPECT_EQ(decodedGif->image.pixels.size(), QSize(1, 1));
    // Formats Qt reads but the preview does not accept.
    for (const char* format : {"ppm", "xpm", "ico"}) {
        // Qt can encode these formats, so the refusal comes from the preview's own format list.
        const QByteArray bytes = encodeImage(image, format);
        ASSERT_FALSE(bytes.isEmpty()) << format;
        EXPECT_FALSE(PreviewImages::decode(bytes, PreviewImages::pixelBudget)) << format;
    }
    EXPECT_FALSE(PreviewImages::decode({}, PreviewImages::pixelBudget));
    EXPECT_FALSE(PreviewImages::decode("garbage", PreviewImages::pixelBudget));
}

TEST(HostImageDecode, APhotographBecomesABoundedThumbnail) {
    const QByteArray jpeg = encodeImage(solidImage(4000, 3000, QColor(30, 120, 200)), "jpeg", 50);
    const auto bitmap = PreviewImages::decode(jpeg, PreviewImages::pixelBudget);
    ASSERT_TRUE(bitmap);
    // The longer side is capped at 1600: 4000 × 3000 becomes 1600 × 1200. The cost is bytesPerLine
    // times height.
    EXPECT_EQ(bitmap->image.pixels.size(), QSize(1600, 1200));
    EXPECT_EQ(bitmap->image.width, 1600);
    EXPECT_EQ(bitmap->bytes, std::int64_t(bitmap->image.pixels.bytesPerLine()) * 1200);

    // With less budget left, the side shrinks to the square root of a quarter of it.
    const auto small = PreviewImages::decode(jpeg, 4 * 100 * 100 + 3);
    ASSERT_TRUE(small);
    // With 40003 bytes left, a quarter is 10000.75, whose square root gives a longer side of 100,
    // so 4000 × 3000 becomes 100 × 75.
    EXPECT_EQ(small->image.pixels.size(), QSize(100, 75));
    EXPECT_LE(small->bytes, 4 * 100 * 100 + 3);
    const auto tiny = PreviewImages::decode(jpeg, 4);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->image.pixels.size(), QSize(1, 1));
    // Four bytes still pay for one pixel, giving 1 × 1. Three pay for none, so nothing is
    // returned.
    EXPECT_FALSE(PreviewImages::decode(jpeg, 3));
}

TEST(HostImageDecode, ExifOrientationIsApplied) {
    // Left half red, right half blue; orientation 6 turns it a quarter clockwise.
    QImage image(40, 20, QImage::Format_RGB32);
    // The left half stays red. After the turn, the top of the 20 × 40 result is red and the bottom
    // is blue.
    image.fill(Qt::red);
    for (int y = 0; y < 20; ++y) {
        for (int x = 20; x < 40; ++x) {
            image.setPixelColor(x, y, Qt::blue);
        }
    }
    const QByteArray jpeg = test::withExifOrientation(encodeImage(image, "jpeg", 95), 6);
    const auto bitmap = PreviewImages::decode(jpeg, PreviewImages::pixelBudget);
    ASSERT_TRUE(bitmap);
    const QImage& pixels = bitmap->image.pixels;
    ASSERT_EQ(pixels.size(), QSize(20, 40));
    EXPECT_GT(pixels.pixelColor(10, 5).red(), 200);
    EXPECT_GT(pixels.pixelColor(10, 35).blue(), 200);

    // The large photograph keeps the cap on its longer side after turning.
    const QByteArray photo = test::withExifOrientation(encodeImage(solidImage(4000, 3000), "jpeg", 50), 8);
    // Orientation 8 also swaps the sides, so the 1600 cap now applies to the height: 1200 × 1600.
    const auto turned = PreviewImages::decode(photo, PreviewImages::pixelBudget);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->image.pixels.size(), QSize(1200, 1600));
}

TEST(HostImageDecode, HeadersPromisingHugePicturesAreRefusedBeforeDecoding) {
    // A BMP header for 20000 x 20000 pixels with no pixel data behind it.
    QByteArray bmp("BM");
    auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [&](quint16 v) { bmp.append(char(v & 0xFF)).append(char(v >> 8)); };
    // The fields are written little-endian, and only the header's pixel count can be large.
    // Refusing the data means the header's size is judged before the image is decoded.
    le32(54 + 16);
    le32(0);
    le32(54);
    le32(40);
    le32(20000);
    le32(20000);
    le16(1);
    le16(24);
    for (int i = 0; i < 6; ++i)
        le32(0);
    bmp.append(QByteArray(16, '\0'));
    EXPECT_FALSE(PreviewImages::decode(bmp, PreviewImages::pixelBudget));
}

TEST(HostImageDecode, DataAbove8MiBIsRefused) {
    QByteArray big = encodeImage(solidImage(8, 8), "bmp");
    // The valid BMP is padded to one byte over maximumDataBytes. After one byte is chopped it sits
    // exactly at the limit and is accepted.
    big.append(QByteArray(PreviewImages::maximumDataBytes + 1 - big.size(), '\0'));
    EXPECT_FALSE(PreviewImages::decode(big, PreviewImages::pixelBudget));
    big.chop(1);
    EXPECT_TRUE(PreviewImages::decode(big, PreviewImages::pixelBudget));
}

// appendImage through the renderer: placeholders, attributes, the count and the budget.
class HostAppendImage : public HostImages {
  protected:
    // Each call uses a fresh renderer with its own cancellation. It stores the renderer's
    // remaining budget and image count so the test can read them after the call.
    StyledText render(const std::vector<PreviewToken>& tokens) {
        NativeMarkdownRenderer renderer(document(), std::make_shared<PreviewCancellation>(), false);
        auto result = renderer.render(tokens);
        EXPECT_TRUE(result);
        remaining = renderer.remainingImageBytes();
        count = renderer.imageCount();
        return result ? std::move(*result) : StyledText{};
    }
    // Builds the image token, one image_alt token per alt piece, then image_end.
    static std::vector<PreviewToken> image(const QString& source, std::vector<std::string> alt = {}) {
        std::vector<PreviewToken> tokens{tok("image", source.toStdString())};
        for (auto& piece : alt) {
            tokens.push_back(tok("image_alt", piece));
        }
        tokens.push_back(tok("image_end"));
        return tokens;
    }
    std::int64_t remaining = 0;
    int count = 0;
};

TEST_F(HostAppendImage, PlaceholdersAndTheirAttributes) {
    // A remote picture is a small chip with its label that opens the picture, or inside a link (a
    // badge) follows that link.
    const StyledText remote = render(image("https://Example.com/x.png", {"a ", "b"}));
    // The alt pieces join to "a b". The chip links to the picture URL as written, with its case
    // kept.
    EXPECT_EQ(remote.string(), QStringLiteral("\u00A0a b\u00A0"));
    const TextAttributes& chip = remote.runs().front().attributes;
    EXPECT_EQ(chip.link, QUrl("https://Example.com/x.png"));
    EXPECT_EQ(chip.font.pointSize, 12);
    EXPECT_EQ(chip.backgroundColor, TextColor(githubColors(false).codeChip));
    std::vector<PreviewToken> badge{tok("paragraph"), tok("link", "https://site.example")};
    for (auto& t : image("https://img.shields.io/x.svg", {"npm"}))
        badge.push_back(t);
    badge.push_back(tok("link_end"));
    const StyledText linked = render(badge);
    EXPECT_EQ(linked.string(), QStringLiteral("\u00A0npm\u00A0"));
    // Inside a link, the chip follows the enclosing link, not the picture's URL.
    EXPECT_EQ(linked.runs().front().attributes.link, QUrl("https://site.example"));
    // A logo in a heading stays a small chip.
    std::vector<PreviewToken> heading{tok("heading", std::nullopt, 1.0)};
    // Even in a level-one heading, the chip stays at 12 points.
    for (auto& t : image("https://example.com/logo.svg", {"Logo"}))
        heading.push_back(t);
    heading.push_back(tok("heading_end"));
    EXPECT_EQ(render(heading).runs().front().attributes.font.pointSize, 12);

    const StyledText refused = render(image("../secret/outside.png"));
    EXPECT_EQ(refused.string(), "〔图片 · 图片在文档目录之外〕");
    // A refused picture gets a secondary-label placeholder with no link.
    EXPECT_EQ(refused.runs().front().attributes.foregroundColor, TextColor(SystemColor::secondaryLabel));
    EXPECT_FALSE(refused.runs().front().attributes.link);
}

TEST_F(HostAppendImage, PicturesKeepAnEnclosingLinkPlaceholdersDoNot) {
    std::vector<PreviewToken> tokens{tok("paragraph"), tok("link", "https://site.example")};
    for (auto& t : image("pic.png"))
        tokens.push_back(t);
    for (auto& t : image("../outside.png", {"m"}))
        tokens.push_back(t);
    tokens.push_back(tok("link_end"));
    const StyledText text = render(tokens);
    ASSERT_EQ(text.string(), QString(QChar(attachmentCharacter)) + "〔m · 图片在文档目录之外〕");
    const TextAttributes* picture = text.attributesAt(0);
    ASSERT_TRUE(picture->attachment);
    EXPECT_EQ(picture->link, QUrl("https://site.example"));
    // A decoded picture keeps the enclosing link. The placeholder after it does not.
    EXPECT_EQ(picture->attachment->bounds, (AttachmentRect{0, 0, 10, 10}));
    EXPECT_FALSE(text.attributesAt(1)->link);
    // Only the decoded 10 × 10 picture is charged: 10 × 4 × 10 = 400 bytes.
    EXPECT_EQ(remaining, PreviewImages::pixelBudget - 10 * 4 * 10);
}

TEST_F(HostAppendImage, StandInsForPicturesThatAreNotShown) {
    // A missing file is a broken-picture icon followed by its alt text; a remote picture whose
    // width and height are given keeps that room as a box (reduced to the largest box) with the
    // alt text inside; with one side or none it stays a chip. Both stand-ins keep an enclosing link;
    // the icon stands for no words of its own, its alt text being the text after it.
    using StandIn = PreviewAttachment::StandIn;
    struct Case {
        std::vector<PreviewToken> tokens;
        QString shown;  // after the attachment character, if any
        StandIn standIn;
        AttachmentRect bounds;
        QString alt;
    };
    const auto html = [](const char* source) { return std::vector<PreviewToken>{tok("literal", source)}; };
    // A missing file gives a 16 × 16 broken-picture icon even when a size is given, and its alt
    // text follows as normal text. A remote picture with both sides becomes a box, "60px" counting
    // as 60. Widths over 640 are scaled down: 3200 × 100 becomes 640 × 20. Heights over 1200 are
    // scaled too: 10 × 9000 becomes about 1.33 × 1200. With one side, or a side of zero, it stays
    // a chip.
    const Case cases[] = {
        {image("missing.png", {"gone ", "picture"}),
         "gone picture",
         StandIn::brokenPicture,
         {0, 0, 16, 16},
         ""},
        {image("images/none.png"), "", StandIn::brokenPicture, {0, 0, 16, 16}, ""},
        {html("<img src=\"missing.png\" alt=\"m\" width=\"300\" height=\"200\">"),
         "m",
         StandIn::brokenPicture,
         {0, 0, 16, 16},
         ""},
        {html("<img src=\"https://e.example/logo.png\" alt=\"Logo\" width=\"120\" height=\"60px\">"),
         "",
         StandIn::box,
         {0, 0, 120, 60},
         "Logo"},
        {html("<img src=\"https://e.example/wide.png\" width=\"3200\" height=\"100\">"),
         "",
         StandIn::box,
         {0, 0, 640, 20},
         ""},
        {html("<img src=\"https://e.example/tall.png\" width=\"10\" height=\"9000\">"),
         "",
         StandIn::box,
         {0, 0, 10 * 1200.0 / 9000, 1200},
         ""},
        {html("<img src=\"https://e.example/w.png\" alt=\"w\" width=\"120\">"),
         "\u00A0w\u00A0",
         StandIn::none,
         {},
         ""},
        {html("<img src=\"https://e.example/h.png\" alt=\"h\" width=\"0\" height=\"50\">"),
         "\u00A0h\u00A0",
         StandIn::none,
         {},
         ""},
    };
    for (const Case& c : cases) {
        std::vector<PreviewToken> tokens{tok("paragraph"), tok("link", "https://site.example")};
        tokens.insert(tokens.end(), c.tokens.begin(), c.tokens.end());
        tokens.push_back(tok("link_end"));
        const StyledText text = render(tokens);
        const TextAttributes* first = text.attributesAt(0);
        ASSERT_NE(first, nullptr) << c.shown.toStdString();
        EXPECT_EQ(first->link, QUrl("https://site.example")) << c.shown.toStdString();
        if (c.standIn == StandIn::none) {
            EXPECT_EQ(text.string(), c.shown);
            EXPECT_FALSE(first->attachment);
            continue;
        }
        EXPECT_EQ(text.string(), QString(QChar(attachmentCharacter)) + c.shown);
        ASSERT_TRUE(first->attachment) << c.shown.toStdString();
        EXPECT_EQ(first->attachment->standIn, c.standIn) << c.shown.toStdString();
        EXPECT_TRUE(first->attachment->image.pixels.isNull());
        EXPECT_EQ(first->attachment->bounds, c.bounds) << c.shown.toStdString();
        EXPECT_EQ(first->attachment->preferredBounds, c.bounds);
        EXPECT_EQ(first->attachment->text.source, c.alt);
        if (!c.shown.isEmpty()) {
            EXPECT_FALSE(text.attributesAt(1)->attachment);
            EXPECT_EQ(text.attributesAt(1)->link, QUrl("https://site.example"));
        }
    }
    // Nothing is charged against the pixel budget for a stand-in.
    render(image("missing.png", {"m"}));
    EXPECT_EQ(remaining, PreviewImages::pixelBudget);
}

TEST_F(HostAppendImage, PicturesKnowTheirAltTextAndFile) {
    std::vector<PreviewToken> tokens = image("images/a%20b.png", {"a ", "cat"});
    for (auto& t : image(dataUrl("image/png", encodeImage(solidImage(2, 2), "png"))))
        tokens.push_back(t);
    const StyledText text = render(tokens);
    ASSERT_EQ(text.string(), QString(2, QChar(attachmentCharacter)));
    const PictureText& file = text.attributesAt(0)->attachment->text;
    EXPECT_EQ(file.kind, PictureText::Kind::image);
    EXPECT_EQ(file.source, "a cat");
    // The recorded file is absolute and names the percent-decoded path.
    EXPECT_EQ(QFileInfo(file.file).canonicalFilePath(),
              QFileInfo(folder.path("docs/images/a b.png")).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(file.file).isAbsolute());
    // A data picture has no file, and with no alt pieces it has no source text.
    const PictureText& inlined = text.attributesAt(1)->attachment->text;
    EXPECT_EQ(inlined.source, "");
    EXPECT_EQ(inlined.file, "");
}

TEST_F(HostAppendImage, TheSixtyFifthImageIsNotLookedUp) {
    std::vector<PreviewToken> tokens{tok("paragraph"), tok("link", "https://site.example")};
    for (int i = 0; i < 65; ++i) {
        for (auto& t : image("pic.png"))
            tokens.push_back(t);
    }
    const StyledText text = render(tokens);
    // The count includes the 65th image. Only the first 64 are looked up and charged, at 400 bytes
    // each.
    EXPECT_EQ(count, 65);
    EXPECT_EQ(remaining, PreviewImages::pixelBudget - 64 * 400);
    EXPECT_EQ(text.string(), QString(64, QChar(attachmentCharacter)) + "〔图片 · 图片数量超限〕");
    // This placeholder keeps the enclosing link.
    EXPECT_EQ(text.attributesAt(64)->link, QUrl("https://site.example"));
}

TEST_F(HostAppendImage, TheBudgetRunsOut) {
    // Each 1600 x 1600 thumbnail costs 10,240,000 bytes: three fit in 33,554,432, the fourth is smaller.
    folder.write("docs/big.png", encodeImage(solidImage(1600, 1600), "png"));
    // Five large pictures: the first three take full size, the fourth is cut to what is left, and
    // the fifth depends on what remains after that.
    std::vector<PreviewToken> tokens;
    for (int i = 0; i < 5; ++i) {
        for (auto& t : image("big.png"))
            tokens.push_back(t);
    }
    const StyledText text = render(tokens);
    std::vector<double> widths;
    for (const StyledRun& run : text.runs()) {
        if (run.attributes.attachment) {
            widths.push_back(run.attributes.attachment->image.width);
        }
    }
    ASSERT_GE(widths.size(), 4u);
    EXPECT_EQ(widths[0], 1600);
    EXPECT_EQ(widths[2], 1600);
    // However many pictures come, the budget never goes below zero.
    EXPECT_LT(widths[3], 1600);
    EXPECT_GE(remaining, 0);
}

TEST_F(HostAppendImage, FolderRequestLinksToTheFolderAction) {
    folder.openToAll();
    // The picture is unreadable, and the lookup runs without privileges. The placeholder then asks
    // for the folder through the folder-choice link, in the label color.
    QFile::setPermissions(folder.path("docs/pic.png"), QFileDevice::WriteOwner);
    const auto shown = test::withoutPrivileges([&] {
        NativeMarkdownRenderer renderer(document(), std::make_shared<PreviewCancellation>(), false);
        const auto text = renderer.render(image("pic.png", {"p"}));
        return text && text->string() == "〔p · 选择文档目录以显示图片〕" &&
               text->runs().front().attributes.link == QUrl("tavi-preview://choose-image-directory") &&
               text->runs().front().attributes.foregroundColor == TextColor(SystemColor::label);
    });
    if (!shown) {
        GTEST_SKIP() << "cannot drop root privileges here";
    }
    EXPECT_TRUE(*shown);
}

}  // namespace
}  // namespace tavi
