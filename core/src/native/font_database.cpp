/*
 * Finds installed outline fonts through fontconfig and serves their bytes through memory maps.
 * FontconfigDatabase lists the outline faces once, when it is built, and keeps one FaceInfo per
 * file and index. query asks fontconfig for a match, and the answer counts only if it lands on a
 * face in that list. Match results and file maps are cached behind one mutex, so threads share
 * them; the face list does not change after construction. shared_font_database gives out one
 * database for the whole process.
 */
#include "native/font_database.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace tavi::native {

std::shared_ptr<const FontFile> FontFile::map(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of child processes. The descriptor is closed right after
    // mapping, since the map stays valid without it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    void* data = MAP_FAILED;
    // Only non-empty regular files are mapped, because mmap rejects a zero length; any other file
    // returns nullptr, as a failed open does.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (data == MAP_FAILED) {
        return nullptr;
    }
    // The FontFile owns the mapping, and its destructor unmaps it when the last shared_ptr is
    // released.
    return std::shared_ptr<const FontFile>(
        new FontFile(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(info.st_size)));
}

FontFile::~FontFile() {
    ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
}

std::shared_ptr<const FontFile> FontDatabase::face_data(FaceId id) const {
    const FaceInfo* info = face(id);
    // This version maps the file again on every call; FontconfigDatabase overrides it with a
    // per-file cache.
    return info == nullptr ? nullptr : FontFile::map(info->file);
}

namespace {

bool same_family(std::string_view a, std::string_view b) {
    // Case folding covers ASCII letters only, e.g. "DejaVu Sans" equals "dejavu sans"; other bytes
    // must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string face_key(std::string_view file, int index) {
    // A newline separates path and index, e.g. "a.ttc" with index 2 gives "a.ttc\n2".
    return std::string(file) + '\n' + std::to_string(index);
}

struct PatternCloser {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternCloser>;

// Only fontconfig's database, not its drawing configuration, is needed: the list of outline faces it
// knows, and its matching within one family.
class FontconfigDatabase final : public FontDatabase {
  public:
    // FcConfigReference(nullptr) takes a reference to the current configuration, and the
    // destructor releases it. Without one, the list stays empty and every query finds nothing.
    FontconfigDatabase() : config_(FcConfigReference(nullptr)) {
        if (config_ == nullptr) {
            return;
        }
        FcPattern* pattern = FcPatternCreate();
        // The pattern limits the listing to outline faces, and the object set limits each result
        // to the properties that add reads.
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        FcObjectSet* objects =
            FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, FC_FILE, FC_INDEX, nullptr);
        FcFontSet* set = FcFontList(config_, pattern, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        if (set == nullptr) {
            return;
        }
        for (int i = 0; i < set->nfont; ++i) {
            add(set->fonts[i]);
        }
        FcFontSetDestroy(set);
    }

    ~FontconfigDatabase() override {
        if (config_ != nullptr) {
            FcConfigDestroy(config_);
        }
    }

    // Matching is the costly part of a lookup and its answer never changes for the process, so each
    // (family, request) is matched once.
    std::optional<FaceId> query(std::string_view family, const FaceRequest& request) const override {
        const std::lock_guard lock(mutex_);
        // Failed matches are cached too, as nullopt, so a missing family is not matched again.
        auto key = std::make_tuple(std::string(family), request.weight, request.italic);
        if (const auto known = matches_.find(key); known != matches_.end()) {
            return known->second;
        }
        const std::optional<FaceId> found = match(family, request);
        matches_.emplace(std::move(key), found);
        return found;
    }

    std::size_t face_count() const override { return faces_.size(); }

    const FaceInfo* face(FaceId id) const override { return id < faces_.size() ? &faces_[id] : nullptr; }

    // Files stay mapped once read: the faces of a formula come from a few files, and mapping a large
    // collection again for every character costs more than the lookup itself.
    std::shared_ptr<const FontFile> face_data(FaceId id) const override {
        const FaceInfo* info = face(id);
        if (info == nullptr) {
            return nullptr;
        }
        const std::lock_guard lock(mutex_);
        // Entries are keyed by path, so faces in one collection file share a single map. The tried
        // flag stops a file that failed to map from being tried again.
        auto& file = files_[info->file];
        if (!file.tried) {
            file.tried = true;
            file.data = FontFile::map(info->file);
        }
        return file.data;
    }

  private:
    std::optional<FaceId> match(std::string_view family, const FaceRequest& request) const {
        if (config_ == nullptr) {
            return std::nullopt;
        }
        const std::string name(family);
        PatternPtr pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        // The weight is converted from the OpenType 1 to 1000 scale to fontconfig's scale; normal
        // width and outline narrow the match further.
        FcPatternAddDouble(pattern.get(), FC_WEIGHT, FcWeightFromOpenTypeDouble(request.weight));
        FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
        FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
        const bool generic = family == kSerif || family == kSansSerif || family == kMonospace;
        // Aliases and substitutes apply to the generic names only: a named family is that family.
        if (generic) {
            FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
        }
        // FcDefaultSubstitute fills in the properties left unset, which fontconfig expects before
        // FcFontMatch.
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        const PatternPtr match(FcFontMatch(config_, pattern.get(), &result));
        if (match == nullptr) {
            return std::nullopt;
        }
        // FcFontMatch can return a font of another family, so a named family is accepted only if
        // one of the match's family names equals it, ignoring ASCII case.
        if (!generic && !has_family(match.get(), family)) {
            return std::nullopt;
        }
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
            return std::nullopt;
        }
        FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
        // The matched file and index must name a listed face; a match that add skipped yields
        // nothing.
        const auto found = by_file_.find(face_key(reinterpret_cast<const char*>(file), index));
        if (found == by_file_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    static bool has_family(FcPattern* pattern, std::string_view family) {
        FcChar8* name = nullptr;
        for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
            if (same_family(reinterpret_cast<const char*>(name), family)) {
                return true;
            }
        }
        return false;
    }

    void add(FcPattern* pattern) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) {
            return;
        }
        FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
        // Named instances of a variable font share their face with its default instance.
        if (index < 0 || (index >> 16) != 0) {
            return;
        }
        FaceInfo info;
        info.file = reinterpret_cast<const char*>(file);
        info.index = static_cast<std::uint32_t>(index);
        const std::string key = face_key(info.file, index);
        // Each file and index pair is kept once, so a FaceId stays equal to its position in
        // faces_.
        if (by_file_.contains(key)) {
            return;
        }
        FcChar8* text = nullptr;
        for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &text) == FcResultMatch; ++n) {
            info.families.emplace_back(reinterpret_cast<const char*>(text));
        }
        if (FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &text) == FcResultMatch) {
            info.postscript_name = reinterpret_cast<const char*>(text);
        }
        // A variable face lists a weight range; its default instance is regular in practice.
        double weight = 0;
        if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch) {
            // The weight is converted to the OpenType scale, rounded and clamped to 1 to 1000; a
            // face with no weight keeps FaceInfo's default.
            info.weight = static_cast<std::uint16_t>(
                std::clamp(std::lround(FcWeightToOpenTypeDouble(weight)), 1L, 1000L));
        }
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
        // Any other slant, or no slant at all, counts as normal.
        info.style = slant == FC_SLANT_ITALIC    ? FaceStyle::Italic
                     : slant == FC_SLANT_OBLIQUE ? FaceStyle::Oblique
                                                 : FaceStyle::Normal;
        // The id is recorded before the push, so it is the position the face takes in faces_.
        by_file_.emplace(key, faces_.size());
        faces_.push_back(std::move(info));
    }

    struct MappedFile {
        bool tried = false;
        std::shared_ptr<const FontFile> data;
    };

    FcConfig* config_ = nullptr;
    std::vector<FaceInfo> faces_;
    std::unordered_map<std::string, FaceId> by_file_;
    // One mutex guards both caches; faces_ and by_file_ are written only in the constructor, so
    // face and face_count read them without the lock.
    mutable std::mutex mutex_;
    mutable std::map<std::tuple<std::string, std::uint16_t, bool>, std::optional<FaceId>> matches_;
    mutable std::unordered_map<std::string, MappedFile> files_;
};

}  // namespace

std::shared_ptr<const FontDatabase> shared_font_database() {
    // Never destroyed: threads still drawing while the process exits keep a valid database.
    static const auto* const database =
        new std::shared_ptr<const FontDatabase>(std::make_shared<FontconfigDatabase>());
    // The database is built on the first call, and every call returns a copy of the pointer to
    // that same instance.
    return *database;
}

}  // namespace tavi::native
