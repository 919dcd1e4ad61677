// The system's installed fonts as the formula glyph fallback sees them: faces with their names, weight
// and style, the best face of one family, and a face's file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavi::native {

enum class FaceStyle : std::uint8_t { Normal, Italic, Oblique };

struct FaceInfo {
    std::vector<std::string> families;
    std::string postscript_name;
    std::uint16_t weight = 400;  // 100 thin to 900 black
    FaceStyle style = FaceStyle::Normal;
    std::string file;
    std::uint32_t index = 0;  // face within a collection file
};

// What a lookup asks for; the width is always normal.
struct FaceRequest {
    std::uint16_t weight = 400;
    bool italic = false;
};

// Generic family names, which the database resolves through the system's configuration.
inline constexpr std::string_view kSerif = "serif";
inline constexpr std::string_view kSansSerif = "sans-serif";
inline constexpr std::string_view kMonospace = "monospace";

// A font file's bytes, memory-mapped read-only and unmapped with the last reference.
class FontFile {
  public:
    static std::shared_ptr<const FontFile> map(const std::string& path);
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;
    ~FontFile();
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    FontFile(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
    std::span<const std::uint8_t> bytes_;
};

using FaceId = std::size_t;

class FontDatabase {
  public:
    virtual ~FontDatabase() = default;
    // The closest face of exactly `family` for the request; never a face of another family, except
    // that a generic name stands for whatever family the system configures for it.
    virtual std::optional<FaceId> query(std::string_view family, const FaceRequest& request) const = 0;
    // Faces are numbered 0 to face_count() - 1 in the database's own order.
    virtual std::size_t face_count() const = 0;
    // Null for an id the database does not know.
    virtual const FaceInfo* face(FaceId id) const = 0;
    // The bytes of the face's file, or null when it cannot be read.
    virtual std::shared_ptr<const FontFile> face_data(FaceId id) const;
};

// The installed fonts (fontconfig's configuration and cache), built once per process and then shared
// read-only by every thread.
std::shared_ptr<const FontDatabase> shared_font_database();

}  // namespace tavi::native
